#include "threads/ThreadPoolBase.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessLogCapture.h"
#include "RandomPause.h"

namespace com::veloq {
namespace {

using testing::CapturingLogger;
using testing::processLogCapture;
using testing::RandomPause;

// Waits up to 10 s for pred.
template <typename Pred>
bool eventually(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool anyLineStartsWith(const CapturingLogger& log, const std::string& prefix, const std::string& suffix = "") {
  for (const std::string& line : log.lines())
    if (line.rfind(prefix, 0) == 0 && line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

// Runs fn when the pool runs it.
class FunctionJob : public Job {
 public:
  FunctionJob(std::function<void()> fn, const char* name = nullptr) : m_fn(std::move(fn)), m_name(name) {}
  void runJob() override { m_fn(); }
  const char* jobName() override { return m_name; }

 private:
  std::function<void()> m_fn;
  const char* m_name;
};

// Holds every job until all expected ones are running.
class Gate {
 public:
  explicit Gate(int expected) : m_expected(expected) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_arrived;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  bool waitAllArrived() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_arrived == m_expected; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_expected;
  int m_arrived = 0;
  bool m_open = false;
};

TEST(ThreadPoolBaseTest, BurstOfTenJobsLeavesSixIdleWorkers) {
  CapturingLogger& log = processLogCapture();
  ThreadPoolBase<> pool("burstPool", 6, ThreadAttr());
  Gate gate(10);
  for (int i = 0; i < 10; ++i) pool.runJob(new FunctionJob([&gate] { gate.arriveAndWait(); }));
  ASSERT_TRUE(gate.waitAllArrived()) << "ten workers did not start";
  EXPECT_EQ(pool.threads(), 10);
  gate.open();
  EXPECT_TRUE(eventually([&] { return pool.threads() == 6; }));
  EXPECT_EQ(pool.idleWorkers(), 6);
  EXPECT_TRUE(log.contains("DEBUG Worker::run - too many idle threads (6)"));
  // The survivors still serve jobs.
  std::atomic<bool> ran{false};
  pool.runJob(new FunctionJob([&ran] { ran = true; }));
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_EQ(pool.threads(), 6);
}

// Waiting for the jobs queued so far covers those still running on other
// workers, not only those still queued.
TEST(ThreadPoolBaseTest, WaitingForTheJobsQueuedSoFarWaitsForEachOfThemToFinish) {
  ThreadPoolBase<> pool("waitPool", 4, ThreadAttr());
  std::atomic<int> finished{0};
  Gate slow(1);
  pool.runJob(new FunctionJob([&] {
    slow.arriveAndWait();
    ++finished;
  }));
  for (int i = 0; i < 5; ++i) pool.runJob(new FunctionJob([&] { ++finished; }));
  ASSERT_TRUE(slow.waitAllArrived());
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    pool.waitForJobsQueuedSoFar();
    waited = true;
  });
  EXPECT_TRUE(eventually([&] { return finished.load() == 5; }));
  EXPECT_FALSE(waited.load());
  slow.open();
  waiter.join();
  EXPECT_EQ(finished.load(), 6);
  // With nothing queued it returns at once.
  pool.waitForJobsQueuedSoFar();
}

// Producers on several threads keep the workers busy, so workers are made
// both by runJob() and by workers that find a backlog, and end again while
// the burst lasts; every job still runs exactly once before the pool is gone.
TEST(ThreadPoolBaseTest, JobsFromManyThreadsEachRunOnceWhileWorkersComeAndGo) {
  processLogCapture();
  constexpr int kProducers = 4;
  constexpr int kJobsEach = 500;
  std::vector<std::atomic<int>> runs(kProducers * kJobsEach);
  {
    ThreadPoolBase<> pool("busyPool", 2, ThreadAttr());
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&pool, &runs, p] {
        for (int i = 0; i < kJobsEach; ++i) {
          std::atomic<int>* run = &runs[p * kJobsEach + i];
          pool.runJob(new FunctionJob([run] { ++*run; }));
        }
      });
    }
    for (std::thread& producer : producers) producer.join();
  }
  for (size_t n = 0; n < runs.size(); ++n) ASSERT_EQ(runs[n].load(), 1) << "job " << n;
}

TEST(ThreadPoolBaseTest, FailingJobIsLoggedAsErrorAndWorkerGoesOn) {
  CapturingLogger& log = processLogCapture();
  ThreadPoolBase<> pool("failPool", 2, ThreadAttr());
  pool.runJob(new FunctionJob([] { throw std::runtime_error("disk on fire"); }, "Boom"));
  pool.runJob(new FunctionJob([] { throw 42; }, "Odd"));
  std::atomic<bool> ran{false};
  pool.runJob(new FunctionJob([&ran] { ran = true; }));
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_TRUE(eventually([&] { return anyLineStartsWith(log, "ERROR Job Boom 0x", " threw exception disk on fire, ignoring"); }));
  EXPECT_TRUE(eventually([&] { return anyLineStartsWith(log, "ERROR Job Odd 0x", " threw unknown exception, ignoring"); }));
}

TEST(ThreadPoolBaseTest, DestructorRunsQueuedJobsFirst) {
  processLogCapture();
  std::atomic<int> ran{0};
  {
    ThreadPoolBase<> pool("drainPool", 1, ThreadAttr());
    Gate gate(1);
    pool.runJob(new FunctionJob([&] {
      gate.arriveAndWait();
      ++ran;
    }));
    ASSERT_TRUE(gate.waitAllArrived());
    for (int i = 0; i < 20; ++i) pool.runJob(new FunctionJob([&ran] { ++ran; }));
    gate.open();
  }
  EXPECT_EQ(ran.load(), 21);
}

// A job queued without wake leaves the sleeping worker asleep; the next
// queued job that wakes a worker gets both run.
TEST(ThreadPoolBaseTest, JobQueuedWithoutWakeWaitsForTheNextWakeUp) {
  processLogCapture();
  ThreadPoolBase<> pool("quietPool", 1, ThreadAttr());
  std::atomic<bool> warmedUp{false};
  pool.runJob(new FunctionJob([&warmedUp] { warmedUp = true; }));
  ASSERT_TRUE(eventually([&] { return warmedUp.load(); }));
  // The worker counts itself idle and starts to wait under one hold of the
  // lock, so once it is seen idle it sleeps on the queue.
  ASSERT_TRUE(eventually([&] { return pool.idleWorkers() == 1; }));

  std::atomic<bool> quietRan{false};
  std::atomic<bool> wakingRan{false};
  pool.runJob(JobRef(new FunctionJob([&quietRan] { quietRan = true; }), "quietJob"), false, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(quietRan.load()) << "a job queued without wake was run at once";
  // The worker woken takes the older job and, finding a backlog, starts
  // another worker for the newer one: the two may run in either order.
  pool.runJob(new FunctionJob([&wakingRan] { wakingRan = true; }));
  EXPECT_TRUE(eventually([&] { return quietRan.load() && wakingRan.load(); }));
}

// A pool whose lock a test may hold, as a producer queueing work holds it.
class LockablePool : public ThreadPoolBase<> {
 public:
  using ThreadPoolBase<>::ThreadPoolBase;
  void lockJobs() { m_jobs.lock(); }
  void unlockJobs() { m_jobs.unlock(); }
};

// Running jobs ask how many workers are idle many times a second (the
// engine's contexts, to see whether they should give way): the answer does
// not wait for the pool lock, which every hand-off of work takes.
TEST(ThreadPoolBaseTest, IdleWorkersIsReadWhileThePoolLockIsHeld) {
  processLogCapture();
  LockablePool pool("lockedPool", 1, ThreadAttr());
  std::atomic<bool> warmedUp{false};
  pool.runJob(new FunctionJob([&warmedUp] { warmedUp = true; }));
  ASSERT_TRUE(eventually([&] { return warmedUp.load() && pool.idleWorkers() == 1; }));
  pool.lockJobs();
  std::atomic<int> seen{-1};
  std::thread reader([&] { seen = pool.idleWorkers(); });
  const bool read = eventually([&] { return seen.load() != -1; });
  pool.unlockJobs();
  reader.join();
  EXPECT_TRUE(read) << "idleWorkers waited for the pool lock";
  EXPECT_EQ(seen.load(), 1);
}

TEST(ThreadPoolBaseTest, JobQueuedFromAJobRunsOnTheSamePool) {
  processLogCapture();
  ThreadPoolBase<> pool("nestedPool", 4, ThreadAttr());
  std::atomic<bool> innerRan{false};
  pool.runJob(new FunctionJob([&] { pool.runJob(new FunctionJob([&innerRan] { innerRan = true; })); }));
  EXPECT_TRUE(eventually([&] { return innerRan.load(); }));
}

TEST(ThreadPoolBaseTest, WorkersCarryTheirPoolInTheThreadLocalRecord) {
  processLogCapture();
  ThreadPoolBase<> pool("localPool", 1, ThreadAttr());
  EXPECT_EQ(thread_pool_details::ThreadPoolStatic::threadLocalInfo.get(), nullptr);
  std::atomic<void*> seenPool{nullptr};
  std::atomic<bool> done{false};
  pool.runJob(new FunctionJob([&] {
    auto* info = static_cast<thread_pool_details::PoolThreadInfo*>(
        thread_pool_details::ThreadPoolStatic::threadLocalInfo.get());
    seenPool = info != nullptr ? info->pool : nullptr;
    done = true;
  }));
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_EQ(seenPool.load(), static_cast<void*>(&pool));
}

// Found by fuzzing: the record lived in a heap block that only the worker's
// thread-local slot pointed at, which a leak check taken while a worker
// lives reports as lost. A check now finds nothing of the pool's.
TEST(ThreadPoolBaseTest, ALiveWorkerLeavesNothingForALeakCheck) {
#if defined(__SANITIZE_ADDRESS__)
  processLogCapture();
  // Workers with big stacks, as the compiler pool's, and one new each round,
  // as a pool grows while it works.
  for (int round = 0; round < 5; ++round) {
    ThreadPoolBase<> pool("leakCheckPool", 1, ThreadAttr(33554432));
    std::atomic<bool> done{false};
    pool.runJob(new FunctionJob([&done] { done = true; }));
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "round " << round;
  }
#else
  GTEST_SKIP() << "needs the leak checker of a sanitizer build";
#endif
}

TEST(ThreadPoolBaseTest, SchedulingIsLoggedWithTheJobName) {
  CapturingLogger& log = processLogCapture();
  ThreadPoolBase<> pool("logPool", 1, ThreadAttr());
  std::atomic<bool> done{false};
  pool.runJob(new FunctionJob([&done] { done = true; }, "Named"));
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_TRUE(anyLineStartsWith(log, "DEBUG Schedule job Named 0x", " - run queue size: 0"));
  char running[64];
  std::snprintf(running, sizeof running, "DEBUG %p: Running job Named 0x", static_cast<void*>(&pool));
  EXPECT_TRUE(eventually([&] { return anyLineStartsWith(log, running); }));
}

// Producers outside the pool and jobs inside it queue jobs (some of which
// throw) while the pool is stopped at a random moment. Every job whose
// runJob() returned before stopThreads() began runs exactly once, no job runs
// twice, and stopThreads() returns only once every worker is gone.
TEST(ThreadPoolBaseTest, StopRacingProducersAndNestedJobsRunsEveryEarlierJobOnce) {
  processLogCapture();
  constexpr int kRounds = 60;
  constexpr int kProducers = 3;
  constexpr int kJobsEach = 100;
  // Each producer's job may queue one child: two slots per job.
  constexpr int kSlots = kProducers * kJobsEach * 2;
  struct Slot {
    std::atomic<int> runs{0};
    std::atomic<bool> mustRun{false};
  };
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Slot> slots(kSlots);
    std::atomic<bool> stopBegun{false};
    ThreadPoolBase<> pool("stressPool", 2, ThreadAttr());
    // Queues the job of slot n; a job queued before the stop began must run.
    auto queue = [&](int n, std::function<void()> body) {
      pool.runJob(new FunctionJob([&slots, n, body] {
        ++slots[n].runs;
        body();
      }));
      if (!stopBegun.load()) slots[n].mustRun = true;
    };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        RandomPause pause(static_cast<unsigned>(round * kProducers + p + 1));
        for (int i = 0; i < kJobsEach; ++i) {
          const int n = (p * kJobsEach + i) * 2;
          switch (pause.below(4)) {
            case 0:
              queue(n, [] { throw std::runtime_error("stress failure"); });
              break;
            case 1:
              queue(n, [&queue, n] { queue(n + 1, [] {}); });
              break;
            default:
              queue(n, [] { std::this_thread::yield(); });
          }
          pause(50);
        }
      });
    }
    RandomPause pause(static_cast<unsigned>(1000 + round));
    std::this_thread::sleep_for(std::chrono::microseconds(pause.below(3000)));
    stopBegun = true;
    pool.stopThreads();
    EXPECT_EQ(pool.liveWorkers(), 0) << "round " << round;
    EXPECT_EQ(pool.threads(), 0) << "round " << round;
    // No worker is left to run the jobs queued from now on: the counts are final.
    for (std::thread& producer : producers) producer.join();
    for (int n = 0; n < kSlots; ++n) {
      ASSERT_LE(slots[n].runs.load(), 1) << "round " << round << " job " << n;
      if (slots[n].mustRun) {
        ASSERT_EQ(slots[n].runs.load(), 1) << "round " << round << " job " << n;
      }
    }
  }
}

// Two threads stop the pool at once while jobs still run: both calls return,
// each only once every worker is gone.
TEST(ThreadPoolBaseTest, ConcurrentStopsBothReturnOnceTheWorkersAreGone) {
  processLogCapture();
  constexpr int kRounds = 200;
  constexpr int kStoppers = 2;
  for (int round = 0; round < kRounds; ++round) {
    ThreadPoolBase<> pool("stopPool", 2, ThreadAttr());
    RandomPause pause(static_cast<unsigned>(round + 1));
    for (int i = 0; i < 4; ++i) {
      const unsigned micros = pause.below(500);
      pool.runJob(new FunctionJob([micros] { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }));
    }
    std::vector<std::thread> stoppers;
    for (int s = 0; s < kStoppers; ++s) {
      stoppers.emplace_back([&pool, seed = static_cast<unsigned>(round * kStoppers + s + 100)] {
        RandomPause stopperPause(seed);
        stopperPause(300);
        pool.stopThreads();
        EXPECT_EQ(pool.liveWorkers(), 0);
      });
    }
    for (std::thread& stopper : stoppers) stopper.join();
  }
}

}  // namespace
}  // namespace com::veloq
