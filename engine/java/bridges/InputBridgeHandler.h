// InputBridgeHandler: how an input bridge injects a batch from Java into the
// engine and acknowledges it back.
//
// details::InputBridgeHandlerHandler (best-effort and non-persistent
// bridges): inject, then acknowledge the batch's last number to Java at
// once. InputBridgeHandler<RELIABLE, Bridge> (reliable persistent bridges):
// inject and record the last number in the bridge's row under the read side
// of the persistence thread's reliable-send lock, so that a snapshot holds
// either both or neither; acknowledge the number a snapshot captured only
// after that snapshot is committed, never while the bridge has received
// nothing.
//
//   InputBridgeHandler<RELIABLE, MyBridge> handler(bridge);
//   handler.handleEvents(bridge, texts, channels, 41, 2);   // acknowledged after the next commit
//
// Bridge offers ZavuvivivuInputBridge's operations and updateRow().
//
// Thread safety: handleEvents on Java threads; the callback on the
// persistence thread; the callback's mutex orders snapshot, postCommit,
// shutdown and destruction.
#ifndef VQENGINE_JAVA_INPUTBRIDGEHANDLER_H
#define VQENGINE_JAVA_INPUTBRIDGEHANDLER_H

#include <cstdint>
#include <memory>

#include "java/bridges/ZavuvivivuInputBridge.h"
#include "persistence/PersistenceSnapshotCallback.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::persistence {
class PersistenceThread;
}

namespace com::veloq::zavuvivivu::jtransport {

namespace details {

struct InputBridgeHandlerHandler {
  // Injects (source "JMS", ids (0, 0)); an injection failure propagates
  // before the sequence number changes. Then messageSequenceNo = the last
  // number and acknowledgeEventsToSender(it); acknowledgement failures are
  // logged and absorbed.
  static void handleEvents(ZavuvivivuInputBridge& bridge, const char** events, const char** channels,
                           unsigned long firstSeqNo, unsigned int count);
  // acknowledgeEventsToSender(seq) on the bridge's Java object; failures logged and absorbed.
  static void sendAck(ZavuvivivuInputBridge& bridge, uint64_t seq);
};

// Takes and releases the read side of the reliable-send lock (a no-op without
// a persistence thread).
class ReliableSendReadLock {
 public:
  ReliableSendReadLock();
  ~ReliableSendReadLock();
  ReliableSendReadLock(const ReliableSendReadLock&) = delete;
  ReliableSendReadLock& operator=(const ReliableSendReadLock&) = delete;

 private:
  IntrusivePtr<persistence::PersistenceThread> thread_;
};

// Returns once the engine has started (recovered its store) or the Java
// transports have stopped. A receiver may pass events while the store is
// still being recovered (a reliable bridge's controller is made then), and
// the engine's input drops what comes before it has started, although the
// bridge acknowledges it: the batch waits instead, and comes after the
// events that the store had queued.
void waitUntilEngineStarted();
// Injects a reliable batch under the bridge's ids and name.
void injectReliably(ZavuvivivuInputBridge& bridge, const char** events, const char** channels, unsigned int count);
void registerSnapshotCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback);
void unregisterSnapshotCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback);
void logUpdatedSequenceNo(const ZavuvivivuInputBridge& bridge);
void logPostCommit();

}  // namespace details

template <reliability_t R, typename Bridge>
class InputBridgeHandler;

template <typename Bridge>
class InputBridgeHandler<RELIABLE, Bridge> {
 public:
  class Callback : public PersistenceSnapshotCallback {
   public:
    explicit Callback(InputBridgeHandler& handler, Bridge* bridge) : handler_(handler), bridge_(bridge) {}
    // pendingAck = the bridge's number.
    void snapshot() override {
      AutoMutex held(&mutex_);
      if (bridge_ != nullptr) handler_.pendingAck = bridge_->getMessageSequenceNo();
    }
    // Acknowledges pendingAck when it and the bridge's number are not 0.
    void postCommit() override {
      details::logPostCommit();
      AutoMutex held(&mutex_);
      if (bridge_ != nullptr && bridge_->getMessageSequenceNo() != 0 && handler_.pendingAck != 0) {
        details::InputBridgeHandlerHandler::sendAck(*bridge_, handler_.pendingAck);
        handler_.pendingAck = 0;
      }
    }
    void detach() {
      AutoMutex held(&mutex_);
      bridge_ = nullptr;
    }
    Mutex& mutex() { return mutex_; }

   private:
    InputBridgeHandler& handler_;
    Bridge* bridge_;
    Mutex mutex_{"IBH::Callback"};
  };

  explicit InputBridgeHandler(Bridge& bridge) : callback_(std::make_shared<Callback>(*this, &bridge)) {
    details::registerSnapshotCallback(callback_);
  }
  ~InputBridgeHandler() { shutdown(); }
  InputBridgeHandler(const InputBridgeHandler&) = delete;
  InputBridgeHandler& operator=(const InputBridgeHandler&) = delete;

  void handleEvents(Bridge& bridge, const char** events, const char** channels, unsigned long firstSeqNo,
                    unsigned int count) {
    details::waitUntilEngineStarted();
    details::ReliableSendReadLock reading;
    details::injectReliably(bridge, events, channels, count);
    bridge.setMessageSequenceNo(static_cast<uint64_t>(firstSeqNo) + count - 1);
    bridge.updateRow();
    details::logUpdatedSequenceNo(bridge);
  }

  // Unregisters and detaches the callback: a later commit acknowledges nothing.
  void shutdown() {
    if (!callback_) return;
    {
      AutoMutex held(&callback_->mutex());
      details::unregisterSnapshotCallback(callback_);
    }
    callback_->detach();
    callback_.reset();
  }

  // The registered callback; empty after shutdown.
  const std::shared_ptr<Callback>& getCallback() const { return callback_; }

  uint64_t pendingAck = 0;

 private:
  std::shared_ptr<Callback> callback_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
