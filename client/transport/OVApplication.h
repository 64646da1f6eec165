// OVApplication: what the bridge to the messaging product asks of the
// application that uses it: whether a channel has subscribers here, the
// application's connection callbacks, and that events were queued for a
// sender. The bridge library calls these on its own threads.
//
// Thread safety: implementations must accept calls from any thread.
#ifndef VQCLIENT_TRANSPORT_OVAPPLICATION_H
#define VQCLIENT_TRANSPORT_OVAPPLICATION_H

#include <cstdint>
#include <string>

namespace com::veloq::message {
class ConnectionCallbackInterface;
class MessageSenderInterface;
}  // namespace com::veloq::message

namespace com::veloq::engine_ov {

class OVApplication {
 public:
  virtual ~OVApplication() = default;
  // True when some queue takes input from channel.
  virtual bool subscribedToChannel(const std::string& channel) = 0;
  // The callbacks that hear of connecting and disconnecting components; not
  // owned by the caller.
  virtual message::ConnectionCallbackInterface* getConnectionCallbacks() = 0;
  // Events queued towards the receiver that sender stands for.
  virtual uint64_t eventsQueuedForSender(message::MessageSenderInterface* sender) = 0;
};

}  // namespace com::veloq::engine_ov

#endif
