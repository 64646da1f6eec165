// A context's side of a clock tick: firing its due timers in time order and
// moving its logical time (Context::processClockTick), and the continuation
// that finishes a tick whose timers or routed events suspended.
#include <vector>

#include "events/Clock.h"
#include "events/ClockTick.h"
#include "execution/Context.h"
#include "interpreter/Profiler.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Fires, one due time after another, the timers due by time, each at its
// own time, and then sets the context's time to time: the steps of an
// incremental tick.
Executor::ExecResult stepThroughTimers(Context& context, double time) {
  Rouser& rouser = context.getRouser();
  bool profiling = Profiler::isEnabled();
  for (double first = rouser.firstTime(); time >= first; first = rouser.firstTime()) {
    context.setTime(first);
    Executor::ExecResult fired = rouser.processTimers(first);
    if (!fired.isDone()) {
      return new Context::ClockTickContinuation(fired.continuation(), time, false,
                                                Context::ClockTickContinuation::kFiringTimers);
    }
    // The routed events of the fired listeners run, and the pass ends,
    // before the next due time.
    if (Continuation<Executor*>* routed = context.processFastTrackQueues()) {
      return new Context::ClockTickContinuation(routed, time, false, Context::ClockTickContinuation::kRoutedEvents);
    }
    if (profiling) context.setProfilerState(Clock::getProfilerEntry());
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
  if (phase_ == kFiringTimers) {
    if (Continuation<Executor*>* routed = context->processFastTrackQueues()) {
      return new ClockTickContinuation(routed, time_, setTime_, kRoutedEvents);
    }
    if (Profiler::isEnabled()) context->setProfilerState(Clock::getProfilerEntry());
    phase_ = kRoutedEvents;
  }
  if (setTime_) return {};
  // The due time that suspended is finished, its pass ended with its routed
  // events: go on with the timers due after it, as the rest of the tick.
  context->endOfPass();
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
