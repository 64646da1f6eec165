// EventExpressionNode: one node of a compiled event expression's tree. The
// definition (EventExpressionInfo) holds the root; each listener works on
// its own copy of the tree, and the nodes that keep state of their own in a
// persistent listener save it as sub-listener rows.
//
// Only the operations that definitions and recovery need are declared here;
// the matching itself belongs to the node classes.
//
// Thread safety: a definition's tree is read-only after compilation; a
// listener's copy is used by the thread of the listener's context.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSIONNODE_H
#define VQENGINE_EVENTS_EVENTEXPRESSIONNODE_H

namespace com::veloq::zavuvivivu {

class EventExpression;
class EventExpressionInfo;

namespace persistence {
class RecoveredObjects;
class Schema;
struct TypedValuesIterator;
}  // namespace persistence

class EventExpressionNode {
 public:
  EventExpressionNode() = default;
  EventExpressionNode(const EventExpressionNode&) = delete;
  EventExpressionNode& operator=(const EventExpressionNode&) = delete;
  virtual ~EventExpressionNode();

  // A copy of this subtree for listener.
  virtual EventExpressionNode* copy(EventExpression* listener) = 0;
  // Appends the columns of this subtree's sub-listener rows to schema
  // (after "+Listener"), for the definition info.
  virtual void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) = 0;
  // Reads this subtree's columns from a recovered sub-listener row.
  virtual void recoverRefValues(persistence::TypedValuesIterator& values) = 0;
  // Reconnects references to other recovered objects.
  virtual void rebuildReferences(persistence::RecoveredObjects* recovered) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
