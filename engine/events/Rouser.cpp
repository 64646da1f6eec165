/*
 * Keeps a context's timers in a heap and fires those that are due, earliest timeout first.
 * processTimers triggers a timer to get an activation and evaluates it on the context; timers with
 * equal timeouts are gathered into one sorted batch that evaluateFrom runs. When an evaluation
 * does not finish, both return a RouserContinuation that carries the pending continuation, the
 * pass's time and the position in the batch. The heap's count is mirrored in an atomic, which
 * someAlive reads across contexts.
 */
#include "execution/Rouser.h"

#include <vector>

#include "execution/ClockTick.h"
#include "events/TimerBaseNode.h"
#include "execution/Context.h"
#include "execution/InterpreterServices.h"
#include "execution/RouserContinuation.h"
#include "platform/Platform.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "vqtl/HashSet.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// Orders timers by timeout alone, so the order of equal timeouts in the heap means nothing;
// processTimers sorts those itself.
struct TimerBaseNodeUtil {
  static bool less(TimerBaseNode* const& a, TimerBaseNode* const& b) { return a->getTimeout() < b->getTimeout(); }
};

Rouser::~Rouser() = default;

void* Rouser::addTimer(TimerBaseNode* node) {
  void* handle = heap_.add(node);
  // Stored after each change of the heap, so that someAlive needs only this count and does not
  // touch another context's heap. Relaxed order is enough because no other data is read on the
  // strength of it.
  armed_.store(heap_.count(), std::memory_order_relaxed);
  if (engineLogEnabled(LoggingService::DEBUG)) {
    char text[32];
    Platform::float64ToChar8(text, node->getTimeout());
    engineLog(LoggingService::DEBUG, "Rouser::addTimer() Timer %p added with timeout %s and reference %p",
              static_cast<void*>(node), text, handle);
  }
  return handle;
}

void Rouser::removeTimer(void* handle) {
  heap_.remove(handle);
  armed_.store(heap_.count(), std::memory_order_relaxed);
  engineLog(LoggingService::DEBUG, "Rouser::removeTimer() Removed timer with reference %p", handle);
}

bool Rouser::someAlive() {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "Rouser::someAlive");
  for (const Context::ContextRef& context : contexts) {
    if (context->getRouser().armed_.load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

double Rouser::firstTime() const { return heap_.count() == 0 ? kNoTimer : heap_.first()->getTimeout(); }

// A negative t selects the clock's current tick, so the -1 that getLogicalTime gives for an idle
// context can be passed back here.
void Rouser::setLogicalTime(double t) { context_->setTime(t < 0 ? ClockTick::now.load() : t); }

double Rouser::getLogicalTime() const {
  return context_->getRunningState() == BaseContinuation::IDLE ? -1 : context_->getTime();
}

Result<Executor*> Rouser::processTimers(double now) {
  // The logs are asked once per call, so that a due time costs nothing for
  // its lines while they are off.
  const bool debug = engineLogEnabled(LoggingService::DEBUG);
  logging::CustomLogger* const appLog =
      InterpreterServices::applicationLogEnabled() ? applicationEventsLogger() : nullptr;
  // The heap is read afresh each round, so a timer that an evaluated tree adds with a timeout not
  // after now fires in this same call.
  while (heap_.count() != 0) {
    const double t = heap_.first()->getTimeout();
    if (!(now >= t)) break;
    TimerBaseNode* node = heap_.first();
    if (debug) engineLog(LoggingService::DEBUG, "Rouser::processTimers() Timeout: %p,%f", static_cast<void*>(node), t);
    if (appLog != nullptr) {
      InterpreterServices::applicationLogMessage(appLog, nullptr, nullptr, nullptr, context_, "Processing timeout for %14.3f",
                                         t);
    }
    const EventExpressionActivation first = node->trigger();
    if (heap_.count() != 0 && heap_.first()->getTimeout() == t) {
      // Timers due together run in activation order, whatever the heap's
      // layout; two that would evaluate the same tree evaluate it once.
      vqtl::HashSet<EventExpressionActivation, EventExpressionActivationUtil> seen;
      Activations batch(true);
      seen.add(first);
      batch.add(first);
      while (heap_.count() != 0 && heap_.first()->getTimeout() == t) {
        // Every timer of this timeout is triggered before the first tree is evaluated, so the
        // batch is complete when it is sorted.
        const EventExpressionActivation next = heap_.first()->trigger();
        if (seen.add(next)) batch.add(next);
      }
      batch.sort();
      Result<Executor*> r = evaluateFrom(batch, 0, now);
      if (!r.isDone()) return r;
    } else {
      // A timer that is alone at its time skips the set and the sort; its continuation gets a null
      // batch.
      Result<void> r = first.evaluate(*context_);
      if (!r.isDone()) return new RouserContinuation(r.continuation(), *this, now, nullptr, 0);
    }
    if (appLog != nullptr) {
      InterpreterServices::applicationLogMessage(appLog, nullptr, nullptr, nullptr, context_,
                                         "Done processing timeout for %14.3f, qlen = %u", t,
                                         static_cast<unsigned>(context_->qSize()));
    }
  }
  return {};
}

Result<Executor*> Rouser::evaluateFrom(const Activations& activations, unsigned long from, double now) {
  for (unsigned long i = from; i < activations.count(); ++i) {
    Result<void> r = activations[i].evaluate(*context_);
    // The index i records which activation was interrupted; those after it have not been evaluated
    // yet.
    if (!r.isDone()) return new RouserContinuation(r.continuation(), *this, now, &activations, i);
  }
  return {};
}

}  // namespace com::veloq::zavuvivivu
