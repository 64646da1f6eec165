// The engine's release (every step, the watchdog that ends a teardown that
// hangs) and the wait for quiet queues between recovery steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "connectivity/PluginHostClasses.h"
#include "core/InitInjectThread.h"
#include "core/ShutdownDeadlines.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "execution/SchedulableQueue.h"
#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "persistence/RecoveryCutShort.h"
#include "execution/PersistenceThread.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScratchDirectory.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using persistence::PersistInterface;
using testsupport::EngineLifecycle;
using Lines = std::vector<std::string>;

TEST(ReleaseTest, AReleaseTearsEverythingDownWithoutTheWatchdogsLine) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life(LoggingService::DEBUG);
    life.initialize();
    life.start();
    ZavuvivivuImplementation& engine = EngineLifecycle::engine();
    engine.setUserStatus("k", "v");
    std::map<std::string, std::string> before;
    ZavuvivivuImplementation::userStatusHandler.getStatus(before);
    EXPECT_EQ(before.count("user-k"), 1u);
    life.release();
    EXPECT_FALSE(engine.isInitialized());
    EXPECT_EQ(life.environment().preShutdownCalls(), 1);
    EXPECT_EQ(Context::getMainContext(), nullptr);
    EXPECT_EQ(SchedulableQueue::scheduler(), nullptr);
    EXPECT_TRUE(SchedulableQueue::shutdownRequested.load());
    EXPECT_EQ(engine.getConnectivityManager(), nullptr);
    EXPECT_EQ(Monitor::stopping, 0u);
    std::map<std::string, std::string> after;
    ZavuvivivuImplementation::userStatusHandler.getStatus(after);
    EXPECT_EQ(after.count("user-k"), 0u);
    for (const std::string& line : life.log().lines()) {
      EXPECT_EQ(line.find("Shutdown timeout"), std::string::npos) << line;
    }
    // The initialisation thread was stopped and joined.
    EXPECT_FALSE(engine.initInjectThread->hasPendingEntries());
  });
}

TEST(ReleaseTest, WithPersistenceTheSnapshotThreadIsStoppedFirst) {
  VQ_ENGINE_LIFE({
    testsupport::TemporaryPersistence store;
    EngineLifecycle life;
    testsupport::ScratchDirectory scratch("vq-store");
    life.config().persistenceConfig.enabled = true;
    life.config().persistenceConfig.storeLocation = scratch.path();
    life.initialize();
    life.start();
    ASSERT_TRUE(ZavuvivivuImplementation::persistenceThread);
    IntrusivePtr<persistence::PersistenceThread> thread = ZavuvivivuImplementation::persistenceThread;
    life.release();
    EXPECT_FALSE(ZavuvivivuImplementation::persistenceThread);
    // A request after the end returns at once.
    thread->signalAndWaitForPersist();
  });
}

// The release's watchdogs count to the time-out after the stop was asked
// for, not after the release began, and are counted before the release's
// first step asks what is left (as the JMS senders' stop does).
TEST(ReleaseTest, TheReleasesWatchdogsCountFromTheStopsRequest) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().setShutdownTimeoutSecs(60);
    life.initialize();
    life.start();
    ShutdownDeadlines& deadlines = ShutdownDeadlines::process();
    deadlines.noteStopAsked();
    const auto askedAt = deadlines.stopAskedAt();
    // The stop's own steps before the release take their time.
    while (deadlines.now() < askedAt + std::chrono::seconds(2)) Thread::sleep(10);
    life.release();
    deadlines.stopOver();
    const int64_t left = life.environment().millisLeftAtPreShutdown();
    EXPECT_GE(left, 0) << "no deadline was counted when the release began";
    EXPECT_LE(left, 58000) << "the release counted its time-out from its own start";
  });
}

TEST(ReleaseDeathTest, ATeardownStuckPastTheShutdownTimeOutEndsTheProcessWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EngineLifecycle life;
        life.config().setShutdownTimeoutSecs(1);
        life.initialize();
        life.start();
        // A thread that holds the tick lock keeps the teardown at its
        // first locked group.
        std::atomic<bool> holding{false};
        std::thread blocker([&] {
          AutoMutex held(&ZavuvivivuImplementation::timeTickLock);
          holding.store(true);
          Thread::sleep(30000);
        });
        while (!holding.load()) Thread::sleep(1);
        life.release();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

// --- quiesce ---

// Keeps cross-context traffic going: one job bounces between two contexts,
// counting a send-to at every hop, so every flush sees at least one.
class Traffic {
 public:
  Traffic() : a_("traffic-a"), b_("traffic-b") {
    a_.inject(hop(b_), false);
    while (hops_.load() < 4) Thread::yield();
  }
  ~Traffic() {
    stop_.store(true);
    while (!finished_.load()) Thread::yield();
    testsupport::waitUntilIdle(a_);
    testsupport::waitUntilIdle(b_);
  }

 private:
  // A job that counts a send-to and passes itself on to next.
  Executor* hop(Context& next) {
    return new testsupport::FunctionExecutor([this, &next](Context*) {
      // The count comes after the next hop is queued: a flush that began
      // before the count waits for this run, and one that began after it
      // finds the next hop queued before its marker.
      const bool last = stop_.load();
      if (!last) next.inject(hop(next.getId() == a_.getId() ? b_ : a_), false);
      ZavuvivivuImplementation::enqueueTosOccurred.store(1);
      ++hops_;
      if (last) finished_.store(true);
    });
  }

  Context a_;
  Context b_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> hops_{0};
};

// Sets VQ_MAXQUIESCE_WAIT (null: unset) for one test.
class QuiesceWait {
 public:
  explicit QuiesceWait(const char* value) {
    if (value != nullptr) {
      setenv("VQ_MAXQUIESCE_WAIT", value, 1);
    } else {
      unsetenv("VQ_MAXQUIESCE_WAIT");
    }
  }
  ~QuiesceWait() { unsetenv("VQ_MAXQUIESCE_WAIT"); }
};

const char* const kContinuingPrefix =
    "Noticed continued traffic of enqueue-to'd when wanting to persist - continuing anyway after ";

struct QuiesceCase {
  const char* wait;
  const char* shown;
};

class QuiesceTrafficTest : public ::testing::TestWithParam<QuiesceCase> {};

TEST_P(QuiesceTrafficTest, ContinuedTrafficGivesUpAfterTheConfiguredWait) {
  testsupport::TemporaryPersistence store;
  store->setState(PersistInterface::FINISHING_RECOVERY);
  QuiesceWait wait(GetParam().wait);
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  {
    Traffic traffic;
    ZavuvivivuImplementation::quiesce();
  }
  // After the line of a refused value, when there is one.
  const Lines warned = log.linesAt(LoggingService::WARN);
  ASSERT_FALSE(warned.empty());
  EXPECT_EQ(warned.back(), std::string(kContinuingPrefix) + GetParam().shown + "s");
  EXPECT_EQ(store->getState(), PersistInterface::FINISHING_RECOVERY);
  EXPECT_EQ(store->getLargestQueueTotal(), 0u);
  EXPECT_FALSE(ZavuvivivuImplementation::isQuiescing.load());
}

INSTANTIATE_TEST_SUITE_P(Waits, QuiesceTrafficTest,
                         ::testing::Values(QuiesceCase{"0", "0.000"}, QuiesceCase{"0.2", "0.200"},
                                           QuiesceCase{" 2e-1 ", "0.200"}, QuiesceCase{"-5", "10.000"},
                                           QuiesceCase{"0.2x", "10.000"}));

// A stop during a recovery's flush of the queues ends it at its next
// cycle, as the recovery's other steps end, even while the contexts' traffic
// goes on; the store's state is as the flush found it.
TEST(QuiesceTest, AStopEndsARecoverysFlushAtItsNextCycleNamingTheStep) {
  testsupport::TemporaryPersistence store;
  store->setState(PersistInterface::FINISHING_RECOVERY);
  store->beginRecovery(18);
  store->startRecoveryStep("onBeginRecovery", 0);
  // Long enough for the traffic's flush to run on without the cut.
  QuiesceWait wait("30");
  std::string cut;
  {
    Traffic traffic;
    store->cutRecoveryShort();
    try {
      ZavuvivivuImplementation::quiesce();
    } catch (const persistence::RecoveryCutShort& e) {
      cut = e.what();
    }
  }
  EXPECT_EQ(cut,
            "The stop cut the recovery short in step 1 of 18 (flushing queues): nothing it recovered was committed, "
            "and the store is left as it was");
  EXPECT_EQ(store->getState(), PersistInterface::FINISHING_RECOVERY);
  EXPECT_FALSE(ZavuvivivuImplementation::isQuiescing.load());
}

TEST(QuiesceTest, ZeroAllowsExactlyOneCycle) {
  testsupport::TemporaryPersistence store;
  QuiesceWait wait("0");
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  {
    Traffic traffic;
    ZavuvivivuImplementation::quiesce();
  }
  EXPECT_TRUE(log.has("Took 1 cycles to quiesce"));
}

TEST(QuiesceTest, QuietQueuesTakeOneCycleAndTheStateOfARunningStoreStays) {
  testsupport::TemporaryPersistence store;
  ASSERT_EQ(store->getState(), PersistInterface::RUNNING);
  QuiesceWait wait(nullptr);
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  Context context("quiesce");
  ZavuvivivuImplementation::quiesce();
  EXPECT_TRUE(log.has("Quiescing"));
  EXPECT_TRUE(log.has("Took 1 cycles to quiesce"));
  EXPECT_TRUE(log.linesAt(LoggingService::WARN).empty());
  EXPECT_EQ(store->getState(), PersistInterface::RUNNING);
}

TEST(QuiesceTest, InsideARecoveryStepTheFlushIsLoggedAndThePreviousStateReturns) {
  testsupport::TemporaryPersistence store;
  store->setState(PersistInterface::RECOVERING);
  QuiesceWait wait(nullptr);
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  ZavuvivivuImplementation::quiesce();
  EXPECT_TRUE(log.has("Recovery status: Recovery step 0 flushing queues of size 0\n"));
  EXPECT_EQ(store->getState(), PersistInterface::RECOVERING);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
