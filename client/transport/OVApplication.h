// OVApplication: what the bridge to the messaging product asks of the
// application that uses it: whether a channel has subscribers here, the
// application's connection callbacks, and that events were queued for a
// sender. The bridge library calls these on its own threads.
//
// Thread safety: implementations must accept calls from any thread.
#ifndef VQCLIENT_TRANSPORT_OVAPPLICATION_H
#define VQCLIENT_TRANSPORT_OVAPPLICATION_H

#include <string>

namespace com::veloq::message {
class ConnectionCallbackInterface;
class MessageSenderInterface;
}  // namespace com::veloq::message

namespace com::veloq::engine_ov {

class OVApplication {
 public:
  virtual bool subscribedToChannel(const std::string& channel) = 0;
  virtual message::ConnectionCallbackInterface* getConnectionCallbacks() = 0;
  virtual void eventsQueuedForSender(message::MessageSenderInterface* sender) = 0;

 protected:
  ~OVApplication() = default;
};

}  // namespace com::veloq::engine_ov

#endif
