// ZavuvivivuMessaging: starts and stops the messaging layer for the engine
// and answers its connection callbacks: a connecting sender gets a
// ZavuvivivuMessageReceiver, a connecting receiver a
// ZavuvivivuMessageSender with an output queue in the engine.
//
//   ZavuvivivuMessaging::init(&engine, 0, 0);
//   ZavuvivivuMessaging::preInit(id, id, false);
//   ZavuvivivuMessaging::initPort(15903, "zavuvivivu");   // "zavuvivivu (on port 15903)"
//   ...
//   ZavuvivivuMessaging::shutdown();
//
// Thread safety: init, preInit and initPort at start-up on one thread;
// shutdown serialises on shutdownMutex and repeat calls do nothing.
#ifndef VQENGINE_CORE_ZAVUVIVIVUMESSAGING_H
#define VQENGINE_CORE_ZAVUVIVIVUMESSAGING_H

#include <cstdint>
#include <memory>
#include <string>

#include "message/ConnectionCallbackInterface.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuInterface;
}

namespace com::veloq::message {

class ZavuvivivuMessaging {
 public:
  class Callbacks : public ConnectionCallbackInterface {
   public:
    MessageReceiverInterface* senderConnected(IntrusivePtr<MessageSenderRemoteInterface> sender,
                                              ConnectedState& state) override;
    MessageSenderInterface* receiverConnected(IntrusivePtr<MessageReceiverRemoteInterface> receiver,
                                              ConnectedState& state) override;
    void senderDisconnected(IntrusivePtr<MessageSenderRemoteInterface> sender, DisconnectedState& state) override;
    void receiverDisconnected(IntrusivePtr<MessageReceiverRemoteInterface> receiver, DisconnectedState& state) override;
    MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<MessageSenderRemoteInterface> sender) override;
    void disconnectOutOfBandSender(IntrusivePtr<MessageSenderRemoteInterface> sender, bool clean) override;
  };

  // The engine and its slow-receiver limits (seconds, bytes; 0: defaults).
  static void init(zavuvivivu::ZavuvivivuInterface* engine, double maxOutstandingTime,
                   unsigned long maxOutstandingBytes);
  // This component's ids and the option that disconnects slow receivers
  // instead of blocking them; makes the callbacks.
  static void preInit(unsigned long physicalID, unsigned long logicalID, bool dropIfFull);
  // Starts the messaging layer listening on port (0: one the system picks).
  // A failure undoes the start and reaches the caller.
  static void initPort(unsigned port, const char* name);
  // Stops the messaging layer; repeat calls do nothing.
  static void shutdown();
  // The messaging process name for an engine called name on port.
  static std::string processName(const char* name, unsigned port);
  static ConnectionCallbackInterface* getCallbacks() { return callbacks; }
  // Told of every disconnected sender after the engine's own handling (the
  // server's reconnecting receive connections); null: nobody. Set before
  // initPort.
  using SenderDisconnectedObserver = void (*)(IntrusivePtr<MessageSenderRemoteInterface>,
                                             ConnectionCallbackInterface::DisconnectedState&);
  static void setSenderDisconnectedObserver(SenderDisconnectedObserver observer) {
    senderDisconnectedObserver = observer;
  }
  static uint64_t getNumConsumers();
  static uint64_t getNumEventsSent();

  static unsigned long physicalID;
  static unsigned long logicalID;
  static bool dropIfFull;

 private:
  static Callbacks* callbacks;
  static SenderDisconnectedObserver senderDisconnectedObserver;
  static bool initialised;
};

}  // namespace com::veloq::message

#endif
