// The context run loop: a scheduler worker's runOneJob, the batch loop with
// its units of work, the end of a run, the time slice with its adaptive
// check spacing and the long-running warning, and the profiler's states and
// call stack of a running context.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/ContextContinuations.h"
#include "execution/ContextSteps.h"
#include "execution/ForceGC.h"
#include "execution/InterpreterServices.h"
#include "execution/InterruptedMonitors.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "execution/PersistenceThread.h"
#include "persistence/PersistInterface.h"
#include "execution/Profiler.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "execution/ThreadScheduler.h"
#include "platform/Platform.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/PerThread.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "execution/JavaHooks.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// rescheduleQuantaPower is raised while it is at most this (so it never
// exceeds 49).
constexpr unsigned kLastRaisedPower = 48;
// The time one clock read is taken to cost when it reads as nothing.
constexpr double kMinimumClockCost = 3e-8;
// The check mask is halved only while it is at least this.
constexpr uint32_t kSmallestHalvedMask = 16;

// The time slice for a power of the quantum: 1.1^power ms. The powers the
// engine reaches come from a table made once, so that a check costs no pow.
double quantumOf(unsigned power) {
  static const auto table = [] {
    std::array<double, kLastRaisedPower + 2> quanta{};
    for (unsigned p = 0; p < quanta.size(); ++p) quanta[p] = std::pow(1.1, p) * 0.001;
    return quanta;
  }();
  return power < table.size() ? table[power] : std::pow(1.1, power) * 0.001;
}

void logContextLine(const char* format, const Context* context) {
  if (!engineLogEnabled(LoggingService::DEBUG)) return;
  engineLog(LoggingService::DEBUG, format, static_cast<const void*>(context), context->getName().c_str());
}

void logContinuation(BaseContinuation* continuation) {
  if (!engineLogEnabled(LoggingService::DEBUG)) return;
  StringBuffer text;
  continuation->toString(text);
  text.terminate();
  engineLog(LoggingService::DEBUG, "Continuation: %s", text.data == nullptr ? "" : text.data);
}

// The application-log line of a context whose run suspended.
void logYielding(Context* context, BaseContinuation* continuation) {
  if (!InterpreterServices::applicationLogEnabled()) return;
  StringBuffer text;
  continuation->toString(text);
  text.terminate();
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), nullptr, nullptr,
                                     nullptr, context, "is yielding; continuation=%s",
                                     text.data == nullptr ? "" : text.data);
}

// Whether more jobs wait on the scheduler than it has workers idle or
// spinning for work: only then does giving way help anybody.
bool schedulerHasWaitingJobs() {
  SchedulableQueue::Scheduler* scheduler = SchedulableQueue::scheduler();
  if (scheduler == nullptr) return false;
  const unsigned long waiting = scheduler->queuedJobs();
  if (waiting == 0) return false;
  const long idle = scheduler->idleWorkers();
  return static_cast<long>(waiting) > idle + static_cast<long>(scheduler->spinningWorkers());
}

}  // namespace

Context::TimeSource Context::timeSource = &Platform::sysTimeFloat;
bool (*Context::schedulerBacklogged)() = &schedulerHasWaitingJobs;

// ------------------------------------------------------------------ runOneJob

SchedulableQueue::QueueRef Context::runOneJob() {
  schedulerRunMutex_.lock();
  if (!schedulerMutex_.tryLock()) {
    // Another worker runs the context: it sees the queue again when its run
    // ends.
    if (runState() == BaseContinuation::RUNNING) {
      schedulerRunMutex_.unlock();
      return {};
    }
    schedulerMutex_.lock();
  }
  startRescheduleChecks();
  const State state = getRunningState();
  if (state == BaseContinuation::EMPTY || state == BaseContinuation::IDLE) {
    schedulerMutex_.unlock();
    schedulerRunMutex_.unlock();
    return {};
  }
  rescheduleCheckCounter_ = 0;
  schedulerRunMutex_.unlock();
  struct Release {
    Mutex& held;
    ~Release() { held.unlock(); }
  } running{schedulerMutex_};
  AutoThreadNonpreemptiveCaller caller(this, false);
  struct RunningHere {
    explicit RunningHere(Context* context) { EngineState::PerThread::setContext(context); }
    ~RunningHere() {
      EngineState::PerThread::setContext(nullptr);
      // A snapshot waiting for the queues to drain looks at them again.
      persistence::PersistenceThread::contextFinished();
    }
  } runningHere(this);
  logContextLine("Running ctx (%p - %s)", this);

  Continuation<Executor*>* resumed;
  {
    AutoMutex held(&currentContinuationMutex_);
    resumed = currentContinuation_;
  }
  if (resumed != nullptr) {
    logContextLine("Running ctx (%p - %s) - resume current continuation", this);
    logContinuation(resumed);
    // Only this thread changes the current continuation; it stays current
    // (so that a shutdown waits for this run) while the read lock is taken
    // outside currentContinuationMutex, which a stop-the-world writer takes,
    // and while it is resumed: a writer that comes once the resumption
    // gives its share back finds what it holds (its batch, once handed on,
    // is the loop's, which publishes what is left of it).
    if (!resumed->takeReadLock()) return {};  // it reschedules the context itself
    setRunningState(BaseContinuation::RUNNING);
    // A continuation that throws ends as a failed unit of work would, and
    // is freed like one that finished.
    Continuation<Executor*>::Result r =
        context_steps::runLogged([&] { return resumed->resume(this); }, context_steps::kUnitOfWork);
    if (r.continuation() != resumed) {
      forgetContinuation(resumed);
      delete resumed;
    }
    if (processExecutorResult(r.continuation())) {
      logContextLine("Running ctx (%p - %s) - returning after resuming continuation", this);
      return std::move(tailRunRouter_);
    }
  } else {
    setRunningState(BaseContinuation::RUNNING);
  }

  logContextLine("Running ctx (%p - %s) - running runBatch()", this);
  Continuation<Executor*>* result = runBatch();
  longRunningStart_ = 0;
  postIfNeeded(true);
  if (processExecutorResult(result)) return std::move(tailRunRouter_);
  {
    AutoMutex held(&getQueue());
    setRunningStateLocked(BaseContinuation::IDLE, held);
    addToSchedulerIfIdleLocked(nullptr, false, nullptr);
  }
  // The run has nothing left: the first receiver it fed delivers on this
  // thread straight away, without waking another worker.
  return takeHeldOutput();
}

bool Context::processExecutorResult(Continuation<Executor*>* continuation) {
  // The jobs this run made runnable go to the scheduler in one move.
  getPendingJobs().flush();
  if (continuation != nullptr) {
    postHeldOutputs();
    AutoMutex held(&currentContinuationMutex_);
    currentContinuation_ = continuation;
    logContextLine("Running ctx (%p - %s) - got a new continuation", this);
    logContinuation(continuation);
    logYielding(this, continuation);
    installCurrentContinuation(continuation);
    return true;
  }
  if (getRunningState() == BaseContinuation::EMPTY) {
    postHeldOutputs();
    logContextLine("Running ctx (%p - %s) - context is empty, returning", this);
    return true;
  }
  return false;
}

void Context::installCurrentContinuation(Continuation<Executor*>* continuation) {
  State state = continuation->getState();
  if (state == BaseContinuation::RUNNING) state = BaseContinuation::RUNNABLE;
  setRunningState(state);
  if (state == BaseContinuation::RUNNABLE) {
    logContextLine("Running ctx (%p - %s) - re-scheduling context", this);
    if (Scheduler* running = scheduler()) running->runJob(JobRef(this, "Context::reschedule"), true, false);
  }
  continuation->notifyExecutionFinished(*this);
}

void Context::updateRunningState() {
  AutoMutex held(&currentContinuationMutex_);
  if (currentContinuation_ != nullptr) installCurrentContinuation(currentContinuation_);
}

void Context::setTailRunRouter(const QueueRef& queue) {
  if (!tailRunRouter_) tailRunRouter_ = queue;
}

void Context::clearTailRunRouter() { tailRunRouter_.reset(); }

// ------------------------------------------------------------------ the batch loop

Continuation<Executor*>* Context::runBatch() {
  Platform::logLatencyTime("Zavuvivivu:EnqToRunBatch");
  return runBatch(nullptr, 0, 0, false);
}

Continuation<Executor*>* Context::runBatch(Executor** batch, unsigned long count, unsigned long start,
                                           bool resuming) {
  // context persistence: a context that runs is written at the next snapshot.
  if (!persistDirty_.load(std::memory_order_relaxed)) containerNowDirty();
  {
    AutoMutex held(&callStackMutex_);
    if (callStack_ == nullptr) {
      callStack_ = new CallStack();
      callStack_->incrRefCount("Context::callstack");
    }
  }
  javaHooks.enterProcessingThread();
  // Executors taken from the queue; a resumed batch goes on in the array
  // of its continuation.
  Executor* taken[kBatchSize];
  if (batch == nullptr) batch = taken;

  AutoReaderWriter reading(mrsw);
  if (resuming || mrsw.tryReadLock()) reading.setSide(AutoReaderWriter::kRead);
  if (reading.side() != AutoReaderWriter::kRead) {
    // A writer wants the engine: give way before running anything.
    if (Continuation<Executor*>* suspended = suspendForWriter(reading, batch, count, start)) return suspended;
  }

  AutoMutex queueHeld(&getQueue());
  if (runState() != BaseContinuation::RUNNING) {
    engineLog(LoggingService::DEBUG, "Context::runBatch - setting Running state to RUNNING");
    setRunningStateLocked(BaseContinuation::RUNNING, queueHeld);
  }
  const bool profiling = Profiler::isEnabled();
  if (start < count || getQueue().size() != 0) {
    for (;;) {
      if (shutdownRequested.load(std::memory_order_relaxed)) {
        queueHeld.release();
        releaseExecutors(batch, start, count, false);
        threadFinishedLocked();
        setRunningState(BaseContinuation::EMPTY);
        return nullptr;
      }
      if (start >= count) {
        unsigned long n = kBatchSize;
        getQueue().removeBatchLocked(queueHeld, batch, n);
        Platform::logLatencyTime("Zavuvivivu:EnqToProcBatch");
        if (std::atomic<uint64_t>* counter = getQueuedCounter()) counter->fetch_sub(n, std::memory_order_relaxed);
        count = n;
        start = 0;
        remainingInBatch_.store(n, std::memory_order_relaxed);
        engineLog(LoggingService::DEBUG, "Removed a batch from the queue");
      }
      const bool moreQueued = getQueue().size() != 0;
      queueHeld.release();
      postIfNeeded(true);

      for (unsigned long i = start; i < count; ++i) {
        longRunningStart_ = 0;
        longRunningMultiplier_ = 1;
        unitsBegun_.store(unitsBegun_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        remainingInBatch_.store(count - i, std::memory_order_relaxed);
        Executor* job = batch[i];
        if (job == nullptr) continue;
        if (profiling) setProfilerState(static_cast<unsigned>(job->getProfilerNumber()));
        Executor* pending;
        if (Continuation<Executor*>* waiting = runUnit(job, pending)) {
          // The read lock is released on the way out; the continuation takes
          // it again before the batch goes on. A unit that gave way to the
          // time slice keeps it instead: it is half run, and a snapshot
          // must wait for its end.
          auto* rest = new ContextContinuation(*this, batch, count, i + 1, waiting, pending, false);
          if (takeGaveWayInUnit()) {
            rest->keepReadLock();
            reading.setSide(AutoReaderWriter::kNone);
          }
          publishContinuation(rest);
          return rest;
        }
        if (mrsw.writerPresent()) {
          // Whatever the instances let go of is collected before the writer
          // (a snapshot) looks at them.
          MThread::ForceGC::gcAll(this, false);
          if (Continuation<Executor*>* suspended = suspendForWriter(reading, batch, count, i + 1)) return suspended;
        }
      }
      remainingInBatch_.store(0, std::memory_order_relaxed);
      start = count;
      // A waiting writer can enter between two batches.
      if (moreQueued) {
        mrsw.readUnlock();
        reading.setSide(AutoReaderWriter::kNone);
      }
      if (profiling) setProfilerStateIdle();

      if (shutdownRequested.load(std::memory_order_relaxed)) {
        if (reading.side() == AutoReaderWriter::kRead) {
          mrsw.readUnlock();
          reading.setSide(AutoReaderWriter::kNone);
        }
        { AutoMutex registryHeld(&contextDictionaryMutex()); }
        // What is still queued is released, never run.
        for (;;) {
          unsigned long n = kBatchSize;
          {
            AutoMutex held(&getQueue());
            if (getQueue().size() == 0) break;
            getQueue().removeBatchLocked(held, taken, n);
          }
          if (std::atomic<uint64_t>* counter = getQueuedCounter()) counter->fetch_sub(n, std::memory_order_relaxed);
          releaseExecutors(taken, 0, n, true);
        }
        mrsw.readLock(false, false);
        reading.setSide(AutoReaderWriter::kRead);
        threadFinishedLocked();
        setRunningState(BaseContinuation::EMPTY);
        return nullptr;
      }

      if (!makerOwned_ && this != getMainContext() && isEmpty()) {
        if (reading.side() == AutoReaderWriter::kRead) {
          mrsw.readUnlock();
          reading.setSide(AutoReaderWriter::kNone);
        }
        // Leaving the registry may drop the last reference but this one.
        ContextRef self(this, "Context::runBatch");
        AutoMutex registryHeld(&contextDictionaryMutex());
        if (isEmpty()) {
          {
            AutoMutex held(&getQueue());
            setRunningStateLocked(BaseContinuation::EMPTY, held);
          }
          engineLog(LoggingService::DEBUG, "None-main context is idle, terminating");
          mrsw.readLock(false, false);
          reading.setSide(AutoReaderWriter::kRead);
          finishedLocked(registryHeld);
          threadFinishedLocked();
          return nullptr;
        }
      }

      // Waiting here for a writer would hold this worker, which a context
      // that gave way in mid-unit (holding its share, so the writer waits
      // for it) may need to end its unit: the run suspends instead.
      if (reading.side() != AutoReaderWriter::kRead) {
        if (Continuation<Executor*>* suspended = suspendForWriter(reading, batch, count, count)) return suspended;
      }
      queueHeld.reacquire();
      if (getQueue().size() == 0) {
        // Idle contexts let clock ticks pass until their first timer is due.
        setNextTimerTimeLocked(rouser_.firstTime());
        break;
      }
      // More is queued: the receivers this batch sent to take all of it in
      // one run each, while the next batch runs here. Handing over takes
      // each receiver's queue lock, so this queue's lock is let go first: a
      // receiver's delivery into a chain may be injecting into this context
      // (waiting for this lock) while that receiver's release holds the
      // receiver's queue lock and waits for the delivery to end.
      queueHeld.release();
      postHeldOutputs();
      queueHeld.reacquire();
    }
  }
  queueHeld.release();
  threadFinishedLocked();
  return nullptr;
}

Continuation<Executor*>* Context::finishUnit(Executor*& pending) {
  const bool profiling = Profiler::isEnabled();
  if (Continuation<Executor*>* routed = processFastTrackQueues(profiling)) return routed;
  if (pending != nullptr) {
    Executor* post = pending;
    pending = nullptr;
    resetUnitStorage();
    Executor::ExecResult r =
        context_steps::runLogged([&] { return post->postexecute(this); }, context_steps::kUnitOfWork);
    if (!r.isDone()) return r.continuation();
    if (Continuation<Executor*>* routed = processFastTrackQueues(profiling)) return routed;
  }
  endOfPass();
  return nullptr;
}

Continuation<Executor*>* Context::runUnit(Executor* job, Executor*& pending) {
  currentFastTrackQueue_ = &batchFastTrackQueue_;
  currentPile_ = batchPile_.get();
  // A failed execute still ends its unit like any other: the events it
  // routed before it threw run, and the unit's state is reset.
  Executor::ExecResult r = context_steps::runLogged([&] { return job->execute(this); }, context_steps::kUnitOfWork);
  pending = nullptr;
  if (!r.isDone()) return r.continuation();
  pending = r.value();
  return finishUnit(pending);
}

Continuation<Executor*>* Context::runExecutor(Executor* job) {
  Executor* pending;
  Continuation<Executor*>* waiting = runUnit(job, pending);
  if (waiting == nullptr) return nullptr;
  return new ContextContinuation(*this, nullptr, 0, 0, waiting, pending, false);
}

Continuation<Executor*>* Context::suspendForWriter(AutoReaderWriter& reading, Executor** batch, unsigned long count,
                                                   unsigned long next) {
  AutoMutex notifier(&suspensionNotifier);
  if (reading.side() == AutoReaderWriter::kRead) {
    if (!mrsw.writerPresent()) return nullptr;
  } else if (mrsw.tryReadLock()) {
    reading.setSide(AutoReaderWriter::kRead);
    return nullptr;
  }
  engineLog(LoggingService::DEBUG, "Context::runBatch - setting Running state to SUSPENDED");
  if (Profiler::isEnabled()) setProfilerStatePersisting();
  setRunningState(BaseContinuation::SUSPENDED);
  const bool holdsReadLock = reading.side() == AutoReaderWriter::kRead;
  if (holdsReadLock) preempt(reading);
  // Registered with the notifier while its mutex is still held, so the
  // writer's release cannot pass unseen.
  auto* suspended = new SuspendedContinuation(*this, holdsReadLock);
  return new ContextContinuation(*this, batch, count, next, suspended, nullptr, true);
}

bool Context::takeGaveWayInUnit() {
  const bool gaveWay = gaveWayInUnit_;
  gaveWayInUnit_ = false;
  return gaveWay;
}

void Context::publishContinuation(Continuation<Executor*>* continuation) {
  AutoMutex held(&currentContinuationMutex_);
  currentContinuation_ = continuation;
}

void Context::forgetContinuation(Continuation<Executor*>* continuation) {
  AutoMutex held(&currentContinuationMutex_);
  if (currentContinuation_ == continuation) currentContinuation_ = nullptr;
}

void Context::releaseExecutors(Executor** batch, unsigned long from, unsigned long count, bool toFinalizer) {
  for (unsigned long i = from; i < count; ++i) {
    Executor* job = batch[i];
    if (job == nullptr) continue;
    if (toFinalizer) {
      dispose(job);
    } else {
      job->decrExecRefCount();
    }
  }
}

void Context::threadFinishedLocked() {
  setScheduled(false);
  postShutdownSemaphore();
  releaseFastTrackLevels();
  CallStack* released;
  {
    AutoMutex held(&callStackMutex_);
    released = callStack_;
    callStack_ = nullptr;
  }
  // The sampler may still hold a reference of its own.
  if (released != nullptr) released->decrRefCount("Context::callstack");
}

void Context::postIfNeeded(bool jobEnded) {
  SchedulableQueue::postIfNeeded(jobEnded);
  if (unpublishedEmits_ != 0) {
    EngineState::numEmits.fetch_add(unpublishedEmits_, std::memory_order_relaxed);
    unpublishedEmits_ = 0;
  }
  if (uint64_t processed = takeUnpublishedProcessed()) {
    EngineState::numProcessed.fetch_add(processed, std::memory_order_relaxed);
  }
  // --- sends to external receivers (events/ZavuvivivuEventSend.cpp) ---
  // ROZ sends that reached an external receiver count with the emits.
  if (uint64_t sent = takeExternalSends()) {
    EngineState::numEmits.fetch_add(sent, std::memory_order_relaxed);
  }
}

// ------------------------------------------------------------------ time slice

bool Context::needsReschedule(MThread* instance) {
  const double now = timeSource();
  postIfNeeded(true);
  // A batch of slow units does not keep its receivers waiting for its end;
  // while a worker is free to run them they start sooner and send beside
  // the batch, so a long batch's first events are not held back by its last.
  PendingJobs& pending = getPendingJobs();
  if (pending.outputsHeldLongerThan(now, kFreeWorkerOutputHoldSeconds) &&
      (pending.outputsHeldLongerThan(now, kOutputHoldSeconds) || !schedulerBacklogged())) {
    postHeldOutputs();
  }
  if (lastRescheduleCheck_ == 0) {
    lastRescheduleCheck_ = now;
    sliceStart_ = now;
    return false;
  }
  bool result = false;
  unsigned power = rescheduleQuantaPower.load(std::memory_order_relaxed);
  const double quantum = quantumOf(power);
  if (now != sliceStart_ && now - sliceStart_ > quantum && schedulerBacklogged() && !mrsw.writerPresent()) {
    result = true;
    gaveWayInUnit_ = true;
    while (power <= kLastRaisedPower &&
           !rescheduleQuantaPower.compare_exchange_weak(power, power + 1, std::memory_order_relaxed)) {
    }
  }
  // Space the checks so that reading the clock costs about 1/R of the time
  // spent running.
  double ratio;
  if (Platform::tuningParameters.rescheduleMultiplierAuto) {
    ratio = 10.0 * getOverloadRatio();
    if (qSize() > 10) ratio *= 3;
  } else {
    ratio = Platform::tuningParameters.rescheduleMultiplier;
  }
  double cost = timeSource() - now;
  if (cost <= 0) cost = kMinimumClockCost;
  const double elapsed = now - lastRescheduleCheck_;
  lastRescheduleCheck_ = now;
  if (cost * ratio > elapsed) {
    rescheduleCheckMask_ = 2 * rescheduleCheckMask_ + 1;
  } else if (elapsed > 3 * ratio * cost && rescheduleCheckMask_ >= kSmallestHalvedMask) {
    rescheduleCheckMask_ >>= 1;
  }
  check_long_running(instance, now);
  interruptIfPastStopGrace(instance, now);
  return result;
}

namespace {

// The grace and its end (Context::timeSource seconds); no end outside a
// stop. The monitors interrupted since the grace began, and those a
// recovery interrupts should they run on, under their mutex.
std::atomic<double> stopGraceSeconds{0};
std::atomic<double> stopGraceEnd{std::numeric_limits<double>::infinity()};
std::atomic<bool> recoveryGraceOn{false};
Mutex interruptedMutex("Context::interruptedMonitors");
std::vector<MonitorRecord*> interruptedMonitors;
std::set<std::string> heldAtRecovery;
std::set<std::string> interruptedAtRecovery;

}  // namespace

void Context::beginRecoveryGrace(double graceSeconds, std::set<std::string> monitors) {
  {
    AutoMutex held(&interruptedMutex);
    heldAtRecovery = std::move(monitors);
    interruptedAtRecovery.clear();
  }
  stopGraceSeconds.store(graceSeconds, std::memory_order_relaxed);
  recoveryGraceOn.store(true, std::memory_order_release);
}

std::set<std::string> Context::endRecoveryGrace() {
  recoveryGraceOn.store(false, std::memory_order_release);
  AutoMutex held(&interruptedMutex);
  std::set<std::string> ranThrough;
  for (const std::string& name : heldAtRecovery) {
    if (interruptedAtRecovery.count(name) == 0) ranThrough.insert(name);
  }
  heldAtRecovery.clear();
  return ranThrough;
}

void Context::forgetInterrupted(const MonitorRecord* monitor) {
  AutoMutex held(&interruptedMutex);
  interruptedMonitors.erase(std::remove(interruptedMonitors.begin(), interruptedMonitors.end(), monitor),
                            interruptedMonitors.end());
}

void Context::beginStopGrace(double graceSeconds, double passedSeconds) {
  stopGraceSeconds.store(graceSeconds, std::memory_order_relaxed);
  stopGraceEnd.store(timeSource() + std::max(0.0, graceSeconds - passedSeconds), std::memory_order_release);
}

void Context::endStopGrace() {
  stopGraceEnd.store(std::numeric_limits<double>::infinity(), std::memory_order_release);
  AutoMutex held(&interruptedMutex);
  interruptedMonitors.clear();
}

bool Context::heldByInterruptedMonitor(const persistence::Table<persistence::MThreadHeader>* table) {
  AutoMutex held(&interruptedMutex);
  for (const MonitorRecord* monitor : interruptedMonitors) {
    if (monitor->getInstanceTable().get() == table) return true;
  }
  return false;
}

void Context::interruptIfPastStopGrace(MThread* instance, double now) {
  const bool stopping = now >= stopGraceEnd.load(std::memory_order_acquire);
  if (!stopping && !recoveryGraceOn.load(std::memory_order_acquire)) return;
  // A unit that began during the grace has its own grace.
  if (longRunningStart_ == 0 || now - longRunningStart_ < stopGraceSeconds.load(std::memory_order_relaxed)) return;
  MonitorRecord* monitor = instance != nullptr ? instance->getMonitorRecord() : nullptr;
  if (monitor == nullptr || monitor->isInterruptedByStop()) return;
  const std::string name = monitor->getFullName();
  {
    AutoMutex held(&interruptedMutex);
    // A recovery interrupts only what the last stop interrupted.
    if (!stopping && heldAtRecovery.count(name) == 0) return;
    if (!stopping) interruptedAtRecovery.insert(name);
    interruptedMonitors.push_back(monitor);
  }
  monitor->interruptForStop();
  if (stopping) {
    InterruptedMonitors::record(name);
    // Only a store that holds the monitor keeps anything of it.
    const bool stored = persistence::PersistInterface::dbinterface != nullptr && monitor->isPersistent();
    const std::string kept = stored ? "; the store keeps every instance of " + name +
                                          ", in every context, as its last committed snapshot holds them, and the "
                                          "rest of the store as the stop leaves it"
                                    : "";
    engineLog(LoggingService::WARN,
              "The stop interrupted monitor %s in context %s, whose action had run for %0.1fs without giving way: "
              "what the action changed since it began is not kept%s",
              name.c_str(), name_.c_str(), now - longRunningStart_, kept.c_str());
  } else {
    engineLog(LoggingService::WARN,
              "The start interrupted monitor %s in context %s, whose action had run for %0.1fs without giving way "
              "as when the last stop interrupted it: the server serves without it, and the store keeps its "
              "instances as they were until it is deleted (killMonitor)",
              name.c_str(), name_.c_str(), now - longRunningStart_);
  }
}

void Context::check_long_running(MThread* instance, double now) {
  if (longRunningStart_ == 0) {
    longRunningStart_ = now;
    return;
  }
  const auto limit = static_cast<unsigned long>(static_cast<double>(longRunningMultiplier_) * long_running_base);
  if (now - longRunningStart_ <= static_cast<double>(limit)) return;
  const char* monitor = "";
  if (instance != nullptr && instance->getMonitorRecord() != nullptr) monitor = instance->getMonitorRecord()->getFullName().c_str();
  engineLog(LoggingService::WARN, "Monitor '%s' in context '%s' has been processing a single event for over %lu seconds",
            monitor, name_.c_str(), limit);
  longRunningMultiplier_ *= 2;
}

}  // namespace com::veloq::zavuvivivu
