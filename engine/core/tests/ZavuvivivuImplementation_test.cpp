#include "core/ZavuvivivuImplementation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "connectivity/map_t.h"
#include "core/DistMemStoreConfigManager.h"
#include "execution/Clock.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

TEST(ZavuvivivuImplementationTest, TheOneEngineObjectAnswersItsFixedNames) {
  ZavuvivivuInterface* engine = Engine::getImpl();
  EXPECT_EQ(engine, &Engine::zavuvivivuObject);
  EXPECT_STREQ(engine->getZavuvivivuName(), "Zavuvivivu");
  EXPECT_STREQ(engine->getLowerCaseZavuvivivuName(), "zavuvivivu");
  // The messaging product reaches the same object through its own base.
  engine_ov::OVApplication* app = Engine::getImpl();
  EXPECT_EQ(static_cast<Engine*>(app), Engine::getImpl());
}

TEST(ZavuvivivuImplementationTest, UserStatusIsDisabledByThePresenceOfTheVariableAlone) {
  ASSERT_FALSE(Engine::userStatusDisabled.load());
  setenv("VQ_DISABLE_SET_USER_STATUS", "", 1);
  {
    // With a logger already there, the switch is logged.
    testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
    { Engine another; }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Disabling setUserStatus due to VQ_DISABLE_SET_USER_STATUS env var"});
  }
  unsetenv("VQ_DISABLE_SET_USER_STATUS");
  EXPECT_TRUE(Engine::userStatusDisabled.load());
  // Disabled, setting user status is a no-op rather than a failure.
  EXPECT_NO_THROW(Engine::getImpl()->setUserStatus("key", "value"));
  Engine::userStatusDisabled.store(false);
}

TEST(ZavuvivivuImplementationTest, ANewThreadHasNoContextAndNoCacheList) {
  std::atomic<bool> clean{false};
  std::thread([&] {
    clean = Engine::PerThread::getContext() == nullptr && Engine::PerThread::getPTCache_static() == nullptr;
  }).join();
  EXPECT_TRUE(clean.load());
}

TEST(ZavuvivivuImplementationTest, DistributedStoresAreRefusedWhileJavaIsOff) {
  using map_t = DistMemStoreConfigManager::map_t;
  Engine engine;
  EXPECT_EQ(engine.getDistMemStoreConfigManager(), nullptr);
  try {
    engine.initDistMemStore("stores", map_t());
    ADD_FAILURE() << "started without Java";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot use distMemStoreConfigDir if JVM is not enabled");
  }
  EXPECT_EQ(engine.getDistMemStoreConfigManager(), nullptr);
}

TEST(ZavuvivivuImplementationTest, InjectedTicksOnlyEverRaiseTheEngineTime) {
  ClockTick::now.store(0);
  Context context("engine-time");
  ZavuvivivuImplementation::injectClockTick(new ClockTick(50));
  EXPECT_EQ(ClockTick::now.load(), 50);
  EXPECT_EQ(Engine::getImpl()->getLatestTimeTick(), 50);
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
  EXPECT_EQ(ZavuvivivuImplementation::startInternalClockRequest({}), "Internal clock is already enabled");
  EXPECT_FALSE(Clock::running.load());

  ZavuvivivuImplementation::externalClock = true;
  ZavuvivivuImplementation::timerFrequency = 20;
  double before = ClockTick::now.load();
  EXPECT_EQ(ZavuvivivuImplementation::startInternalClockRequest({"ignored"}), "");
  // One-way: a second request finds the engine's own clock running.
  EXPECT_EQ(ZavuvivivuImplementation::startInternalClockRequest({}), "Internal clock is already enabled");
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
