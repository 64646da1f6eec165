/*
 * Moves executors from senders into a locked queue, and that queue onto the scheduler's workers.
 * An accepted executor turns an idle queue into a job, which goes to the scheduler at once or is
 * held in the sender's pending jobs and posted with others. runJob then runs a chain of queues,
 * each run naming the next. The run state, changed under the queue's mutex, decides which step
 * applies; EMPTY is final, and a queue entering it passes its remaining executors on for disposal.
 * The scheduler and the wait registry are static, shared by all queues.
 */
#include "execution/SchedulableQueue.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "config/EnvironmentNumber.h"
#include "execution/Context.h"
#include "execution/DeadQueueFinalizer.h"
#include "execution/Executor.h"
#include "logging/MultiReaderSingleWriter.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "execution/RouterSchedulerClient.h"
#include "execution/RouterThreadEndedHook.h"
#include "execution/StagedSends.h"
#include "execution/InterpreterServices.h"
#include "platform/Platform.h"
#include "execution/PluginHooks.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "threads/BoundedWait.h"
#include "threads/Semaphore.h"
#include "threads/ThreadLifetimeManager.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

using com::veloq::AutoMutex;

std::atomic<uint64_t> SchedulableQueue::numExistingQueues{0};
std::atomic<uint64_t> SchedulableQueue::nextJobId{0};
// Null before staticStart and after forceShutdown, so code that posts jobs tests the scheduler for
// null first.
std::atomic<SchedulableQueue::Scheduler*> SchedulableQueue::zavuvivivuScheduler{nullptr};
std::atomic<uint64_t> SchedulableQueue::cumulativeQueueSizeSample{0};
std::atomic<bool> SchedulableQueue::shutdownRequested{false};
SchedulableQueue::WaitRegistry SchedulableQueue::queueWaitingOn;
com::veloq::Mutex SchedulableQueue::queueWaitingOnMutex("SchedulableQueue::queueWaitingOnMutex");
const SchedulableQueue::Position SchedulableQueue::PLUGIN{"plugin", 0, -1};
SchedulableQueue::SuspensionNotifier SchedulableQueue::suspensionNotifier;

namespace {

// The finalizer threads live as long as the process; their managers stop
// them at exit when forceShutdown has not.
com::veloq::ThreadLifetimeManager& finalizerHolder(bool forContexts) {
  // Both managers are built on the first call, whichever is asked for, so the initialisers of
  // deadQueueContexts and deadQueueEventReceivers do not depend on the order of static
  // initialisation.
  static auto* contexts = new com::veloq::ThreadLifetimeManager(new SchedulableQueue::DeadQueueFinalizer(true));
  static auto* receivers = new com::veloq::ThreadLifetimeManager(new SchedulableQueue::DeadQueueFinalizer(false));
  return forContexts ? *contexts : *receivers;
}

SchedulableQueue::DeadQueueFinalizer* finalizerOf(bool forContexts) {
  // The cast holds because finalizerHolder gives its managers nothing but DeadQueueFinalizer
  // objects.
  return static_cast<SchedulableQueue::DeadQueueFinalizer*>(finalizerHolder(forContexts).get());
}

// Serialises staticStart and forceShutdown.
std::mutex& startMutex() {
  static auto* m = new std::mutex();
  return *m;
}

// Milliseconds between two blocked-producer lines of one queue.
constexpr uint64_t kBlockedLogInterval = 5000;
// Executors a shutdown hands to the finalizer at once.
constexpr unsigned long kShutdownBatch = 1000;

// Turns a count of deferrals into a batch limit: 0 gives 1, 3 gives 3 and 9 gives 4.
unsigned clampedLimit(uint64_t deferrals) { return static_cast<unsigned>(std::clamp<uint64_t>(deferrals, 1, 4)); }

}  // namespace

SchedulableQueue::DeadQueueFinalizer* SchedulableQueue::deadQueueContexts = finalizerOf(true);
SchedulableQueue::DeadQueueFinalizer* SchedulableQueue::deadQueueEventReceivers = finalizerOf(false);

// ---------------------------------------------------------------- Inputter

void Inputter::deferPost() {
  SchedulableQueue::Scheduler* scheduler = SchedulableQueue::scheduler();
  if (scheduler == nullptr) return;
  // The first deferred post wakes a worker if needed, and later ones are only counted. With 4
  // threads the fifth call makes the count 5, which flushes it back to 0.
  if (deferredPosts == 0) scheduler->postIfNeeded();
  ++deferredPosts;
  if (deferredPosts > static_cast<uint32_t>(scheduler->numThreads())) flushPosts();
}

void Inputter::flushPosts() {
  SchedulableQueue::Scheduler* scheduler = SchedulableQueue::scheduler();
  if (deferredPosts != 0 && scheduler != nullptr) scheduler->postPendingPosts(deferredPosts);
  // Cleared even without a scheduler, so posts counted before a shutdown are not carried over to a
  // later scheduler.
  deferredPosts = 0;
}

// ------------------------------------------------------------- PendingJobs

void SchedulableQueue::PendingJobs::defer(JobRef&& job) {
  jobs_[held_++] = std::move(job);
  ++deferrals_;
  // The new limit applies to the next batch. With limit_ 1 and deferrals_ at 2, this job makes
  // them 1 held and 3 deferred: it is posted alone, and the next three may gather. Posting sets
  // held_ back to 0, which keeps the index into jobs_ bounded.
  if (held_ >= limit_) {
    limit_ = clampedLimit(deferrals_);
    post();
  }
}

void SchedulableQueue::PendingJobs::flush() {
  limit_ = clampedLimit(deferrals_);
  if (held_ != 0) post();
}

// Outputs have no limit that posts them: they stay here until flushOutputs or takeFirstOutput
// removes them.
void SchedulableQueue::PendingJobs::deferOutput(JobRef&& job) { outputs_.push_back(std::move(job)); }

void SchedulableQueue::PendingJobs::flushOutputs() {
  // Makes outputsHeldLongerThan time the next batch afresh.
  outputsSeenAt_ = 0;
  if (outputs_.empty()) return;
  Scheduler* scheduler = SchedulableQueue::scheduler();
  if (scheduler != nullptr) scheduler->runJobsMove(outputs_.data(), outputs_.data() + outputs_.size());
  // Also what drops the references when there is no scheduler to take the jobs.
  outputs_.clear();
}

SchedulableQueue::JobRef SchedulableQueue::PendingJobs::takeFirstOutput() {
  if (outputs_.empty()) return JobRef();
  JobRef first = std::move(outputs_.front());
  outputs_.erase(outputs_.begin());
  return first;
}

bool SchedulableQueue::PendingJobs::outputsHeldLongerThan(double now, double hold) {
  if (outputs_.empty()) return false;
  // The time counts from the first call that finds outputs held, not from when they were deferred,
  // and 0 means not yet seen. With a hold of 0.5, calls at 10.0 and 10.4 return false and one at
  // 10.6 returns true.
  if (outputsSeenAt_ == 0) {
    outputsSeenAt_ = now;
    return false;
  }
  return now - outputsSeenAt_ > hold;
}

void SchedulableQueue::PendingJobs::post() {
  Scheduler* scheduler = SchedulableQueue::scheduler();
  if (scheduler != nullptr) {
    scheduler->runJobsMove(jobs_, jobs_ + held_);
  } else {
    // Without a scheduler nobody will run these jobs, so their references are dropped here instead
    // of staying in the slots.
    for (unsigned i = 0; i < held_; ++i) jobs_[i].reset();
  }
  held_ = 0;
}

// ------------------------------------------------------------ construction

SchedulableQueue::SchedulableQueue(Context* owner, unsigned long capacity, std::atomic<uint64_t>* queuedCounter,
                                   DeadQueueFinalizer* finalizer)
    : queuedCounter_(queuedCounter),
      queue_(capacity, true, false, "SchedulableQueue::queue"),
      jobId_(nextJobId.fetch_add(1)),
      context_(owner),
      finalizer_(finalizer) {
  // RouterSchedulerClient::maxNumJobs reads this total, so each construction must be matched by
  // the decrement in the destructor.
  numExistingQueues.fetch_add(1);
}

SchedulableQueue::~SchedulableQueue() {
  // What the last run staged still reaches its receivers.
  staged_.reset();
  AutoMutex held(&queue_);
  // Stored directly, because setRunningStateLocked returns early for a queue that is already EMPTY
  // and would skip the drain.
  runState_.store(BaseContinuation::EMPTY, std::memory_order_relaxed);
  shutdownQueueLocked(held);
  numExistingQueues.fetch_sub(1);
}

// Relaxed is enough to add a reference; ordering matters only when the count drops to 0.
void SchedulableQueue::incrRefCount(const char*) { refs_.fetch_add(1, std::memory_order_relaxed); }

void SchedulableQueue::decrRefCount(const char*) {
  // Read first: once the count is 0 a maker-owned queue may be gone.
  bool selfOwned = selfOwned_;
  // The acquire and release ordering makes what other holders wrote visible to the thread that
  // deletes. A queue that does not own itself is left to its maker, which can wait for the count
  // in waitForReferences.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1 && selfOwned) delete this;
}

void SchedulableQueue::waitForReferences() {
  // The holders drop their references at once, as their own teardown ends:
  // looked at every millisecond, never spinning a core, and given up at the
  // stop's deadline, where the stop's watchdog ends the process.
  constexpr std::chrono::milliseconds kLook{1};
  BoundedWait wait;
  // The acquire load pairs with the release in decrRefCount: once 0 is seen, the work of the last
  // holders is visible to the teardown.
  if (wait.poll([this] { return refs_.load(std::memory_order_acquire) == 0; }, kLook)) return;
  engineLog(logging::LoggingService::ERROR,
            "The teardown of %s gave up waiting for the %ld references still held to it", getName().c_str(),
            static_cast<long>(refs_.load(std::memory_order_acquire)));
}

// ------------------------------------------------------ owner's defaults

bool SchedulableQueue::isMarkedSlow() { return false; }

bool SchedulableQueue::isExternal() { return false; }

bool SchedulableQueue::takesWholeBatches() { return false; }

// -------------------------------------------------------------- dead queues

void SchedulableQueue::dispose(Executor* executor) {
  // Only distributable executors go to the finalizer's thread; other kinds, and every kind when
  // the queue has no finalizer, are handled on the calling thread.
  if (dynamic_cast<DistributableExecutor*>(executor) != nullptr && finalizer_ != nullptr) {
    finalizer_->add(executor);
  } else {
    DeadQueueFinalizer::handle(executor);
  }
}

bool SchedulableQueue::checkIsDead(unsigned long n, Executor* const* executors) {
  // Returning true means all n executors have been disposed of and the caller must not queue them;
  // false leaves them untouched.
  if (runState_.load(std::memory_order_relaxed) != BaseContinuation::EMPTY) return false;
  for (unsigned long i = 0; i < n; ++i) dispose(executors[i]);
  return true;
}

// --------------------------------------------------------------- scheduling

void SchedulableQueue::addToSchedulerLocked(SchedulableQueue* sender, bool defer, Inputter* inputter) {
  uint32_t state = runState_.load(std::memory_order_relaxed);
  // Such a queue gets no second job, which could let two workers run it at once.
  if (state == BaseContinuation::RUNNABLE || state == BaseContinuation::RUNNING) return;
  // EMPTY is final, so a dead queue is scheduled without a change of state.
  if (state != BaseContinuation::EMPTY) {
    runState_.store(BaseContinuation::RUNNABLE, std::memory_order_relaxed);
    logStateChange(static_cast<State>(state), BaseContinuation::RUNNABLE);
  }
  setScheduled(true);
  Scheduler* scheduler = SchedulableQueue::scheduler();
  if (scheduler == nullptr) return;
  JobRef job(this, "addToSchedulerLocked");
  // A held job may wait until the sender flushes, so a sender that defers must call postIfNeeded
  // afterwards, or postHeldOutputs for receivers that take whole batches.
  if (inputter == nullptr && sender != nullptr && defer) {
    if (takesWholeBatches()) {
      sender->pendingJobs_.deferOutput(std::move(job));
    } else {
      sender->pendingJobs_.defer(std::move(job));
    }
    return;
  }
  // Without an inputter or defer the flags are true and false; with an inputter they are false and
  // true, and the wake is left to deferPost.
  scheduler->runJob(std::move(job), inputter == nullptr && !defer, inputter != nullptr);
  if (inputter != nullptr) inputter->deferPost();
}

void SchedulableQueue::addToSchedulerIfIdleLocked(SchedulableQueue* sender, bool defer, Inputter* inputter) {
  uint32_t state = runState_.load(std::memory_order_relaxed);
  // New input starts only an IDLE queue. A RUNNING or RUNNABLE one already has its turn, and a
  // BLOCKED or SUSPENDED one is not woken from here.
  if (queue_.size() == 0 || state != BaseContinuation::IDLE) return;
  engineLog(logging::LoggingService::DEBUG, "Adding job %p because state is %d and queue size is %lu",
            static_cast<void*>(this), static_cast<int>(state), queue_.size());
  addToSchedulerLocked(sender, defer, inputter);
}

bool SchedulableQueue::addToQueueLocked(Executor* executor, bool grow, SchedulableQueue* sender, bool defer,
                                        Inputter* inputter) {
  Executor** slot = queue_.reserveNBLocked(grow || executor->alwaysPushesOntoQueues(), false, vqtl::DummyFull());
  // The executor was not taken and stays with the caller; the run state and the counter are
  // unchanged. Executors that always push ask for growth even when grow is false.
  if (slot == nullptr) return false;
  *slot = executor;
  // Must follow the reservation, as the idle check does nothing while the queue's size is 0.
  addToSchedulerIfIdleLocked(sender, defer, inputter);
  if (queuedCounter_ != nullptr) queuedCounter_->fetch_add(1, std::memory_order_relaxed);
  nextTimerTime_ = -1.0;
  return true;
}

void SchedulableQueue::postIfNeeded(bool jobEnded) {
  // Comes before any wake, so that a woken worker can find the jobs this queue was holding.
  pendingJobs_.flush();
  Scheduler* scheduler = SchedulableQueue::scheduler();
  // Clearing the mark makes a job that may have blocked take its active slot back only once.
  if (jobEnded && isMayBlock()) {
    if (scheduler != nullptr) scheduler->reclaimActiveSlot();
    setMayBlock(false);
  }
  if (scheduler == nullptr) return;
  auto* worker =
      static_cast<thread_pool_details::PoolThreadInfo*>(thread_pool_details::ThreadPoolStatic::threadLocalInfo.get());
  // Calls from running jobs and from threads outside the pool are not throttled.
  if (!jobEnded || worker == nullptr) {
    scheduler->postIfNeeded();
    return;
  }
  // Ended jobs wake an idle worker at most every 6th time per worker, and
  // only once the overload-scaled cost of a signal has passed since the last.
  if (++worker->counter < 6) return;
  // Reset even if the time test below fails, so another six ended jobs must pass before the next
  // try.
  worker->counter = 0;
  // The worker's spare word holds the time of its last signal as the bits of a double.
  double last = std::bit_cast<double>(worker->value);
  double now = Platform::sysTimeFloat();
  double f = queue_.size() <= 10 ? 2.0 : 6.0;
  // With 10 executors queued and a ratio of 2, the pause is 2 * 2 = 4 signal costs; with 11 queued
  // and a ratio of 30 it is 6 * 30 = 180.
  if (now > last + f * getOverloadRatio() * scheduler->signalCost()) {
    scheduler->postIfNeeded();
    worker->value = std::bit_cast<uint64_t>(now);
  }
}

void SchedulableQueue::postHeldOutputs() {
  // Handing over may hold receivers' jobs: first.
  if (staged_ != nullptr) staged_->flush();
  if (pendingJobs_.heldOutputs() == 0) return;
  pendingJobs_.flushOutputs();
  if (Scheduler* scheduler = SchedulableQueue::scheduler()) scheduler->postIfNeeded();
}

SchedulableQueue::QueueRef SchedulableQueue::takeHeldOutput() {
  // Flushing staged sends may add outputs, so it comes before the first is taken. With A, B and C
  // held, A is returned and B and C are posted; with none held the result is an empty reference.
  if (staged_ != nullptr) staged_->flush();
  JobRef first = pendingJobs_.takeFirstOutput();
  postHeldOutputs();
  // Every job a queue defers is a queue (addToSchedulerLocked).
  return QueueRef(static_cast<SchedulableQueue*>(first.get()), "takeHeldOutput");
}

void SchedulableQueue::runJob() {
  // The reference keeps the queue alive while it runs. Looping over the returned queues, instead
  // of nesting calls, keeps the stack flat however long the chain gets.
  QueueRef current(this, "runJob");
  while (current) {
    // Each run hands its receivers their turn before it ends: once it has,
    // the queue may run on another worker, whose sends this thread must not
    // touch.
    current = current->runOneJob();
  }
  Scheduler* scheduler = SchedulableQueue::scheduler();
  // Written only when it changes: every worker ends jobs all the time, and
  // a store each time would keep the word's cache line moving between them.
  if ((scheduler == nullptr || scheduler->queuedJobs() == 0) &&
      Context::rescheduleQuantaPower.load(std::memory_order_relaxed) != 1) {
    // Workers that get here together store the same value, so no stronger ordering is needed.
    Context::rescheduleQuantaPower.store(1, std::memory_order_relaxed);
  }
}

// --------------------------------------------------------------- run states

void SchedulableQueue::logStateChange(State from, State to) {
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), nullptr, nullptr, nullptr,
                                     context_, "state change %s -> %s", BaseContinuation::stateName(from),
                                     BaseContinuation::stateName(to));
}

SchedulableQueue::State SchedulableQueue::getRunningState() {
  AutoMutex held(&queue_);
  return static_cast<State>(runState_.load(std::memory_order_relaxed));
}

SchedulableQueue::State SchedulableQueue::setRunningState(State state) {
  AutoMutex held(&queue_);
  return setRunningStateLocked(state, held);
}

SchedulableQueue::State SchedulableQueue::setRunningStateLocked(State state, AutoMutex& held) {
  auto old = static_cast<State>(runState_.load(std::memory_order_relaxed));
  // A dead queue cannot be revived; the returned EMPTY tells the caller that its state was not
  // set.
  if (old == BaseContinuation::EMPTY) return BaseContinuation::EMPTY;
  runState_.store(state, std::memory_order_relaxed);
  // The state is stored first because the drain gives up the mutex between batches: a checkIsDead
  // in such a gap then sees EMPTY and disposes of its executors.
  if (state == BaseContinuation::EMPTY) shutdownQueueLocked(held);
  logStateChange(old, state);
  return old;
}

void SchedulableQueue::shutdownQueueLocked(AutoMutex& held) {
  engineLog(logging::LoggingService::DEBUG,
            "shutdownQueueLocked(%p): dumping all distributable executors onto the %p queue", static_cast<void*>(this),
            static_cast<void*>(finalizer_));
  Executor* batch[kShutdownBatch];
  while (queue_.size() != 0) {
    unsigned long n = kShutdownBatch;
    // Here n goes in as the most to take and comes back as the number taken, so 2500 executors
    // leave in batches of 1000, 1000 and 500.
    queue_.removeBatchLocked(held, batch, n);
    if (queuedCounter_ != nullptr) queuedCounter_->fetch_sub(n, std::memory_order_relaxed);
    // Executors are handed over without the queue's mutex. The queue may change meanwhile, so the
    // loop reads its size again after reacquiring.
    held.release();
    for (unsigned long i = 0; i < n; ++i) {
      // Unlike dispose, this gives the finalizer every executor, whatever its type.
      if (finalizer_ != nullptr) {
        finalizer_->add(batch[i]);
      } else {
        DeadQueueFinalizer::handle(batch[i]);
      }
    }
    held.reacquire();
  }
}

void SchedulableQueue::preempt(com::veloq::AutoReaderWriter& guard) {
  // Given up before the queue's mutex is taken, so the two locks are not held together here.
  guard.setSide(com::veloq::AutoReaderWriter::kNone);
  AutoMutex held(&queue_);
  setScheduled(true);
}

void SchedulableQueue::setShutdownSemaphore(com::veloq::Semaphore* semaphore) {
  AutoMutex held(&queue_);
  shutdownSemaphore_ = semaphore;
}

void SchedulableQueue::postShutdownSemaphore() {
  com::veloq::Semaphore* semaphore;
  {
    AutoMutex held(&queue_);
    // Taking and clearing the pointer under the lock means one post for each semaphore set, even
    // when two threads call this. The post comes after the release, so the woken thread does not
    // find the mutex still held by this one.
    semaphore = shutdownSemaphore_;
    shutdownSemaphore_ = nullptr;
  }
  if (semaphore != nullptr) semaphore->post();
}

// -------------------------------------------------------------- diagnostics

float SchedulableQueue::getOverloadRatio() {
  // No output receivers exist yet, so their queued total adds nothing.
  double work = static_cast<double>(Context::inputQueuesSize.total()) +
                10.0 * static_cast<double>(cumulativeQueueSizeSample.load(std::memory_order_relaxed));
  // Work of 204 or less gives 2, 1020 gives 10, and 3060 or more gives 30. The lower bound keeps a
  // pause between the signals of postIfNeeded even when little is queued.
  return static_cast<float>(std::clamp(work / 102.0, 2.0, 30.0));
}

std::string SchedulableQueue::whySlow(bool detailed) {
  uint32_t state;
  {
    AutoMutex held(&queue_);
    state = runState_.load(std::memory_order_relaxed);
  }
  switch (state) {
    case BaseContinuation::EMPTY:
    case BaseContinuation::IDLE:
      return "being re-scheduled";
    case BaseContinuation::RUNNABLE:
      return "runnable, but other contexts are running right now";
    case BaseContinuation::RUNNING:
      return isMarkedSlow() ? "flagged as a slow receiver" : "running";
    case BaseContinuation::BLOCKED:
      break;
    case BaseContinuation::SUSPENDED:
      return "being suspended";
    default:
      return "in an unknown state";
  }
  // Ends a chain whose last queue is BLOCKED but has no registration, as after a wait that has
  // just finished.
  if (!detailed) return "running (but was recently blocked)";
  // The registry holds no cycles, so the walk ends.
  std::string chain;
  SchedulableQueue* current = this;
  {
    AutoMutex held(&queueWaitingOnMutex);
    // Follows one registration per queue. If A waits on B and B on C, which runs, and their ids
    // are 0, the text is "blocked waiting on B which is blocked waiting on C which is running".
    for (auto entry = queueWaitingOn.find(current); entry != queueWaitingOn.end();
         entry = queueWaitingOn.find(current)) {
      SchedulableQueue* waitee = entry->second;
      chain += "blocked waiting on ";
      chain += waitee->getName();
      if (waitee->getId() != 0) chain += " (id=" + std::to_string(waitee->getId()) + ")";
      chain += " which is ";
      current = waitee;
    }
  }
  // Called once the registry's mutex is released, because it takes a queue's mutex and the lock
  // order forbids that under the registry's. Passing false stops the recursion after this one
  // call.
  return chain + current->whySlow(false);
}

void SchedulableQueue::logWhyBlocking(unsigned long n) {
  uint64_t now = Platform::sysTime();
  {
    AutoMutex held(&queue_);
    // Test and update share one lock hold, so one thread per interval gets through: after a line
    // at 10000, a call at 12000 returns and one at 15000 goes on. A stamp of 0 means no line yet.
    if (lastBlockedLogTime_ != 0 && now < lastBlockedLogTime_ + kBlockedLogInterval) return;
    lastBlockedLogTime_ = now;
  }
  // Tested before the arguments are built, since whySlow walks the registry. It also locks this
  // queue and possibly another, so the block above must have released the mutex.
  if (!engineLogEnabled(logging::LoggingService::INFO)) return;
  engineLog(logging::LoggingService::INFO, "Blocked adding %i events to context %s (id=%lu)'s queue; context is %s",
            static_cast<int>(n), getName().c_str(), static_cast<unsigned long>(getId()), whySlow(true).c_str());
}

void SchedulableQueue::queueContentsToString(std::ostream& out) {
  AutoMutex held(&queue_);
  unsigned long i = 0;
  // The mutex is held for the whole walk, so an executor's toString must not take this queue's
  // lock.
  queue_.forEachLocked([&](Executor* executor) {
    StringBuffer text;
    executor->toString(text);
    out << '\t' << '[' << i++ << "]: ";
    out.write(text.data, text.size);
    out << '\n';
  });
  out << '\n';
}

bool SchedulableQueue::addListener(com::veloq::Observable::Observer* observer) {
  AutoMutex held(&queue_);
  return queue_.addListener(observer);
}

bool SchedulableQueue::removeListener(com::veloq::Observable::Observer* observer) {
  AutoMutex held(&queue_);
  return queue_.removeListener(observer);
}

// ----------------------------------------------------------- start and end

long SchedulableQueue::workerCount(int cpus, const char** reason) {
  // With 8 cpus and VQ_CPUS set to 6 the result is 6; without the variable it is 8, and with a cpu
  // count of 0 it is 4.
  const long fallback = cpus >= 1 ? cpus : 4;
  // A value beyond int would be truncated to a target that starts no
  // worker: it is refused as text is, and either is said.
  if (const std::optional<unsigned long long> set = positiveFromEnvironment("VQ_CPUS", INT_MAX, fallback)) {
    *reason = "overridden by VQ_CPUS";
    return static_cast<long>(*set);
  }
  *reason = cpus >= 1 ? "determined from hardware" : "unable to determine number of cores";
  return fallback;
}

void SchedulableQueue::staticStart() {
  std::lock_guard<std::mutex> starting(startMutex());
  // A repeated call returns here, so the finalizers are started once for each scheduler.
  if (zavuvivivuScheduler != nullptr) return;
  const char* reason = nullptr;
  long count = workerCount(vq_numberOfCPUs(), &reason);
  engineLog(logging::LoggingService::INFO, "Starting scheduler with %ld threads (%s)", count, reason);
  // The release store publishes the pointer only after the scheduler is fully built.
  zavuvivivuScheduler.store(new Scheduler("ZavuvivivuScheduler", static_cast<int>(count),
                                          &RouterThreadEndedHook::instance(),
                                          com::veloq::ThreadAttr(Scheduler::kWorkerStackSize),
                                          new RouterSchedulerClient()),
                            std::memory_order_release);
  deadQueueContexts->start();
  deadQueueEventReceivers->start();
}

void SchedulableQueue::forceShutdown() {
  std::lock_guard<std::mutex> starting(startMutex());
  deadQueueContexts->stop();
  deadQueueEventReceivers->stop();
  // The exchange completes before the delete begins, so later readers of the pointer get null. If
  // no scheduler was started, deleting null does nothing.
  delete zavuvivivuScheduler.exchange(nullptr, std::memory_order_acq_rel);
}

// RouterThreadEndedHook::threadEnded calls this on the ending worker, before that worker's cached
// blocks are given back.
void SchedulableQueue::threadEnded() { pluginHooks.threadEnded(); }

}  // namespace com::veloq::zavuvivivu
