// esq::Node: one node of a monitor instance's stream-query network (an
// input, an operator or a listener), with what the network needs to queue
// and run it.
//
//   class Doubler : public esq::Node {
//    public:
//     explicit Doubler(esq::Network& network) : Node(network.takeOrdinal()) {}
//     unsigned getTypeDiscriminant() const override { return kWhere; }
//     Result<void> run(MThread& instance, esq::Network& network) override;
//   };
//   node->activateImpl(network);      // run in this pass (or the next run)
//   node->setWakeup(12.5);
//   node->rescheduleWakeup(network);  // woken when the network runs at 12.5
//
// A node's ordinal (its creation number) orders it in a pass: nodes run in
// ascending ordinal, so upstream nodes (made first) run before downstream
// ones. Each node sits in at most one activation queue (through its
// activation slot) and at most one of the scheduling and deletion queues
// (through its scheduling slot). The destructor leaves a hole wherever the
// node is queued and releases its owner.
//
// Thread safety: none; used by the thread that runs its monitor instance.
#ifndef VQENGINE_STREAMS_NODE_H
#define VQENGINE_STREAMS_NODE_H

#include <cstdint>
#include <limits>

#include "execution/Continuation.h"
#include "streams/Owner.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Network;

class Node {
 public:
  // The node kinds that getTypeDiscriminant answers.
  enum Kind : unsigned {
    kPartition = 0,
    kSimpleProjection = 1,
    kAggregateProjection = 2,
    kListenerPerItem = 3,
    kListenerPerLot = 4,
    kEveryN = 5,
    kUnboundedWindow = 6,
    kImmediateWindow = 7,
    kRetainWindow = 8,
    kQualifiedRetainWindow = 9,
    kTimedWindow = 10,
    kTimedEveryWindow = 11,
    kCrossJoin = 12,
    kEquiJoin = 13,
    kWhere = 14,
    kUnique = 15,
    kRStream = 16,
    kStreamEventExpression = 17,
    kGroup = 18,
    kJoiner = 19,
  };

  // The key of the activation queues: ascending ordinal, then ascending
  // activation stamp.
  struct ActivationTraits {
    static bool less(const Node* a, const Node* b) {
      return a->ordinal_ != b->ordinal_ ? a->ordinal_ < b->ordinal_ : a->activationStamp_ < b->activationStamp_;
    }
    static Node**& slot(Node* node) { return node->activationSlot_; }
  };
  // The key of the scheduling and deletion queues: ascending wake-up time,
  // then ascending ordinal.
  struct SchedulingTraits {
    static bool less(const Node* a, const Node* b) {
      return a->wakeup_ != b->wakeup_ ? a->wakeup_ < b->wakeup_ : a->ordinal_ < b->ordinal_;
    }
    static Node**& slot(Node* node) { return node->schedulingSlot_; }
  };

  // ordinal: the creation number (Network::takeOrdinal, or the one a
  // recovery hands out again); owner: the query, null for inputs and
  // listeners.
  explicit Node(uint64_t ordinal, Owner* owner = nullptr) : owner_(owner), ordinal_(ordinal) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node();

  // The node's kind (Kind).
  virtual unsigned getTypeDiscriminant() const = 0;
  // Does the node's work for one activation: done, or a continuation when
  // the work waits (the whole pass waits with it).
  virtual Result<void> run(MThread& instance, Network& network) = 0;

  // Asks for the node to run: in the pass under way, or at the next run.
  void activateImpl(Network& network);
  // Queues the node for the pass after the current one; it must not be in
  // an activation queue.
  void activateNextTime(Network& network);
  // After a change of wakeup: requeues the node for its new time (not at
  // all for +infinity).
  void rescheduleWakeup(Network& network);
  // The node is deleted at the end of the pass (its scheduling entry, if
  // any, gives way; the query use of that entry carries over). A node
  // queued for deletion is neither activated nor rescheduled any more.
  void queueForDeletion(Network& network);
  // Tells the owner (which the node must have) that its state changed.
  void mutating() { owner_->mutating(); }

  Owner* owner() const { return owner_.get(); }
  uint64_t ordinal() const { return ordinal_; }
  double wakeup() const { return wakeup_; }
  void setWakeup(double time) { wakeup_ = time; }
  bool inActivationQueue() const { return activationSlot_ != nullptr; }
  bool inSchedulingQueue() const { return schedulingSlot_ != nullptr && !doomed_; }
  bool queuedForDeletion() const { return doomed_; }

 private:
  friend class Network;

  Owner::Ref owner_;
  uint64_t ordinal_;
  double wakeup_ = std::numeric_limits<double>::infinity();
  uint64_t activationStamp_ = 0;
  Node** activationSlot_ = nullptr;
  Node** schedulingSlot_ = nullptr;
  // Queued for deletion; deletionHoldsUse_: with the query use of the
  // scheduling entry it took the place of.
  bool doomed_ = false;
  bool deletionHoldsUse_ = false;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
