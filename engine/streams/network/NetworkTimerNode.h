// esq::NetworkTimerNode: the one timer leaf of a monitor instance's stream
// network, bound to the network's StreamTimerEventExpression. Put on the
// context's timer heap at the time it holds, it makes the engine's timer
// machinery wake the network then; it never fires a listener of its own.
//
//   NetworkTimerNode node(&expression);
//   node.setTime(12.5);
//   node.add();      // on the heap, counted in activeCount
//   node.remove();   // off again (nothing when it was not on)
//
// Firing (the inherited trigger) takes it off the heap; the expression's
// trigger then runs the network at the held time.
//
// Thread safety: a node is added and removed on the thread of its own
// context; activeCount is atomic and counts over all contexts.
#ifndef VQENGINE_STREAMS_NETWORKTIMERNODE_H
#define VQENGINE_STREAMS_NETWORKTIMERNODE_H

#include <cstdint>

#include "events/TimerBaseNode.h"

namespace com::veloq::zavuvivivu::esq {

class NetworkTimerNode : public TimerBaseNode {
 public:
  // Time 0.0, not on the heap, identity all ones, its own root.
  explicit NetworkTimerNode(EventExpression* expression);
  ~NetworkTimerNode() override;

  // The time the node is put on the heap at (it must not be on it).
  void setTime(double time) { timeout_ = time; }
  double time() const { return timeout_; }

  // Puts the node on its context's timer heap and counts it; answers the
  // count before.
  uint32_t add();
  // Takes the node off the heap and uncounts it, when it is on.
  void remove();
  // The entry the context's timer heap answered add() with (the base's
  // registration), while the node is on the heap; null otherwise.
  void* heapEntry() const { return registration_; }

  // The event-expression protocol: always true for good (17), never
  // copied, nothing to capture or stop, nothing fired by the tree.
  uint8_t evaluate(bool recovering) override;
  void stopEvaluation() override {}
  void coassign(vqtl::Vector<ZavuvivivuEvent*>&) override {}
  EventExpressionNode* copy(EventExpression*) override { return this; }
  Result<void> treeTriggered(EventExpression*) override { return {}; }
  void setRoot(EventExpressionNode*) override {}

  // The "streams" entry of the timer listing (while any node is added).
  static void listContents(NameStoreInfo& info);

  // Added network timer nodes over all contexts.
  static Counter activeCount;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
