#include "threads/Semaphore.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "RandomPause.h"
#include "platform/Platform.h"

namespace com::veloq {
namespace {

using Clock = std::chrono::steady_clock;

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(Semaphore, TimedWaitTakesAnAvailableCountAtOnce) {
  Semaphore semaphore(2);
  auto start = Clock::now();
  EXPECT_FALSE(semaphore.wait(5000));
  EXPECT_FALSE(semaphore.wait(0));
  EXPECT_LT(elapsedMs(start), 5000);
  EXPECT_FALSE(semaphore.trywait()) << "both counts should have been taken";
}

TEST(Semaphore, TimedWaitTimesOutWhenNobodyPosts) {
  Semaphore semaphore(0);
  auto start = Clock::now();
  EXPECT_TRUE(semaphore.wait(150));
  EXPECT_GE(elapsedMs(start), 140);  // wall clock in ms: allow for rounding
}

TEST(Semaphore, TryWaitOnZeroLeavesZero) {
  Semaphore semaphore(0);
  EXPECT_FALSE(semaphore.trywait());
  EXPECT_FALSE(semaphore.trywait());
  semaphore.post();
  EXPECT_TRUE(semaphore.trywait());
  EXPECT_FALSE(semaphore.trywait());
}

// Time-outs too long to add to the current time included: they wait, rather
// than wrapping round to a deadline in the past.
TEST(Semaphore, PostWakesWaiters) {
  for (unsigned long timeoutMs : {10000UL, ULONG_MAX, ULONG_MAX - 1000, ULONG_MAX - Platform::sysTime() + 1}) {
    Semaphore semaphore(0);
    bool timedOut = true;
    std::thread untimed([&] { semaphore.wait(); });
    std::thread timed([&] { timedOut = semaphore.wait(timeoutMs); });
    // Posted late enough that the timed waiter is usually blocked already.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    semaphore.post();
    semaphore.post();
    untimed.join();
    timed.join();
    EXPECT_FALSE(timedOut) << timeoutMs;
    EXPECT_FALSE(semaphore.trywait()) << timeoutMs;
  }
}

// Signals with a handler that does nothing interrupt sem_wait and
// sem_timedwait (log rotation sends SIGHUP to the process this way).
std::atomic<int> g_signalsHandled{0};

void countSignal(int) { g_signalsHandled.fetch_add(1); }

class SemaphoreUnderSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, &previous_);
    g_signalsHandled = 0;
  }
  void TearDown() override {
    stopSignals();
    sigaction(SIGHUP, &previous_, nullptr);
  }

  // Sends SIGHUP to target every 10 ms until stopSignals().
  void signalRepeatedly(pthread_t target) {
    sender_ = std::thread([this, target] {
      while (!stop_.load()) {
        pthread_kill(target, SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  void stopSignals() {
    stop_ = true;
    if (sender_.joinable()) sender_.join();
  }

 private:
  struct sigaction previous_;
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

TEST_F(SemaphoreUnderSignals, TimedWaitIsNotEndedBySignals) {
  Semaphore semaphore(0);
  signalRepeatedly(pthread_self());
  auto start = Clock::now();
  const bool timedOut = semaphore.wait(400);
  const long waited = elapsedMs(start);
  stopSignals();
  EXPECT_TRUE(timedOut) << "an interrupted wait was reported as a count taken";
  EXPECT_GE(waited, 390);
  EXPECT_GT(g_signalsHandled.load(), 0) << "no signal arrived during the wait";
  EXPECT_FALSE(semaphore.trywait());
}

TEST_F(SemaphoreUnderSignals, TimedWaitTakesACountPostedBetweenSignals) {
  Semaphore semaphore(0);
  signalRepeatedly(pthread_self());
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    semaphore.post();
  });
  const bool timedOut = semaphore.wait(10000);
  poster.join();
  stopSignals();
  EXPECT_FALSE(timedOut);
  EXPECT_GT(g_signalsHandled.load(), 0);
  EXPECT_FALSE(semaphore.trywait()) << "the posted count should have been taken";
}

TEST_F(SemaphoreUnderSignals, UntimedWaitReturnsOnlyForACount) {
  Semaphore semaphore(0);
  std::atomic<bool> returned{false};
  std::atomic<pthread_t> waiterId{};
  std::atomic<bool> waiterReady{false};
  std::thread waiter([&] {
    waiterId = pthread_self();
    waiterReady = true;
    semaphore.wait();
    returned = true;
  });
  while (!waiterReady.load()) std::this_thread::yield();
  signalRepeatedly(waiterId.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned.load());
  semaphore.post();
  // Before the join: once joined, the waiter's id may name another thread.
  stopSignals();
  waiter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_GT(g_signalsHandled.load(), 0);
}

// Timed waits of 1 ms on several threads race posts that come at random
// moments: a wait that times out takes no count and ends near its deadline,
// so the waiters take exactly the counts posted, none lost and none twice.
TEST(Semaphore, TimedWaitsRacingPostsTakeEveryCountOnce) {
  constexpr int kPosts = 3000;
  constexpr int kWaiters = 3;
  Semaphore semaphore(0);
  std::atomic<int> taken{0};
  std::atomic<long> longestTimeOutMs{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&] {
      while (taken.load() < kPosts) {
        auto start = Clock::now();
        if (!semaphore.wait(1)) {
          ++taken;
          continue;
        }
        long took = elapsedMs(start);
        if (took > longestTimeOutMs.load()) longestTimeOutMs = took;
      }
    });
  }
  testing::RandomPause pause(7);
  for (int i = 0; i < kPosts; ++i) {
    semaphore.post();
    pause(300);
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(taken.load(), kPosts);
  EXPECT_FALSE(semaphore.trywait()) << "a count was left behind";
  // Generous: only a wait that missed its deadline by far fails this.
  EXPECT_LT(longestTimeOutMs.load(), 1000);
}

}  // namespace
}  // namespace com::veloq
