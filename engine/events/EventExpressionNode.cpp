/*
 * Provides the default behaviour of expression tree nodes and the recursion that unary and binary
 * nodes share. A live tree starts in copyFromRoot, and calls such as setRoot, coassign and
 * stopEvaluation then pass from the root down to the leaves. Each inner node owns its children, so
 * deleting the root frees the whole tree.
 */
#include "events/EventExpressionNode.h"

#include "events/EventExpression.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

EventExpressionNode::EventExpressionNode() {
  engineLog(LoggingService::DEBUG, "EventExpressionNode::EventExpressionNode(): %p", static_cast<void*>(this));
}

EventExpressionNode::~EventExpressionNode() {
  engineLog(LoggingService::DEBUG, "EventExpressionNode::~EventExpressionNode(): %p", static_cast<void*>(this));
}

// Listener instances and live trees draw from the same counter, and fetch_add returns the value
// before the increment. With the counter at 40, one caller gets 40 and the next 41.
int64_t EventExpressionNode::nextId() { return static_cast<int64_t>(Context::nextObjId.fetch_add(1)); }

// The default for a root that fires once. The tree is deleted first because removeTree may delete
// the listener too; afterwards this is just an address used as a key, and no member may be read.
Result<void> EventExpressionNode::treeTriggered(EventExpression* listener) {
  delete this;
  return listener->removeTree(this);
}

bool EventExpressionNode::isRepeating() { return false; }
void EventExpressionNode::gc(GCState&) {}
void EventExpressionNode::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>&) {}
void EventExpressionNode::setIndexRecursively(unsigned int) {}
void EventExpressionNode::mutating() {}
void EventExpressionNode::populateSubListenerSchema(persistence::Schema&, EventExpressionInfo&) {}
void EventExpressionNode::recoverRefValues(persistence::TypedValuesIterator&) {}
void EventExpressionNode::rebuildReferences(persistence::RecoveredObjects*) {}
void EventExpressionNode::toString(StringBuffer&) {}
std::size_t EventExpressionNode::estimateSizeCount(memprofiler::ObjectCounter&) { return sizeof(EventExpressionNode); }
bool EventExpressionNode::reachesViaAny(ZavuvivivuType*) { return false; }

EventExpressionNode* EventExpressionNode::copyFromRoot(EventExpression* listener) {
  EventExpressionNode* tree = copy(listener);
  // The copy gets an identity of its own, and setRoot then tells the nodes below which live tree
  // they belong to, not the compiled root they were copied from.
  tree->id_ = nextId();
  tree->setRoot(tree);
  return tree;
}

namespace eventexpression {

// The downward walk ends here; a leaf that needs to know its root has to override this.
void LeafNode::setRoot(EventExpressionNode*) {}

UnaryNode::~UnaryNode() { delete child_; }

void UnaryNode::stopEvaluation() {
  if (child_ != nullptr) child_->stopEvaluation();
}

void UnaryNode::coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) {
  if (child_ != nullptr) child_->coassign(slots);
}

void UnaryNode::setRoot(EventExpressionNode* root) {
  if (child_ != nullptr) child_->setRoot(root);
}

// Counts the unary base part plus the child's subtree, with a missing child adding 0. Fields that
// a derived node adds are not included.
std::size_t UnaryNode::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  return sizeof(UnaryNode) + (child_ != nullptr ? child_->estimateSizeCount(counter) : 0);
}

BinaryNode::~BinaryNode() {
  delete left_;
  delete right_;
}

void BinaryNode::stopEvaluation() {
  forEachChild([](EventExpressionNode* c) { c->stopEvaluation(); });
}

void BinaryNode::coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) {
  forEachChild([&](EventExpressionNode* c) { c->coassign(slots); });
}

void BinaryNode::setRoot(EventExpressionNode* root) {
  forEachChild([&](EventExpressionNode* c) { c->setRoot(root); });
}

std::size_t BinaryNode::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  std::size_t bytes = sizeof(BinaryNode);
  forEachChild([&](EventExpressionNode* c) { bytes += c->estimateSizeCount(counter); });
  return bytes;
}

}  // namespace eventexpression

}  // namespace com::veloq::zavuvivivu
