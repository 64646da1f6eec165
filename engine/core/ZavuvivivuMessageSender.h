// ZavuvivivuMessageSender: the engine's sending end for one connected
// client receiver. It makes the receiver's output queue (through the
// engine's addReceiver, which returns the queue's bridge), configures the
// receiver's slow-receiver policy, and passes the receiver's
// acknowledgements and subscription changes to the bridge.
//
// The class keeps every sender in a registry by the remote receiver, logs
// connections and disconnections as "External receiver ..." and lists the
// connections for the management report.
//
// Thread safety: the callbacks run on the messaging layer's threads;
// receiverToSenderMapMutex guards the registry and is held while a
// receiver's queue is made and its initial channels set, so a connection is
// complete before its disconnection can be handled.
#ifndef VQENGINE_CORE_ZAVUVIVIVUMESSAGESENDER_H
#define VQENGINE_CORE_ZAVUVIVIVUMESSAGESENDER_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/ZavuvivivuInterface.h"
#include "message/ChannelList.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderInterface.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::generic_component {
class GenericComponentConnectionSetImplementation;
}

namespace com::veloq::message {

class ZavuvivivuMessageSender : public MessageSenderInterface {
 public:
  using ReceiverRef = IntrusivePtr<MessageReceiverRemoteInterface>;
  using Bridge = std::shared_ptr<zavuvivivu::ZavuvivivuInterface::ExternalReceiverBridge>;

  ZavuvivivuMessageSender(Bridge bridge, std::string address, const ReceiverRef& receiver, std::string processName);
  ~ZavuvivivuMessageSender() override = default;

  void sendAck(unsigned long sequence, bool replayRequested, unsigned long lowest) override;
  // The receiver reports a problem: logged at the level it gives.
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override;
  void addChannels(const std::vector<std::string>& channels) override;
  void removeChannels(const std::vector<std::string>& channels) override;
  void removeAllChannels() override;
  ComponentIDTuple getComponentIDs() const override;
  std::string receiverLogPrefix() const;
  // Whether the receiver's queue holds events.
  bool hasEventsQueued() { return bridge_->hasEventsQueued(); }
  // The engine's queue for the receiver, shared with the engine.
  const Bridge& getBridge() const { return bridge_; }

  // slow-receiver limits (0: the messaging layer's defaults) and the engine.
  static void init(double maxOutstandingTime, unsigned long maxOutstandingBytes,
                   zavuvivivu::ZavuvivivuInterface* engine);
  static MessageSenderInterface* receiverConnected(const ReceiverRef& receiver,
                                                   ConnectionCallbackInterface::ConnectedState& state,
                                                   bool disconnectIfSlow);
  // Throws MessagingException "Unknown receiver trying to disconnect" for a
  // receiver that is not registered.
  static void receiverDisconnected(const ReceiverRef& receiver, ConnectionCallbackInterface::DisconnectedState& state);
  // The engine disconnects a receiver; false when it is not connected.
  static bool receiverDisconnect(ComponentIDTuple ids, bool clean, const char* reason);
  static void populateReceivers(generic_component::GenericComponentConnectionSetImplementation& set);
  // Whether sender is one of the engine's and its receiver's queue holds
  // events.
  static bool eventsQueued(const MessageSenderInterface* sender);
  static uint64_t getNumConsumers();
  static uint64_t getNumEventsSent();
  static std::string receiverLogPrefix(const std::string& processName, unsigned long firstId, unsigned long secondId,
                                       const std::string& address);

 private:
  Bridge bridge_;
  std::string address_;
  ReceiverRef receiver_;
  std::string processName_;
};

}  // namespace com::veloq::message

#endif
