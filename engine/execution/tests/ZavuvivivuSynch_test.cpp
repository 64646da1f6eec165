#include "execution/ZavuvivivuSynch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ZavuvivivuSynchTest, SwitchingSetsAndClearsOnlyTheGivenBit) {
  ZavuvivivuSynch synch;
  EXPECT_EQ(0u, synch.interpreterMode.load());
  synch.switchMode(ZavuvivivuSynch::kProfileMode, true, 1000, 1000);
  synch.switchMode(ZavuvivivuSynch::kDebugMode, true, 1000, 0);
  EXPECT_EQ(3u, synch.interpreterMode.load());
  synch.switchMode(ZavuvivivuSynch::kDebugMode, false, 1000, 0);
  EXPECT_EQ(ZavuvivivuSynch::kProfileMode, synch.interpreterMode.load());
  EXPECT_FALSE(synch.modeSwitchPending.load());
  // Both locks are free again.
  EXPECT_TRUE(synch.restartLock.tryWrite());
  synch.restartLock.writeUnlock();
  EXPECT_TRUE(synch.modeLock.tryWrite());
  synch.modeLock.writeUnlock();
}

TEST(ZavuvivivuSynchTest, ARunningInterpreterSeesThePendingSwitchAndATimeOutChangesNothing) {
  ZavuvivivuSynch synch;
  synch.modeLock.readLock(false, false);  // an interpreter runs byte code
  std::thread switcher([&] {
    EXPECT_THROW(synch.switchMode(ZavuvivivuSynch::kProfileMode, true, 1000, 200), LockTimeoutException);
  });
  // The running interpreter is asked to leave at its next stop point.
  while (!synch.modeSwitchPending.load()) std::this_thread::yield();
  switcher.join();
  synch.modeLock.readUnlock();
  EXPECT_EQ(0u, synch.interpreterMode.load());
  EXPECT_FALSE(synch.modeSwitchPending.load());
  EXPECT_TRUE(synch.restartLock.tryWrite());
  synch.restartLock.writeUnlock();
}

// A stopper on a thread of its own: publishes a stop in an interpreter of
// context (a stand-in pointer) and takes commands until one is not a step.
class Stopper {
 public:
  Stopper(ZavuvivivuSynch& synch, Context* context) : synch_(synch) {
    thread_ = std::thread([this, context] {
      AutoMutex lock(&synch_.commandLock);
      synch_.enterStopLocked(true, context, "step");
      taken = synch_.get_request_locked();
      synch_.leaveStopLocked();
    });
  }
  unsigned join() {
    thread_.join();
    return taken;
  }

 private:
  ZavuvivivuSynch& synch_;
  std::thread thread_;
  unsigned taken = 0;
};

bool stopsWithin(ZavuvivivuSynch& synch, unsigned long ms) {
  AutoMutex lock(&synch.commandLock);
  return synch.wait_break(Platform::sysTime() + ms);
}

TEST(ZavuvivivuSynchTest, ACommandPostedWhileRunningIsDiscardedByTheNextStop) {
  ZavuvivivuSynch synch;
  EXPECT_EQ(0u, synch.debugger_request(ZavuvivivuSynch::DEBUG_STEP, true));
  EXPECT_EQ(ZavuvivivuSynch::DEBUG_STEP, synch.command);
  // Compared by identity only, never looked at.
  Context* const context = reinterpret_cast<Context*>(uintptr_t{0x1000});
  Stopper stopper(synch, context);
  ASSERT_TRUE(stopsWithin(synch, 5000));
  {
    AutoMutex lock(&synch.commandLock);
    EXPECT_EQ(0u, synch.command) << "discarded by the stop";
    EXPECT_TRUE(synch.stoppedInInterpreter.load());
    EXPECT_EQ(context, synch.stoppedContext.load());
    EXPECT_STREQ("step", synch.reason.load());
  }
  EXPECT_EQ(1u, synch.debugger_request(ZavuvivivuSynch::DEBUG_STEPOVER, true));
  EXPECT_EQ(ZavuvivivuSynch::DEBUG_STEPOVER, stopper.join());
  EXPECT_FALSE(synch.stopped.load());
  EXPECT_EQ(context, synch.stoppedContext.load()) << "only a run command clears it";
  EXPECT_EQ(0u, synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true));
  EXPECT_EQ(nullptr, synch.stoppedContext.load());
}

TEST(ZavuvivivuSynchTest, OfTwoCommandsPostedBeforeTheStopperLooksOnlyTheLaterIsSeen) {
  ZavuvivivuSynch synch;
  synch.commandLock.lock();
  synch.enterStopLocked(true, nullptr, "breakpoint");
  synch.commandLock.unlock();
  EXPECT_EQ(1u, synch.debugger_request(ZavuvivivuSynch::DEBUG_STEP, true));
  EXPECT_EQ(1u, synch.debugger_request(ZavuvivivuSynch::DEBUG_STEPOUT, true));
  AutoMutex lock(&synch.commandLock);
  EXPECT_EQ(ZavuvivivuSynch::DEBUG_STEPOUT, synch.get_request_locked());
  EXPECT_EQ(0u, synch.command);
}

TEST(ZavuvivivuSynchTest, WaitBreakHonoursItsDeadline) {
  ZavuvivivuSynch synch;
  const uint64_t before = Platform::sysTime();
  EXPECT_FALSE(stopsWithin(synch, 100));
  EXPECT_GE(Platform::sysTime(), before + 100);
  {
    AutoMutex lock(&synch.commandLock);
    EXPECT_FALSE(synch.wait_break(1)) << "a deadline long past";
    synch.enterStopLocked(false, nullptr, "request");
    EXPECT_TRUE(synch.wait_break(1)) << "stopped already";
  }
}

TEST(ZavuvivivuSynchTest, AfterInterruptWaitsEveryWaitReturnsAndCommandsAnswerTwo) {
  ZavuvivivuSynch synch;
  std::thread waiter([&] {
    AutoMutex lock(&synch.commandLock);
    EXPECT_TRUE(synch.wait_break(0));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  synch.interrupt_waits();
  waiter.join();
  EXPECT_TRUE(stopsWithin(synch, 0));
  EXPECT_FALSE(synch.stoppedInInterpreter.load());
  EXPECT_EQ(2u, synch.debugger_request(ZavuvivivuSynch::DEBUG_STEP, true));
  EXPECT_EQ(2u, synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, true));
}

TEST(ZavuvivivuSynchTest, AWaitingRunRequestReturnsOnceTheStopperRestarts) {
  ZavuvivivuSynch synch;
  Stopper stopper(synch, nullptr);
  ASSERT_TRUE(stopsWithin(synch, 5000));
  std::thread debugger([&] { EXPECT_EQ(1u, synch.debugger_request(ZavuvivivuSynch::DEBUG_RUN, false)); });
  EXPECT_EQ(ZavuvivivuSynch::DEBUG_RUN, stopper.join());
  // The request keeps waiting until the engine runs again; the signal may
  // come before it waits, so it is repeated until the request returns.
  std::atomic<bool> answered{false};
  std::thread restarter([&] {
    while (!answered.load()) {
      synch.signal_restart();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  debugger.join();
  answered.store(true);
  restarter.join();
}

TEST(ZavuvivivuSynchTest, GetRequestTakesItsOwnLockWakesWaitersAndTakesTheNextCommand) {
  ZavuvivivuSynch synch;
  std::atomic<bool> waiting{false};
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    AutoMutex lock(&synch.commandLock);
    // Marked under the lock it holds until it waits: the taker's broadcast
    // cannot come before.
    waiting.store(true);
    synch.breakReached.wait();
    woken.store(true);
  });
  while (!waiting.load()) std::this_thread::yield();
  std::thread taker([&] { EXPECT_EQ(ZavuvivivuSynch::DEBUG_STEPOVER, synch.get_request()); });
  while (!woken.load()) std::this_thread::yield();
  waiter.join();
  synch.debugger_request(ZavuvivivuSynch::DEBUG_STEPOVER, true);
  taker.join();
  AutoMutex lock(&synch.commandLock);
  EXPECT_EQ(0u, synch.command) << "taken";
}

TEST(ZavuvivivuSynchTest, TheEngineHasOneSynchroniser) {
  ASSERT_NE(nullptr, globalthreadsynch);
  EXPECT_EQ(nullptr, globalthreadsynch->stoppedContext.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
