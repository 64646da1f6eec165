// A context's side of a clock tick: firing its due timers in time order and
// moving its logical time (Context::processClockTick), and the continuation
// that finishes a tick whose timers or routed events suspended.
#include <vector>

#include "execution/Clock.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/Profiler.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The close of one due time of an incremental tick, once its routed events
// ran: the tick's profiler entry, then the end of the unit of work, so that
// the next due time starts with no finished listeners and empty unit
// storage, as if it were a tick of its own.
void endDueTime(Context& context, bool profiling) {
  if (profiling) context.setProfilerState(Clock::getProfilerEntry());
  context.endOfPass();
}

// Fires, one due time after another, the timers due by time, each at its
// own time, and then sets the context's time to time: the steps of an
// incremental tick. An empty heap has no due time, whatever time is (its
// first time is a mark, not a timer's).
Executor::ExecResult stepThroughTimers(Context& context, double time) {
  Rouser& rouser = context.getRouser();
  const bool profiling = Profiler::isEnabled();
  for (double first = rouser.firstTime(); rouser.alive() && time >= first; first = rouser.firstTime()) {
    context.setTime(first);
    Executor::ExecResult fired = rouser.processTimers(first);
    if (!fired.isDone()) {
      return new Context::ClockTickContinuation(fired.continuation(), time, false,
                                                Context::ClockTickContinuation::kFiringTimers);
    }
    if (Continuation<Executor*>* routed = context.processFastTrackQueues(profiling)) {
      return new Context::ClockTickContinuation(routed, time, false, Context::ClockTickContinuation::kRoutedEvents);
    }
    endDueTime(context, profiling);
  }
  context.setTime(time);
  return {};
}

}  // namespace

Executor::ExecResult Context::processClockTick(ClockTick* tick) {
  double time = tick->time;
  if (!tick->timeSet) return stepThroughTimers(*this, time);
  if (tick->wentBackwards) {
    engineLog(LoggingService::WARN, "Set time back to %.2f", time);
  } else {
    engineLog(LoggingService::DEBUG, "Set time to %.2f", time);
  }
  setTime(time);
  Executor::ExecResult fired = getRouser().processTimers(time);
  if (fired.isDone()) return {};
  return new ClockTickContinuation(fired.continuation(), time, true, ClockTickContinuation::kSetTimeTimers);
}

Context::ClockTickContinuation::Result Context::ClockTickContinuation::resume(Context* context) {
  InnerResult r = resumeInner(context);
  if (!r.isDone()) return this;
  // A set-time tick suspends only in its one batch of timers.
  if (setTime_) return {};
  const bool profiling = Profiler::isEnabled();
  if (phase_ == kFiringTimers) {
    if (Continuation<Executor*>* routed = context->processFastTrackQueues(profiling)) {
      return new ClockTickContinuation(routed, time_, false, kRoutedEvents);
    }
  }
  // The due time that suspended is finished: go on with the timers due
  // after it, as the rest of the tick.
  endDueTime(*context, profiling);
  return stepThroughTimers(*context, time_);
}

void Context::injectPendingTimeTicksOnAllInput() {
  std::vector<ContextRef> contexts;
  getInputContexts(contexts, "injectPendingTimeTicks");
  Inputter inputter;
  for (const ContextRef& context : contexts) {
    com::veloq::AutoMutex held(&context->getQueue());
    context->injectPendingClockTickLocked(held, false, &inputter, 0);
  }
  inputter.flushPosts();
}

void Context::ClockTickContinuation::toString(StringBuffer& out) {
  out << "ClockTickContinuation(";
  Base::toString(out);
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
