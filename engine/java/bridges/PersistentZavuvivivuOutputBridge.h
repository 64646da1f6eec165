// PersistentZavuvivivuOutputBridge<R>: the output bridge of an engine with
// the persistence store. BEST_EFFORT ("+bestEffortOutputBridges") delivers
// through an EventQueue<BEST_EFFORT>; RELIABLE ("+reliableOutputBridges")
// through an EventQueue<RELIABLE>, which keeps every event in the store
// until Java acknowledges it and resends the unacknowledged ones after a
// restart. The row holds the last acknowledged number (RELIABLE: rewritten
// on every acknowledgement). Its pending destruction is announced only once
// its queue is empty and no batch is with Java; a bridge destroyed after
// that announcement drops its row and, RELIABLE, its event table.
//
// Thread safety: as ZavuvivivuOutputBridge and PersistentBridge.
#ifndef VQENGINE_JAVA_PERSISTENTZAVUVIVIVUOUTPUTBRIDGE_H
#define VQENGINE_JAVA_PERSISTENTZAVUVIVIVUOUTPUTBRIDGE_H

#include "java/bridges/BridgeTables.h"
#include "java/bridges/EventQueue.h"
#include "java/bridges/PersistentBridge.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::jtransport {

template <reliability_t R>
class PersistentZavuvivivuOutputBridge
    : public PersistentBridge<PersistentZavuvivivuOutputBridge<R>, ZavuvivivuOutputBridge> {
  using Persistent = PersistentBridge<PersistentZavuvivivuOutputBridge<R>, ZavuvivivuOutputBridge>;

 public:
  static constexpr const char* kTableName = R == RELIABLE ? kReliableOutputBridges : kBestEffortOutputBridges;

  // Creates the queue (a recovered RELIABLE one reloads its events), then registers its snapshot
  // callback and with the engine.
  PersistentZavuvivivuOutputBridge(const std::string& name, const std::string& configuration, static_type_t kind);
  explicit PersistentZavuvivivuOutputBridge(const RecoveredBridgeRow& row);
  ~PersistentZavuvivivuOutputBridge() override;

  void shutdown() override;
  void activate(const JAPI& japi) override;
  void disconnect() override;
  void preShutdown() override;
  void ack(unsigned long seq) override;
  void ackSet() override { this->updateRow(); }
  uint64_t getOutstandingMessages() override;
  void showMessage(const message::Message& message, bool ackRequested) override;

  // No batch with Java and nothing queued.
  bool drained();
  EventQueue<R>& queue() { return *queue_; }

 private:
  IntrusivePtr<EventQueue<R>> queue_;
};

extern template class PersistentZavuvivivuOutputBridge<BEST_EFFORT>;
extern template class PersistentZavuvivivuOutputBridge<RELIABLE>;

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
