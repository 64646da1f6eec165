// PersistentTree: the root of one sub-listener of a persistent listener:
// the part of the listener's node tree that keeps state of its own, with the
// persistent object id of its sub-listeners-table row.
//
// It owns the node tree it wraps (its one child) and passes the node
// operations on to it; it belongs to its listener (EventExpression::addTree).
//
// Thread safety: used by the thread of the listener's context (or the one
// recovering it).
#ifndef VQENGINE_EVENTS_PERSISTENTTREE_H
#define VQENGINE_EVENTS_PERSISTENTTREE_H

#include <cstdint>

#include "events/EventExpressionNode.h"
#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu {

class PersistentTree : public eventexpression::UnaryNode, public persistence::PersistentObject {
 public:
  // A sub-listener with the row's id over tree (owned), belonging to
  // listener.
  PersistentTree(uint64_t id, EventExpressionNode* tree, EventExpression* listener);

  uint8_t evaluate(bool recovering) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  void persistValues(persistence::TypedValuesIterator& values) override;
  void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) override;
  void recoverRefValues(persistence::TypedValuesIterator& values) override;
  void rebuildReferences(persistence::RecoveredObjects* recovered) override;

  EventExpression* getListener() const { return listener_; }
  EventExpressionNode* getTree() const { return child_; }

 private:
  EventExpression* listener_;
};

}  // namespace com::veloq::zavuvivivu

#endif
