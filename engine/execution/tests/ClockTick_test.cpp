/*
 * Checks a clock tick's text, its flags, the profiler entry all ticks share and its reference
 * count. A tick is made with new and starts with one count, so the tests release it through
 * decrExecRefCount and never delete it.
 */
#include "execution/ClockTick.h"

#include <gtest/gtest.h>

#include <string>

#include "engineclient/StringBuffer.h"
#include "execution/Clock.h"
#include "execution/Profiler.h"

namespace com::veloq::zavuvivivu {
namespace {

std::string text(ClockTick& tick) {
  StringBuffer out;
  tick.toString(out);
  return std::string(out.data, out.size);
}

// The time is rounded, not cut off: 12.345 gives 12.35, and 12.4 is padded to 12.40.
TEST(ClockTickTest, TextShowsTheTimeWithTwoDecimals) {
  const struct {
    double time;
    const char* text;
  } cases[] = {
      {12.4, "Clock tick 12.40"},
      {12.34, "Clock tick 12.34"},
      {12.345, "Clock tick 12.35"},
      {0, "Clock tick 0.00"},
      {1700000000.5, "Clock tick 1700000000.50"},
  };
  for (const auto& c : cases) {
    auto* tick = new ClockTick(c.time);
    EXPECT_EQ(text(*tick), c.text);
    tick->decrExecRefCount();
  }
}

TEST(ClockTickTest, OnlyTicksThatDoNotSetTheTimeAreIncremental) {
  ClockTick* step = new ClockTick(5);
  ClockTick* set = new ClockTick(5, true, false);
  // Setting the time is enough to make a tick non-incremental, whichever way it moves; the third
  // argument is what wentBackwards reports.
  ClockTick* back = new ClockTick(4, true, true);
  EXPECT_TRUE(step->isIncrementalClockTick());
  EXPECT_FALSE(set->isIncrementalClockTick());
  EXPECT_FALSE(back->isIncrementalClockTick());
  EXPECT_TRUE(back->wentBackwards);
  // Contexts share one tick rather than copies.
  EXPECT_FALSE(step->needCopyAcrossContexts());
  for (ClockTick* tick : {step, set, back}) tick->decrExecRefCount();
}

TEST(ClockTickTest, EveryTickSharesOneProfilerEntry) {
  auto* a = new ClockTick(1);
  auto* b = new ClockTick(2);
  int entry = a->getProfilerNumber();
  EXPECT_NE(entry, 0);
  EXPECT_EQ(b->getProfilerNumber(), entry);
  EXPECT_EQ(static_cast<unsigned>(entry), Clock::getProfilerEntry());
  EXPECT_EQ("ClockTick,", Profiler::getDescription(static_cast<unsigned>(entry)));
  a->decrExecRefCount();
  b->decrExecRefCount();
}

TEST(ClockTickTest, SharedTickLivesUntilItsLastHolderReleasesIt) {
  auto* tick = new ClockTick(3);
  // One count from construction plus 2 makes 3; two releases leave 1, so the tick can still be
  // read until the last release.
  tick->incrExecRefCount(2);
  tick->decrExecRefCount();
  tick->decrExecRefCount();
  EXPECT_EQ(tick->getExecRefCount(), 1u);
  EXPECT_EQ(tick->time, 3.0);
  tick->decrExecRefCount();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
