// PersistentTree: the root of one live tree of a persistent listener. It
// wraps the real root (its one operand) and is a persistent object of its
// own: one row of the listener's sub-listener table, rewritten whenever a
// leaf of the tree fires, so that a restart rebuilds the listener with the
// same trees, the same captured events and the same timer deadlines.
//
// The row is {owning instance's id, tree id} then "+Listener" (the
// listener's persistent id) and one column per leaf in tree order (depth
// first, left before right, operand before the node): a template leaf
// "<n>:<type>" (boolean "fired" without coassignment, else the captured
// event), a timer "<n>:timer" (its absolute timeout). Operators keep
// nothing: their state is derived again when the recovered tree is
// evaluated with recovering set.
//
// Identity: the node identity is the persistent id, so activations of
// persistent trees are ordered by it. A new tree takes a fresh id and is
// registered as new and dirty with its owning monitor instance; a
// recovered tree keeps the id of its row and starts clean.
//
//   auto* tree = new PersistentTree(compiled->copy(listener), listener);
//   listener->addTree(tree);      // row written at the next snapshot
//
// Ownership: owns its operand; belongs to its listener (addTree).
// Destroying it records the removal of its row with the owning instance.
//
// Thread safety: used by the thread of the listener's context (or the one
// recovering it); persistImpl by the snapshot, with the context suspended.
#ifndef VQENGINE_EVENTS_PERSISTENTTREE_H
#define VQENGINE_EVENTS_PERSISTENTTREE_H

#include <cstddef>
#include <cstdint>

#include "events/EventExpressionNode.h"
#include "runtime/DirtyableObject.h"

namespace com::veloq::zavuvivivu {

class PersistentTree : public eventexpression::UnaryNode, public persistence::DirtyableObject {
 public:
  // A new live tree over tree (owned) for listener: fresh id, registered
  // as new and dirty with the listener's monitor instance (when it has
  // one); setRoot(this) on the operand.
  PersistentTree(EventExpressionNode* tree, EventExpression* listener);
  // A new live tree for listener around a copy of source (source's copy is
  // freed when the tree cannot be made).
  static PersistentTree* around(EventExpressionNode* source, EventExpression* listener);
  // A recovered tree with its row's id, clean; setRoot(this) on the
  // operand when a listener is given.
  PersistentTree(uint64_t id, EventExpressionNode* tree, EventExpression* listener);
  // Records the removal of the row, then deletes the operand.
  ~PersistentTree() override;

  uint8_t evaluate(bool recovering) override;
  // A new tree (new id, new and dirty) around the operand's copy.
  EventExpressionNode* copy(EventExpression* listener) override;
  // A repeating operand keeps the tree; otherwise it is deleted and
  // removed from listener.
  Result<void> treeTriggered(EventExpression* listener) override;
  bool isRepeating() override;
  // A leaf fired: a non-repeating tree marks itself dirty once.
  void mutating() override;
  // The listener's id, then the operand's values.
  void persistValues(persistence::TypedValuesIterator& values) override;
  // Skips the listener's cell, then the operand's.
  void recoverRefValues(persistence::TypedValuesIterator& values) override;
  void rebuildReferences(persistence::RecoveredObjects* recovered) override;
  void toString(StringBuffer& out) override;
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override;

  // Queues the row on the listener's sub-listener table.
  void persistImpl() override;

  EventExpression* getListener() const { return listener_; }
  EventExpressionNode* getTree() const { return child_; }

 private:
  EventExpression* listener_;
};

}  // namespace com::veloq::zavuvivivu

#endif
