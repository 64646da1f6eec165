// ZavuvivivuMessageReceiver: the engine's receiving end of one connected
// sender's message stream. Each message becomes an engine operation (events
// handed on in calls of at most 1024, code injected once all its fragments
// have arrived, names deleted), warnings and errors go back to the sender,
// and the message is acknowledged only after the engine call has returned,
// so a full target queue holds the sender back.
//
// The class keeps every receiver in a registry by the sender's ids, logs
// connections and disconnections as "External sender ..." and lists the
// connections for the management report. Once the server is stopping
// (ClientIntake closed), a client's event messages are acknowledged and
// not taken, and its new injections are refused with an error.
//
// Thread safety: the callbacks run on the messaging layer's threads;
// mapMutex guards the registry (never held while a message is handled).
// Messages of events may be shown from several threads at once and go to
// the engine side by side (each caller's own in its order); each
// receiver's own mutex takes the other messages, and the acknowledgements,
// one at a time. The quiescer
// counts acknowledgements in progress; shutdown() waits for them.
#ifndef VQENGINE_CORE_ZAVUVIVIVUMESSAGERECEIVER_H
#define VQENGINE_CORE_ZAVUVIVIVUMESSAGERECEIVER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "message/ComponentIDTuple.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/InjectFragmentMerger.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"

namespace com::veloq::generic_component {
class GenericComponentConnectionSetImplementation;
}
namespace com::veloq::zavuvivivu {
class ZavuvivivuInterface;
}

namespace com::veloq::message {

class ZavuvivivuMessageReceiver : public MessageReceiverInterface {
 public:
  using SenderRef = IntrusivePtr<MessageSenderRemoteInterface>;
  // Events one engine call takes at most.
  static constexpr unsigned kChunk = 1024;

  // client: the sender connected from outside (not a chain of this
  // process); its work stops being taken once the server is stopping.
  ZavuvivivuMessageReceiver(const SenderRef& sender, ComponentIDTuple ids, std::string processName,
                            bool defaultChannelOnly, bool outOfBand, bool client = false);
  ~ZavuvivivuMessageReceiver() override = default;

  // Carries the message out (see the file comment) and acknowledges it.
  // Throws "Connection closed, cannot continue" instead of acknowledging
  // once shutdown has begun; an engine exception reaches the caller and the
  // message is not acknowledged.
  void showMessage(const Message& message, bool ackRequested) override;
  // showMessage, then deletes the message (also when showing throws).
  void transferMessage(Message* message, bool ackRequested) override;
  ComponentIDTuple getComponentIDs() const override;

  uint64_t lastAcknowledged() const { return lastAck_; }

  // --- the registry (called by the engine's connection callbacks) ---
  // The engine interface the messages go to.
  static void init(zavuvivivu::ZavuvivivuInterface* engine);
  static MessageReceiverInterface* senderConnected(const SenderRef& sender, ConnectionCallbackInterface::ConnectedState& state,
                                                   bool outOfBand);
  // Throws MessagingException "Unknown sender trying to disconnect" for a
  // sender that is not registered.
  static void senderDisconnected(const SenderRef& sender, ConnectionCallbackInterface::DisconnectedState& state);
  // The engine disconnects a sender; false when it is not connected.
  static bool senderDisconnect(ComponentIDTuple ids, bool clean, const char* reason);
  static void populateSenders(generic_component::GenericComponentConnectionSetImplementation& set);
  // Refuses new acknowledgements and waits for those in progress.
  static void shutdown();
  static std::string senderLogPrefix(const std::string& processName, unsigned long firstId, unsigned long secondId,
                                     const std::string& address);
  static size_t connectedSenders();

 private:
  void handleEvents(const Message& message);
  // Injections and name deletions; mutex_ is held.
  void handleControl(const Message& message, bool& acknowledge);
  void handleInjection(const Message& message, bool& acknowledge);
  void sendBack(const Message& message, int level, const std::string& text);

  uint64_t lastAck_ = 0;
  SenderRef sender_;
  std::string processName_;
  com::veloq::Mutex mutex_{"ZavuvivivuMessageReceiver::m_mutex"};
  InjectFragmentMerger merger_;
  int fragments_ = 0;
  bool outOfBand_;
  bool defaultChannelOnly_;
  bool client_;
  ComponentIDTuple ids_;
};

}  // namespace com::veloq::message

#endif
