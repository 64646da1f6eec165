// NonPersistentZavuvivivuOutputBridge: the output bridge of an engine
// without the persistence store: a best-effort event queue, announced as
// soon as the Java controller exists; its pending destruction is announced
// once Java has acknowledged everything queued.
//
// Thread safety: as ZavuvivivuOutputBridge.
#ifndef VQENGINE_JAVA_NONPERSISTENTZAVUVIVIVUOUTPUTBRIDGE_H
#define VQENGINE_JAVA_NONPERSISTENTZAVUVIVIVUOUTPUTBRIDGE_H

#include "java/bridges/EventQueue.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::jtransport {

class NonPersistentZavuvivivuOutputBridge : public ZavuvivivuOutputBridge {
 public:
  // Creates the queue (not started), then registers with the engine.
  NonPersistentZavuvivivuOutputBridge(const std::string& name, const std::string& configuration,
                                      static_type_t kind);
  // Stops the queue's thread and drops the queue.
  ~NonPersistentZavuvivivuOutputBridge() override;

  // The ZavuvivivuBridge rule, then the queue's thread stopped.
  void shutdown() override;
  // Announces the bridge and starts the queue's thread; a thread that
  // cannot start is logged and the bridge stays without one.
  void activate(const JAPI& japi) override;
  void disconnect() override;
  // Activates at once (thread "NPCOB::activate") when the Java controller
  // exists, else appends the bridge to pending.
  void activateOrQueue(std::vector<ZavuvivivuOutputBridge*>& pending) override;
  // Disconnects from the engine, sets deletePending and destroys once drained.
  void destroyOrQueue() override;
  void preShutdown() override;
  void ack(unsigned long seq) override;
  void ackSet() override {}
  uint64_t getOutstandingMessages() override;
  void showMessage(const message::Message& message, bool ackRequested) override;

  EventQueue<BEST_EFFORT>& queue() { return *queue_; }

 private:
  IntrusivePtr<EventQueue<BEST_EFFORT>> queue_;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
