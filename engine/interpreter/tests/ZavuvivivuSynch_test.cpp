#include "interpreter/ZavuvivivuSynch.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(ZavuvivivuSynchTest, TheEngineHasOneSynchroniser) {
  ASSERT_NE(nullptr, globalthreadsynch);
  EXPECT_EQ(nullptr, globalthreadsynch->stoppedContext.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
