/*
 * Checks the level names and their parsers, the threshold test that decides whether an item is
 * written, and the per-category level lookup of the logging base class. Log calls go to a
 * recording service, which keeps what passes the threshold as text in its lines, so a test
 * compares that list with the one it expects. A category call resolves an int pointer on first
 * use, from the environment variable named like the category or else from the service's threshold,
 * and later calls decide by that pointer. The environment and the class-wide defaults belong to
 * the whole process, so they are state the tests share.
 */
#include "logging/AbstractLoggingService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLoggingService.h"

namespace com::veloq::logging {
namespace {

TEST(LogLevels, PriorityNamesInLevelOrder) {
  const char* expected[] = {"OFF", "#####", "CRIT", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  for (int level = 0; level < 9; ++level) EXPECT_STREQ(LoggingService_priorityNames[level], expected[level]);
  // The index is the level, and a null entry after the nine names ends the table.
  EXPECT_EQ(LoggingService_priorityNames[9], nullptr);
}

// Both parsers match the whole word, so "WARNING" is no level, and both return -1 for unknown,
// empty and null text. They differ in case only: "Force" gives 1 from the first and -1 from the
// exact one.
TEST(LogLevels, StringToLogLevel) {
  struct Case {
    const char* text;
    int caseInsensitive;
    int exact;
  } cases[] = {
      {"OFF", 0, 0},       {"#####", 1, 1},     {"FORCE", 1, 1}, {"Force", 1, -1},  {"CRIT", 2, 2},  {"fatal", 3, -1},
      {"ERROR", 4, 4},     {"warn", 5, -1},     {"WARN", 5, 5},  {"Info", 6, -1},   {"DEBUG", 7, 7}, {"trace", 8, -1},
      {"verbose", -1, -1}, {"WARNING", -1, -1}, {"", -1, -1},    {nullptr, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(LoggingService::stringToLogLevel(c.text), c.caseInsensitive);
    EXPECT_EQ(LoggingService::upperStringToLogLevel(c.text), c.exact);
  }
}

// Unlike stringToLogLevel, this parser takes "WARNING" as 5. The price is that "FORCE" becomes 3,
// because F stands for FATAL, where stringToLogLevel gives 1.
TEST(LogLevels, GetLevelLooksAtTheFirstLetterOnly) {
  struct Case {
    const char* text;
    int level;
  } cases[] = {{"WARNING", 5}, {"w", 5}, {"window", 5},    {"FORCE", 3}, {"trace", 8}, {"Debug", 7},
               {"info", 6},    {"I", 6}, {"Important", 6}, {"error", 4}, {"crit", 2},  {"off", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AbstractLoggingService::getLevel(c.text), c.level);
  }
}

TEST(LogLevels, GetLevelRejectsOtherFirstLetters) {
  // Leading blanks are not skipped, and "#####", which stringToLogLevel accepts, is refused here.
  // The last text begins with the two UTF-8 bytes of an accented capital E, which must not pass
  // for an E.
  for (const char* text : {"", "NONE", "#####", "1", " INFO", "\xc3\x89rror"}) {
    SCOPED_TRACE(text);
    try {
      AbstractLoggingService::getLevel(text);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Configuration error: zavuvivivuLogging levels must be TRACE, DEBUG, INFO, WARN, ERROR, "
                            "FATAL, CRIT or OFF not ") +
                    text);
    }
  }
}

// These are process-wide values, so the test holds only while nothing run earlier in the same
// process has configured logging.
TEST(LogLevels, ClassWideDefaults) {
  EXPECT_EQ(AbstractLoggingService::defaultLogLevel, 6);
  EXPECT_FALSE(AbstractLoggingService::setDefaultLogLevel);
  EXPECT_TRUE(AbstractLoggingService::configuredLogLevels.empty());
}

// A larger number means more detail, and an item passes when its level is at most the threshold:
// at WARN (5), INFO (6) is refused while WARN and FORCE (1) pass.
TEST(AbstractLoggingService, ThresholdDecidesWhatIsWritten) {
  RecordingLoggingService service(LoggingService::WARN);
  EXPECT_FALSE(service.logInfo("info %d", 1));
  EXPECT_FALSE(service.logDebug("debug"));
  EXPECT_FALSE(service.logItem(6, "item"));
  EXPECT_TRUE(service.logWarn("warn %s", "x"));
  EXPECT_TRUE(service.logForce("force"));
  EXPECT_TRUE(service.logError("error"));
  EXPECT_TRUE(service.logItem(5, "item %d", 5));
  // A named item ignores the threshold.
  EXPECT_TRUE(service.logItemNamed(8, "worker", "named %d", 8));
  // Each entry reads level|category|name|message, with the unused parts left empty.
  std::vector<std::string> expected = {"5|||warn x", "1|||force", "4|||error", "5|||item 5", "8||worker|named 8"};
  EXPECT_EQ(service.lines, expected);
}

// TRACE (8) lets every level through, so the recorded number shows which level each entry point
// passes on. The no-locking and multiline calls arrive by paths of their own, which the recorder
// marks with a prefix.
TEST(AbstractLoggingService, EveryLevelEntryUsesItsLevel) {
  RecordingLoggingService service(LoggingService::TRACE);
  service.logForce("m");
  service.logCrit("m");
  service.logFatal("m");
  service.logError("m");
  service.logWarn("m");
  service.logInfo("m");
  service.logDebug("m");
  service.logTrace("m");
  service.logFatalNoLocking("m");
  service.logMultilineItem(6, "a\nb");
  std::vector<std::string> expected = {"1|||m", "2|||m", "3|||m", "4|||m",          "5|||m",
                                       "6|||m", "7|||m", "8|||m", "unlocked:3|||m", "multi:6|||a\nb"};
  EXPECT_EQ(service.lines, expected);
}

// OFF is 0, so even FORCE, at 1, lies above the threshold.
TEST(AbstractLoggingService, OffWritesNothingNotEvenForce) {
  RecordingLoggingService service(LoggingService::OFF);
  EXPECT_FALSE(service.logForce("force"));
  EXPECT_FALSE(service.logFatalNoLocking("fatal"));
  EXPECT_FALSE(service.logMultilineItem(1, "multi"));
  EXPECT_TRUE(service.lines.empty());
}

// Calls a category entry point the way callers do, with their own va_list.
bool logCategory(LoggingService& service, bool (LoggingService::*entry)(const char*, int**, const char*, va_list),
                 const char* category, int** cache, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool written = (service.*entry)(category, cache, fmt, args);
  va_end(args);
  return written;
}

class CategoryCache : public testing::Test {
 protected:
  // Each test uses its own variable, so no test sees another's cache.
  void SetUp() override {
    category_ = std::string("vq.test.") + testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // Without this, running a test again in the same process would find the value left by the
  // previous run.
  void TearDown() override { unsetenv(category_.c_str()); }
  const char* category() const { return category_.c_str(); }

  std::string category_;
};

TEST_F(CategoryCache, EnvironmentLevelFixesTheCallSite) {
  setenv(category(), "debug", 1);
  RecordingLoggingService service(LoggingService::ERROR);
  int* cache = nullptr;
  EXPECT_TRUE(logCategory(service, &LoggingService::logDebug_cat, category(), &cache, "d %d", 7));
  EXPECT_FALSE(logCategory(service, &LoggingService::logTrace_cat, category(), &cache, "t"));
  // The cache points at an int holding 7, the level named by the variable, so DEBUG passed
  // although the service stands at ERROR (4).
  EXPECT_EQ(*cache, LoggingService::DEBUG);
  // Neither the environment nor the service threshold moves a resolved call site.
  setenv(category(), "off", 1);
  service.setThreshold(LoggingService::OFF);
  EXPECT_TRUE(service.isEnabled(category(), LoggingService::DEBUG, &cache));
  std::vector<std::string> expected = {std::string("7|") + category() + "||d 7"};
  EXPECT_EQ(service.lines, expected);
}

TEST_F(CategoryCache, OtherValuesFollowTheServiceThreshold) {
  // "5" is the number of WARN but not a level name. Were it read as a number, the WARN check below
  // would pass at once.
  for (const char* value : {static_cast<const char*>(nullptr), "verbose", "", "5"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    if (value) {
      setenv(category(), value, 1);
    } else {
      unsetenv(category());
    }
    RecordingLoggingService service(LoggingService::ERROR);
    int* cache = nullptr;
    EXPECT_FALSE(service.isEnabled(category(), LoggingService::WARN, &cache));
    EXPECT_EQ(service.getThreshold(category(), &cache), LoggingService::ERROR);
    // The cache was resolved to the service's live threshold, not to a copy of its value, so this
    // change reaches the call site already resolved.
    service.setThreshold(LoggingService::WARN);
    EXPECT_TRUE(logCategory(service, &LoggingService::logWarn_cat, category(), &cache, "w"));
    // Resolved: setting the variable now changes nothing for this call site.
    setenv(category(), "trace", 1);
    EXPECT_FALSE(service.isEnabled(category(), LoggingService::INFO, &cache));
  }
}

// One call site reached for the first time by several threads at once, while
// the service threshold changes: each racing first call resolves the cache to
// the same slot and every check reads a level the service had. Run under TSan.
TEST_F(CategoryCache, CallSiteFirstReachedByManyThreadsAtOnce) {
  for (int round = 0; round < 300; ++round) {
    RecordingLoggingService service(LoggingService::ERROR);
    int* cache = nullptr;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Each thread has its own generator, with a seed that is distinct within the test: round
        // 2, thread 3 gives 12. Adding 1 avoids seed 0, which this engine treats as 1.
        std::minstd_rand random(static_cast<unsigned>(round * 4 + t + 1));
        while (!go.load(std::memory_order_acquire)) {
        }
        for (int i = 0; i < 20; ++i) {
          int level = service.getThreshold(category(), &cache);
          EXPECT_TRUE(level == LoggingService::ERROR || level == LoggingService::INFO) << level;
          if (random() % 4 == 0) std::this_thread::yield();
        }
      });
    }
    go.store(true, std::memory_order_release);
    // Changed only after the threads are released, so that it can overlap their first calls; they
    // may therefore read either level. After the joins only INFO is possible.
    service.setThreshold(LoggingService::INFO);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(service.getThreshold(category(), &cache), LoggingService::INFO);
    // The racing first calls settled on the slot a lone first call finds.
    int* alone = nullptr;
    service.getThreshold(category(), &alone);
    EXPECT_EQ(cache, alone);
  }
}

// With no cache there is nowhere to keep a result, so each call looks at the environment again:
// TRACE while the variable is set, the service's INFO once it is gone.
TEST_F(CategoryCache, NullCategoryAndNullCacheFollowTheThreshold) {
  RecordingLoggingService service(LoggingService::INFO);
  int* cache = nullptr;
  EXPECT_EQ(service.getThreshold(nullptr, &cache), LoggingService::INFO);
  setenv(category(), "trace", 1);
  EXPECT_EQ(service.getThreshold(category(), nullptr), LoggingService::TRACE);
  unsetenv(category());
  EXPECT_EQ(service.getThreshold(category(), nullptr), LoggingService::INFO);
}

TEST_F(CategoryCache, LogItemCatChecksTheCategoryLevel) {
  setenv(category(), "Trace", 1);
  RecordingLoggingService service(LoggingService::OFF);
  int* cache = nullptr;
  // The format has no conversions, so this list is never read; adding one would make the call
  // undefined.
  va_list none{};
  EXPECT_TRUE(service.logItem_cat(category(), &cache, LoggingService::TRACE, "no arguments", none));
  ASSERT_EQ(service.lines.size(), 1u);
  EXPECT_EQ(service.lines[0], std::string("8|") + category() + "||no arguments");
}

TEST(AbstractLoggingService, StackTraceWithoutDescriptorWritesOnlyTheLine) {
  // The second argument is the descriptor for the trace, and 0 stands for none.
  RecordingLoggingService service(LoggingService::INFO, 0);
  EXPECT_TRUE(service.logStackTrace(LoggingService::WARN, "crashed in %s", "worker"));
  EXPECT_FALSE(service.logStackTrace(LoggingService::DEBUG, "hidden"));
  std::vector<std::string> expected = {"5|||Stacktrace: crashed in worker"};
  EXPECT_EQ(service.lines, expected);
}

TEST(AbstractLoggingService, StackTraceGoesToTheServiceDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RecordingLoggingService service(LoggingService::INFO, fds[1]);
  EXPECT_TRUE(service.logStackTrace(LoggingService::ERROR, "trace"));
  // The write end must be closed before the read: if no trace was written, read then returns 0 and
  // the check fails, instead of blocking forever.
  close(fds[1]);
  char buffer[4096];
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_GT(n, 0);
  ASSERT_EQ(service.lines.size(), 1u);
  EXPECT_EQ(service.lines[0], "4|||Stacktrace: trace");
}

}  // namespace
}  // namespace com::veloq::logging
