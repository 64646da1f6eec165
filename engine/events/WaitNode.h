// WaitNode: the `wait(duration)` leaf of an event expression: true for good
// once the listener's context has reached the time the leaf was first
// evaluated at plus the duration (the listener's time value of the leaf's
// timer slot).
//
// A duration of zero or less is true at the first evaluation and arms no
// timer; a NaN duration throws ZavuvivivuException "Instantiating a wait
// listener with a NaN parameter" (ArithmeticException) from the evaluation
// that would arm it. Once fired the leaf answers 0x11 until its tree goes.
//
// Text: "( at timeout:<t>, triggered:<true|false> ) ".
//
// Thread safety: as every timer (see TimerBaseNode).
#ifndef VQENGINE_EVENTS_WAITNODE_H
#define VQENGINE_EVENTS_WAITNODE_H

#include "events/TimerBaseNode.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class WaitNode : public TimerBaseNode, public eventexpression::Pooled<WaitNode> {
 public:
  using eventexpression::Pooled<WaitNode>::operator new;
  using eventexpression::Pooled<WaitNode>::operator delete;

  // A compiled leaf reading the duration of timerSlot.
  explicit WaitNode(unsigned timerSlot) : TimerBaseNode(timerSlot, activeCount) {}

  // 0x11 when triggered (or the duration is not positive); 0x00 while
  // armed; else arms at now + duration (the saved timeout when recovering).
  uint8_t evaluate(bool recovering) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  void toString(StringBuffer& out) override;

  // The "wait" entry of the listing of named objects.
  static void listContents(NameStoreInfo& info);

  // Armed waits and repeating waits over all contexts.
  static Counter activeCount;
  static ObjectPool pool;

 protected:
  WaitNode(const WaitNode& source, EventExpression* listener) : TimerBaseNode(source, listener, activeCount) {}
};

}  // namespace com::veloq::zavuvivivu

#endif
