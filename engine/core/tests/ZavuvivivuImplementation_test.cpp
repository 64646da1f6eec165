#include "core/ZavuvivivuImplementation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "events/Clock.h"
#include "events/ClockTick.h"
#include "execution/Context.h"
#include "testsupport/FunctionExecutor.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ZavuvivivuImplementationTest, InjectedTicksOnlyEverRaiseTheEngineTime) {
  ClockTick::now.store(0);
  Context context("engine-time");
  ZavuvivivuImplementation::injectClockTick(new ClockTick(50));
  EXPECT_EQ(ClockTick::now.load(), 50);
  // An earlier set-time tick still reaches the context but leaves the
  // engine's time alone.
  ZavuvivivuImplementation::injectClockTick(new ClockTick(40, true, true));
  EXPECT_EQ(ClockTick::now.load(), 50);
  std::atomic<double> seen{0};
  testsupport::runOn(context, [&](Context* c) { seen.store(c->getTime()); });
  EXPECT_EQ(seen.load(), 40);
}

TEST(ZavuvivivuImplementationTest, StartInternalClockRunsTheClockOnlyForAnExternallyClockedEngine) {
  ZavuvivivuImplementation::externalClock = false;
  ZavuvivivuImplementation::startInternalClock();
  EXPECT_FALSE(Clock::running.load());

  ZavuvivivuImplementation::externalClock = true;
  ZavuvivivuImplementation::timerFrequency = 20;
  double before = ClockTick::now.load();
  ZavuvivivuImplementation::startInternalClock();
  EXPECT_FALSE(ZavuvivivuImplementation::externalClock.load());
  EXPECT_TRUE(Clock::running.load());
  EXPECT_EQ(Clock::frequency.load(), 20);
  EXPECT_GT(ClockTick::now.load(), before);
  Clock::stopClockThread();
  EXPECT_FALSE(Clock::running.load());
  ZavuvivivuImplementation::timerFrequency = 10;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
