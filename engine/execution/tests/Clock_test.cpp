#include "execution/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/ClockTick.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {
namespace {

struct GridCase {
  double start;
  double frequency;
  std::vector<double> planned;
};

// The planned times that follow a start: on the whole-second grid, the
// first after the start's own slot, across second boundaries.
TEST(ClockScheduleTest, PlannedTimesFollowTheGridOfEachSecond) {
  const GridCase cases[] = {
      {12.34, 10, {12.4, 12.5, 12.6, 12.7, 12.8, 12.9, 13.0, 13.1}},
      {12.0, 10, {12.1, 12.2}},
      {7.9, 1, {8.0, 9.0, 10.0}},
      {5.99, 4, {6.0, 6.25, 6.5, 6.75, 7.0}},
      // Not a whole number: the step keeps counting past the second.
      {100.0, 2.5, {100.4, 100.8, 101.2, 101.6, 102.0, 102.4}},
  };
  for (const GridCase& c : cases) {
    Clock::Schedule schedule(c.start, c.frequency);
    for (double expected : c.planned) {
      EXPECT_NEAR(schedule.next(c.frequency), expected, 1e-9) << "start " << c.start << " at " << c.frequency;
    }
  }
}

TEST(ClockScheduleTest, WholeFrequencyRestartsTheStepEachSecond) {
  Clock::Schedule schedule(12.34, 10);
  EXPECT_EQ(schedule.step(), 3u);
  EXPECT_EQ(schedule.base(), 12.0);
  for (int i = 0; i < 7; ++i) schedule.next(10);
  EXPECT_EQ(schedule.step(), 0u);
  EXPECT_EQ(schedule.base(), 13.0);
}

TEST(ClockScheduleTest, FractionalFrequencyStepCounterPassesThirtyTwoBits) {
  // 1e13 ticks a second: the slot of the start already exceeds 32 bits and
  // keeps counting without wrapping.
  Clock::Schedule schedule(0.5, 1e13);
  EXPECT_EQ(schedule.step(), 5000000000000u);
  double planned = schedule.next(1e13);
  EXPECT_EQ(schedule.step(), 5000000000001u);
  EXPECT_NEAR(planned, 0.5000000000001, 1e-12);
}

TEST(ClockScheduleTest, AbsurdFrequencyDoesNotOverflowTheStep) {
  Clock::Schedule schedule(12.34, 1e300);
  EXPECT_GE(schedule.next(1e300), 12.0);
}

TEST(ClockScheduleTest, DriftShortensLaterSleepsByAPartOfEachOversleep) {
  Clock::Schedule schedule(10.0, 10);
  EXPECT_NEAR(schedule.sleepFor(10.5, 10.2), 0.3, 1e-12);
  schedule.woke(10.5, 10.6);  // 0.1 s late
  EXPECT_NEAR(schedule.drift(), 0.00125, 1e-12);
  EXPECT_NEAR(schedule.sleepFor(10.7, 10.6), 0.1 - 0.00125, 1e-12);
  schedule.woke(10.7, 10.5);  // 0.2 s early lengthens later sleeps
  EXPECT_NEAR(schedule.drift(), 0.00125 - 0.0025, 1e-12);
}

TEST(ClockTest, FrequenciesThatAreNotPositiveAndFiniteRunAtTen) {
  const struct {
    double requested;
    double effective;
  } cases[] = {
      {0, 10},
      {-3, 10},
      {std::numeric_limits<double>::quiet_NaN(), 10},
      {std::numeric_limits<double>::infinity(), 10},
      {-std::numeric_limits<double>::infinity(), 10},
      {0.5, 0.5},
      {100, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(Clock::effectiveFrequency(c.requested), c.effective) << c.requested;
}

TEST(ClockTest, ExternalClockStartsNoThread) {
  ZavuvivivuImplementation::externalClock = true;
  double before = ClockTick::now.load();
  Clock::startClockThread(0);
  EXPECT_FALSE(Clock::running.load());
  EXPECT_EQ(Clock::frequency.load(), 10.0);
  EXPECT_EQ(ClockTick::now.load(), before);
  Clock::stopClockThread();
  ZavuvivivuImplementation::externalClock = false;
}

TEST(ClockTest, ThreadInjectsTheStartTimeThenGridTimesUntilStopped) {
  ZavuvivivuImplementation::externalClock = false;
  ClockTick::now.store(0);
  Clock::startClockThread(200);
  // The start returns once the first tick, at the start time, is in.
  double first = ClockTick::now.load();
  EXPECT_GT(first, 1e9);
  EXPECT_TRUE(Clock::running.load());
  double later = first;
  for (int i = 0; i < 100000 && later == first; ++i) {
    Thread::sleep(1);
    later = ClockTick::now.load();
  }
  Clock::stopClockThread();
  EXPECT_FALSE(Clock::running.load());
  ASSERT_GT(later, first);
  // Later ticks carry planned times on the 1/200 s grid.
  EXPECT_NEAR(later * 200, std::round(later * 200), 1e-3);
}

TEST(ClockTest, SecondStartKeepsOneThreadAndTakesTheNewFrequency) {
  ZavuvivivuImplementation::externalClock = false;
  Clock::startClockThread(50);
  unsigned long thread = Clock::threadID.load();
  Clock::startClockThread(-1);
  EXPECT_EQ(Clock::threadID.load(), thread);
  EXPECT_EQ(Clock::frequency.load(), 10.0);
  Clock::stopClockThread();
  EXPECT_FALSE(Clock::running.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
