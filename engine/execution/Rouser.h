// Rouser: a context's heap of armed timers (the wait, repeating wait, at and
// within leaves of its listeners) and the firing of those that are due.
//
// A timer leaf arms itself with addTimer and keeps the handle, so that it
// can disarm from any position with removeTimer. The heap orders timers by
// their timeout (TimerBaseNode::getTimeout, absolute seconds); among equal
// timeouts the one armed first stays nearer the top.
//
//   void* handle = context.getRouser().addTimer(node);    // node armed
//   ...
//   Result<Executor*> r = context.getRouser().processTimers(tickTime);
//
// processTimers(now) fires, in timeout order, every timer whose timeout is
// at or before now: each trigger() disarms its timer and answers an
// activation. Timers due at exactly the same time form one batch whose
// activations are made unique and sorted (listener identity, then tree
// identity) before they are evaluated, so the order does not depend on the
// heap's layout. Each due time is framed by the application-events lines
// "Processing timeout for %14.3f" and "Done processing timeout for %14.3f,
// qlen = %u". An evaluation that suspends (the listener's action waits)
// makes processTimers answer a RouserContinuation, which finishes the batch
// and then the timers still due at that time when its context resumes it.
//
// The rouser's logical time is its context's time (Context::getTime); the
// context's clock-tick processing moves it to each due time before calling
// processTimers.
//
// Thread safety: everything runs on the thread running the owning context,
// except someAlive, which any thread may call.
#ifndef VQENGINE_EXECUTION_ROUSER_H
#define VQENGINE_EXECUTION_ROUSER_H

#include <atomic>
#include <cstdint>

#include "execution/EventExpressionActivation.h"
#include "execution/EventExpressionActivationUtil.h"
#include "execution/Continuation.h"
#include "vqtl/Heap.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class Executor;
class TimerBaseNode;

// The heap order of timers: by timeout. Defined where the heap is used
// (events/Rouser.cpp), so that the comparison inlines into the heap's sifting.
struct TimerBaseNodeUtil;

// Its members are defined in events/Rouser.cpp.
class Rouser {
 public:
  // firstTime() of an empty heap.
  static constexpr double kNoTimer = 1e300;

  // The timer heap of context (not owned; may be null only in tests that
  // neither log nor evaluate).
  explicit Rouser(Context* context) : context_(context) {}
  // Releases the heap's entries; the timers themselves are not touched.
  ~Rouser();
  Rouser(const Rouser&) = delete;
  Rouser& operator=(const Rouser&) = delete;

  // Arms node at its current timeout; answers the handle for removeTimer,
  // valid until the timer is removed or fired.
  void* addTimer(TimerBaseNode* node);
  // Disarms the timer of handle. Throws vqtl::HeapException when the heap
  // is empty (an internal error).
  void removeTimer(void* handle);
  // The earliest timeout, or kNoTimer when no timer is armed.
  double firstTime() const;
  // Whether a timer is armed.
  bool alive() const { return heap_.count() != 0; }
  // The number of armed timers.
  unsigned long size() const { return heap_.count(); }
  // Whether any registered context has a timer armed (a snapshot of the
  // registry, tagged "Rouser::someAlive"); any thread.
  static bool someAlive();

  // Fires every timer due at or before now (see the file comment). Done,
  // or pending on a RouserContinuation.
  Result<Executor*> processTimers(double now);

  // Sets the context's time; a negative t means the engine clock's latest
  // time (ClockTick::now). Recovery gives back what getLogicalTime saved.
  void setLogicalTime(double t);
  // The context's time, or -1 while the context is IDLE (it is then up to
  // date with the engine clock).
  double getLogicalTime() const;

  Context* getContext() const { return context_; }

 private:
  friend class RouserContinuation;
  using Activations = vqtl::Vector<EventExpressionActivation, EventExpressionActivationUtil>;

  // Evaluates activations[from ..] in order; a RouserContinuation (with a
  // copy of activations) for the first one that suspends, else done.
  Result<Executor*> evaluateFrom(const Activations& activations, unsigned long from, double now);

  vqtl::Heap<TimerBaseNode*, TimerBaseNodeUtil> heap_;
  Context* context_;
  // heap_.count() as other threads may read it (someAlive).
  std::atomic<unsigned long> armed_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
