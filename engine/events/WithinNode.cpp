/*
 * Gives a child expression a limited time to become true. An evaluation looks at the kept decision
 * first, then at the fired timer, then at the child, and arms the timer only if all three leave
 * the matter open. Once decided, result_ answers later evaluations and the child is not evaluated
 * again.
 */
#include "events/WithinNode.h"

#include <memory>

#include "events/EventExpression.h"

namespace com::veloq::zavuvivivu {

WithinNode::WithinNode(unsigned timerSlot, EventExpressionNode* child)
    : EventExpressionScaffold(timerSlot, activeCount), child_(child) {}

WithinNode::WithinNode(const WithinNode& source, EventExpression* listener, EventExpressionNode* child)
    : EventExpressionScaffold(source, listener, activeCount), child_(child), result_(source.result_) {}

WithinNode::~WithinNode() { delete child_; }

uint8_t WithinNode::decide(uint8_t result) {
  child_->stopEvaluation();
  disarm();
  result_ = result;
  return result;
}

uint8_t WithinNode::evaluate(bool recovering) {
  if ((result_ & kFinalBit) != 0) return result_;
  // Checked before the child, so a child that would turn true in this same evaluation comes too
  // late.
  if (triggered_ != 0) return decide(kFalseForever);
  const uint8_t r = child_->evaluate(recovering);
  // Tests the value bit alone, so a child result of 0x01 is already enough and becomes 0x11.
  if ((r & kValueBit) != 0) return decide(kTrueForever);
  if (r == kFalseForever) return decide(kFalseForever);
  if (registration_ != nullptr) return kWaiting;
  if (!recovering) timeout_ = now() + duration();
  return armChecked("within");
}

void WithinNode::stopEvaluation() {
  disarm();
  child_->stopEvaluation();
}

void WithinNode::coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) { child_->coassign(slots); }

EventExpressionNode* WithinNode::copy(EventExpression* listener) {
  // The guard frees the copied child if allocating or constructing the node throws; it lets go
  // only once the node owns it.
  std::unique_ptr<EventExpressionNode> child(child_->copy(listener));
  auto* node = new WithinNode(*this, listener, child.get());
  child.release();
  return node;
}

void WithinNode::setRoot(EventExpressionNode* root) {
  root_ = root;
  child_->setRoot(root);
}

void WithinNode::toString(StringBuffer& out) {
  out << "( within ";
  appendTimes(out, "");
  out << " ";
  child_->toString(out);
  out << " ) ";
}

void WithinNode::populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) {
  // Child first, as in persistValues and recoverRefValues: the three must keep one order so that
  // values meet their own columns.
  child_->populateSubListenerSchema(schema, info);
  TimerBaseNode::populateSubListenerSchema(schema, info);
}

void WithinNode::persistValues(persistence::TypedValuesIterator& values) {
  child_->persistValues(values);
  TimerBaseNode::persistValues(values);
}

void WithinNode::recoverRefValues(persistence::TypedValuesIterator& values) {
  child_->recoverRefValues(values);
  TimerBaseNode::recoverRefValues(values);
}

void WithinNode::rebuildReferences(persistence::RecoveredObjects* recovered) { child_->rebuildReferences(recovered); }

std::size_t WithinNode::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  return sizeof(WithinNode) + child_->estimateSizeCount(counter);
}

void WithinNode::listContents(NameStoreInfo& info) { TimerBaseNode::listContents(info, activeCount, "within"); }

}  // namespace com::veloq::zavuvivivu
