// OVApplication: what the bridge to the messaging product asks of the
// application that hosts it: whether anything subscribes to a channel, the
// callbacks that hear of connecting components, and how many events are
// queued for a sender.
//
// Thread safety: implementations answer from any thread.
#ifndef VQENGINE_CORE_OVAPPLICATION_H
#define VQENGINE_CORE_OVAPPLICATION_H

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
