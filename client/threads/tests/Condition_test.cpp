#include "threads/Condition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq {
namespace {

using Clock = std::chrono::steady_clock;

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(Condition, DeadlineInThePastReturnsFalseAtOnce) {
  Mutex mutex("test");
  Condition condition(mutex);
  AutoMutex lock(&mutex);
  for (unsigned long deadline : {0UL, static_cast<unsigned long>(Platform::sysTime() - 1000)}) {
    auto start = Clock::now();
    EXPECT_FALSE(condition.timedwait(deadline)) << deadline;
    EXPECT_LT(elapsedMs(start), 1000) << "blocked for a past deadline " << deadline;
  }
}

TEST(Condition, TimedWaitRelativeTimesOut) {
  Mutex mutex("test");
  Condition condition(mutex);
  AutoMutex lock(&mutex);
  auto start = Clock::now();
  EXPECT_FALSE(condition.timedwaitRelative(100));
  EXPECT_GE(elapsedMs(start), 90);  // wall clock in ms: allow for rounding
}

// Time-outs too long to add to the current time included: they wait, rather
// than wrapping round to a deadline in the past.
TEST(Condition, SignalWakesATimedWaiterBeforeItsDeadline) {
  for (unsigned long timeoutMs : {10000UL, ULONG_MAX, ULONG_MAX - 1000, ULONG_MAX - Platform::sysTime() + 1}) {
    Mutex mutex("test");
    Condition condition(mutex);
    bool waiting = false;
    bool ready = false;
    bool timedOut = false;
    std::thread waiter([&] {
      AutoMutex lock(&mutex);
      waiting = true;
      while (!ready) timedOut = !condition.timedwaitRelative(timeoutMs) || timedOut;
    });
    // Time for a wait that wrongly ends at once to do so before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (;;) {
      AutoMutex lock(&mutex);
      if (waiting) {
        // The waiter is inside timedwaitRelative: it released the mutex there.
        ready = true;
        condition.signal();
        break;
      }
    }
    waiter.join();
    EXPECT_FALSE(timedOut) << timeoutMs;
  }
}

TEST(Condition, BroadcastWakesEveryWaiter) {
  Mutex mutex("test");
  Condition condition(mutex);
  bool go = false;
  int waiting = 0;
  int released = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      AutoMutex lock(&mutex);
      ++waiting;
      while (!go) condition.wait();
      ++released;
    });
  for (;;) {
    AutoMutex lock(&mutex);
    if (waiting == 4) break;
    lock.release();
    std::this_thread::yield();
  }
  {
    AutoMutex lock(&mutex);
    go = true;
    condition.broadcast();
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released, 4);
}

}  // namespace
}  // namespace com::veloq
