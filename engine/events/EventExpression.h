// EventExpression: one listener instance, as far as its sub-listener trees
// go: the parts of its node tree that keep state of their own
// (PersistentTree roots in a persistent listener). The matching itself
// belongs to the node classes.
//
// The listener owns the trees added to it and deletes them with itself.
//
// Thread safety: used by the thread of the listener's context (or the one
// recovering it).
#ifndef VQENGINE_EVENTS_EVENTEXPRESSION_H
#define VQENGINE_EVENTS_EVENTEXPRESSION_H

#include <memory>
#include <vector>

#include "events/EventExpressionNode.h"

namespace com::veloq::zavuvivivu {

class EventExpression {
 public:
  EventExpression() = default;
  EventExpression(const EventExpression&) = delete;
  EventExpression& operator=(const EventExpression&) = delete;
  virtual ~EventExpression();

  // Adds a sub-listener tree (owned from now on).
  void addTree(EventExpressionNode* tree) { trees_.emplace_back(tree); }
  std::size_t treeCount() const { return trees_.size(); }
  EventExpressionNode* getTree(std::size_t i) const { return trees_[i].get(); }

 private:
  std::vector<std::unique_ptr<EventExpressionNode>> trees_;
};

}  // namespace com::veloq::zavuvivivu

#endif
