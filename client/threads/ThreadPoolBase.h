// ThreadPoolBase: a pool of worker threads that grows on demand and runs
// queued Jobs (Job.h) in arrival order.
//
// A job queued while no worker is idle starts one more worker; there is no
// upper limit. A worker is made and counted under the lock, but its thread is
// started only once the lock is released (startMadeWorkers()), so that nobody
// waits for the lock while a thread is being created. A worker that finds the
// queue empty while the pool already has maxIdle idle workers ends, so a burst
// leaves at most maxIdle threads behind. Workers are auto-join threads
// (Thread.h) named "<pool name> : <n>", reaped by the thread reaper, which the
// pool keeps alive (ReaperInterest).
// stopThreads() (also run by the destructor) lets every job queued before it
// run, then ends the workers for good and waits until their objects are gone;
// several threads may call it at once, and each returns only then.
//
// A job's exceptions never leave the worker: they are logged at ERROR with
// the job's name and the worker goes on.
//
// Logging goes to the process logger (thread_pool_details::logger()).
//
// Thread safety: runJob() may be called from any thread, including pool
// workers. Every field is guarded by the job queue's mutex (m_threads,
// m_idleWorkers and m_stopping are also atomic, for readers without it).
// stopThreads() and the destructor must not be called from a worker of the
// same pool. postIfNeeded(), postPendingPosts(), queuedJobs(), threads() and
// idleWorkers() may be called from any thread.
#ifndef VQCLIENT_THREADS_THREADPOOLBASE_H
#define VQCLIENT_THREADS_THREADPOOLBASE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "threads/ThreadLocal.h"
#include "threads/ThreadReaper.h"
#include "vqcommon/vq_memory.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq {

namespace logging {
class TreeLoggingService;
}

namespace thread_pool_details {

// The current process logger (transport::logger); the pools log through it.
logging::TreeLoggingService* logger();
// Log through logger() at the given level, when it is set and the level is enabled.
bool isLogEnabled(int level);
void log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// What threadLocalInfo points at on a pool worker.
struct PoolThreadInfo {
  uint64_t value = 0;    // the engine scheduler's own statistics
  int32_t counter = 0;   // likewise
  void* pool = nullptr;  // the ThreadPoolBase the worker belongs to
};

struct ThreadPoolStatic {
  // On a pool worker, its PoolThreadInfo; null on every other thread.
  static ThreadLocal<void> threadLocalInfo;
};

}  // namespace thread_pool_details

// Told of each worker's start and end, on the worker's own thread.
class ThreadEndedHook {
 public:
  virtual ~ThreadEndedHook() = default;
  virtual void threadStarted() = 0;
  virtual void threadEnded() = 0;
  // A worker that ran jobs has since waited a while (a scheduler's
  // kIdleMs) without one: it may give back what it keeps for itself.
  // Called without the pool's lock.
  virtual void threadIdle() {}
  // A worker has kept finding jobs for a while (a scheduler's kBusyMs)
  // since it was last idle or last told this: it may give back what it no
  // longer needs, as an idle one does, without waiting to be idle. Called
  // between jobs, without the pool's lock.
  virtual void threadBusy() {}
};

using JobRef = IntrusivePtr<Job, RefCountedObjectManipulator>;
using JobEntry = std::pair<unsigned long, JobRef>;

template <typename SpinThreshold = vqtl::DefaultSpinThreshold<JobEntry, vqtl::DummyFull>>
class ThreadPoolBase {
 public:
  // name (copied) names the workers; at most maxIdle workers stay idle; attr
  // gives the workers' stack size.
  ThreadPoolBase(const char* name, int maxIdle, ThreadAttr attr)
      : m_name(name),
        m_jobs(0, false, false, "ThreadPool::jobs"),
        m_stopSemaphore(0),
        m_maxIdle(maxIdle),
        m_jobFinished(m_jobs),
        m_attr(attr) {}

  virtual ~ThreadPoolBase() { stopThreads(); }

  ThreadPoolBase(const ThreadPoolBase&) = delete;
  ThreadPoolBase& operator=(const ThreadPoolBase&) = delete;

  // Queues job; the pool takes its own reference, so the caller may drop its
  // reference at once.
  void runJob(Job* job) { runJob(JobRef(job, "ThreadPool::bareJob"), true, false); }

  // Queues job, moving the reference (job is left empty). wake signals a
  // sleeping worker; countPost adds one to the queue's pending posts.
  void runJob(JobRef&& job, bool wake, bool countPost) {
    lockSampled();
    ++m_lastJobSeq;
    checkForNewThread();
    if (thread_pool_details::isLogEnabled(7)) {
      const char* name = job ? job->jobName() : nullptr;
      thread_pool_details::log(7, "Schedule job %s %p - run queue size: %lu", name != nullptr ? name : "(null)",
                               static_cast<void*>(job.get()), m_jobs.size());
    }
    // A job queued on an empty queue wakes its worker once the lock is
    // released (unlockAndWake()), so that the worker does not at once block
    // on it; behind a backlog the wake-up is given under the lock.
    bool wakeAfterUnlock = wake && m_jobs.size() == 0;
    JobEntry* slot = m_jobs.reserveNBLocked(false, wake && !wakeAfterUnlock, vqtl::DummyFull());
    *slot = JobEntry(m_lastJobSeq, std::move(job));
    if (countPost) m_jobs.addPendingPost();
    bool made = !m_madeWorkers.empty();
    if (wakeAfterUnlock) {
      m_jobs.unlockAndWake();
    } else {
      m_jobs.unlock();
    }
    if (made) startMadeWorkers();
  }

  // Queues the jobs of [first, last) in order, each with a sequence number
  // of its own, moving the references (the range is left empty). Wakes
  // nobody: the jobs are found by spinning workers, by workers coming back
  // for more, by workers that this call starts, and by the next wake-up
  // (postIfNeeded(), postPendingPosts()).
  void runJobsMove(JobRef* first, JobRef* last) {
    lockSampled();
    checkForNewThread();
    for (; first != last; ++first) {
      JobEntry* slot = m_jobs.reserveNBLocked(false, false, vqtl::DummyFull());
      *slot = JobEntry(++m_lastJobSeq, std::move(*first));
    }
    bool made = !m_madeWorkers.empty();
    m_jobs.unlock();
    if (made) startMadeWorkers();
  }

  // Wakes one sleeping worker when jobs wait, nobody spins and fewer
  // wake-ups are pending than jobs wait (the job queue's postIfNeeded()).
  void postIfNeeded() { m_jobs.postIfNeeded(); }
  // Makes up to count of the wake-ups deferred by runJob(..., countPost)
  // (the job queue's postPendingPosts()).
  void postPendingPosts(unsigned long count) { m_jobs.postPendingPosts(count); }
  // Jobs queued and not yet taken; may be read without the lock.
  unsigned long queuedJobs() const { return m_jobs.size(); }
  // Returns once every job queued before the call has finished; at once
  // when the pool is stopping (its workers then run out the queue alone).
  // Not from one of the pool's own jobs: it would wait for itself.
  void waitForJobsQueuedSoFar() {
    AutoMutex held(&m_jobs);
    const uint64_t last = m_lastJobSeq;
    // Jobs start in queue order, so every job up to last has finished once
    // the latest started one is at least last and none up to it still runs.
    while (!m_stopping && (m_maxStartedJobId < last || (!m_runningJobIds.empty() && m_runningJobIds.front() <= last))) {
      m_jobFinished.wait();
    }
  }
  // Idle workers spinning for a job; may be read without the lock.
  unsigned long spinningWorkers() const { return m_jobs.spinningConsumers(); }
  // Running average seconds one wake-up signal takes (0 until measured);
  // may be read without the lock.
  double signalCost() const { return m_jobs.signalCost(); }

  // Lets the queued jobs run, ends every worker and returns once their
  // objects are gone. No worker is started again afterwards.
  void stopThreads() {
    AutoMutex held(&m_jobs);
    m_stopping = true;
    for (int32_t i = 0; i < m_threads; ++i) {
      JobEntry* slot = m_jobs.reserveNBLocked(false, true, vqtl::DummyFull());
      *slot = JobEntry(++m_lastJobSeq, JobRef());
    }
    if (m_numLive > 0) {
      held.release();
      m_stopSemaphore.wait();
      held.reacquire();
      // The last worker posts once; passing the count on lets every other
      // stopThreads() waiting at the same time return too. No worker starts
      // once stopping, so the count left over is never waited for again.
      m_stopSemaphore.post();
    }
  }

  const std::string& name() const { return m_name; }
  // Workers waiting for a job; may be read without the lock (the engine's
  // contexts ask it while they run, to see whether jobs wait that nobody
  // is free for).
  int32_t idleWorkers() const { return m_idleWorkers.load(std::memory_order_relaxed); }
  // Counts for diagnostics and tests; each takes the lock.
  // Workers started and not finished; may be read without the lock.
  int32_t threads() const { return m_threads.load(std::memory_order_relaxed); }
  int32_t liveWorkers() { return readLocked(m_numLive); }
  // Running average of how often runJob() found the lock taken.
  double lockContention() { return readLocked(m_lockContention); }

 protected:
  // With the lock held: starts a worker when none is idle.
  virtual void checkForNewThread() {
    if (m_idleWorkers == 0) addThreadLocked();
  }

  // With the lock held: makes and counts one more worker (none once
  // stopping); its thread starts at the next startMadeWorkers(). A worker
  // that cannot be made or started ends the process.
  virtual void addThreadLocked() {
    if (m_stopping) return;
    std::string workerName = m_name + " : " + std::to_string(m_workerCounter++);
    orEndProcess([&] {
      m_madeWorkers.emplace_back(new Worker(workerName.c_str(), this, static_cast<uint64_t>(m_threads)),
                                 "ThreadPool::Worker");
    });
    ++m_idleWorkers;
    ++m_threads;
    ++m_numLive;
    ++m_numRunning;
  }

  // Without the lock: starts the threads of the workers made since the last
  // call. runJob() and the workers call it after releasing the lock whenever
  // they made a worker; a subclass that calls addThreadLocked() elsewhere
  // calls it too, or the worker never runs (and stopThreads() waits for it).
  void startMadeWorkers() {
    std::vector<IntrusivePtr<Worker>> made;
    {
      AutoMutex held(&m_jobs);
      made.swap(m_madeWorkers);
    }
    for (IntrusivePtr<Worker>& worker : made) orEndProcess([&] { worker->start(); });
  }

  // Takes the lock, first trying it, and folds whether it was busy into
  // the contention average.
  void lockSampled() {
    bool contended = !m_jobs.tryLock();
    if (contended) m_jobs.lock();
    m_lockContention = 0.9375 * m_lockContention + (contended ? 0.0625 : 0.0);
  }

  // Told of each worker's start and end; null unless a subclass sets it.
  ThreadEndedHook* m_threadEndedHook = nullptr;
  // What the pool calls itself in its error lines.
  const char* m_kind = "ThreadPool";

  class Worker : public Thread {
   public:
    Worker(const char* name, ThreadPoolBase* pool, uint64_t threadNumber)
        : Thread(name, true, pool->m_attr), m_pool(pool), m_threadNumber(threadNumber) {}

    ~Worker() override {
      AutoMutex held(&m_pool->m_jobs);
      if (--m_pool->m_numLive == 0 && m_pool->m_stopping) m_pool->m_stopSemaphore.post();
    }

    void* run() override {
      // On the worker's own stack: it lives exactly as long as the worker,
      // and a leak check sees it as the worker's, not as a block reachable
      // only through thread-local storage.
      thread_pool_details::PoolThreadInfo info;
      info.pool = m_pool;
      thread_pool_details::ThreadPoolStatic::threadLocalInfo.set(&info);
      m_threadNumber = Thread::getThreadID();
      if (m_pool->m_threadEndedHook != nullptr) m_pool->m_threadEndedHook->threadStarted();
      m_pool->work(*this);
      if (m_pool->m_threadEndedHook != nullptr) m_pool->m_threadEndedHook->threadEnded();
      thread_pool_details::ThreadPoolStatic::threadLocalInfo.set(nullptr);
      return nullptr;
    }

    ThreadPoolBase* const m_pool;
    uint64_t m_threadNumber;
    // Never set by the pool; the loop ends once it is set and the queue is empty.
    bool m_stopRequest = false;
  };

  // The worker loop, from the worker's first lock to its last; a subclass
  // may run workers its own way. Runs on the worker, between the hook's
  // threadStarted() and threadEnded().
  virtual void work(Worker& worker) {
    AutoMutex held(&m_jobs);
    --m_idleWorkers;
    while (m_jobs.size() > 0 || !worker.m_stopRequest) {
      if (m_idleWorkers++ >= m_maxIdle && m_jobs.size() == 0) {
        --m_idleWorkers;
        thread_pool_details::log(7, "Worker::run - too many idle threads (%d)", m_idleWorkers.load());
        break;
      }
      m_jobs.waitForNotEmptyLocked(0, 0);
      JobEntry entry;
      if (m_jobs.size() > 0) m_jobs.internalRemoveOne(held, entry);
      --m_idleWorkers;
      if (!entry.second) break;  // the stop marker
      if (m_idleWorkers == 0 && m_jobs.size() > 0) addThreadLocked();
      if (entry.first > m_maxStartedJobId) m_maxStartedJobId = entry.first;
      m_runningJobIds.insert(std::upper_bound(m_runningJobIds.begin(), m_runningJobIds.end(), entry.first),
                             entry.first);
      bool made = !m_madeWorkers.empty();
      held.release();
      if (made) startMadeWorkers();
      runOne(entry.second.get());
      entry.second.reset();
      held.reacquire();
      m_runningJobIds.erase(std::lower_bound(m_runningJobIds.begin(), m_runningJobIds.end(), entry.first));
      m_jobFinished.broadcast();
    }
    --m_numRunning;
    --m_threads;
  }

  // Runs one job outside the lock; its exceptions are logged and dropped.
  void runOne(Job* job) {
    void* self = static_cast<void*>(this);
    const char* name = job->jobName();
    if (thread_pool_details::isLogEnabled(7)) {
      if (name != nullptr)
        thread_pool_details::log(7, "%p: Running job %s %p", self, name, static_cast<void*>(job));
      else
        thread_pool_details::log(7, "%p: Running unnamed job %p", self, static_cast<void*>(job));
    }
    // A job that fails must be visible in the log: these lines are errors.
    try {
      job->runJob();
      thread_pool_details::log(7, "%p: Finished job %p", self, static_cast<void*>(job));
    } catch (const std::exception& e) {
      thread_pool_details::log(4, "Job %s %p threw exception %s, ignoring", name != nullptr ? name : "(null)",
                               static_cast<void*>(job), e.what());
    } catch (...) {
      thread_pool_details::log(4, "Job %s %p threw unknown exception, ignoring", name != nullptr ? name : "(null)",
                               static_cast<void*>(job));
    }
  }

  // Runs step; an exception from it is logged at ERROR and ends the process.
  template <typename Step>
  void orEndProcess(Step step) {
    try {
      step();
    } catch (const std::exception& e) {
      thread_pool_details::log(4, "%s %p::addThreadLocked exception %s", m_kind, static_cast<void*>(this), e.what());
      vq_outOfMemory();
    } catch (...) {
      thread_pool_details::log(4, "%s %p::addThreadLocked unknown exception", m_kind, static_cast<void*>(this));
      vq_outOfMemory();
    }
  }

  template <typename V>
  V readLocked(const V& field) {
    AutoMutex held(&m_jobs);
    return field;
  }

  const std::string m_name;
  vqtl::QueueOpt<JobEntry, vqtl::DummyFull, SpinThreshold> m_jobs;
  double m_lockContention = 0;
  Semaphore m_stopSemaphore;
  const int32_t m_maxIdle;
  // Changed under the lock; atomic because a scheduler reads it without.
  std::atomic<int32_t> m_idleWorkers{0};
  // Changed under the lock; atomic because a scheduler reads it without.
  std::atomic<int32_t> m_threads{0};
  int32_t m_numLive = 0;
  int32_t m_numRunning = 0;
  int32_t m_workerCounter = 0;
  uint64_t m_lastJobSeq = 0;
  uint64_t m_maxStartedJobId = 0;
  // Sorted; a vector, so that starting and ending a job allocate nothing once
  // it has room for the busiest moment.
  std::vector<uint64_t> m_runningJobIds;
  // Made by addThreadLocked() and not yet handed to startMadeWorkers().
  std::vector<IntrusivePtr<Worker>> m_madeWorkers;
  Condition m_jobFinished;
  // Set under the lock; atomic because a scheduler reads it without.
  std::atomic<bool> m_stopping{false};
  const ThreadAttr m_attr;
  ReaperInterest m_reaperInterest;
};

}  // namespace com::veloq

#endif
