#include "execution/ThreadScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logging/MultiReaderSingleWriter.h"
#include "logging/ProcessLoggerSetter.h"
#include "logging/TreeLoggingService.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq {
namespace {

using zavuvivivu::testsupport::format;
using zavuvivivu::testsupport::LogLineRecorder;
using TestScheduler = ThreadScheduler<vqtl::DefaultSpinThreshold<JobEntry, vqtl::DummyFull>>;

// The process logger (which the pools log through) writing every level into
// one recorder, emptied. Installed once and never destroyed: workers may log
// until the program ends.
LogLineRecorder& poolLog() {
  static LogLineRecorder* const recorder = [] {
    auto* r = new LogLineRecorder(logging::LoggingService::TRACE);
    auto* tree = new logging::TreeLoggingService();
    tree->lock().writeLock(0);
    tree->setNodeLoggerLocked(r, false);
    tree->setThresholdLocked(logging::LoggingService::TRACE);
    tree->lock().writeUnlock();
    transport::setLogger(tree);
    return r;
  }();
  recorder->clear();
  return *recorder;
}

// Waits up to 10 s for pred.
template <typename Pred>
bool eventually(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class FunctionJob : public Job {
 public:
  explicit FunctionJob(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void runJob() override { m_fn(); }

 private:
  std::function<void()> m_fn;
};

JobRef jobOf(std::function<void()> fn) { return JobRef(new FunctionJob(std::move(fn)), "test"); }

// A latch that jobs wait on until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
    --m_waiting;
  }
  bool waitForWaiters(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_waiting >= n; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_waiting = 0;
  bool m_open = false;
};

class TestClient : public SchedulerClient {
 public:
  TestClient(unsigned maxJobs, bool preemptible) : m_maxJobs(maxJobs), m_preemptible(preemptible) {}
  unsigned maxNumJobs() override { return m_maxJobs; }
  bool consumersArePreemptible() override { return m_preemptible; }

 private:
  unsigned m_maxJobs;
  bool m_preemptible;
};

class CountingHook : public ThreadEndedHook {
 public:
  void threadStarted() override { started.fetch_add(1); }
  void threadEnded() override { ended.fetch_add(1); }
  void threadIdle() override { idle.fetch_add(1); }
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  std::atomic<int> idle{0};
};

// A worker that has run jobs tells the hook once it has waited kIdleMs
// without one, and then waits on: the next job runs on it, and a second
// pause after it is told again. A worker that never ran a job is not told.
TEST(ThreadSchedulerTest, AWorkerIsToldOnceWhenItIdlesAfterWork) {
  CountingHook hook;
  TestScheduler scheduler("TestScheduler", 1, &hook, ThreadAttr(0), nullptr);
  ASSERT_TRUE(eventually([&] { return hook.started.load() == 1; }));
  for (int round = 1; round <= 2; ++round) {
    std::atomic<bool> ran{false};
    scheduler.runJob(jobOf([&] { ran = true; }), true, false);
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    ASSERT_TRUE(eventually([&] { return hook.idle.load() == round; })) << "round " << round;
  }
  EXPECT_EQ(hook.idle.load(), 2);
  EXPECT_EQ(scheduler.numThreads(), 1);
}

// Workers woken for a job that another took find the queue empty long
// before kIdleMs: none is told it is idle until it has had no job for
// kIdleMs in a row. Rounds of many jobs for four workers wake sleepers that
// find nothing; each worker's jobs note when they ended on it.
TEST(ThreadSchedulerTest, AWorkerWokenWithoutAJobIsToldOnlyAfterTheWholeIdleTime) {
  using Clock = std::chrono::steady_clock;
  static thread_local Clock::time_point lastJobEnd;
  struct GapHook : CountingHook {
    void threadIdle() override {
      const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastJobEnd).count();
      long long seen = shortest.load();
      while (gap < seen && !shortest.compare_exchange_weak(seen, gap)) {
      }
      CountingHook::threadIdle();
    }
    std::atomic<long long> shortest{std::numeric_limits<long long>::max()};
  } hook;
  TestScheduler scheduler("TestScheduler", 4, &hook, ThreadAttr(0), nullptr);
  constexpr int kRounds = 400;
  constexpr int kJobsARound = 16;
  std::atomic<int> ran{0};
  for (int round = 1; round <= kRounds && hook.idle.load() == 0; ++round) {
    for (int i = 0; i < kJobsARound; ++i) {
      scheduler.runJob(jobOf([&] {
                         lastJobEnd = Clock::now();
                         ran.fetch_add(1);
                       }),
                       true, false);
    }
    ASSERT_TRUE(eventually([&] { return ran.load() == round * kJobsARound; })) << "round " << round;
  }
  // A worker that really idles is still told, and none before its time.
  ASSERT_TRUE(eventually([&] { return hook.idle.load() > 0; }));
  EXPECT_GE(hook.shortest.load(), static_cast<long long>(TestScheduler::kIdleMs))
      << "told after only " << hook.shortest.load() << " ms without a job";
}

// A worker that keeps finding jobs, never idle for kIdleMs, is told that it
// is busy once it has run jobs for kBusyMs, and again each kBusyMs after,
// so that it can give back what an idle one would. One worker, fed job after
// job, waits a little for each.
TEST(ThreadSchedulerTest, AWorkerThatNeverIdlesIsToldItIsBusyEachBusyTime) {
  using Clock = std::chrono::steady_clock;
  struct BusyHook : CountingHook {
    void threadBusy() override {
      const Clock::time_point now = Clock::now();
      if (busy.load() > 0) {
        const long long gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastBusy).count();
        shortest = std::min(shortest, gap);
      }
      lastBusy = now;
      busy.fetch_add(1);
    }
    std::atomic<int> busy{0};
    // The worker's own until it is joined.
    Clock::time_point lastBusy;
    long long shortest = std::numeric_limits<long long>::max();
  } hook;
  {
    TestScheduler scheduler("TestScheduler", 1, &hook, ThreadAttr(0), nullptr);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (hook.busy.load() < 3 && Clock::now() < deadline) {
      std::atomic<bool> ran{false};
      scheduler.runJob(jobOf([&] { ran = true; }), true, false);
      ASSERT_TRUE(eventually([&] { return ran.load(); }));
    }
  }
  ASSERT_GE(hook.busy.load(), 3) << "told it is busy only " << hook.busy.load() << " times in 20 s of jobs";
  // The scheduler times it on the coarse clock, which may lag the precise
  // one by up to its resolution.
  timespec resolution;
  clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
  const long long slackMs = resolution.tv_sec * 1000 + (resolution.tv_nsec + 999999) / 1000000;
  EXPECT_GE(hook.shortest, static_cast<long long>(TestScheduler::kBusyMs) - slackMs)
      << "told again after only " << hook.shortest << " ms";
}

// What the hook does when told that a worker is busy (give memory back)
// waits for a moment when no job waits: a worker whose queue always holds
// the next job is not told, however long it works, and is told soon after
// its queue first runs dry. One worker runs a chain of jobs each of which
// queues the next before it ends, for more than twice kBusyMs.
TEST(ThreadSchedulerTest, AWorkerIsToldItIsBusyOnlyWhenNoJobWaits) {
  using Clock = std::chrono::steady_clock;
  struct BusyHook : CountingHook {
    void threadBusy() override { busy.fetch_add(1); }
    std::atomic<int> busy{0};
  } hook;
  TestScheduler scheduler("TestScheduler", 1, &hook, ThreadAttr(0), nullptr);
  const Clock::time_point chainEnds = Clock::now() + std::chrono::milliseconds(2 * TestScheduler::kBusyMs + 500);
  std::atomic<int> toldWhileQueued{-1};
  std::atomic<bool> chainDone{false};
  std::function<void()> link = [&] {
    if (Clock::now() < chainEnds) {
      scheduler.runJob(jobOf(link), true, false);
      return;
    }
    toldWhileQueued = hook.busy.load();
    chainDone = true;
  };
  scheduler.runJob(jobOf(link), true, false);
  ASSERT_TRUE(eventually([&] { return chainDone.load(); }));
  EXPECT_EQ(toldWhileQueued.load(), 0) << "told it is busy while its next job waited";
  // The chain's end leaves the queue empty: the next look at it tells.
  EXPECT_TRUE(eventually([&] { return hook.busy.load() == 1; })) << hook.busy.load();
}

TEST(ThreadSchedulerTest, MarksFollowTheTarget) {
  struct Case {
    int requested, target, low, high;
  } cases[] = {{1, 1, 1, 2}, {4, 4, 2, 6}, {8, 8, 4, 12}, {9, 9, 5, 14}, {0, 1, 1, 2}, {-3, 1, 1, 2}};
  for (const Case& c : cases) {
    thread_scheduler_details::Marks marks = thread_scheduler_details::marksFor(c.requested);
    EXPECT_EQ(marks.target, c.target) << c.requested;
    EXPECT_EQ(marks.low, c.low) << c.requested;
    EXPECT_EQ(marks.high, c.high) << c.requested;
  }
}

TEST(ThreadSchedulerTest, ThreadsToAddGivesEachWaitingJobAWorkerUpToTheTarget) {
  struct Case {
    unsigned long jobs;
    int idle, target, threads;
    long added;
  } cases[] = {
      {3, 1, 4, 2, 2},  // three jobs, one idle worker, room for two
      {0, 1, 4, 1, 0},  // the idle worker takes the next job
      {0, 0, 4, 0, 1},  // the first worker
      {0, 0, 4, 1, 1},  // the only worker is busy
      {10, 0, 4, 4, 0},  // at the target: only the helper adds more
      {2, 3, 4, 3, 0},  // more idle workers than jobs
      {5, 0, 4, 6, 0},  // above the target after extra workers
  };
  for (const Case& c : cases)
    EXPECT_EQ(thread_scheduler_details::threadsToAdd(c.jobs, c.idle, c.target, c.threads), c.added)
        << c.jobs << " jobs, " << c.idle << " idle, " << c.threads << " of " << c.target;
}

TEST(ThreadSchedulerTest, ConstructionSetsTheMarksAndStartsOneWorker) {
  LogLineRecorder& log = poolLog();
  CountingHook hook;
  {
    TestScheduler scheduler("TestScheduler", 4, &hook, ThreadAttr(0), nullptr);
    EXPECT_EQ(scheduler.targetSize(), 4);
    EXPECT_EQ(scheduler.lowMark(), 2);
    EXPECT_EQ(scheduler.highMark(), 6);
    EXPECT_EQ(scheduler.numThreads(), 1);
    EXPECT_EQ(scheduler.activeWorkers(), 1);
    EXPECT_TRUE(eventually([&] { return hook.started.load() == 1; }));
  }
  EXPECT_EQ(hook.ended.load(), 1);
  EXPECT_TRUE(log.has("Schedule thread pool target size updated to 4"));
  EXPECT_TRUE(log.has("CheckForNewThread: 0 threads, target=4, jobs=0, numIdle=0, numToAdd=1"));
}

TEST(ThreadSchedulerTest, ThrowingJobsAreLoggedAndTheWorkerRunsTheNextJob) {
  LogLineRecorder& log = poolLog();
  TestScheduler scheduler("TestScheduler", 1, nullptr, ThreadAttr(0), nullptr);
  auto* failing = new FunctionJob([] { throw std::runtime_error("boom"); });
  auto* odd = new FunctionJob([] { throw 42; });
  std::atomic<bool> ran{false};
  scheduler.runJob(JobRef(failing, "test"), true, false);
  scheduler.runJob(JobRef(odd, "test"), true, false);
  scheduler.runJob(jobOf([&] { ran = true; }), true, false);
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_EQ(scheduler.numThreads(), 1);
  EXPECT_TRUE(log.has(format("Job %p threw exception boom, ignoring", static_cast<void*>(failing))));
  EXPECT_TRUE(log.has(format("Job %p threw unknown exception, ignoring", static_cast<void*>(odd))));
}

// A job that declares that it may block hands its active slot to new
// workers, which the helper thread starts; afterwards the job takes the slot
// back.
TEST(ThreadSchedulerTest, BlockingJobGetsExtraWorkers) {
  struct Case {
    int busyJobs;         // running when one of them blocks
    int threadsAfter;     // workers once the helper is done
    int activeAfter;      // active workers while the job blocks
  } cases[] = {
      {2, 3, 2},  // two active: one new worker takes the slot
      {1, 3, 2},  // one active: two new workers, until more than lowMark are active
  };
  for (const Case& c : cases) {
    TestScheduler scheduler("TestScheduler", 4, nullptr, ThreadAttr(0), new TestClient(100, true));
    Gate gate;
    Gate blocked;
    std::atomic<bool> released{false};
    for (int i = 0; i < c.busyJobs; ++i) {
      bool blocker = i == 0;
      scheduler.runJob(jobOf([&, blocker] {
                         if (blocker) {
                           gate.wait();  // every busy job runs before the slot is given up
                           scheduler.releaseActiveSlot();
                           released = true;
                           blocked.wait();
                           scheduler.reclaimActiveSlot();
                         } else {
                           gate.wait();
                         }
                       }),
                       true, false);
    }
    ASSERT_TRUE(gate.waitForWaiters(c.busyJobs)) << c.busyJobs;
    EXPECT_EQ(scheduler.numThreads(), c.busyJobs);
    EXPECT_EQ(scheduler.activeWorkers(), c.busyJobs);
    gate.open();
    ASSERT_TRUE(eventually([&] {
      return released.load() && scheduler.extraRequests() == 0 && scheduler.numThreads() == c.threadsAfter;
    })) << c.busyJobs << ": threads " << scheduler.numThreads();
    EXPECT_EQ(scheduler.activeWorkers(), c.activeAfter) << c.busyJobs;
    blocked.open();
    ASSERT_TRUE(eventually([&] { return scheduler.activeWorkers() == c.activeAfter + 1; })) << c.busyJobs;
    EXPECT_EQ(scheduler.numThreads(), c.threadsAfter);
  }
}

TEST(ThreadSchedulerTest, NoExtraWorkerWhenTheClientAllowsNoMoreThreads) {
  TestScheduler scheduler("TestScheduler", 4, nullptr, ThreadAttr(0), new TestClient(1, true));
  std::atomic<bool> released{false};
  Gate blocked;
  scheduler.runJob(jobOf([&] {
                     scheduler.releaseActiveSlot();
                     released = true;
                     blocked.wait();
                     scheduler.reclaimActiveSlot();
                   }),
                   true, false);
  ASSERT_TRUE(eventually([&] { return released.load(); }));
  // The slot is simply given up: one worker, none counted active.
  EXPECT_EQ(scheduler.activeWorkers(), 0);
  EXPECT_EQ(scheduler.extraRequests(), 0);
  EXPECT_EQ(scheduler.numThreads(), 1);
  blocked.open();
  EXPECT_TRUE(eventually([&] { return scheduler.activeWorkers() == 1; }));
}

// Target 1 (marks 1 and 2): two blocking jobs leave three workers; once both
// take their slots back, three are active, above highMark, and the next
// worker that looks for work retires.
TEST(ThreadSchedulerTest, WorkerRetiresWhenMoreThanHighMarkAreActive) {
  LogLineRecorder& log = poolLog();
  TestScheduler scheduler("TestScheduler", 1, nullptr, ThreadAttr(0), nullptr);
  Gate blocked;
  std::atomic<int> releasedJobs{0};
  auto blocking = [&] {
    scheduler.releaseActiveSlot();
    releasedJobs.fetch_add(1);
    blocked.wait();
    scheduler.reclaimActiveSlot();
  };
  scheduler.runJob(jobOf(blocking), true, false);
  ASSERT_TRUE(eventually([&] { return releasedJobs.load() == 1 && scheduler.numThreads() == 2; }));
  scheduler.runJob(jobOf(blocking), true, false);
  ASSERT_TRUE(eventually([&] { return releasedJobs.load() == 2 && scheduler.numThreads() == 3; }));
  ASSERT_TRUE(eventually([&] { return scheduler.extraRequests() == 0 && scheduler.activeWorkers() == 1; }));
  blocked.open();
  ASSERT_TRUE(eventually([&] { return scheduler.numThreads() == 2; }));
  EXPECT_EQ(scheduler.activeWorkers(), 2);
  EXPECT_TRUE(log.has("SchedulerWorker::run - too many threads (3, target is 1, highMark=2)"));
  // The remaining workers still run work.
  std::atomic<bool> ran{false};
  scheduler.runJob(jobOf([&] { ran = true; }), true, false);
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

// runJobsMove wakes nobody; the next postIfNeeded wakes the sleeping worker,
// which runs the jobs in order.
TEST(ThreadSchedulerTest, JobsMovedInBulkRunInOrderAfterTheNextWakeUp) {
  TestScheduler scheduler("TestScheduler", 1, nullptr, ThreadAttr(0), nullptr);
  std::mutex mutex;
  std::vector<int> order;
  JobRef jobs[5];
  for (int i = 0; i < 5; ++i)
    jobs[i] = jobOf([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    });
  scheduler.runJobsMove(jobs, jobs + 5);
  for (const JobRef& job : jobs) EXPECT_FALSE(job);
  scheduler.postIfNeeded();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size() == 5;
  }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadSchedulerTest, DeferredWakeUpIsMadeByPostPendingPosts) {
  TestScheduler scheduler("TestScheduler", 1, nullptr, ThreadAttr(0), nullptr);
  std::atomic<bool> ran{false};
  scheduler.runJob(jobOf([&] { ran = true; }), false, true);
  scheduler.postPendingPosts(1);
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(ThreadSchedulerTest, DestroyingEndsEverySleepingWorker) {
  CountingHook hook;
  {
    TestScheduler scheduler("TestScheduler", 4, &hook, ThreadAttr(0), nullptr);
    Gate gate;
    for (int i = 0; i < 4; ++i) scheduler.runJob(jobOf([&] { gate.wait(); }), true, false);
    ASSERT_TRUE(gate.waitForWaiters(4));
    EXPECT_EQ(scheduler.numThreads(), 4);
    gate.open();
    ASSERT_TRUE(eventually([&] { return scheduler.idleWorkers() == 4; }));
  }
  EXPECT_EQ(hook.started.load(), 4);
  EXPECT_EQ(hook.ended.load(), 4);
}

// With a target of 9 or more, idle workers spin before they sleep, one at a
// time however large the pool; jobs queued from several threads, woken,
// deferred or moved in bulk, all run once.
TEST(ThreadSchedulerTest, SpinningWorkersRunEveryJobFromManyProducers) {
  constexpr int kProducers = 4;
  constexpr int kJobsEach = 600;
  std::atomic<int> ran{0};
  TestScheduler scheduler("TestScheduler", 12, nullptr, ThreadAttr(0), nullptr);
  std::atomic<bool> producing{true};
  unsigned long mostSpinning = 0;
  std::thread watcher([&] {
    while (producing.load()) mostSpinning = std::max(mostSpinning, scheduler.spinningWorkers());
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kJobsEach; i += 3) {
        scheduler.runJob(jobOf([&] { ran.fetch_add(1); }), true, false);
        scheduler.runJob(jobOf([&] { ran.fetch_add(1); }), false, true);
        JobRef bulk[1] = {jobOf([&] { ran.fetch_add(1); })};
        scheduler.runJobsMove(bulk, bulk + 1);
        if ((i + p) % 30 == 0) scheduler.postPendingPosts(4);
      }
      scheduler.postPendingPosts(kJobsEach);
    });
  for (std::thread& t : producers) t.join();
  scheduler.postIfNeeded();
  EXPECT_TRUE(eventually([&] {
    scheduler.postIfNeeded();
    return ran.load() == kProducers * kJobsEach;
  })) << ran.load();
  producing = false;
  watcher.join();
  EXPECT_LE(scheduler.numThreads(), 12);
  EXPECT_LE(mostSpinning, 1u);
}

TEST(ThreadSchedulerTest, JobsQueuedBeforeDestructionAllRun) {
  std::atomic<int> ran{0};
  {
    TestScheduler scheduler("TestScheduler", 2, nullptr, ThreadAttr(0), nullptr);
    for (int i = 0; i < 100; ++i) scheduler.runJob(jobOf([&] { ran.fetch_add(1); }), i % 3 == 0, false);
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace com::veloq
