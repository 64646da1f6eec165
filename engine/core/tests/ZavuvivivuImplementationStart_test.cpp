// The engine's start: the persistence state it leaves, the initialisation
// list run on its own thread (and ended by the first failure), recovery on
// the in-memory store with and without earlier state, and the snapshot
// hooks. Each engine life runs in a child process of its own.
#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "core/InitInjectThread.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/JavaHooks.h"
#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "persistence/RecoveryCutShort.h"
#include "execution/PersistenceThread.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ReplayLogFile.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using persistence::PersistInterface;
using testsupport::EngineLifecycle;
namespace conn = com::tarnwell::connectivity10_11_1;
using Lines = std::vector<std::string>;

// An initialisation list of the given entries (file names, or the integer
// 7 where an entry is null).
conn::list_t initialisationList(const std::vector<const char*>& entries) {
  conn::list_t list;
  for (const char* entry : entries) {
    if (entry != nullptr) {
      list.push_back(conn::data_t(entry));
    } else {
      list.push_back(conn::data_t(int64_t{7}));
    }
  }
  return list;
}

// Writes a monitor file that prints its name when loaded.
std::string monitorFile(const testsupport::ScratchDirectory& scratch, const std::string& name, bool valid = true) {
  const std::string path = scratch.path() + "/" + name + ".mon";
  std::ofstream(path) << (valid ? "monitor " + name + " { action onload() { log \"loaded " + name + "\" at INFO; } }"
                                : "monitor " + name + " { this does not compile }");
  return path;
}

// Waits until the initialisation thread has run or dropped its list and
// the contexts have run what it queued.
void waitForInitialisation() {
  EngineLifecycle::engine().initInjectThread->flush();
  EngineLifecycle::engine().initInjectThread->stop();
  Context::flushAllQueues();
}

// Whether the monitor of that name ran its onload action (it leaves again
// at once: it has nothing to wait for).
bool loaded(EngineLifecycle& life, const std::string& name) {
  for (const std::string& line : life.log().lines()) {
    if (line.find("] loaded " + name) != std::string::npos) return true;
  }
  return false;
}

TEST(StartTest, WithoutPersistenceTheStateIsFourAndNoSnapshotIsTaken) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life(LoggingService::DEBUG);
    life.initialize();
    EXPECT_EQ(PersistInterface::singleton->getState(), PersistInterface::NOT_STARTED);
    life.start(42);
    ZavuvivivuImplementation& engine = EngineLifecycle::engine();
    EXPECT_TRUE(engine.isInitialized());
    EXPECT_EQ(PersistInterface::singleton->getState(), PersistInterface::DISABLED);
    EXPECT_FALSE(ZavuvivivuImplementation::persistenceThread);
    EXPECT_NE(Context::getMainContext(), nullptr);
    EXPECT_FALSE(life.log().has("Recovery: Committing any changed state to disk"));
    engine.finishConnectionRecovery();
    EXPECT_FALSE(life.log().has("Recovery: Completed"));
    life.release();
  });
}

TEST(StartTest, TheRandomSeedGoesIntoTheReplayLog) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    EngineLifecycle life;
    life.config().inputLogFile = scratch.path() + "/input.log";
    life.initialize();
    life.start(42);
    std::vector<std::string> seeds;
    for (const auto& record : testsupport::ReplayLogFile::parse(testsupport::readFile(scratch.path() + "/input.log"))) {
      if (record.tag == "RAND") seeds.push_back(record.text);
    }
    EXPECT_EQ(seeds, std::vector<std::string>{"42"});
    life.release();
  });
}

TEST(StartTest, ASecondStartDoesNothing) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.initialize();
    life.start();
    Context* main = Context::getMainContext();
    life.log().clear();
    life.start();
    EXPECT_EQ(Context::getMainContext(), main);
    EXPECT_TRUE(life.log().lines().empty());
    life.release();
  });
}

TEST(StartTest, TheInitialisationListIsInjectedInOrderOnItsOwnThread) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    EngineLifecycle life;
    life.config().initialInjections = initialisationList(
        {monitorFile(scratch, "First").c_str(), monitorFile(scratch, "Second").c_str()});
    life.config().initialEncoding = std::string("utf8");
    life.initialize();
    life.start();
    waitForInitialisation();
    Lines ran;
    for (const std::string& line : life.log().lines()) {
      if (line.find("] loaded ") != std::string::npos) ran.push_back(line);
    }
    EXPECT_EQ(ran, (Lines{"First [1] loaded First", "Second [2] loaded Second"}));
    EXPECT_TRUE(life.environment().signalledCodes().empty());
    life.release();
  });
}

struct ListFailure {
  const char* what;
  bool secondIsAnInteger;
};

class StartListFailureTest : public ::testing::TestWithParam<ListFailure> {};

TEST_P(StartListFailureTest, TheFirstFailureEndsTheListAndShutsTheProcessDownWithCodeOne) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    EngineLifecycle life;
    const std::string first = monitorFile(scratch, "First");
    const std::string second = monitorFile(scratch, "Broken", false);
    const std::string third = monitorFile(scratch, "Third");
    life.config().initialInjections = initialisationList(
        {first.c_str(), GetParam().secondIsAnInteger ? nullptr : second.c_str(), third.c_str()});
    life.initialize();
    life.start();
    waitForInitialisation();
    EXPECT_TRUE(loaded(life, "First"));
    EXPECT_FALSE(loaded(life, "Broken"));
    EXPECT_FALSE(loaded(life, "Third"));
    Lines errors = life.log().linesAt(LoggingService::ERROR);
    bool named = false;
    for (const std::string& line : errors) named = named || line.rfind("Failed to initialize zavuvivivu: ", 0) == 0;
    EXPECT_TRUE(named) << ::testing::PrintToString(errors);
    EXPECT_EQ(life.environment().signalledCodes(), std::vector<int>{1});
    life.release();
  });
}

INSTANTIATE_TEST_SUITE_P(Failures, StartListFailureTest,
                         ::testing::Values(ListFailure{"CompileError", false}, ListFailure{"NotAString", true}),
                         [](const ::testing::TestParamInfo<ListFailure>& info) { return info.param.what; });

// --- recovery on the in-memory store ---

TEST(StartRecoveryTest, AnEmptyStoreRecoversNothingRunsTheListAndEndsRunning) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    testsupport::TemporaryPersistence store;
    EngineLifecycle life(LoggingService::DEBUG);
    life.config().persistenceConfig.enabled = true;
    life.config().persistenceConfig.storeLocation = scratch.path();
    life.config().initialInjections = initialisationList({monitorFile(scratch, "First").c_str()});
    life.initialize();
    life.start();
    EXPECT_EQ(PersistInterface::singleton->getState(), PersistInterface::RUNNING);
    EXPECT_TRUE(life.log().has("Recovery expecting 18 steps"));
    EXPECT_EQ(PersistInterface::singleton->getTotalRecoverySteps(), 18u);
    EXPECT_TRUE(life.log().has("Recovery: Committing any changed state to disk"));
    ASSERT_TRUE(ZavuvivivuImplementation::persistenceThread);
    EXPECT_GE(ZavuvivivuImplementation::persistenceThread->commits(), 1u);
    EXPECT_EQ(ZavuvivivuImplementation::_recoveryState, nullptr);
    waitForInitialisation();
    EXPECT_TRUE(loaded(life, "First"));
    EXPECT_FALSE(life.log().has("Recovered application state, so ignoring zavuvivivu/initialization list."));
    EngineLifecycle::engine().finishConnectionRecovery();
    EXPECT_TRUE(life.log().has("Recovery: Completed"));
    life.release();
    EXPECT_FALSE(ZavuvivivuImplementation::persistenceThread);
  });
}

TEST(StartRecoveryTest, RecoveredStateDiscardsTheInitialisationList) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    testsupport::TemporaryPersistence store;
    // An earlier run's state: its engine-wide rows in the store.
    Context::recoverAll();
    store.snapshotAndCommit();
    Context::closePersistenceTables();
    // The engine opens a copy of what that run committed, in a folder of the
    // test's own (the store itself stays open in this process).
    std::filesystem::copy_file(store.storeFile(), scratch.path() + "/persistence.db");

    EngineLifecycle life(LoggingService::DEBUG);
    life.config().persistenceConfig.enabled = true;
    life.config().persistenceConfig.storeLocation = scratch.path();
    life.config().initialInjections = initialisationList({monitorFile(scratch, "First").c_str()});
    life.initialize();
    life.start();
    EXPECT_TRUE(life.log().has("Recovered application state, so ignoring zavuvivivu/initialization list."));
    waitForInitialisation();
    EXPECT_FALSE(loaded(life, "First"));
    EXPECT_EQ(PersistInterface::singleton->getState(), PersistInterface::RUNNING);
    life.release();
  });
}

TEST(StartRecoveryTest, RecoveryStepsAreNumberedAndNamed) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    testsupport::TemporaryPersistence store;
    EngineLifecycle life(LoggingService::DEBUG);
    life.config().persistenceConfig.enabled = true;
    life.config().persistenceConfig.storeLocation = scratch.path();
    life.initialize();
    life.start();
    EXPECT_TRUE(life.log().has("Recovery step 1 (Globals) beginning with 0 items to recover"));
    EXPECT_TRUE(life.log().has("Recovery step 2 (Contexts) beginning with 0 items to recover"));
    bool onLoad = false;
    for (const std::string& line : life.log().lines()) {
      onLoad = onLoad || (line.find(" (onLoad) beginning with ") != std::string::npos);
    }
    EXPECT_TRUE(onLoad);
    EXPECT_EQ(PersistInterface::singleton->getCurrentStepName().empty(), false);
    life.release();
  });
}

// --- snapshot hooks ---

class CountingCallback : public PersistenceSnapshotCallback {
 public:
  void snapshot() override { ++snapshots; }
  void postCommit() override { ++commits; }
  // Called on the persistence thread.
  std::atomic<int> snapshots{0};
  std::atomic<int> commits{0};
};

// A stop asked for during the start tells the transports the stop has
// begun (the JMS senders then take nothing more, and bound their waits by
// what is left of it), whatever step the start is in, and cuts a recovery
// short at its next checkpoint.
TEST(StartAbandonTest, AStopDuringTheStartTellsTheTransportsTheStopHasBegun) {
  testsupport::TemporaryPersistence store;
  static std::atomic<int> told{0};
  told.store(0);
  const JavaHooks saved = javaHooks;
  javaHooks.transportsEnabled = [] { return true; };
  javaHooks.transportsPreShutdown = [] { told.fetch_add(1); };
  store->setState(PersistInterface::RECOVERING);
  ZavuvivivuImplementation::abandonStart();
  javaHooks = saved;
  EXPECT_EQ(told.load(), 1);
  EXPECT_THROW(store->checkRecoveryGoesOn(), persistence::RecoveryCutShort);
}

TEST(SnapshotCallbackTest, WithoutAPersistenceThreadCallbacksAreIgnoredWithAWarning) {
  testsupport::LogLineRecorder log(LoggingService::WARN);
  auto callback = std::make_shared<CountingCallback>();
  ZavuvivivuImplementation::getImpl()->addPersistenceSnapshotCallback(callback);
  ZavuvivivuImplementation::getImpl()->removePersistenceSnapshotCallback(callback);
  EXPECT_EQ(log.linesAt(LoggingService::WARN),
            (Lines{"Ignoring a persistence snapshot callback: there is no persistence thread",
                   "Ignoring the removal of a persistence snapshot callback: there is no persistence thread"}));
  EXPECT_EQ(callback.use_count(), 1);
}

TEST(SnapshotCallbackTest, WithPersistenceTheCallbacksRunAroundEachForcedSnapshot) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-start");
    testsupport::TemporaryPersistence store;
    EngineLifecycle life;
    life.config().persistenceConfig.enabled = true;
    life.config().persistenceConfig.storeLocation = scratch.path();
    life.initialize();
    life.start();
    auto callback = std::make_shared<CountingCallback>();
    EngineLifecycle::engine().addPersistenceSnapshotCallback(callback);
    EngineLifecycle::engine().forcePersist("Test");
    EXPECT_TRUE(life.log().has("Test: Committing any changed state to disk"));
    // Timed snapshots may come as well.
    EXPECT_GE(callback->snapshots.load(), 1);
    EXPECT_GE(callback->commits.load(), 1);
    const ZavuvivivuStatus status = EngineLifecycle::engine().getStatus();
    EXPECT_GE(status.persistenceNumSnapshots, 1u);
    EXPECT_GT(status.persistenceLastSnapshotTime, 0u);
    EXPECT_GE(status.persistenceCommitTimeEwmaMillis, 0);
    EXPECT_GE(status.persistenceSnapshotWaitTimeEwmaMillis, 0);
    EngineLifecycle::engine().removePersistenceSnapshotCallback(callback);
    ZavuvivivuImplementation::doPersistNow();
    const int seen = callback->snapshots.load();
    ZavuvivivuImplementation::doPersistNow();
    EXPECT_EQ(callback->snapshots.load(), seen) << "no call once the removal took effect";
    life.release();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
