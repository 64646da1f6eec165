#include "transport/TimeoutHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../threads/tests/ProcessLogCapture.h"

namespace com::veloq::transport {
namespace {

// The environment is read once per process: each case runs in a child.
// True when the default is expected and the log holds expectedLine (null:
// neither the choice nor a warning), once.
bool defaultTimeoutFrom(const char* text, long expected, const char* expectedLine) {
  testing::CapturingLogger& log = testing::processLogCapture();
  setenv("VQ_TIMEOUT_DEFAULT", text, 1);
  if (TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT) != expected) return false;
  // A second reader of the variable writes nothing more.
  TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT);
  size_t said = 0;
  size_t lines = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("VQ_TIMEOUT_DEFAULT") == std::string::npos) continue;
    ++lines;
    if (expectedLine != nullptr && line.find(expectedLine) != std::string::npos) ++said;
  }
  return expectedLine == nullptr ? lines == 0 : said == 1 && lines == 1;
}

// A value that is no positive number from end to end is said once and
// ignored; one that is is taken with its line.
TEST(TimeoutHelperTest, EnvironmentSetsTheDefaultOnlyWhenItReadsWhole) {
  const struct {
    const char* text;
    long expected;
    const char* line;
  } cases[] = {
      {"2000", 2000, "Using a default network timeout of 2000 ms (from environment variable VQ_TIMEOUT_DEFAULT=2000)"},
      // Decimal digits, as every number of the environment: no C notation.
      {"010", 10, "of 10 ms"},
      {"0x2710", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=0x2710: not a positive integer; using 30000"},
      {"+5", 5, "of 5 ms"},
      {"1e3", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=1e3: not a positive integer; using 30000"},
      {" 2000 ", 2000, "of 2000 ms"},
      {"0", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=0: not a positive integer; using 30000"},
      {"abc", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=abc: not a positive integer; using 30000"},
      {"-5", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=-5: not a positive integer; using 30000"},
      {"2000x", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=2000x: not a positive integer; using 30000"},
      {"10s", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=10s: not a positive integer; using 30000"},
      {"2.5", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=2.5: not a positive integer; using 30000"},
      {"4294967296", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=4294967296: past its bound of 4294967295; using 30000"},
      {"99999999999999999999", 30000,
       "WARN Ignoring VQ_TIMEOUT_DEFAULT=99999999999999999999: past its bound of 4294967295; using 30000"},
      {"", 30000, "WARN Ignoring VQ_TIMEOUT_DEFAULT=: not a positive integer; using 30000"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(std::_Exit(defaultTimeoutFrom(c.text, c.expected, c.line) ? 0 : 1), ::testing::ExitedWithCode(0), "")
        << c.text;
  }
}

TEST(TimeoutHelperTest, CodesAndPlainValues) {
  EXPECT_EXIT(
      {
        unsetenv("VQ_TIMEOUT_DEFAULT");
        unsetenv("VQ_TIMEOUT_LONG");
        bool ok = TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT) == 30000 &&
                  TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_LONG_OPERATIONS) == 300000 &&
                  TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_NONE) == -102 &&
                  TimeoutHelper::getTimeoutInMillis(5000) == 5000;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A program's answer limit caps every request's wait, one sent without a
// limit of its own included; without it each request keeps its own.
TEST(TimeoutHelperTest, AnAnswerLimitCapsEveryRequestsWait) {
  EXPECT_EQ(TimeoutHelper::answerWaitMs(30000), 30000u);
  EXPECT_EQ(TimeoutHelper::answerWaitMs(0), 0u);
  TimeoutHelper::setAnswerLimitMs(3000);
  EXPECT_EQ(TimeoutHelper::answerWaitMs(30000), 3000u);
  EXPECT_EQ(TimeoutHelper::answerWaitMs(0), 3000u);
  EXPECT_EQ(TimeoutHelper::answerWaitMs(1000), 1000u);
  TimeoutHelper::setAnswerLimitMs(0);
  EXPECT_EQ(TimeoutHelper::answerWaitMs(30000), 30000u);
}

}  // namespace
}  // namespace com::veloq::transport
