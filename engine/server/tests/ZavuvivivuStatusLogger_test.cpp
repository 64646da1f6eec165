#include "server/ZavuvivivuStatusLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "testsupport/RecordingTree.h"
#include "testsupport/StatusEngine.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;

const char kSwapWarning[] =
    "Could not get swap in/out rate to display in the status line (may be due to lack of administrative "
    "privileges)";

class StatusLoggerTest : public ::testing::Test {
 protected:
  StatusLoggerTest() {
    log.tree.setThreshold(LoggingService::INFO);
    environment.eventsSent = 123456789012ull;
    environment.consumers = 4;
    engine.setStatus(filled());
  }

  static ZavuvivivuStatus filled() {
    ZavuvivivuStatus s;
    s.numProcesses = 10000;
    s.numContexts = 16;
    s.numListeners = 20000;
    s.numQueuedFastTrack = 1;
    s.numQueuedInput = 2;
    s.numOutEventsQueued = 3;
    s.numInputQueuedInput = 4;
    s.mostBackedUpInputContext = "ctx 100%s";
    s.mostBackedUpICQueueSize = 5;
    s.mostBackedUpICLatency = 0.25;
    s.numReceived = 4000000000ull;
    s.numFastTracked = 6;
    s.runQueueSize = 7;
    s.swapPagesRead = 1.25;
    s.swapPagesWrite = 0;
    s.slowestReceiver = "slow";
    s.slowestReceiverQueueSize = 8;
    s.jvmMemoryAllUsed = (3ull << 20) + 5;
    return s;
  }

  std::vector<std::string> statusLines() { return log.linesStartingWith("Zavuvivivu Status: "); }

  testsupport::RecordingTree log;
  testsupport::StatusEngine engine;
  testsupport::StatusEnvironment environment;
};

// The 22 fields in order, each as name=value.
TEST_F(StatusLoggerTest, LineHasTheFieldsInOrder) {
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(5, &log.tree, &engine, &environment));
  logger->writeStatus();
  std::vector<std::string> lines = statusLines();
  ASSERT_EQ(lines.size(), 1u);
  std::smatch match;
  std::regex pattern(
      "Zavuvivivu Status: sm=10000 nctx=16 ls=20000 rq=1 iq=2 oq=3 icq=4 lcn=\"ctx 100%s\" lcq=5 lct=0.2 "
      "rx=4000000000 tx=123456789012 rt=6 nc=4 vm=([0-9]+) pm=([0-9]+) runq=7 si=1.2 so=0.0 srn=\"slow\" srq=8 "
      "jvm=3");
  ASSERT_TRUE(std::regex_match(lines[0], match, pattern)) << lines[0];
  EXPECT_GT(std::stoul(match[1]), 0u);
  EXPECT_GT(std::stoul(match[2]), 0u);
  EXPECT_EQ(engine.releasedErrors.load(), 1);
  EXPECT_EQ(engine.additionalStatus.load(), 1);
  EXPECT_TRUE(log.linesAt(LoggingService::WARN).empty());
}

TEST_F(StatusLoggerTest, NothingIsGatheredIntoALineBelowInfo) {
  log.tree.setThreshold(LoggingService::WARN);
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(5, &log.tree, &engine, nullptr));
  logger->writeStatus();
  EXPECT_TRUE(statusLines().empty());
  EXPECT_EQ(engine.statusCalls.load(), 1);
}

TEST_F(StatusLoggerTest, UnreadableSwapIsReportedOnce) {
  ZavuvivivuStatus s = filled();
  s.swapPagesRead = -1;
  s.swapPagesWrite = -1;
  engine.setStatus(s);
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(5, &log.tree, &engine, nullptr));
  for (int i = 0; i < 3; ++i) logger->writeStatus();
  EXPECT_EQ(log.linesAt(LoggingService::WARN), std::vector<std::string>{kSwapWarning});
  std::vector<std::string> lines = statusLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" si=-1.0 so=-1.0 "), std::string::npos) << line;
    EXPECT_NE(line.find(" tx=0 "), std::string::npos) << line;
    EXPECT_NE(line.find(" nc=0 "), std::string::npos) << line;
  }
}

// Lines are due at start + n x period. A gathering that overruns two periods
// makes the next two lines follow at once; none is skipped.
TEST_F(StatusLoggerTest, TicksAreAnchoredAtTheStartAndLateOnesFollowAtOnce) {
  const double period = 0.2;
  std::mutex mutex;
  std::vector<double> calls;
  engine.onGetStatus([&] {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(Platform::sysTimeFloat());
    if (calls.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(period, &log.tree, &engine, nullptr));
  logger->start();
  for (int waited = 0; waited < 100; ++waited) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (calls.size() >= 5) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  logger->stop();
  engine.onGetStatus(nullptr);
  double start = ZavuvivivuStatusLogger::startTime();
  ASSERT_GE(calls.size(), 5u);
  for (size_t i = 0; i < calls.size(); ++i) {
    // Never before its due time.
    EXPECT_GE(calls[i], start + period * static_cast<double>(i + 1) - 0.002) << i;
  }
  // The first gathering ended at about start + 0.7: lines 2 and 3 (due at
  // 0.4 and 0.6) follow at once, line 4 waits for its time, 0.8.
  EXPECT_LT(calls[1] - calls[0], 0.5 + 0.15);
  EXPECT_LT(calls[2] - calls[1], 0.1);
  EXPECT_GE(calls[3], start + 4 * period - 0.002);
  EXPECT_LT(calls[3] - calls[2], period);
  EXPECT_EQ(statusLines().size(), calls.size());
}

TEST_F(StatusLoggerTest, StoppingWhileAsleepEndsAtOnceWithoutALine) {
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(3600, &log.tree, &engine, nullptr));
  logger->start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double before = Platform::sysTimeFloat();
  logger->stop();
  EXPECT_LT(Platform::sysTimeFloat() - before, 2.0);
  EXPECT_EQ(engine.statusCalls.load(), 0);
  EXPECT_TRUE(statusLines().empty());
}

// A stop that comes while a line is being gathered ends the loop after it.
TEST_F(StatusLoggerTest, StoppingDuringAGatheringEndsAfterIt) {
  std::atomic<bool> inGathering{false};
  engine.onGetStatus([&] {
    inGathering = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(0.05, &log.tree, &engine, nullptr));
  logger->start();
  while (!inGathering) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  logger->stop();
  engine.onGetStatus(nullptr);
  EXPECT_EQ(engine.statusCalls.load(), 1);
  EXPECT_EQ(statusLines().size(), 1u);
}

TEST(StatusLoggerThread, NamedWithAOneMebibyteStack) {
  testsupport::StatusEngine engine;
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(5, nullptr, &engine, nullptr));
  EXPECT_STREQ(logger->name(), "ZavuvivivuStatusLogger");
  EXPECT_FALSE(logger->autoJoin());
  EXPECT_EQ(ZavuvivivuStatusLogger::kStackBytes, 1048576u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
