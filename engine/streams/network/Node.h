// esq::Node: one node of a monitor instance's stream-query network (an
// input, an operator or a listener), with what the network needs to queue
// and run it.
//
//   class Doubler : public esq::NodeScaffold<Doubler, esq::Node> {
//    public:
//     explicit Doubler(esq::Network& network) : NodeScaffold(network.takeOrdinal()) {}
//     unsigned getTypeDiscriminant() const override { return kWhere; }
//     Result<void> run(MThread& instance, esq::Network& network) override;
//   };
//   node->activateImpl(network);      // run in this pass (or the next run)
//   node->setWakeupTime(12.5);
//   node->rescheduleWakeup(network);  // woken when the network runs at 12.5
//
// A node's ordinal (its creation number) orders it in a pass: nodes run in
// ascending ordinal, so upstream nodes (made first) run before downstream
// ones. Each node sits in at most one activation queue (through its
// activation slot) and at most one of the scheduling and deletion queues
// (through its scheduling slot). The destructor leaves a hole wherever the
// node is queued and releases its owner.
//
// The walks of the network (Visitors.h) reach a node through applyVisitor
// and, for the interests it hangs on items, visitInterest; the mark word
// keeps one walk from visiting a node twice. Node classes get these slots
// from NodeScaffold rather than writing them.
//
// Thread safety: none; used by the thread that runs its monitor instance.
#ifndef VQENGINE_STREAMS_NODE_H
#define VQENGINE_STREAMS_NODE_H

#include <cstdint>
#include <limits>

#include "execution/Continuation.h"
#include "streams/network/Expiry.h"
#include "streams/network/MarkAndIndexScaffold.h"
#include "streams/network/Owner.h"
#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Network;

class Node : public MarkAndIndexScaffold {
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
      return a->wakeupTime_ != b->wakeupTime_ ? a->wakeupTime_ < b->wakeupTime_ : a->ordinal_ < b->ordinal_;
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

  // The walks: each node class answers every one (NodeScaffold).
  virtual void applyVisitor(visitors::Mark<>& visitor) = 0;
  virtual void applyVisitor(visitors::SetIndexRecursively& visitor) = 0;
  virtual void applyVisitor(visitors::EstimateSizeCount& visitor) = 0;
  virtual void applyVisitor(StreamListenerCounter& visitor) = 0;
  virtual void applyVisitor(visitors::ObjectRecovery& visitor) = 0;
  virtual void applyVisitor(ToStringAll& visitor) = 0;
  virtual void applyVisitor(visitors::Persist& visitor) = 0;
  virtual void applyVisitor(visitors::Recover& visitor) = 0;
  virtual void applyVisitor(visitors::ReachesViaAny& visitor) = 0;
  // Applies visitor to the payload of interest, one of this node's.
  virtual void visitInterest(Expiry::Interest* interest, visitors::SetIndexRecursively& visitor) = 0;
  virtual void visitInterest(Expiry::Interest* interest, visitors::EstimateSizeCount& visitor) = 0;
  virtual void visitInterest(Expiry::Interest* interest, visitors::ObjectRecovery& visitor) = 0;
  virtual void visitInterest(Expiry::Interest* interest, visitors::Persist& visitor) = 0;
  virtual void visitInterest(Expiry::Interest* interest, visitors::ReachesViaAny& visitor) = 0;
  // During a copying collection: a copy of interest, one of this node's,
  // with an empty link (null: the interest is not kept).
  virtual Expiry::Interest* copyAndMarkInterest(Expiry::Interest* interest, visitors::Mark<>& mark) = 0;

  // The node's kind (Kind).
  virtual unsigned getTypeDiscriminant() const = 0;
  // Does the node's work for one activation: done, or a continuation when
  // the work waits (the whole pass waits with it).
  virtual Result<void> run(MThread& instance, Network& network) = 0;
  // interest, one of this node's, is dropped without expiring: the node
  // lets go of what it holds for it. Nothing by default.
  virtual void discard(Expiry::Interest*) {}
  // A recovered item arrived through the node's input (NodeScaffold).
  virtual void recoverItem(RecoverInterest& visitor) = 0;
  // Whether the node may keep the value of an item it reads past the pass
  // the item came in, pass it on to a node that may, or hand it to ROZ
  // code. True unless the node's kind knows better.
  virtual bool keepsItemValues() const { return true; }

  // Asks for the node to run: in the pass under way, or at the next run.
  void activateImpl(Network& network);
  // Queues the node for the pass after the current one; it must not be in
  // an activation queue.
  void activateNextTime(Network& network);
  // After a change of wakeupTime: requeues the node for its new time (not at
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
  double wakeupTime() const { return wakeupTime_; }
  void setWakeupTime(double time) { wakeupTime_ = time; }
  bool inActivationQueue() const { return activationSlot_ != nullptr; }
  bool inSchedulingQueue() const { return schedulingSlot_ != nullptr && !doomed_; }
  bool queuedForDeletion() const { return doomed_; }

  // The interests whose items expired since the node last took them, in
  // the order they expired.
  void appendExpired(Expiry::Interest* interest) {
    *expiredTail_ = interest;
    expiredTail_ = &interest->next;
  }
  // Takes the whole expired list (oldest first), leaving it empty.
  Expiry::Interest* takeExpired() {
    Expiry::Interest* head = expired_;
    expired_ = nullptr;
    expiredTail_ = &expired_;
    return head;
  }

 private:
  friend class Network;

  Owner::Ref owner_;
  uint64_t ordinal_;
  double wakeupTime_ = std::numeric_limits<double>::infinity();
  uint64_t activationStamp_ = 0;
  Node** activationSlot_ = nullptr;
  Node** schedulingSlot_ = nullptr;
  // Queued for deletion; deletionHoldsUse_: with the query use of the
  // scheduling entry it took the place of.
  bool doomed_ = false;
  bool deletionHoldsUse_ = false;
  Expiry::Interest* expired_ = nullptr;
  Expiry::Interest** expiredTail_ = &expired_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
