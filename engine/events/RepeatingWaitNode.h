// RepeatingWaitNode: the leaf of `all wait(duration)`: fires every duration
// seconds of its context's logical time, re-arming itself (rather than
// copying its tree) one period after the time its tree was handled. As the
// context fires each due timer at the timer's own time, the period stays
// exact however coarse the clock ticks are.
//
// Errors (ZavuvivivuException): a duration of zero or less, or one too
// small to move the context's time (now + duration == now), would fire for
// ever in one timer pass: "Uncontrolled triggering of "all" operator -
// infinite loop" (StackOverflowException); a NaN duration: "Instantiating a
// wait listener with a NaN parameter" (ArithmeticException).
//
// Recovery (evaluate(true)) keeps the grid of the first start: the new
// timeout is the first boundary saved timeout + k * duration strictly after
// now, computed at once (a saved timeout of 100, period 5, now 112 gives
// 115, three periods on). A grid too far behind for doubles to hold its
// boundaries (more than 2^53 periods) restarts at now + duration; a NaN
// saved timeout throws the NaN error.
//
// Text: "( all , " the wait's text " ) ".
//
// Thread safety: as every timer (see TimerBaseNode).
#ifndef VQENGINE_EVENTS_REPEATINGWAITNODE_H
#define VQENGINE_EVENTS_REPEATINGWAITNODE_H

#include "events/WaitNode.h"

namespace com::veloq::zavuvivivu {

class RepeatingWaitNode : public WaitNode, public eventexpression::Pooled<RepeatingWaitNode> {
 public:
  using eventexpression::Pooled<RepeatingWaitNode>::operator new;
  using eventexpression::Pooled<RepeatingWaitNode>::operator delete;

  // A compiled leaf reading the duration of timerSlot.
  explicit RepeatingWaitNode(unsigned timerSlot) : WaitNode(timerSlot) {}
  // The repeating form of a compiled wait (for `all wait`): its timer slot.
  explicit RepeatingWaitNode(const WaitNode& source) : WaitNode(source, nullptr) {}

  uint8_t evaluate(bool recovering) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  // Re-arms one period after the context's time and keeps the tree.
  Result<void> treeTriggered(EventExpression* listener) override;
  bool isRepeating() override;
  void toString(StringBuffer& out) override;

  // The first boundary start + k * period (k >= 1) after now when now >=
  // start, with k in steps; start itself (steps 0) when now is before it.
  // period must move now (now + period != now).
  static double nextBoundary(double start, double period, double now, uint64_t& steps);

  static ObjectPool pool;

 private:
  RepeatingWaitNode(const RepeatingWaitNode& source, EventExpression* listener) : WaitNode(source, listener) {}
};

}  // namespace com::veloq::zavuvivivu

#endif
