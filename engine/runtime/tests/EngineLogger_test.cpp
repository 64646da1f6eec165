/*
 * Checks that engineLogEnabled and engineLog follow the service that the global logger pointer
 * names and that service's current level. The answers may be cached, so the tests first ask at one
 * level or service, then change it and ask again. They cover a changed threshold, a swapped
 * service, no service at all, a level inherited from a tree, and a change made while other threads
 * are asking. Tests that replace the pointer directly put the old one back at their end.
 */
#include "runtime/EngineLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "logging/TreeLoggingService.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;

using Recorder = testsupport::LogLineRecorder;

// Each row sets the installed service's level at run time, after checks
// at the previous level were answered (and cached).
struct LevelChange {
  int from;
  int to;
};

// Carries no state of its own; each instance gets one LevelChange, and the test body builds its
// own recorder.
class EngineLoggerLevelChange : public ::testing::TestWithParam<LevelChange> {};

TEST_P(EngineLoggerLevelChange, TheNextCheckAndLineFollowTheNewLevel) {
  const LevelChange change = GetParam();
  Recorder recorder(change.from);
  // Relies on the levels being consecutive integers that rise from FORCE to TRACE; a level is
  // enabled when it is not above the threshold.
  for (int level = LoggingService::FORCE; level <= LoggingService::TRACE; ++level) {
    EXPECT_EQ(level <= change.from, engineLogEnabled(level)) << "level " << level;
  }
  recorder.setThreshold(static_cast<LoggingService::LogLevel>(change.to));
  for (int level = LoggingService::FORCE; level <= LoggingService::TRACE; ++level) {
    EXPECT_EQ(level <= change.to, engineLogEnabled(level)) << "level " << level;
  }
  engineLog(LoggingService::DEBUG, "debug %d", 1);
  engineLog(LoggingService::WARN, "warn %d", 2);
  // Worked out from the new level only: INFO to DEBUG expects both lines, TRACE to WARN expects
  // just "warn 2".
  std::vector<std::string> expected;
  if (change.to >= LoggingService::DEBUG) expected.emplace_back("debug 1");
  if (change.to >= LoggingService::WARN) expected.emplace_back("warn 2");
  EXPECT_EQ(expected, recorder.lines());
}

INSTANTIATE_TEST_SUITE_P(Levels, EngineLoggerLevelChange,
                         ::testing::Values(LevelChange{LoggingService::INFO, LoggingService::DEBUG},
                                           LevelChange{LoggingService::TRACE, LoggingService::WARN},
                                           LevelChange{LoggingService::DEBUG, LoggingService::OFF},
                                           LevelChange{LoggingService::OFF, LoggingService::TRACE}),
                         [](const ::testing::TestParamInfo<LevelChange>& row) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, so the levels appear as plain numbers.
                           return "From" + std::to_string(row.param.from) + "To" + std::to_string(row.param.to);
                         });

TEST(EngineLogger, AnotherInstalledServiceIsAnsweredForAndSoIsThePreviousOneWhenItComesBack) {
  Recorder quiet(LoggingService::WARN);
  EXPECT_FALSE(engineLogEnabled(LoggingService::DEBUG));
  {
    Recorder chatty(LoggingService::TRACE);
    EXPECT_TRUE(engineLogEnabled(LoggingService::DEBUG));
    // Put back without any threshold changing meanwhile.
    quiet.install();
    // A cache renewed only on threshold changes would still give chatty's answer here; it has to
    // notice the changed service as well.
    EXPECT_FALSE(engineLogEnabled(LoggingService::DEBUG));
    chatty.install();
    EXPECT_TRUE(engineLogEnabled(LoggingService::DEBUG));
    engineLog(LoggingService::DEBUG, "to chatty");
    EXPECT_EQ(std::vector<std::string>{"to chatty"}, chatty.lines());
  }
  // With chatty destroyed, its TRACE level must no longer decide the answer, and the line sent
  // next must not reach quiet, which stops at WARN.
  EXPECT_FALSE(engineLogEnabled(LoggingService::DEBUG));
  engineLog(LoggingService::DEBUG, "to nobody");
  EXPECT_TRUE(quiet.lines().empty());
}

TEST(EngineLogger, NoInstalledServiceWritesNothing) {
  // The pointer is shared by the whole process, so the old service is kept and stored back at the
  // end. The checks in between are non-fatal EXPECTs, so a failure still reaches that store.
  LoggingService* saved = __atomic_exchange_n(&logger, nullptr, __ATOMIC_ACQ_REL);
  EXPECT_FALSE(engineLogEnabled(LoggingService::FORCE));
  // Must return without following the null pointer, even for FORCE, the lowest level checked.
  engineLog(LoggingService::FORCE, "nowhere");
  __atomic_store_n(&logger, saved, __ATOMIC_RELEASE);
}

TEST(EngineLogger, ATreeNodeFollowsItsParentsLevelChangedAtRunTime) {
  logging::TreeLoggingService tree;
  tree.setThreshold(LoggingService::INFO);
  LoggingService* node = tree.findLogger("veloq.engine");
  LoggingService* saved = __atomic_exchange_n(&logger, node, __ATOMIC_ACQ_REL);
  EXPECT_FALSE(engineLogEnabled(LoggingService::DEBUG));
  // Only the tree's own threshold changes; the installed node is never touched, so its answer has
  // to come from above it.
  tree.setThreshold(LoggingService::DEBUG);
  EXPECT_TRUE(engineLogEnabled(LoggingService::DEBUG));
  tree.setThreshold(LoggingService::ERROR);
  EXPECT_FALSE(engineLogEnabled(LoggingService::WARN));
  EXPECT_TRUE(engineLogEnabled(LoggingService::ERROR));
  // Done before tree leaves scope, so that logger does not keep a pointer obtained from it.
  __atomic_store_n(&logger, saved, __ATOMIC_RELEASE);
}

// Worker threads check on every event: a level set from another thread
// reaches each of them.
TEST(EngineLogger, ALevelSetWhileOtherThreadsCheckReachesThem) {
  Recorder recorder(LoggingService::INFO);
  std::atomic<int> sawDebug{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> checkers;
  for (int i = 0; i < 4; ++i) {
    // The lambda captures the locals by reference, which holds because every thread is joined
    // before they go out of scope.
    checkers.emplace_back([&] {
      while (!go.load()) engineLogEnabled(LoggingService::DEBUG);
      // Bounds the wait: a thread that never sees the new level ends after 10 seconds and is
      // missing from the count, instead of hanging the test.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!engineLogEnabled(LoggingService::DEBUG) && std::chrono::steady_clock::now() < deadline) {
      }
      // Asks once more because the loop may have ended on the deadline rather than on a true
      // answer.
      if (engineLogEnabled(LoggingService::DEBUG)) sawDebug.fetch_add(1);
    });
  }
  // Set before go is raised, so a thread that leaves its first loop does so after the change.
  // Until then it may have asked many times and been told false.
  recorder.setThreshold(LoggingService::DEBUG);
  go.store(true);
  for (std::thread& checker : checkers) checker.join();
  EXPECT_EQ(4, sawDebug.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
