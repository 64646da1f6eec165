// Enqueueing from one queue into another (a context's send, enqueue or spawn
// into another context, a receiver's emit) and from senders outside ROZ, with
// the flow control against full targets: ROZ senders suspend on an
// InjectContinuation, outside senders wait on a semaphore, and a wait that
// could deadlock (a cycle of waiting queues, a target being suspended) grows
// the target's queue instead.
#include <algorithm>
#include <memory>
#include <string>

#include "execution/BlockingQueueContinuation.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/InjectContinuation.h"
#include "execution/SafeWait.h"
#include "execution/SchedulableQueue.h"
#include "execution/SemaphoreObserver.h"
#include "execution/StagedSends.h"
#include "execution/InterpreterServices.h"
#include "logging/CustomLogger.h"
#include "platform/Platform.h"
#include "execution/PluginHooks.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/PerThread.h"
#include "threads/AutoMutex.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using com::veloq::AutoMutex;
using com::veloq::logging::LoggingService;

namespace {

// How long an outside sender waits on a full queue before it looks whether
// its plug-in is being shut down.
constexpr unsigned long kBlockedSliceMs = 5000;

bool isPluginPosition(const SchedulableQueue::Position& where) {
  const SchedulableQueue::Position& plugin = SchedulableQueue::PLUGIN;
  return where.monitorName == plugin.monitorName && where.instanceId == plugin.instanceId &&
         where.line == plugin.line;
}

// The first cross-context send of the engine is counted; one that arrives
// while the engine quiesces is worth a warning (at most one a second).
void noteFirstEnqueueTo(Executor* executor) {
  if (EngineState::enqueueTosOccurred.load(std::memory_order_relaxed) != 0) return;
  if (EngineState::isQuiescing.load(std::memory_order_relaxed)) {
    double now = static_cast<double>(Platform::sysTime()) / 1000.0;
    if (now > EngineState::lastLoggedQuiescingWarning.load(std::memory_order_relaxed) + 1.0) {
      EngineState::lastLoggedQuiescingWarning.store(now, std::memory_order_relaxed);
      StringBuffer text;
      executor->toString(text);
      text.terminate();
      engineLog(LoggingService::WARN, "Got a send-to or enqueue-to when we were supposed to be quiescing : %s",
                text.data);
    }
  }
  EngineState::enqueueTosOccurred.fetch_add(1, std::memory_order_relaxed);
}

std::string expansionWarning(bool suspending, const SchedulableQueue::Position& where, SchedulableQueue* from,
                             SchedulableQueue* target) {
  std::string message = "Had to expand queue size, the application is sending ";
  message += suspending ? "too many events while suspending. Not expanding queues "
                        : "too many events in a circular loop! Not expanding queues ";
  message += "would have led to a deadlock - Enqueue from ";
  message += where.monitorName;
  if (!isPluginPosition(where)) {
    message += " [" + std::to_string(where.instanceId) + "]:" + std::to_string(where.line);
  }
  message += " in context " + from->getName() + " to queue " + target->getName() + ".";
  return message;
}

// A semaphore observer on a queue held by counted reference.
class QueueSemaphoreObserver : public com::veloq::SemaphoreObserver {
 public:
  explicit QueueSemaphoreObserver(const SchedulableQueue::QueueRef& queue)
      : SemaphoreObserver(queue->getQueue()), queue_(queue) {}

 private:
  SchedulableQueue::QueueRef queue_;
};

// The "is blocked" / "is unblocked" application-log lines of an outside
// sender.
void logOutsideSender(const char* state, SchedulableQueue* from, SchedulableQueue* target,
                      const char* senderDescription) {
  logging::CustomLogger* service = applicationEventsLogger();
  if (service != nullptr && !service->isEnabled(LoggingService::DEBUG)) return;
  const char* description = senderDescription != nullptr ? senderDescription : "";
  if (from != nullptr) {
    InterpreterServices::applicationLogMessage(service, nullptr, nullptr, nullptr, from->getContext(),
                                       "%s is %s - enqueueing an event from %s to %s", description, state,
                                       from->getName().c_str(), target->getName().c_str());
  } else {
    InterpreterServices::applicationLogMessage(service, nullptr, nullptr, nullptr, nullptr,
                                       "%s is %s - enqueueing an event from (non-context) to %s", description, state,
                                       target->getName().c_str());
  }
}

}  // namespace

SchedulableQueue::InjectResult SchedulableQueue::injectFrom(SchedulableQueue* from, Executor* executor,
                                                            const Position& where, bool blockSender,
                                                            bool deferSchedule, bool isSpawn, uint64_t spawnId) {
  // What the sender staged for this queue goes first.
  if (from != nullptr && from->runsHere() && from->staged_ != nullptr) from->staged_->flushTo(this);
  Executor* items[1] = {executor};
  if (preInject(items, 1)) return InjectResult();

  AutoMutex held(&queue_);
  noteFirstEnqueueTo(executor);
  if (checkIsDead(1, items)) return InjectResult();

  const bool full = queue_.size() >= queue_.maximum();
  // Persistence pausing the contexts would also count for receivers; it is
  // never on in this engine yet.
  const bool suspending = runState_.load(std::memory_order_relaxed) == BaseContinuation::SUSPENDED;
  WaitEntry entry = SafeWait::end_i();
  bool registrationTried = false;
  bool tickMayGrow = false;
  if (from != nullptr && full) {
    if (suspending) {
      tickMayGrow = true;
    } else {
      entry = SafeWait::start(from, this);
      registrationTried = true;
      tickMayGrow = entry == SafeWait::end_i();
    }
  }

  bool queued = false;
  if (tryInjectPendingClockTickLocked(held, tickMayGrow, nullptr)) {
    queued = addToQueueLocked(executor, false, from, deferSchedule, nullptr);
    if (!queued && from != nullptr) {
      if (!suspending && !registrationTried) {
        entry = SafeWait::start(from, this);
        registrationTried = true;
      }
      // A wait is safe when it was registered; otherwise waiting could
      // deadlock, and the target grows.
      if (suspending || entry == SafeWait::end_i()) {
        queued = addToQueueLocked(executor, true, from, deferSchedule, nullptr);
        if (!expanded_) {
          engineLog(LoggingService::WARN, "%s", expansionWarning(suspending, where, from, this).c_str());
          expanded_ = true;
        }
      }
    }
  }

  if (queued) {
    // The executor went in after all (it always pushes, or the target grew):
    // the sender waits on nothing.
    SafeWait::finish(entry);
    Platform::logLatencyTime("Zavuvivivu:EnqToInjected");
    return InjectResult();
  }

  BlockingContinuation* blocking = nullptr;
  if (blockSender) {
    if (from != nullptr && from->getContext() != nullptr) from->getContext()->setTailRunRouter(QueueRef(this));
    blocking = new BlockingQueueContinuation(from, this);
  }
  auto* waiting =
      new InjectContinuation(from, QueueRef(this), executor, where, deferSchedule, isSpawn, spawnId, blocking, entry);
  addWaitingSendLocked(waiting->executorSlot());
  return waiting;
}

void SchedulableQueue::addWaitingSendLocked(Executor** slot) {
  waitingSends_.push_back(slot);
  if (context_ != nullptr) context_->containerNowDirty();
}

void SchedulableQueue::forgetWaitingSend(Executor** slot) {
  AutoMutex held(&queue_);
  auto found = std::find(waitingSends_.begin(), waitingSends_.end(), slot);
  if (found != waitingSends_.end()) waitingSends_.erase(found);
}

bool SchedulableQueue::runsHere() const {
  return context_ != nullptr && EngineState::PerThread::getContext() == context_;
}

bool SchedulableQueue::stageSendTo(SchedulableQueue* target, Executor* executor) {
  if (!runsHere() || !target->takesWholeBatches()) return false;
  if (staged_ == nullptr) staged_ = std::make_unique<StagedSends>(this);
  return staged_->stage(target, executor);
}

unsigned long SchedulableQueue::injectStagedFrom(SchedulableQueue* from, Executor* const* items, unsigned long n,
                                                 unsigned long wanted) {
  if (preInject(items, n)) return 0;
  AutoMutex held(&queue_);
  if (n != 0) noteFirstEnqueueTo(items[0]);
  if (checkIsDead(n, items)) return 0;
  if (n != 0) {
    // A tick waiting for room goes before them, as before a single send;
    // their room was granted, so neither waits.
    tryInjectPendingClockTickLocked(held, true, nullptr);
    for (unsigned long i = 0; i < n; ++i) {
      // Only a queue at its 32-bit count limit refuses a growing push.
      if (!addToQueueLocked(items[i], true, from, true, nullptr)) dispose(items[i]);
      Platform::logLatencyTime("Zavuvivivu:EnqToInjected");
    }
  }
  if (wanted == 0 || runState_.load(std::memory_order_relaxed) == BaseContinuation::SUSPENDED) return 0;
  const unsigned long size = queue_.size();
  const unsigned long maximum = queue_.maximum();
  return size >= maximum ? 0 : std::min(wanted, maximum - size);
}

SchedulableQueue::InjectResult SchedulableQueue::nonVuzezezOvuverEnqueueTo(SchedulableQueue* from,
                                                                           const QueueRef& target,
                                                                           DistributableExecutor* executor,
                                                                           const Position& where,
                                                                           const char* senderDescription,
                                                                           ZavuvivivuPluginType* plugin) {
  if (executor->needCopyAcrossContexts()) {
    DistributableExecutor* copy = executor->copyDistExec();
    executor->decrExecRefCount();
    if (copy == nullptr) return InjectResult();
    executor = copy;
  }
  InjectResult r = target->injectFrom(from, executor, where, false, false, false, 0);
  while (!r.isDone()) {
    Continuation<ZavuvivivuValue>* pending = r.continuation();
    {
      AutoMutex held(&target->getQueue());
      if (target->getQueue().size() >= target->getQueue().maximum() &&
          target->runState_.load(std::memory_order_relaxed) != BaseContinuation::EMPTY) {
        QueueSemaphoreObserver observer(target);
        held.release();
        logOutsideSender("blocked", from, target.get(), senderDescription);
        // Shutdown ends every wait: the retry places the executor without
        // blocking.
        while (observer.wait(kBlockedSliceMs) && !shutdownRequested.load(std::memory_order_relaxed)) {
          if (plugin != nullptr && pluginHooks.isShuttingDown(plugin)) {
            observer.clear();
            delete pending;
            throw ZavuvivivuException("Shutting down plugin", "PluginException");
          }
        }
        logOutsideSender("unblocked", from, target.get(), senderDescription);
        observer.clear();
      }
    }
    InjectResult next = pending->resume(target->getContext());
    if (next.continuation() != pending) delete pending;
    r = next;
  }
  return r;
}

}  // namespace com::veloq::zavuvivivu
