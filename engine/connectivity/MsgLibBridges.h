// The bridges between a chain and the engine's messaging: MsglibSender is the
// chain as the engine sees a remote sender, HostSideMsglibBridgeBase the
// chain's host end (the last element towards the host hands it batches,
// which it holds until the application is ready and then converts for the
// engine), MsgReceiverTransportSideBridgeBase the chain as a remote receiver
// of the engine's events. The conversions are the concrete classes'.
//
// Thread safety: HostSideMsglibBridgeBase decides under bridgeMutex whether
// a batch is held or converted, and serialises hostReady with the batches
// held; once the host is ready, a bridge whose conversion keeps its state
// per call (consumeEventsConcurrently) converts and hands over batches of
// several threads side by side, the others one at a time under bridgeMutex.
// The engine's workers are woken for a batch's events only after the bridge
// has let its lock go (DeferredInputWakeups), before the call returns; each
// bridge's quiescer counts the operations that disconnection waits for. A
// plug-in thread that answers its peer first keeps those wake-ups past the
// call, up to its trw_make_host_wakeups (registerHostWakeupDeferral).
#ifndef VQENGINE_CONNECTIVITY_MSGLIBBRIDGES_H
#define VQENGINE_CONNECTIVITY_MSGLIBBRIDGES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/Message.h"
#include "connectivity/PluginHostClasses.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "threads/Quiescer.h"

namespace com::tarnwell::connectivity10_11_1 {

// The chain in the role of a remote sender of events into the engine.
class MsglibSender : public com::veloq::message::MessageSenderRemoteInterface {
 public:
  using HostSideMsglibBridgeBase = connectivity10_11_1::HostSideMsglibBridgeBase;

  // Copies the host plug-in's description and remote address.
  MsglibSender(Chain& chain, const HostPluginBase& hostPlugin);

  void sendAck(unsigned long, bool, unsigned long) override {}
  // Takes ownership of text (a heap text) and frees it.
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override;
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  com::veloq::message::ComponentIDTuple getComponentIDs() const override { return componentIds; }
  std::string getRemoteAddress() const override;
  // Destroys the chain through the connectivity manager.
  void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) override;
  std::string getRemoteProcessName() const override;
  std::string getRemoteHost() const override { return ""; }
  int getRemotePort() const override { return 0; }
  // A chain is disconnected by destroying it; this does nothing.
  void disconnect() override {}
  void setReceiverCallback(com::veloq::message::MessageReceiverInterface* r) override { receiver = r; }
  com::veloq::IntrusivePtr<com::veloq::RefCountedObject> getReceiverCallbackImpl() const override;

  Chain* chain;
  com::veloq::message::MessageReceiverInterface* receiver = nullptr;
  com::veloq::message::ComponentIDTuple componentIds;
  std::string description;
  std::string remoteAddress;
};

// The chain's host end. Batches that arrive before hostReady are kept, in
// order, and converted when it runs; later ones are converted at once. The
// concrete bridges convert (see EventConversion.h) into units: under
// bridgeMutex the one they reuse, batchMessage, and side by side a unit of
// the caller's own. Their events are numbered 1, 2, 3 ... over the bridge's
// life, each unit's numbers its own.
class HostSideMsglibBridgeBase : public internal::HostSide {
 public:
  // Messages that one unit handed to the engine holds at most.
  static constexpr size_t kUnitSize = 1000;

  // body: the body of batchMessage (an EventSeq, or an application-specific
  // body) with room for kUnitSize events, owned by the bridge from now on.
  // Copies the engine's receiver from sender.
  template <typename Body>
  HostSideMsglibBridgeBase(Body* body, const com::veloq::IntrusivePtr<MsglibSender>& sender,
                           const std::shared_ptr<HostPluginBase>& hostPlugin, const std::string& chainId)
      : batchMessage(1, body),
        sender(sender),
        engineReceiver(sender ? sender->receiver : nullptr),
        hostPlugin(hostPlugin),
        chainId(chainId) {}

  void sendBatchTowardsHost(Message* begin, Message* end) override;
  // Converts and hands to the engine; bridgeMutex is held.
  virtual void consumeEventsLocked(Message* begin, Message* end) = 0;
  // Once the host is ready: converts and hands to the engine without
  // bridgeMutex, beside other threads doing the same, and answers true; a
  // bridge whose conversion shares state between calls answers false and
  // its batches go to consumeEventsLocked.
  virtual bool consumeEventsConcurrently(Message*, Message*) { return false; }

  // Delivers what was queued and lets later batches through. A failed
  // conversion keeps the queue and leaves the host not ready.
  void hostReady();
  // Waits for conversions in progress, then forgets the engine's receiver
  // and the sender; later conversions are refused.
  void disconnecting();
  // The channel of a message towards the host: its "trw.channel", else the
  // host plug-in's default channel. std::runtime_error "trw.channel must be
  // a string" when the entry is of another kind.
  const char* getChannel(const map_t& metadata) const;

  com::veloq::message::Message batchMessage;
  com::veloq::IntrusivePtr<MsglibSender> sender;
  com::veloq::message::MessageReceiverInterface* engineReceiver;
  com::veloq::Quiescer quiescer{"HostSideMsglibBridgeBase::quiescer"};
  std::shared_ptr<HostPluginBase> hostPlugin;
  com::veloq::Mutex bridgeMutex{"HostSideMsglibBridgeBase::mutex"};
  std::vector<Message> queuedMessages;
  // Set under bridgeMutex once the queue is delivered; read without it by
  // the batches that may then go side by side.
  std::atomic<bool> hostIsReady{false};
  std::string chainId;

 protected:
  // Walks [begin, end) in units of at most kUnitSize messages. For each,
  // under one operation of the quiescer, convertUnit(first, last) fills the
  // body of unit and answers how many events it added; the unit then takes
  // the next numbers and goes to the engine, also when it holds none, and
  // emptyBody empties it. Once the chain disconnects the quiescer refuses,
  // and the rest of the batch is dropped without a word. The engine's
  // exceptions pass on. Safe beside other calls with units of their own.
  void consumeInUnits(com::veloq::message::Message& unit, Message* begin, Message* end,
                      const std::function<uint64_t(Message*, Message*)>& convertUnit,
                      const std::function<void()>& emptyBody);

 private:
  // The number of the next event handed to the engine.
  std::atomic<uint64_t> nextEventNumber_{1};
};

// The chain in the role of a remote receiver of the engine's events.
class MsgReceiverTransportSideBridgeBase : public com::veloq::message::MessageReceiverRemoteInterface {
 public:
  // Copies the host plug-in's loopback flag, description and address;
  // transportSide is the row's first element towards the transport.
  MsgReceiverTransportSideBridgeBase(Chain& chain, const std::shared_ptr<HostPluginBase>& hostPlugin);

  // Shows the message, then deletes it, also when showing throws.
  void transferMessage(com::veloq::message::Message* message, bool ackRequested) override;
  com::veloq::message::ComponentIDTuple getComponentIDs() const override { return componentIds; }
  std::string getRemoteAddress() const override;
  void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) override;
  std::string getRemoteProcessName() const override;
  std::string getRemoteHost() const override { return ""; }
  int getRemotePort() const override { return 0; }
  // A unit from the engine is still in the chain and the last one arrived
  // more than SLOW_TIME_THRESHOLD seconds ago. Reads the progress without
  // the lock (the engine asks from its own threads).
  bool isSlow() override;
  bool willDisconnectIfSlow() override { return false; }
  void setMaximumOutstanding(bool, double, bool, uint64_t) override {}
  void disconnect() override {}
  // How the chain's suppressLoopback setting reaches the engine.
  bool isMessageBus() const override { return suppressLoopback; }
  com::veloq::IntrusivePtr<com::veloq::RefCountedObject> getSenderCallbackImpl() const override;

  // Before a unit from the engine is converted: its time and last sequence.
  void messageReceivedFromZavuvivivu(uint64_t sequence);
  // After the chain has taken the converted unit: acknowledges it to the
  // engine (refused with the quiescer's exception once disconnecting).
  void messageHandledByChain(uint64_t sequence);
  // Logs each change between slow and not slow once (the status log asks).
  void checkIfSlow();

  static constexpr double SLOW_TIME_THRESHOLD = 10.0;

  Chain* chain;
  com::veloq::message::ComponentIDTuple componentIds;
  std::shared_ptr<internal::TransportSide> transportSide;
  // Set once connected, cleared by the chain's disconnection on its own
  // thread while engine threads may still be acknowledging units, hence
  // atomic; after the quiescer has closed nothing uses it.
  std::atomic<com::veloq::message::MessageSenderInterface*> engineSender{nullptr};
  com::veloq::Quiescer quiescer{"MsgReceiverTransportSideBridgeBase::quiescer"};
  // Written under the quiescer, read by isSlow on engine threads.
  std::atomic<double> lastReceivedTime{0};
  std::atomic<uint64_t> sentSequence{0};
  std::atomic<uint64_t> handledSequence{0};
  bool reportedSlow = false;
  bool suppressLoopback;
  std::string description;
  std::string remoteAddress;
  std::shared_ptr<HostPluginBase> hostPlugin;
};

// Makes the engine's wake-up deferral, a DeferredInputWakeups per thread for
// each outermost span, the one that the chain C interface's
// trw_defer_host_wakeups and trw_make_host_wakeups reach; and the following
// of taken events (a TakenNotice current on the thread for each span) that
// trw_begin_taken_notice and trw_end_taken_notice reach; and the stop's
// time-out as its watchdogs count it, which trw_host_stop_millis_left
// reads. Repeating it changes nothing.
void registerHostWakeupDeferral();

}  // namespace com::tarnwell::connectivity10_11_1

#endif
