// The shutdown watchdog: silent when stopped in time, a WARN line (and the
// noted step's) and exit code 1 when its time-out passes; the deadlines of
// a stop, counted from its request and from when each watchdog is made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/ShutdownDeadlines.h"
#include "core/ShutdownWatchdogThread.h"
#include "logging/LoggingService.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "threads/StopDeadline.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using TimePoint = ShutdownDeadlines::TimePoint;

// A stop's deadlines whose firing is recorded instead of ending the test
// program, read by the steady clock or, once set, by a clock the test moves.
class WatchedDeadlines : public ShutdownDeadlines {
 public:
  TimePoint now() const override {
    std::lock_guard<std::mutex> held(clockMutex_);
    return moved_ ? fakeNow_ : std::chrono::steady_clock::now();
  }
  void set(TimePoint now) {
    std::lock_guard<std::mutex> held(clockMutex_);
    moved_ = true;
    fakeNow_ = now;
  }
  void expire(int code) override {
    expiredWith.store(code);
    expired.post();
    // A real expiry never returns: a test can hold this one.
    if (Semaphore* hold = holdExpiry.load()) hold->wait();
  }

  std::atomic<int> expiredWith{-1};
  Semaphore expired{0};
  std::atomic<Semaphore*> holdExpiry{nullptr};

 private:
  mutable std::mutex clockMutex_;
  bool moved_ = false;
  TimePoint fakeNow_;
};

// A watchdog of watched deadlines that ends timeoutSecs after it is made.
IntrusivePtr<ShutdownWatchdogThread> watchdogOf(WatchedDeadlines& deadlines, int64_t timeoutSecs,
                                                LoggingService* logger) {
  return IntrusivePtr<ShutdownWatchdogThread>(new ShutdownWatchdogThread(
      deadlines, timeoutSecs, logger, ShutdownDeadlines::deadlineAfter(deadlines.now(), timeoutSecs)));
}

TEST(ShutdownWatchdogThreadTest, ATeardownThatOutlastsTheTimeOutIsEndedWithCodeOneAfterAWarnLine) {
  WatchedDeadlines deadlines;
  testsupport::LogLineRecorder log(LoggingService::INFO);
  IntrusivePtr<ShutdownWatchdogThread> watchdog = watchdogOf(deadlines, 1, &log);
  watchdog->start();
  ASSERT_FALSE(deadlines.expired.wait(10000)) << "the watchdog did not fire";
  EXPECT_EQ(deadlines.expiredWith.load(), 1);
  EXPECT_EQ(log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Shutdown timeout(1s) reached. Forcibly shutting down zavuvivivu."});
  watchdog->stop();
}

// A watchdog of the steps after an earlier one is given the deadline they
// share, and names the time-out.
TEST(ShutdownWatchdogThreadTest, AWatchdogGivenADeadlineEndsThenAndNamesTheTimeOut) {
  WatchedDeadlines deadlines;
  testsupport::LogLineRecorder log(LoggingService::INFO);
  IntrusivePtr<ShutdownWatchdogThread> watchdog(
      new ShutdownWatchdogThread(deadlines, 90, &log, deadlines.now() + std::chrono::milliseconds(300)));
  watchdog->start();
  ASSERT_FALSE(deadlines.expired.wait(30000)) << "the watchdog waited more than what was left";
  EXPECT_EQ(deadlines.expiredWith.load(), 1);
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
  WatchedDeadlines deadlines;
  IntrusivePtr<WakeableWatchdog> watchdog(
      new WakeableWatchdog(deadlines, 1, nullptr, ShutdownDeadlines::deadlineAfter(deadlines.now(), 1)));
  watchdog->start();
  bool fired = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fired && std::chrono::steady_clock::now() < giveUp) {
    watchdog->wake();
    fired = !deadlines.expired.wait(100);
  }
  EXPECT_TRUE(fired) << "each wake began the time-out again";
  watchdog->stop();
}

// A given deadline is read against the clock to the millisecond: not
// before it, and at once when a wake finds it passed, whatever is left of
// a whole second.
TEST(ShutdownWatchdogThreadTest, AGivenDeadlineIsKeptByTheClockToTheMillisecond) {
  WatchedDeadlines deadlines;
  const TimePoint start{std::chrono::hours(1)};
  const TimePoint deadline = start + std::chrono::milliseconds(1500);
  deadlines.set(start);
  IntrusivePtr<WakeableWatchdog> watchdog(new WakeableWatchdog(deadlines, 90, nullptr, deadline));
  watchdog->start();
  deadlines.set(deadline - std::chrono::milliseconds(1));
  watchdog->wake();
  EXPECT_TRUE(deadlines.expired.wait(300)) << "fired before its deadline";
  deadlines.set(deadline);
  bool fired = false;
  for (int i = 0; i < 100 && !fired; ++i) {
    watchdog->wake();
    fired = !deadlines.expired.wait(100);
  }
  EXPECT_TRUE(fired) << "a deadline passed did not end it";
  watchdog->stop();
}

TEST(ShutdownWatchdogThreadTest, ADeadlineTooFarForTheClockIsItsLatestTime) {
  const TimePoint now = std::chrono::steady_clock::now();
  EXPECT_EQ(ShutdownDeadlines::deadlineAfter(now, INT64_MAX), TimePoint::max());
  EXPECT_EQ(ShutdownDeadlines::deadlineAfter(now, 5), now + std::chrono::seconds(5));
  EXPECT_EQ(ShutdownDeadlines::deadlineAfter(now, -3), now);
}

// Once the stop noted what a firing keeps of the store, the firing says it
// after its own line; once the note is taken back, nothing more.
TEST(ShutdownWatchdogThreadTest, AFiringAfterANoteSaysWhatTheStoreKeeps) {
  for (const bool noted : {true, false}) {
    WatchedDeadlines deadlines;
    testsupport::LogLineRecorder log(LoggingService::INFO);
    ShutdownWatchdogThread::noteStep("The time-out cut the step short");
    if (!noted) ShutdownWatchdogThread::noteStep(nullptr);
    IntrusivePtr<ShutdownWatchdogThread> watchdog = watchdogOf(deadlines, 1, &log);
    watchdog->start();
    ASSERT_FALSE(deadlines.expired.wait(10000)) << "the watchdog did not fire";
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
  ReportingWatchdog(WatchedDeadlines& deadlines, LoggingService* logger, Semaphore& done)
      : ShutdownWatchdogThread(deadlines, 1, logger, ShutdownDeadlines::deadlineAfter(deadlines.now(), 1)),
        done_(done) {}
  void* run() override {
    void* result = ShutdownWatchdogThread::run();
    done_.post();
    return result;
  }

 private:
  Semaphore& done_;
};

// Two watchdogs of one stop whose time-outs pass while the first is ending
// the process: one line, one end.
TEST(ShutdownWatchdogThreadTest, AWatchdogWhoseTimePassesWhileAnotherEndsTheProcessDoesNothing) {
  WatchedDeadlines deadlines;
  testsupport::LogLineRecorder log(LoggingService::INFO);
  // The first expiry is held as a real one never returns.
  Semaphore held(0);
  deadlines.holdExpiry.store(&held);
  IntrusivePtr<ShutdownWatchdogThread> first = watchdogOf(deadlines, 1, &log);
  first->start();
  ASSERT_FALSE(deadlines.expired.wait(10000)) << "the first watchdog did not fire";
  Semaphore secondDone(0);
  IntrusivePtr<ReportingWatchdog> second(new ReportingWatchdog(deadlines, &log, secondDone));
  second->start();
  EXPECT_FALSE(secondDone.wait(10000)) << "the second watchdog did not end";
  EXPECT_FALSE(deadlines.expired.trywait()) << "the second watchdog ended the process too";
  // Either expiry that waits goes on.
  held.post();
  held.post();
  first->stop();
  second->stop();
  EXPECT_EQ(log.linesAt(LoggingService::WARN),
            std::vector<std::string>{"Shutdown timeout(1s) reached. Forcibly shutting down zavuvivivu."});
}

// What is left of the stop's time-out: nothing to tell while no watchdog
// counts down; the earliest end of those that do, from when each is made,
// before its thread has run; nothing again once they are stopped. A wait
// too long for the clock has no end to tell.
TEST(ShutdownWatchdogThreadTest, WhatIsLeftIsTheEarliestEndOfTheWatchdogsCountingDownFromWhenEachIsMade) {
  WatchedDeadlines deadlines;
  const TimePoint start{std::chrono::hours(1)};
  deadlines.set(start);
  EXPECT_EQ(deadlines.millisLeft(), -1);
  IntrusivePtr<ShutdownWatchdogThread> endless = watchdogOf(deadlines, INT64_MAX, nullptr);
  EXPECT_EQ(deadlines.millisLeft(), -1);
  IntrusivePtr<ShutdownWatchdogThread> late = watchdogOf(deadlines, 90, nullptr);
  EXPECT_EQ(deadlines.millisLeft(), 90000) << "a watchdog made is not counted until its thread runs";
  deadlines.set(start + std::chrono::seconds(5));
  IntrusivePtr<ShutdownWatchdogThread> early(
      new ShutdownWatchdogThread(deadlines, 90, nullptr, start + std::chrono::seconds(30)));
  EXPECT_EQ(deadlines.millisLeft(), 25000);
  endless->start();
  late->start();
  early->start();
  EXPECT_EQ(deadlines.millisLeft(), 25000) << "a run began the count anew";
  early->stop();
  EXPECT_EQ(deadlines.millisLeft(), 85000);
  late->stop();
  EXPECT_EQ(deadlines.millisLeft(), -1);
  endless->stop();
  EXPECT_EQ(deadlines.millisLeft(), -1);
  deadlines.set(start + std::chrono::seconds(200));
  IntrusivePtr<ShutdownWatchdogThread> due(new ShutdownWatchdogThread(deadlines, 90, nullptr, start));
  EXPECT_EQ(deadlines.millisLeft(), 0);
  due.reset();
  EXPECT_EQ(deadlines.millisLeft(), -1) << "a watchdog never started still counted once gone";
  EXPECT_EQ(deadlines.expiredWith.load(), -1);
}

// Every bound of a stop counts from its request: the first one, until the
// stop is over; without a request, from now.
TEST(ShutdownDeadlinesTest, AStopCountsFromItsFirstRequestUntilItIsOver) {
  WatchedDeadlines deadlines;
  const TimePoint start{std::chrono::hours(2)};
  deadlines.set(start);
  EXPECT_EQ(deadlines.stopAskedAt(), start);
  deadlines.noteStopAsked();
  deadlines.set(start + std::chrono::seconds(7));
  deadlines.noteStopAsked();
  EXPECT_EQ(deadlines.stopAskedAt(), start) << "a second request moved the stop's start";
  deadlines.stopOver();
  EXPECT_EQ(deadlines.stopAskedAt(), start + std::chrono::seconds(7));
  deadlines.set(start + std::chrono::seconds(9));
  deadlines.noteStopAsked();
  deadlines.set(start + std::chrono::seconds(20));
  EXPECT_EQ(deadlines.stopAskedAt(), start + std::chrono::seconds(9));
}

TEST(ShutdownDeadlinesTest, TheProcesssDeadlinesAreWhatEveryWaitOfTheLowerLayersEndsBy) {
  EXPECT_EQ(StopDeadline::registered(), &ShutdownDeadlines::process());
}

TEST(ShutdownWatchdogThreadTest, AWatchdogStoppedInTimeNeitherLogsNorEnds) {
  WatchedDeadlines deadlines;
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  IntrusivePtr<ShutdownWatchdogThread> watchdog = watchdogOf(deadlines, 1, &log);
  watchdog->start();
  Thread::sleep(300);
  watchdog->stop();
  Thread::sleep(1000);
  EXPECT_EQ(deadlines.expiredWith.load(), -1);
  EXPECT_TRUE(log.lines().empty());
}

TEST(ShutdownWatchdogThreadTest, AHugeTimeOutDoesNotWrapIntoAnEarlyExpiry) {
  WatchedDeadlines deadlines;
  for (int64_t huge : {INT64_MAX, INT64_MAX / 1000 + 1, int64_t{18446744073709552}}) {
    IntrusivePtr<ShutdownWatchdogThread> watchdog = watchdogOf(deadlines, huge, nullptr);
    watchdog->start();
    Thread::sleep(200);
    watchdog->stop();
    EXPECT_EQ(deadlines.expiredWith.load(), -1) << huge;
  }
}

TEST(ShutdownWatchdogThreadTest, WithoutALoggerItStillEnds) {
  WatchedDeadlines deadlines;
  IntrusivePtr<ShutdownWatchdogThread> watchdog = watchdogOf(deadlines, 1, nullptr);
  watchdog->start();
  ASSERT_FALSE(deadlines.expired.wait(10000));
  EXPECT_EQ(deadlines.expiredWith.load(), 1);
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
