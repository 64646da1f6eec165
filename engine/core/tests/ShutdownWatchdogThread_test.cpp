// The shutdown watchdog: silent when stopped in time, a WARN line (and the
// noted step's) and exit code 1 when its time-out passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/ShutdownWatchdogThread.h"
#include "logging/LoggingService.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;

std::atomic<int> expiredWith{-1};
Semaphore expired(0);

void recordExpiry(int code) {
  expiredWith.store(code);
  expired.post();
}

// Replaces the process exit while a test watches a watchdog fire.
class WatchedExpiry {
 public:
  WatchedExpiry() : saved_(ShutdownWatchdogThread::expire) {
    expiredWith.store(-1);
    ShutdownWatchdogThread::expire = &recordExpiry;
  }
  ~WatchedExpiry() { ShutdownWatchdogThread::expire = saved_; }

 private:
  void (*saved_)(int);
};

TEST(ShutdownWatchdogThreadTest, ATeardownThatOutlastsTheTimeOutIsEndedWithCodeOneAfterAWarnLine) {
  WatchedExpiry watched;
  testsupport::LogLineRecorder log(LoggingService::INFO);
  IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(1, &log));
  watchdog->start();
  ASSERT_FALSE(expired.wait(10000)) << "the watchdog did not fire";
  EXPECT_EQ(expiredWith.load(), 1);
  EXPECT_EQ(log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Shutdown timeout(1s) reached. Forcibly shutting down zavuvivivu."});
  watchdog->stop();
}

// A watchdog of the steps after an earlier one is given the deadline they
// share, and names the time-out.
TEST(ShutdownWatchdogThreadTest, AWatchdogGivenADeadlineEndsThenAndNamesTheTimeOut) {
  WatchedExpiry watched;
  testsupport::LogLineRecorder log(LoggingService::INFO);
  IntrusivePtr<ShutdownWatchdogThread> watchdog(
      new ShutdownWatchdogThread(90, &log, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
  watchdog->start();
  ASSERT_FALSE(expired.wait(30000)) << "the watchdog waited more than what was left";
  EXPECT_EQ(expiredWith.load(), 1);
  EXPECT_EQ(log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Shutdown timeout(90s) reached. Forcibly shutting down zavuvivivu."});
  watchdog->stop();
}

// A watchdog whose wait can be woken from outside, as a spurious wake-up
// or a stop's signal wakes it.
class WakeableWatchdog : public ShutdownWatchdogThread {
 public:
  using ShutdownWatchdogThread::ShutdownWatchdogThread;
  void wake() {
    AutoMutex held(&m_threadMutex);
    m_threadCondition.broadcast();
  }
};

// Woken again and again before its time-out, the watchdog still ends at
// its deadline: a wake does not begin the time-out anew.
TEST(ShutdownWatchdogThreadTest, AWatchdogWokenEarlyStillEndsAtItsDeadline) {
  WatchedExpiry watched;
  IntrusivePtr<WakeableWatchdog> watchdog(new WakeableWatchdog(1, nullptr));
  watchdog->start();
  bool fired = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fired && std::chrono::steady_clock::now() < giveUp) {
    watchdog->wake();
    fired = !expired.wait(100);
  }
  EXPECT_TRUE(fired) << "each wake began the time-out again";
  watchdog->stop();
}

ShutdownWatchdogThread::TimePoint fakeNow;
std::mutex fakeNowMutex;

ShutdownWatchdogThread::TimePoint readFakeNow() {
  std::lock_guard<std::mutex> held(fakeNowMutex);
  return fakeNow;
}

// Reads the watchdog's time from a clock the test moves.
class FakeClock {
 public:
  explicit FakeClock(ShutdownWatchdogThread::TimePoint start) : saved_(ShutdownWatchdogThread::clock) {
    set(start);
    ShutdownWatchdogThread::clock = &readFakeNow;
  }
  ~FakeClock() { ShutdownWatchdogThread::clock = saved_; }
  void set(ShutdownWatchdogThread::TimePoint now) {
    std::lock_guard<std::mutex> held(fakeNowMutex);
    fakeNow = now;
  }

 private:
  ShutdownWatchdogThread::TimePoint (*saved_)();
};

// A given deadline is read against the clock to the millisecond: not
// before it, and at once when a wake finds it passed, whatever is left of
// a whole second.
TEST(ShutdownWatchdogThreadTest, AGivenDeadlineIsKeptByTheClockToTheMillisecond) {
  WatchedExpiry watched;
  const ShutdownWatchdogThread::TimePoint start{std::chrono::hours(1)};
  const ShutdownWatchdogThread::TimePoint deadline = start + std::chrono::milliseconds(1500);
  FakeClock clock(start);
  IntrusivePtr<WakeableWatchdog> watchdog(new WakeableWatchdog(90, nullptr, deadline));
  watchdog->start();
  clock.set(deadline - std::chrono::milliseconds(1));
  watchdog->wake();
  EXPECT_TRUE(expired.wait(300)) << "fired before its deadline";
  clock.set(deadline);
  bool fired = false;
  for (int i = 0; i < 100 && !fired; ++i) {
    watchdog->wake();
    fired = !expired.wait(100);
  }
  EXPECT_TRUE(fired) << "a deadline passed did not end it";
  watchdog->stop();
}

TEST(ShutdownWatchdogThreadTest, ADeadlineTooFarForTheClockIsItsLatestTime) {
  const ShutdownWatchdogThread::TimePoint now = std::chrono::steady_clock::now();
  EXPECT_EQ(ShutdownWatchdogThread::deadlineAfter(now, INT64_MAX), ShutdownWatchdogThread::TimePoint::max());
  EXPECT_EQ(ShutdownWatchdogThread::deadlineAfter(now, 5), now + std::chrono::seconds(5));
  EXPECT_EQ(ShutdownWatchdogThread::deadlineAfter(now, -3), now);
}

// Once the stop noted what a firing keeps of the store, the firing says it
// after its own line; once the note is taken back, nothing more.
TEST(ShutdownWatchdogThreadTest, AFiringAfterANoteSaysWhatTheStoreKeeps) {
  for (const bool noted : {true, false}) {
    WatchedExpiry watched;
    testsupport::LogLineRecorder log(LoggingService::INFO);
    ShutdownWatchdogThread::noteStep("The time-out cut the step short");
    if (!noted) ShutdownWatchdogThread::noteStep(nullptr);
    IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(1, &log));
    watchdog->start();
    ASSERT_FALSE(expired.wait(10000)) << "the watchdog did not fire";
    watchdog->stop();
    ShutdownWatchdogThread::noteStep(nullptr);
    std::vector<std::string> expected{"Shutdown timeout(1s) reached. Forcibly shutting down zavuvivivu."};
    if (noted) expected.push_back("The time-out cut the step short");
    EXPECT_EQ(log.linesAt(LoggingService::WARN), expected) << noted;
  }
}

// A watchdog that says when its run is over.
class ReportingWatchdog : public ShutdownWatchdogThread {
 public:
  ReportingWatchdog(LoggingService* logger, Semaphore& done) : ShutdownWatchdogThread(1, logger), done_(done) {}
  void* run() override {
    void* result = ShutdownWatchdogThread::run();
    done_.post();
    return result;
  }

 private:
  Semaphore& done_;
};

Semaphore* heldExpiry = nullptr;

// Two watchdogs of one stop whose time-outs pass while the first is ending
// the process: one line, one end.
TEST(ShutdownWatchdogThreadTest, AWatchdogWhoseTimePassesWhileAnotherEndsTheProcessDoesNothing) {
  WatchedExpiry watched;
  testsupport::LogLineRecorder log(LoggingService::INFO);
  Semaphore held(0);
  heldExpiry = &held;
  // The first expiry is held as a real one never returns.
  ShutdownWatchdogThread::expire = [](int code) {
    recordExpiry(code);
    heldExpiry->wait();
  };
  IntrusivePtr<ShutdownWatchdogThread> first(new ShutdownWatchdogThread(1, &log));
  first->start();
  ASSERT_FALSE(expired.wait(10000)) << "the first watchdog did not fire";
  Semaphore secondDone(0);
  IntrusivePtr<ReportingWatchdog> second(new ReportingWatchdog(&log, secondDone));
  second->start();
  EXPECT_FALSE(secondDone.wait(10000)) << "the second watchdog did not end";
  EXPECT_FALSE(expired.trywait()) << "the second watchdog ended the process too";
  // Either expiry that waits goes on.
  held.post();
  held.post();
  first->stop();
  second->stop();
  EXPECT_EQ(log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Shutdown timeout(1s) reached. Forcibly shutting down zavuvivivu."});
}

// What is left of the stop's time-out: nothing to tell while no watchdog
// counts down; the earliest end of those that do, counting down; nothing
// again once they are stopped. A wait too long for the clock has no end to
// tell.
TEST(ShutdownWatchdogThreadTest, WhatIsLeftIsTheEarliestEndOfTheWatchdogsCountingDown) {
  WatchedExpiry watched;
  EXPECT_EQ(ShutdownWatchdogThread::millisLeft(), -1);
  IntrusivePtr<ShutdownWatchdogThread> endless(new ShutdownWatchdogThread(INT64_MAX, nullptr));
  IntrusivePtr<ShutdownWatchdogThread> late(new ShutdownWatchdogThread(90, nullptr));
  IntrusivePtr<ShutdownWatchdogThread> early(
      new ShutdownWatchdogThread(90, nullptr, ShutdownWatchdogThread::clock() + std::chrono::seconds(30)));
  endless->start();
  late->start();
  // Each counts down from its own start, on its own thread.
  auto waitUntil = [](auto counted) {
    for (int i = 0; i < 10000 && !counted(ShutdownWatchdogThread::millisLeft()); ++i) Thread::sleep(1);
    return ShutdownWatchdogThread::millisLeft();
  };
  const int64_t fromLate = waitUntil([](int64_t left) { return left >= 0; });
  EXPECT_GT(fromLate, 80000);
  EXPECT_LE(fromLate, 90000);
  early->start();
  const int64_t fromEarly = waitUntil([](int64_t left) { return left >= 0 && left <= 30000; });
  EXPECT_GT(fromEarly, 20000);
  EXPECT_LE(fromEarly, 30000);
  early->stop();
  const int64_t afterEarly = waitUntil([](int64_t left) { return left > 30000; });
  EXPECT_GT(afterEarly, 30000);
  late->stop();
  EXPECT_EQ(ShutdownWatchdogThread::millisLeft(), -1);
  endless->stop();
  EXPECT_EQ(ShutdownWatchdogThread::millisLeft(), -1);
  EXPECT_EQ(expiredWith.load(), -1);
}

TEST(ShutdownWatchdogThreadTest, AWatchdogStoppedInTimeNeitherLogsNorEnds) {
  WatchedExpiry watched;
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(1, &log));
  watchdog->start();
  Thread::sleep(300);
  watchdog->stop();
  Thread::sleep(1000);
  EXPECT_EQ(expiredWith.load(), -1);
  EXPECT_TRUE(log.lines().empty());
}

TEST(ShutdownWatchdogThreadTest, AHugeTimeOutDoesNotWrapIntoAnEarlyExpiry) {
  WatchedExpiry watched;
  for (int64_t huge : {INT64_MAX, INT64_MAX / 1000 + 1, int64_t{18446744073709552}}) {
    IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(huge, nullptr));
    watchdog->start();
    Thread::sleep(200);
    watchdog->stop();
    EXPECT_EQ(expiredWith.load(), -1) << huge;
  }
}

TEST(ShutdownWatchdogThreadTest, WithoutALoggerItStillEnds) {
  WatchedExpiry watched;
  IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(1, nullptr));
  watchdog->start();
  ASSERT_FALSE(expired.wait(10000));
  EXPECT_EQ(expiredWith.load(), 1);
  watchdog->stop();
}

TEST(ShutdownWatchdogThreadDeathTest, TheRealExpiryEndsTheProcessAtOnceWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        IntrusivePtr<ShutdownWatchdogThread> watchdog(new ShutdownWatchdogThread(1, nullptr));
        watchdog->start();
        Thread::sleep(20000);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
