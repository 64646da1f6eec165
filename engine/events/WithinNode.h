// WithinNode: `within(duration)` over a child expression: a timer with a
// child. The child has duration seconds of its context's logical time,
// counted from the first evaluation, to become true; the within is then
// true for good (0x11, a child true only "for now" included). When the
// timer fires first, or the child becomes false for ever, the within is
// false for good (0x10). Either way the child is stopped and the decision
// kept.
//
// A child true at the first evaluation decides at once without a timer; a
// duration of zero or less arms a timer that is already due (it fires at
// the context's next timer processing); a NaN duration throws
// ZavuvivivuException "Instantiating a within listener with a NaN
// parameter" (ArithmeticException).
//
// The node owns its child: copies copy it first, with the same listener;
// deletion deletes it first. setRoot, coassign and the collector's hooks go
// on to the child.
//
// Text: "( within timeout:<t>triggered:<true|false> " the child's text
// " ) ".
//
// Thread safety: as every timer (see TimerBaseNode).
#ifndef VQENGINE_EVENTS_WITHINNODE_H
#define VQENGINE_EVENTS_WITHINNODE_H

#include "events/TimerBaseNode.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class WithinNode : public eventexpression::EventExpressionScaffold<WithinNode, TimerBaseNode>,
                   public eventexpression::Pooled<WithinNode> {
 public:
  using eventexpression::Pooled<WithinNode>::operator new;
  using eventexpression::Pooled<WithinNode>::operator delete;

  // A compiled node reading the duration of timerSlot, over child (owned
  // from now on).
  WithinNode(unsigned timerSlot, EventExpressionNode* child);
  ~WithinNode() override;

  uint8_t evaluate(bool recovering) override;
  // Disarms, then stops the child.
  void stopEvaluation() override;
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  void setRoot(EventExpressionNode* root) override;
  void toString(StringBuffer& out) override;
  // Persistence: the child's columns and values first, then the timer's.
  void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) override;
  void persistValues(persistence::TypedValuesIterator& values) override;
  void recoverRefValues(persistence::TypedValuesIterator& values) override;
  void rebuildReferences(persistence::RecoveredObjects* recovered) override;
  // The node's own size and its child's estimate.
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override;

  EventExpressionNode* getChild() const { return child_; }
  // 0x00 until decided, then 0x10 or 0x11.
  uint8_t getResult() const { return result_; }
  template <typename F>
  void forEachChild(F f) {
    if (child_ != nullptr) f(child_);
  }

  // The "within" entry of the listing of named objects.
  static void listContents(NameStoreInfo& info);

  static Counter activeCount;
  static ObjectPool pool;

 private:
  // The copy of source for listener around child (owned once this
  // constructor returns).
  WithinNode(const WithinNode& source, EventExpression* listener, EventExpressionNode* child);
  // Stops the child, disarms, keeps result and returns it.
  uint8_t decide(uint8_t result);

  EventExpressionNode* child_;
  uint8_t result_ = kWaiting;
};

}  // namespace com::veloq::zavuvivivu

#endif
