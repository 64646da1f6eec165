// ThreadScheduler: the pool of worker threads that runs every context's and
// receiver's queue. The engine makes one (SchedulableQueue::staticStart);
// a queue with work hands a counted reference to itself, as a Job, to
// runJob() or runJobsMove(), and a worker takes the oldest job and runs it.
//
// Size. The scheduler aims at targetSize workers (lowMark = (target + 1) / 2,
// highMark = target + lowMark; targets 1, 4, 8 give marks 1/2, 2/6, 4/12).
// One worker starts with the scheduler; queueing a job adds workers while
// more jobs wait than workers idle, up to the target (threadsToAdd()).
// Beyond the target only the helper thread "SchedulerExtraWorkerHelperThread"
// adds workers: a job that may block gives up its active slot
// (releaseActiveSlot()), and when that would leave lowMark or fewer workers
// active the helper starts a new one instead. When the job is done it takes
// its slot back (reclaimActiveSlot()). A worker that looks for work while
// more than highMark workers are active retires.
//
// Workers are named "<name> : <n>", n counted from 0, and run with the stack
// size given (kWorkerStackSize for the engine). Idle workers spin before they
// sleep only when the target is 9 or more, one of them at a time whatever
// the target: one spinner takes the next job, a burst of jobs is handed on
// by the workers it wakes, and every further spinner only burns a core while
// nothing comes. The spin length adapts through the SpinThreshold policy (see
// QueueOpt.h for the policy's interface).
//
// Wake-ups. runJob(job, wake, countPost) signals a sleeping worker only with
// wake; with countPost the promised wake-up is counted instead and made later
// by postPendingPosts(n), which wakes about a quarter as many workers as
// wake-ups it covers. runJobsMove() wakes nobody. postIfNeeded() wakes one
// sleeper when jobs wait and nobody spins.
//
// A job's exceptions are logged at DEBUG and ignored; the worker goes on.
// Failure to start a worker ends the process (vq_outOfMemory).
//
// The engine's instance, SchedulableQueue::Scheduler, is declared with its
// spin policy in QueueSchedulerSpinThreshold.h (explicitly instantiated
// there); engine code includes that header.
//
// Thread safety: runJob, runJobsMove, postIfNeeded, postPendingPosts,
// releaseActiveSlot, reclaimActiveSlot and the counters may be used from any
// thread, workers included. The pool lock (the job queue's mutex) guards the
// queue and the pool's counts; activeWorkers and extraRequests are atomics
// changed without it. The destructor (which lets the queued jobs run and ends
// every worker) must not run on a worker.
#ifndef VQENGINE_EXECUTION_THREADSCHEDULER_H
#define VQENGINE_EXECUTION_THREADSCHEDULER_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>

#include "execution/ExtraWorkerHelperThread.h"
#include "execution/SchedulerClient.h"
#include "threads/Semaphore.h"
#include "threads/ThreadLifetimeManager.h"
#include "threads/ThreadPoolBase.h"

namespace com::veloq {

namespace thread_scheduler_details {

// Workers to add so that each queued job beyond the idle workers gets one,
// without passing the target: max(0, min(jobs - idle + 1, target - threads)).
long threadsToAdd(unsigned long jobs, int idle, int target, int threads);

// The scheduler's marks for a target size (at least 1).
struct Marks {
  int target, low, high;
};
Marks marksFor(int targetSize);

}  // namespace thread_scheduler_details

template <typename SpinThreshold>
class ThreadScheduler : public ThreadPoolBase<SpinThreshold>, private ExtraWorkerHelperThread::Owner {
  using Base = ThreadPoolBase<SpinThreshold>;
  using Worker = typename Base::Worker;

 public:
  static constexpr unsigned long kWorkerStackSize = 10485760;
  // How long a worker that has run jobs waits for the next before the hook
  // hears that it is idle.
  static constexpr unsigned long kIdleMs = 1000;
  // How long a worker keeps running jobs without an idle wait before the
  // hook hears that it is busy (threadBusy), and again each time after: at
  // the first moment after it that the worker finds no job waiting, so
  // that what the hook does then delays no job.
  static constexpr unsigned long kBusyMs = 1000;

  // Starts the first worker and the helper thread. The scheduler owns client
  // (may be null: no limit on workers, jobs preemptible); hook (may be null)
  // must outlive it.
  ThreadScheduler(const char* name, int targetSize, ThreadEndedHook* hook, ThreadAttr workerStack,
                  SchedulerClient* client)
      : Base(name, 0, workerStack), m_extraWorker(new ExtraWorkerHelperThread(*this)), m_client(client) {
    this->m_threadEndedHook = hook;
    this->m_kind = "Scheduler";
    thread_scheduler_details::Marks marks = thread_scheduler_details::marksFor(targetSize);
    this->m_jobs.lock();
    if (!this->m_stopping) {
      thread_pool_details::log(7, "Schedule thread pool target size updated to %d", marks.target);
      m_targetSize = marks.target;
      m_lowMark = marks.low;
      m_highMark = marks.high;
      checkForNewThread();
    }
    this->m_jobs.unlock();
    this->startMadeWorkers();
    this->orEndProcess([&] { m_extraWorker.get()->start(); });
  }

  ~ThreadScheduler() override {
    this->stopThreads();
    m_extraWorker.reset();
    delete m_client;
  }

  int targetSize() const { return m_targetSize; }
  int lowMark() const { return m_lowMark; }
  int highMark() const { return m_highMark; }
  // Workers that count as running engine work; read without the lock.
  int activeWorkers() const { return m_activeWorkers.load(std::memory_order_relaxed); }
  // Workers started and not finished; read without the lock.
  int numThreads() const { return this->threads(); }
  // Requests for a worker not yet served by the helper thread.
  int extraRequests() const { return m_extraRequests.load(std::memory_order_relaxed); }
  bool stopping() const { return this->m_stopping.load(std::memory_order_relaxed); }
  SchedulerClient* client() const { return m_client; }
  // The running average of how often the pool lock was busy; pool lock held
  // (the spin policy reads it while it reconsiders the spin length).
  double lockContentionLocked() const { return this->m_lockContention; }
  // Calls f(job) for each queued job, oldest first (stop entries skipped).
  // Pool lock held: for the spin policy's sample.
  template <typename F>
  void forEachQueuedJobLocked(F f) const {
    this->m_jobs.forEachLocked([&](const JobEntry& entry) {
      if (entry.second) f(entry.second.get());
    });
  }

  // The release step: the running job may block (or its worker leaves), so
  // its worker stops counting as active, unless that would leave lowMark or
  // fewer active while the client allows more threads: then the helper is
  // asked for a new worker and the count stays. Nothing once stopping.
  void releaseActiveSlot() {
    int a = m_activeWorkers.load(std::memory_order_relaxed);
    while (!stopping()) {
      if ((m_client == nullptr || numThreads() < static_cast<int>(m_client->maxNumJobs())) && a <= m_lowMark) {
        requestExtraWorker();
        return;
      }
      if (m_activeWorkers.compare_exchange_weak(a, a - 1, std::memory_order_relaxed)) return;
    }
  }

  // A job that released its slot (releaseActiveSlot()) has stopped blocking.
  void reclaimActiveSlot() { m_activeWorkers.fetch_add(1, std::memory_order_relaxed); }

  // The helper thread's step for one request: adds a worker while no more
  // than the target are active and the client allows more threads (pausing
  // 10 ms each time the thread count reaches a multiple of the target), then
  // hands the slot on with the release step.
  void extraWorkerCheck() override {
    Thread::yield();
    if (activeWorkers() <= m_targetSize &&
        (m_client == nullptr || numThreads() < static_cast<int>(m_client->maxNumJobs()))) {
      this->m_jobs.lock();
      addThreadLocked();
      this->m_jobs.unlock();
      this->startMadeWorkers();
      if (numThreads() % m_targetSize == 0) Thread::sleep(10);
    }
    releaseActiveSlot();
  }

 protected:
  // Pool lock held.
  void checkForNewThread() override {
    long add = thread_scheduler_details::threadsToAdd(this->m_jobs.size(), this->m_idleWorkers, m_targetSize,
                                                      numThreads());
    thread_pool_details::log(7, "CheckForNewThread: %u threads, target=%u, jobs=%lu, numIdle=%u, numToAdd=%lu",
                             static_cast<unsigned>(numThreads()), static_cast<unsigned>(m_targetSize),
                             this->m_jobs.size(), static_cast<unsigned>(this->m_idleWorkers),
                             static_cast<unsigned long>(add));
    for (long i = 0; i < add; ++i) addThreadLocked();
  }

  // Pool lock held. Every worker started counts as active.
  void addThreadLocked() override {
    if (this->m_stopping) return;
    m_activeWorkers.fetch_add(1, std::memory_order_relaxed);
    Base::addThreadLocked();
  }

  // The worker loop, between the hook's threadStarted and threadEnded. A
  // worker that has run jobs and then found none for kIdleMs in a row tells
  // the hook (threadIdle) and waits on. A wait that ends early without a
  // job (another worker took the one it was woken for) goes on to the same
  // deadline: a worker among busy ones is not idle, and what the hook gives
  // back it would only take again. A worker that keeps working tells the
  // hook that it is busy (threadBusy) when it finds its queue empty kBusyMs
  // or more after it last told it anything; while jobs keep waiting it
  // tells nothing, and reads no clock.
  void work(Worker& worker) override {
    this->lockSampled();
    --this->m_idleWorkers;
    bool worked = false;
    constexpr std::chrono::milliseconds kIdleWait{kIdleMs};
    std::optional<std::chrono::steady_clock::time_point> idleFrom;  // set while worked and waiting
    // When the worker started, was last told it is idle, or last told it is busy.
    int64_t busyFromNs = coarseNowNs();
    while (this->m_jobs.size() > 0 || !worker.m_stopRequest) {
      if (worked && this->m_jobs.size() == 0 && this->m_threadEndedHook != nullptr && tellWhenBusy(busyFromNs)) {
        continue;
      }
      ++this->m_idleWorkers;
      unsigned long timeoutMs = 0;
      if (activeWorkers() > m_highMark) {
        if (m_client == nullptr || m_client->consumersArePreemptible()) {
          --this->m_idleWorkers;
          thread_pool_details::log(7, "SchedulerWorker::run - too many threads (%u, target is %u, highMark=%u)",
                                   static_cast<unsigned>(numThreads()), static_cast<unsigned>(m_targetSize),
                                   static_cast<unsigned>(m_highMark));
          // The work this worker would have taken goes to a sleeper.
          this->m_jobs.postIfNeededLocked();
          break;
        }
        timeoutMs = 10;
      }
      const bool toldWhenIdle = timeoutMs == 0 && worked && this->m_threadEndedHook != nullptr;
      if (toldWhenIdle) {
        const auto now = std::chrono::steady_clock::now();
        if (!idleFrom) idleFrom = now;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*idleFrom + kIdleWait - now).count();
        timeoutMs = static_cast<unsigned long>(std::max<long long>(left, 1));
      }
      this->m_jobs.waitForNotEmptyLocked(m_targetSize < 9 ? 0 : 1, timeoutMs);
      if (toldWhenIdle && this->m_jobs.size() == 0 && !worker.m_stopRequest) {
        --this->m_idleWorkers;
        if (std::chrono::steady_clock::now() - *idleFrom < kIdleWait) continue;
        worked = false;
        idleFrom.reset();
        this->m_jobs.unlock();
        this->m_threadEndedHook->threadIdle();
        busyFromNs = coarseNowNs();
        this->m_jobs.lock();
        continue;
      }
      JobEntry entry;
      if (this->m_jobs.size() > 0) this->m_jobs.removeOneLocked(entry);
      --this->m_idleWorkers;
      if (!entry.second) {
        thread_pool_details::log(7,
                                 "SchedulerWorker::run - too many threads (%u, target is %u, highMark=%u) and timed "
                                 "out trying to get more work",
                                 static_cast<unsigned>(numThreads()), static_cast<unsigned>(m_targetSize),
                                 static_cast<unsigned>(m_highMark));
        break;
      }
      unsigned long queued = this->m_jobs.size();
      if (entry.first > this->m_maxStartedJobId) this->m_maxStartedJobId = entry.first;
      this->m_runningJobIds.insert(
          std::upper_bound(this->m_runningJobIds.begin(), this->m_runningJobIds.end(), entry.first), entry.first);
      this->m_jobs.unlock();
      runScheduled(entry.second.get(), queued);
      worked = true;
      idleFrom.reset();
      entry.second.reset();
      this->m_jobs.lock();
      this->m_runningJobIds.erase(
          std::lower_bound(this->m_runningJobIds.begin(), this->m_runningJobIds.end(), entry.first));
      this->m_jobFinished.broadcast();
    }
    releaseActiveSlot();
    --this->m_numRunning;
    --this->m_threads;
    this->m_jobs.unlock();
  }

 private:
  // The monotonic clock at its coarse resolution (a few milliseconds),
  // which is read without a system call or a cycle count.
  static int64_t coarseNowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }

  // Pool lock held, no job queued: tells the hook that the worker is busy,
  // without the lock, once kBusyMs have passed since busyFromNs, which it
  // then moves on. Whether it told.
  bool tellWhenBusy(int64_t& busyFromNs) {
    const int64_t now = coarseNowNs();
    if (now - busyFromNs < static_cast<int64_t>(kBusyMs) * 1000000) return false;
    busyFromNs = now;
    this->m_jobs.unlock();
    this->m_threadEndedHook->threadBusy();
    this->m_jobs.lock();
    return true;
  }

  void runScheduled(Job* job, unsigned long queued) {
    void* self = static_cast<void*>(this);
    if (thread_pool_details::isLogEnabled(7)) {
      const char* name = job->jobName();
      if (name != nullptr)
        thread_pool_details::log(7, "%p: Running job %s %p - run queue size: %lu", self, name,
                                 static_cast<void*>(job), queued);
      else
        thread_pool_details::log(7, "%p: Running unnamed job %p - run queue size: %lu", self,
                                 static_cast<void*>(job), queued);
    }
    try {
      job->runJob();
      thread_pool_details::log(7, "%p: Finished job %p", self, static_cast<void*>(job));
    } catch (const std::exception& e) {
      thread_pool_details::log(7, "Job %p threw exception %s, ignoring", static_cast<void*>(job), e.what());
    } catch (...) {
      thread_pool_details::log(7, "Job %p threw unknown exception, ignoring", static_cast<void*>(job));
    }
  }

  // Counts a request for the helper thread, waking it on the first.
  void requestExtraWorker() {
    if (stopping()) return;
    if (m_extraRequests.fetch_add(1, std::memory_order_acq_rel) == 0) m_extraWorkerSemaphore.post();
  }

  Semaphore& extraWorkerSemaphore() override { return m_extraWorkerSemaphore; }
  bool extraRequestServed() override { return m_extraRequests.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  int m_targetSize = 1;
  int m_lowMark = 1;
  int m_highMark = 2;
  std::atomic<int> m_activeWorkers{0};
  std::atomic<int> m_extraRequests{0};
  Semaphore m_extraWorkerSemaphore{0};
  ThreadLifetimeManager m_extraWorker;
  SchedulerClient* const m_client;
};

}  // namespace com::veloq

#endif
