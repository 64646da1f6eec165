// ClockTick: the job that moves a context's logical time, and the engine
// clock's latest time.
//
// One tick object serves every context: it is queued on all of them with one
// execution reference each (Context::injectToAll), and each context drops
// its reference once it has run the tick (execute: Context::processClockTick
// fires the context's due timers and sets its time). An incremental tick
// (the clock thread's, and "&TIME" lines going forward) steps through the
// due timers, each firing at its own time; a set-time tick ("&SETTIME", or
// a "&TIME" earlier than the previous one, then also marked wentBackwards)
// sets the time at once and fires what is due then.
//
// Ticks come from their own pool (ClockTick::pool). A tick that waits in a
// persistent context's queue when the queue is saved is replaced there by a
// PersistentClockTick (copyToPersisted), so that an externally clocked
// engine keeps its queued time across a restart.
//
//   ZavuvivivuImplementation::injectClockTick(new ClockTick(12.4));
//
// Thread safety: a tick's fields are written before it is queued and only
// read afterwards; the execution count and `now` are atomic.
#ifndef VQENGINE_EVENTS_CLOCKTICK_H
#define VQENGINE_EVENTS_CLOCKTICK_H

#include <atomic>
#include <cstddef>

#include "execution/Executor.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class ClockTick : public DistributableExecutor {
 public:
  // A tick of time with execution count 1.
  explicit ClockTick(double time, bool timeSet = false, bool wentBackwards = false)
      : time(time), timeSet(timeSet), wentBackwards(wentBackwards) {}

  // Context::processClockTick(this), then drops the context's reference.
  ExecResult execute(Context* context) override;
  // "Clock tick " and the time with two decimals.
  void toString(StringBuffer& out) override;
  // The "ClockTick" profiler entry (Clock::getProfilerEntry).
  int getProfilerNumber() override;
  // True unless the tick sets the time.
  bool isIncrementalClockTick() override { return !timeSet; }
  // A PersistentClockTick with this tick's time and flags, made for the
  // context of args, stored in *out; drops this tick's reference (the
  // queue's) and answers the copy.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // Seconds since the epoch.
  double time;
  // Sets the context's time at once instead of stepping through due timers.
  bool timeSet;
  // The time is earlier than the previous clock line's.
  bool wentBackwards;

  static ObjectPool pool;
  // The latest time the clock takes (seconds since the epoch): a clock line
  // or a recovery time past it is refused, since the timer heap's empty
  // mark (Rouser::kNoTimer) lies not far above it and a time at that mark
  // would fire "due" timers for ever.
  static constexpr double kLatestTime = 1.0e12;
  // The greatest tick time handed to the contexts so far (seconds since the
  // epoch): the engine's current time for contexts that start later.
  static std::atomic<double> now;
  // Raises now to time when that is later; never lowers it.
  static void raiseNow(double time);
};

}  // namespace com::veloq::zavuvivivu

#endif
