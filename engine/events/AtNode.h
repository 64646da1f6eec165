// AtNode: the `at(...)` leaf of an event expression: true for good at the
// next time after its first evaluation that matches the listener's time
// pattern of the leaf's timer slot (TimePattern::nextTime from the context's
// logical time). A pattern with no further time makes the leaf false for
// ever (0x10) without arming a timer.
//
// Text: "( at timeout:<t>, triggered:<true|false> ) ".
//
// Thread safety: as every timer (see TimerBaseNode); the pattern is the
// listener's and used on the same thread.
#ifndef VQENGINE_EVENTS_ATNODE_H
#define VQENGINE_EVENTS_ATNODE_H

#include "events/TimerBaseNode.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class AtNode : public TimerBaseNode, public eventexpression::Pooled<AtNode> {
 public:
  using eventexpression::Pooled<AtNode>::operator new;
  using eventexpression::Pooled<AtNode>::operator delete;

  // A compiled leaf reading the pattern of timerSlot.
  explicit AtNode(unsigned timerSlot) : TimerBaseNode(timerSlot, activeCount) {}

  // 0x11 when triggered; 0x00 while armed; else the pattern's next time
  // after now (the saved timeout when recovering): 0x10 when negative or
  // NaN (no further time), else armed there.
  uint8_t evaluate(bool recovering) override;
  EventExpressionNode* copy(EventExpression* listener) override;
  void toString(StringBuffer& out) override;

  // The "at" entry of the listing of named objects.
  static void listContents(NameStoreInfo& info);

  static Counter activeCount;
  static ObjectPool pool;

 private:
  AtNode(const AtNode& source, EventExpression* listener) : TimerBaseNode(source, listener, activeCount) {}
};

}  // namespace com::veloq::zavuvivivu

#endif
