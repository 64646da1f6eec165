// TimerBaseNode: what the timer leaves of event expressions (wait, the
// repeating wait of `all wait`, at, and within, a timer with a child) have
// in common: an absolute timeout in the logical time of the listener's
// context, and an entry in that context's timer heap (Rouser) while armed.
//
// A live timer arms itself on its first evaluation (the subclass decides
// the timeout) and fires when its context's time reaches the timeout: the
// rouser calls trigger(), which disarms the timer, marks it triggered, tells
// the root it mutated and answers the activation of its tree. A duration or
// pattern is read from the listener by timer slot (EventExpression's time
// values, or time patterns for `at`).
//
//   WaitNode compiled(0);                       // timer slot 0
//   EventExpressionNode* tree = compiled.copyFromRoot(listener);
//   tree->evaluate(false);                      // armed at now + duration
//   ... context.getRouser().processTimers(t) fires it when due
//
// Life: unregistered -> (evaluate) armed -> (trigger) fired, triggered,
// unregistered. stopEvaluation disarms without changing triggered; the
// destructor disarms. A copy of an armed timer is armed at once in the new
// listener's context with the same absolute timeout.
//
// Each kind counts its armed timers in a shared counter (WaitNode,
// WithinNode, AtNode activeCount; repeating waits count as waits), raised
// when a timer of the kind is armed and lowered when it is disarmed; the
// engine's listing of named objects shows the non-zero ones.
//
// Thread safety: a node runs on the thread of its listener's context; the
// counters are atomic and read by the listing without a lock.
#ifndef VQENGINE_EVENTS_TIMERBASENODE_H
#define VQENGINE_EVENTS_TIMERBASENODE_H

#include <cstddef>
#include <cstdint>

#include "execution/EventExpressionActivation.h"
#include "events/EventExpressionNode.h"
#include "threads/AtomicImpl.h"

namespace com::veloq::zavuvivivu {

class Context;
class NameStoreInfo;

class TimerBaseNode : public eventexpression::LeafNode {
 public:
  using Counter = com::veloq::AtomicImpl<unsigned int>;

  // Disarms when armed.
  ~TimerBaseNode() override;

  // Disarms when armed (triggered unchanged).
  void stopEvaluation() override;
  // Timers capture no events: nothing.
  void coassign(vqtl::Vector<ZavuvivivuEvent*>& slots) override;
  void setRoot(EventExpressionNode* root) override { root_ = root; }
  // The timer's sub-listener column "<n>:timer" (float), the absolute
  // timeout written and read back (a recovered timer re-arms at it).
  void populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo& info) override;
  void persistValues(persistence::TypedValuesIterator& values) override;
  void recoverRefValues(persistence::TypedValuesIterator& values) override;
  // The node's own size.
  std::size_t estimateSizeCount(memprofiler::ObjectCounter& counter) override;

  // Called by the rouser on an armed timer that is due: disarms, marks the
  // timer triggered, calls mutating() on the root and answers {root,
  // listener, their identities}.
  virtual EventExpressionActivation trigger();

  // Absolute seconds in the context's logical time; the heap's key.
  double getTimeout() const { return timeout_; }
  unsigned getTimerSlot() const { return timerSlot_; }
  EventExpression* getListener() const { return listener_; }
  EventExpressionNode* getRoot() const { return root_; }
  bool isRegistered() const { return registration_ != nullptr; }
  bool isTriggered() const { return triggered_ != 0; }

  // The listing of named objects: the entries of "wait", "within" and "at",
  // in that order, each only while timers of its kind are armed.
  static void listContents(NameStoreInfo& info);
  // One timer entry {"", name, count} when counter is not 0.
  static void listContents(NameStoreInfo& info, Counter& counter, const char* name);

 protected:
  // A compiled timer: identity 0, no listener, not armed, timeout 0, not
  // triggered, counting in counter.
  TimerBaseNode(unsigned timerSlot, Counter& counter);
  // The copy of source for listener (identity from Context::nextObjId when
  // listener is given, else 0): timer slot, timeout and triggered copied;
  // armed at once when source is armed.
  TimerBaseNode(const TimerBaseNode& source, EventExpression* listener, Counter& counter);

  // The logical time of the listener's context.
  double now() const;
  // The listener's duration for the timer slot.
  double duration() const;
  // Writes "Timer %p: timeout is %f, %f from now" at DEBUG.
  void traceTimeout() const;
  // Arms at timeout_ in the listener's context and raises the counter.
  void arm();
  // The arming of wait, repeating wait and within: a NaN timeout_ throws
  // ZavuvivivuException "Instantiating a <kind> listener with a NaN
  // parameter" (ArithmeticException); else traceTimeout and arm. Answers
  // 0x00 (waiting).
  uint8_t armChecked(const char* kind);
  // Takes an armed timer out of the heap and lowers the counter.
  void disarm();
  // "timeout:" timeout, separator, "triggered:" true|false (shortest
  // round-trip text of the timeout).
  void appendTimes(StringBuffer& out, const char* separator) const;

  unsigned timerSlot_;
  EventExpression* listener_ = nullptr;
  EventExpressionNode* root_ = nullptr;
  void* registration_ = nullptr;
  double timeout_ = 0;
  uint8_t triggered_ = 0;
  Counter& counter_;

 private:
  Context& context() const;
};

}  // namespace com::veloq::zavuvivivu

#endif
