/*
 * Checks how a LogIfTooLongConfig gets its threshold from a default and the environment, and when
 * a slow operation is reported. Defaults and variables are in microseconds, while threshold() and
 * the durations passed to logIfTooLong are in seconds. Tests that need a variable set it before
 * building the configuration. Reports go to a RecordingLoggingService, whose lines are then
 * compared, or to standard error when no logger is given.
 */
#include "logging/LogIfTooLongConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLoggingService.h"

namespace com::veloq::logging {
namespace {

class LogIfTooLong : public testing::Test {
 protected:
  // Cleared before a test so that values inherited from the shell do not count, and afterwards so
  // that none reach the next test.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  // Null removes the variable, since rows of a table run in one process and would otherwise
  // inherit the value of the row before.
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  static void clear() {
    for (const char* name : {"VQ_LOGIFTOOLONG", "VQ_LOGIFTOOLONG_LOGGER", "VQ_LOGIFTOOLONG_OBJECTPOOL"}) unsetenv(name);
  }
};

// The general variable replaces the default, then the one with the suffix replaces that. With "7",
// "2000000" and "-1" both start at 7 microseconds, then the logger gets 2.0 s and the pool -1e-6
// s. Blanks around a number are accepted, other text is not.
TEST_F(LogIfTooLong, ThresholdsFromTheEnvironment) {
  struct Case {
    const char* general;     // VQ_LOGIFTOOLONG
    const char* logger;      // VQ_LOGIFTOOLONG_LOGGER
    const char* objectpool;  // VQ_LOGIFTOOLONG_OBJECTPOOL
    double loggerSeconds;    // "Writing log line", default 1 s
    double poolSeconds;      // "Allocation (objectpool)", default off
  } cases[] = {
      {nullptr, nullptr, nullptr, 1.0, 0.0},
      {"500000", nullptr, nullptr, 0.5, 0.5},
      {"500000", "0", nullptr, 0.0, 0.5},
      // A value that is no whole number leaves the one before it.
      {nullptr, "abc", nullptr, 1.0, 0.0},
      {"500000", "abc", nullptr, 0.5, 0.5},
      {"1x", nullptr, nullptr, 1.0, 0.0},
      {"0x5", nullptr, nullptr, 1.0, 0.0},
      {"1e3", nullptr, nullptr, 1.0, 0.0},
      {"5.5", nullptr, nullptr, 1.0, 0.0},
      {" 250000 ", nullptr, nullptr, 0.25, 0.25},
      {"-5", nullptr, nullptr, -5e-6, -5e-6},
      {nullptr, nullptr, "100", 1.0, 1e-4},
      {"7", "2000000", "-1", 2.0, -1e-6},
      {"  250000xyz", nullptr, nullptr, 1.0, 0.0},
      {"+30", nullptr, nullptr, 30e-6, 30e-6},
      {"", nullptr, nullptr, 1.0, 0.0},
      {"99999999999999999999999", nullptr, nullptr, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.general ? c.general : "-") + " / " + (c.logger ? c.logger : "-") + " / " +
                 (c.objectpool ? c.objectpool : "-"));
    set("VQ_LOGIFTOOLONG", c.general);
    set("VQ_LOGIFTOOLONG_LOGGER", c.logger);
    set("VQ_LOGIFTOOLONG_OBJECTPOOL", c.objectpool);
    LogIfTooLongConfig logLine("Writing log line", 1000000, "LOGGER");
    LogIfTooLongConfig pool("Allocation (objectpool)", 0, "OBJECTPOOL");
    EXPECT_DOUBLE_EQ(logLine.threshold(), c.loggerSeconds);
    // Zero and negative thresholds both switch the check off, though threshold() still returns the
    // negative value.
    EXPECT_EQ(logLine.enabled(), c.loggerSeconds > 0);
    EXPECT_DOUBLE_EQ(pool.threshold(), c.poolSeconds);
    EXPECT_EQ(pool.enabled(), c.poolSeconds > 0);
    EXPECT_STREQ(logLine.name(), "Writing log line");
  }
}

TEST_F(LogIfTooLong, ARefusedThresholdIsSaidWithItsVariableAndValue) {
  set("VQ_LOGIFTOOLONG_LOGGER", "250000us");
  // The capture spans just the construction, so the message has to come from there.
  testing::internal::CaptureStderr();
  LogIfTooLongConfig logLine("Writing log line", 1000000, "LOGGER");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Ignoring VQ_LOGIFTOOLONG_LOGGER=250000us: it has text after its number; using 1000000"),
            std::string::npos)
      << said;
  EXPECT_DOUBLE_EQ(logLine.threshold(), 1.0);
}

TEST_F(LogIfTooLong, WithoutSuffixOnlyTheGeneralVariableCounts) {
  set("VQ_LOGIFTOOLONG_LOGGER", "5");
  LogIfTooLongConfig unsuffixed("op", 3000000, nullptr);
  EXPECT_DOUBLE_EQ(unsuffixed.threshold(), 3.0);
  set("VQ_LOGIFTOOLONG", "42");
  LogIfTooLongConfig general("op", 3000000, nullptr);
  EXPECT_DOUBLE_EQ(general.threshold(), 42e-6);
}

// The second argument is the current time in seconds, so no waiting is needed. Calls held back do
// not extend the pause: 1011 is reported because it is 11 s after the report at 1000, although a
// call was dropped at 1010.
TEST_F(LogIfTooLong, AtMostOneReportEveryTenSeconds) {
  LogIfTooLongConfig config("Writing log line", 1000000, "LOGGER");
  RecordingLoggingService logger(LoggingService::INFO);
  EXPECT_TRUE(config.logIfTooLong(2.0, 1000.0, nullptr, &logger));
  EXPECT_FALSE(config.logIfTooLong(3.0, 1005.0, nullptr, &logger));  // 5 s after the report
  EXPECT_FALSE(config.logIfTooLong(3.0, 1010.0, nullptr, &logger));  // exactly 10 s after
  EXPECT_TRUE(config.logIfTooLong(1.5, 1011.0, "detail", &logger));  // 11 s after
  std::vector<std::string> expected = {"5|||Took 2.000000s for an invocation of Writing log line",
                                       "5|||Took 1.500000s for an invocation of Writing log line (detail)"};
  EXPECT_EQ(logger.lines, expected);
}

// The threshold itself, 1.0 s, is not too long. The calls share one time, so the third also shows
// that calls without a report do not start the ten-second pause.
TEST_F(LogIfTooLong, OnlyLongerThanTheThresholdIsReported) {
  LogIfTooLongConfig config("op", 1000000, nullptr);
  RecordingLoggingService logger(LoggingService::INFO);
  EXPECT_FALSE(config.logIfTooLong(1.0, 5000.0, nullptr, &logger));
  EXPECT_FALSE(config.logIfTooLong(0.5, 5000.0, nullptr, &logger));
  EXPECT_TRUE(config.logIfTooLong(1.000001, 5000.0, nullptr, &logger));
  EXPECT_EQ(logger.lines.size(), 1u);
}

TEST_F(LogIfTooLong, DisabledConfigurationNeverReports) {
  LogIfTooLongConfig config("Allocation (objectpool)", 0, "OBJECTPOOL");
  RecordingLoggingService logger(LoggingService::TRACE);
  EXPECT_FALSE(config.logIfTooLong(100.0, 5000.0, nullptr, &logger));
  set("VQ_LOGIFTOOLONG", "-1");
  LogIfTooLongConfig negative("op", 1000000, nullptr);
  EXPECT_FALSE(negative.logIfTooLong(100.0, 5000.0, nullptr, &logger));
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(LogIfTooLong, WithoutLoggerReportsOnStderr) {
  LogIfTooLongConfig config("op", 1000000, nullptr);
  testing::internal::CaptureStderr();
  config.logIfTooLong(2.5, 1000.0, "file.log", nullptr);
  // 1000 s after the first call, so the limit of one report in ten seconds does not hold it back.
  config.logIfTooLong(2.5, 2000.0, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Took 2.500000s for an invocation of op (file.log)\nTook 2.500000s for an invocation of op\n");
}

// The threads pass the same time, so whichever comes first reports and the other seven fall into
// its pause. Checking and updating the time of the last report must therefore be one step.
TEST_F(LogIfTooLong, ConcurrentSlowInvocationsGiveOneReport) {
  LogIfTooLongConfig config("op", 1000000, nullptr);
  RecordingLoggingService logger(LoggingService::INFO);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&] { config.logIfTooLong(2.0, 1000.0, nullptr, &logger); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(logger.lines.size(), 1u);
}

TEST_F(LogIfTooLong, ScopeTimerReportsSlowScope) {
  set("VQ_LOGIFTOOLONG", "1");  // 1 microsecond
  LogIfTooLongConfig config("slow scope", 0, nullptr);
  RecordingLoggingService logger(LoggingService::INFO);
  {
    // The timer reports when it is destroyed, so the block has to end before the lines are read.
    // At least 2000 microseconds pass, against a threshold of 1.
    LogIfTooLongConfig::Impl timer(config, "step", &logger);
    usleep(2000);
  }
  ASSERT_EQ(logger.lines.size(), 1u);
  // The measured time varies from run to run, so the line is matched by a pattern.
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      logger.lines[0], "5\\|\\|\\|Took 0\\.[0-9]{6}s for an invocation of slow scope \\(step\\)"))
      << logger.lines[0];
}

// The same sleep as above, but with default 0 and no variable set the timer has no threshold to
// exceed.
TEST_F(LogIfTooLong, ScopeTimerOfDisabledConfigurationIsSilent) {
  LogIfTooLongConfig config("off", 0, nullptr);
  RecordingLoggingService logger(LoggingService::INFO);
  {
    LogIfTooLongConfig::Impl timer(config, nullptr, &logger);
    usleep(2000);
  }
  EXPECT_TRUE(logger.lines.empty());
}

}  // namespace
}  // namespace com::veloq::logging
