/*
 * Tests two ways into the logging tree: a CustomLogger bound to one category of a
 * TreeLoggingService, and the plug-in and client functions that act on the global
 * transport::logger. In the fixtures a call reaches a category node, is kept or dropped by that
 * node's threshold, and is read back from a log file through readLines and messageOf. The
 * process-logger fixture points the global at its own tree before each test and puts the default
 * back afterwards. Cases without a logger use a null pointer and capture standard error instead.
 * The threaded cases give every message a distinct text, so that lost or torn lines can be found
 * afterwards.
 */
#include "logging/CustomLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "LogTestFiles.h"
#include "logging/ClientLogging.h"
#include "logging/LogfileName.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/PluginLineOrigin.h"
#include "connectivity/trw_log.h"
#include "logging/ProcessLogger.h"
#include "threads/Thread.h"

namespace com::veloq::logging {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Gives each test its own tree that writes to its own file. The members depend on their order:
// file is built from files, so files must be declared first.
class CustomLoggerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test reads a log that the tree
  // never switched to.
  void SetUp() override { ASSERT_TRUE(tree.setFilename(LogfileName(file, true), false)); }

  // Reads the file afresh on each call and drops the line headers, so the tests can compare texts
  // without knowing the time or the thread.
  std::vector<std::string> messages() {
    std::vector<std::string> result;
    for (const std::string& line : readLines(file)) result.push_back(messageOf(line));
    return result;
  }

  LogTestFiles files;
  const std::string file = files.path("custom.log");
  TreeLoggingService tree;
};

TEST_F(CustomLoggerTest, PrefixIsWrittenInAngleBrackets) {
  CustomLogger logger("veloq.messaging", &tree, "P");
  tree.findLogger("veloq.messaging")->setThreshold(LoggingService::INFO);
  EXPECT_TRUE(logger.callLogger(LoggingService::INFO, "connected to %s", "host"));
  // The return value tells whether the threshold let the line through: DEBUG is more detailed than
  // the INFO set above, so this gives false and leaves the file alone.
  EXPECT_FALSE(logger.callLogger(LoggingService::DEBUG, "not %s", "written"));
  EXPECT_EQ(messages(), std::vector<std::string>{"<P> connected to host"});
  EXPECT_EQ(logger.node(), tree.findLogger("veloq.messaging"));
}

TEST_F(CustomLoggerTest, ArgumentsOfTheUsualKindsAreFormatted) {
  CustomLogger plain("veloq.socket", &tree, "");
  // The prefix holds conversions of its own. They must come out literally, as "<100%s %d>
  // example"; if the prefix were joined to the format, they would consume the caller's arguments.
  CustomLogger percent("veloq.socket", &tree, "100%s %d");
  std::string host = "example";
  EXPECT_TRUE(plain.callLogger(LoggingService::WARN, "no arguments"));
  // A std::string is handed straight to %s here, which plain printf could not take, so callLogger
  // has to turn it into a C string before formatting.
  EXPECT_TRUE(plain.callLogger(LoggingService::WARN, "%s:%hu", host, static_cast<unsigned short>(80)));
  EXPECT_TRUE(plain.callLogger(LoggingService::WARN, "%lu %.1f %d", 7ul, 2.5f, -3));
  EXPECT_TRUE(percent.callLogger(LoggingService::WARN, "%s", host));
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"no arguments", "example:80", "7 2.5 -3", "<100%s %d> example"}));
}

TEST_F(CustomLoggerTest, DisabledCallFormatsNothing) {
  CustomLogger logger("quiet", &tree, "prefix");
  // Formatting would read through the bad pointer.
  EXPECT_FALSE(logger.callLogger(LoggingService::INFO, "%s", reinterpret_cast<const char*>(16)));
  EXPECT_TRUE(messages().empty());
}

TEST_F(CustomLoggerTest, CopiesShareTheNode) {
  CustomLogger logger("a.b", &tree, "x");
  // The copy keeps category and prefix and points to the same tree node, so a threshold set on
  // that node governs both loggers.
  CustomLogger copy = logger;
  EXPECT_EQ(copy.node(), logger.node());
  EXPECT_EQ(copy.category(), "a.b");
  EXPECT_EQ(copy.prefix(), "x");
}

// With no tree there is no node and so no threshold: even TRACE is written. The captured text
// shows that such lines carry the prefix but no header with time and level.
TEST(CustomLoggerWithoutTree, WritesEveryLevelToStandardError) {
  CustomLogger logger("anything", nullptr, "P");
  CaptureStderr();
  EXPECT_TRUE(logger.callLogger(LoggingService::TRACE, "trace %d", 1));
  EXPECT_TRUE(logger.callLogger(LoggingService::CRIT, "crit"));
  EXPECT_EQ(GetCapturedStderr(), "<P> trace 1\n<P> crit\n");
  EXPECT_EQ(logger.node(), nullptr);
}

// Runs outside the fixture because it checks the pointers as the program has them from its start,
// before any test tree is installed.
TEST(ProcessLogger, ExistsFromLoadAndIsTheThreadsLogger) {
  ASSERT_NE(transport::logger, nullptr);
  EXPECT_EQ(transport::logger, transport::defaultLogger);
  EXPECT_EQ(Thread::logger(), transport::logger);
  ASSERT_NE(transport::msgliblogger, nullptr);
  EXPECT_EQ(transport::msgliblogger->category(), "veloq.messaging");
  EXPECT_EQ(transport::msgliblogger->prefix(), "");
  EXPECT_EQ(transport::msgliblogger->node(), transport::logger->findLogger("veloq.messaging"));
}

// The functions that act on the process logger, with a tree of the test's own
// installed in its place, as a program installs the tree it configured.
class ProcessLoggerTest : public ::testing::Test {
 protected:
  // The logger must be replaced first: setLogFile acts on whatever transport::logger points to,
  // and in the other order it would redirect the default logger.
  void SetUp() override {
    transport::logger = &tree;
    ASSERT_TRUE(setLogFile(file.c_str(), false, true));
  }
  // Runs before the fixture's members are destroyed, so the global never points to a dead tree. It
  // also undoes the null pointer that some tests install.
  void TearDown() override { transport::logger = transport::defaultLogger; }

  // Plug-in categories sit under "plugin." in the tree: name "x" becomes "plugin.x", the name that
  // the trw_ functions are given in these tests.
  std::string category(const std::string& name) const { return "plugin." + name; }
  TreeLoggingService* node(const std::string& name) { return tree.findLogger(category(name)); }

  std::vector<std::string> lines() { return readLines(file); }

  LogTestFiles files;
  const std::string file = files.path("process.log");
  TreeLoggingService tree;
};

TEST_F(ProcessLoggerTest, PluginLevelsMapToHostLevels) {
  struct Case {
    trw_log_level_t level;
    const char* column;
  };
  // Plug-in levels 0 to 6 run from most to least severe. Numbers outside that range, here 7, 9 and
  // -1, are not dropped but written as forced lines with the column "#####".
  const Case cases[] = {{0, "CRIT "},  {1, "FATAL"}, {2, "ERROR"}, {3, "WARN "},  {4, "INFO "},
                        {5, "DEBUG"}, {6, "TRACE"}, {7, "#####"}, {9, "#####"}, {-1, "#####"}};
  // A new category would stop at WARN, so it is opened up to TRACE first; otherwise levels 4 to 6
  // would be missing and the count below would fail.
  node("x")->setThreshold(LoggingService::TRACE);
  for (const Case& c : cases) trw_log_at(category("x").c_str(), c.level, "level %d", c.level);
  std::vector<std::string> written = lines();
  ASSERT_EQ(written.size(), std::size(cases));
  for (size_t i = 0; i < written.size(); ++i) {
    // The level column is the five characters from offset 24 of a line; shorter names are padded
    // with a blank, as in "WARN ".
    EXPECT_EQ(written[i].substr(24, 5), cases[i].column) << written[i];
    EXPECT_EQ(messageOf(written[i]), "level " + std::to_string(cases[i].level));
  }
}

TEST_F(ProcessLoggerTest, PluginLinesFollowTheCategoryThreshold) {
  const std::string x = category("x");
  // The category has no threshold of its own yet and follows the top node, which stands at WARN,
  // so this INFO line is dropped.
  trw_log_at(x.c_str(), 4, "info while at WARN");
  node("x")->setThreshold(LoggingService::INFO);
  trw_log_at(x.c_str(), 4, "info while at %s", "INFO");
  trw_log_at(x.c_str(), 5, "debug while at INFO");
  trw_log_at(x.c_str(), 9, "forced");
  node("x")->setThreshold(LoggingService::OFF);
  trw_log_at(x.c_str(), 9, "forced while OFF");
  std::vector<std::string> written = lines();
  // Of the five calls, level 4 passes only once INFO is set, level 5 never does, and level 9
  // passes until OFF silences forced lines too.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(messageOf(written[0]), "info while at INFO");
  EXPECT_EQ(messageOf(written[1]), "forced");
}

// While a plug-in is made from a configuration entry, its lines at WARN and
// above end with the entry; an inner scope replaces the outer one until it
// ends, an empty one adds nothing, and another thread's lines and lower
// levels are written as they are.
TEST_F(ProcessLoggerTest, PluginComplaintsEndWithTheEntryTheyAreMadeFrom) {
  const std::string x = category("x");
  node("x")->setThreshold(LoggingService::INFO);
  {
    const logging::PluginLineOrigin outer("dynamicChainManagers/web in /etc/a.yaml");
    trw_log_at(x.c_str(), 3, "port %s is %d", "p", 7);
    trw_log_at(x.c_str(), 2, "failed");
    // INFO is less severe than WARN, so this line is written without the origin, although the
    // outer scope is in force.
    trw_log_at(x.c_str(), 4, "informed");
    {
      const logging::PluginLineOrigin inner("dynamicChains/c in /etc/b.yaml");
      trw_log_at(x.c_str(), 3, "%s", "inner");
    }
    {
      const logging::PluginLineOrigin none("");
      trw_log_at(x.c_str(), 3, "none known");
    }
    // Started while the outer scope is alive on this thread: its line has no suffix, which shows
    // that the origin is kept per thread. Joining at once fixes its place in the expected order.
    std::thread other([&] { trw_log_at(x.c_str(), 3, "other thread"); });
    other.join();
    trw_log_at(x.c_str(), 3, "outer again");
  }
  trw_log_at(x.c_str(), 3, "after");
  std::vector<std::string> messages;
  for (const std::string& line : lines()) messages.push_back(messageOf(line));
  EXPECT_EQ(messages, (std::vector<std::string>{"port p is 7 (dynamicChainManagers/web in /etc/a.yaml)",
                                                "failed (dynamicChainManagers/web in /etc/a.yaml)", "informed",
                                                "inner (dynamicChains/c in /etc/b.yaml)", "none known", "other thread",
                                                "outer again (dynamicChainManagers/web in /etc/a.yaml)", "after"}));
}

TEST_F(ProcessLoggerTest, PluginLevelReadBack) {
  struct Case {
    LoggingService::LogLevel threshold;
    trw_log_level_t expected;
  };
  // The reverse of the level mapping. FORCE, CRIT and OFF all read back as 0, since the plug-in
  // scale has nothing below it.
  const Case cases[] = {{LoggingService::TRACE, 6}, {LoggingService::DEBUG, 5}, {LoggingService::INFO, 4},
                        {LoggingService::WARN, 3},  {LoggingService::ERROR, 2}, {LoggingService::FATAL, 1},
                        {LoggingService::CRIT, 0},  {LoggingService::FORCE, 0}, {LoggingService::OFF, 0}};
  for (const Case& c : cases) {
    node("y")->setThreshold(c.threshold);
    EXPECT_EQ(trw_get_log_level(category("y").c_str()), c.expected) << c.threshold;
  }
  // A new category follows the top node.
  EXPECT_EQ(trw_get_log_level(category("new").c_str()), 3);
}

// Run under TSan: a plug-in reading its level while the configuration
// changes the category's ancestors sees one of the configured levels, never
// a level in between.
TEST_F(ProcessLoggerTest, PluginLevelStaysRightWhileReconfigured) {
  TreeLoggingService* parent = node("p");
  // The child never gets a threshold of its own, so each answer is inherited through the parent,
  // and from the top node while the parent has none.
  const std::string child = category("p.c");
  std::atomic<bool> stop{false};
  std::thread reconfigure([&] {
    for (int i = 0; !stop.load(); ++i) {
      MultiReaderSingleWriter& lock = tree.lock();
      // The write lock is held around the ...Locked setters, so a change to the parent and what
      // follows from it for its descendants is one step for readers.
      lock.writeLock(0);
      if (i % 3 == 0) {
        parent->setThresholdLocked(LoggingService::DEBUG);
      } else if (i % 3 == 1) {
        parent->setThresholdLocked(LoggingService::INFO);
      } else {
        // Without its own threshold the parent falls back to the top node's WARN, which a plug-in
        // reads as 3. Together with DEBUG as 5 and INFO as 4, these are the values allowed below.
        parent->unsetThresholdLocked();
      }
      lock.writeUnlock();
    }
  });
  for (int i = 0; i < 20000; ++i) {
    trw_log_level_t level = trw_get_log_level(child.c_str());
    ASSERT_TRUE(level == 5 || level == 4 || level == 3) << level;
  }
  stop.store(true);
  reconfigure.join();
}

TEST_F(ProcessLoggerTest, WithoutProcessLoggerPluginLinesGoToStandardError) {
  // TearDown restores the pointer, so the test may leave it null.
  transport::logger = nullptr;
  CaptureStderr();
  trw_log_at("any", 6, "trace %d", 1);
  trw_log_at("any", 0, "crit");
  EXPECT_EQ(GetCapturedStderr(), "trace 1\ncrit\n");
  // Nothing filters without a logger, so the most detailed level, 6, is reported and a plug-in has
  // no reason to hold back lines.
  EXPECT_EQ(trw_get_log_level("any"), 6);
}

// Plug-ins on several threads before a process logger exists: every message
// reaches standard error on a line of its own.
TEST_F(ProcessLoggerTest, PluginLinesWithoutProcessLoggerStayWholeAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 400;
  transport::logger = nullptr;
  CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      testing::RandomPause pause(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kLinesEach; ++i) {
        trw_log_at("any", 4, "plugin %d.%d", t, i);
        if (pause.below(8) == 0) pause(20);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream captured(GetCapturedStderr());
  std::set<std::string> seen;
  std::vector<std::string> broken;
  for (std::string line; std::getline(captured, line);) {
    // A torn line does not begin with "plugin ", and two messages run together contain it a second
    // time after the start; searching from position 1 skips the regular one.
    if (line.rfind("plugin ", 0) != 0 || line.find("plugin ", 1) != std::string::npos) broken.push_back(line);
    seen.insert(line);
  }
  // gtest evaluates the streamed text only when the expectation fails, so front() is not reached
  // while the vector is empty.
  EXPECT_TRUE(broken.empty()) << broken.size() << " broken lines, the first: \"" << broken.front() << "\"";
  // The set holds each text once, so 4 * 400 = 1600 entries mean that no message was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLinesEach));
}

// A plug-in's null format is a fault of the plug-in, which must not bring the
// process down: with or without a process logger the message reads "(null)".
TEST_F(ProcessLoggerTest, PluginNullFormatIsWrittenAsNull) {
  const char* const noFormat = nullptr;
  node("x")->setThreshold(LoggingService::INFO);
  trw_log_at(category("x").c_str(), 4, noFormat);
  trw_log_at(category("x").c_str(), 5, noFormat);  // Disabled: nothing at all.
  std::vector<std::string> written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(messageOf(written[0]), "(null)");

  transport::logger = nullptr;
  CaptureStderr();
  trw_log_at("any", 4, noFormat);
  EXPECT_EQ(GetCapturedStderr(), "(null)\n");
}

TEST_F(ProcessLoggerTest, ClientFunctionsActOnTheTopNode) {
  setLogLevel(static_cast<LogLevel>(7));
  EXPECT_EQ(tree.getThreshold(), LoggingService::DEBUG);
  EXPECT_EQ(tree.ownThreshold(), LoggingService::DEBUG);
  // 12 is no level, so the call is ignored and the DEBUG set by 7 stays.
  setLogLevel(static_cast<LogLevel>(12));
  EXPECT_EQ(tree.getThreshold(), LoggingService::DEBUG);

  VQ_Mutex mutex;
  vq_Mutex_init(&mutex);
  setLogMutex(&mutex);
  vq_Mutex_lock(&mutex);
  // A tree ignores the mutex: logging still works while it is held.
  tree.logWarn("while the mutex is held");
  vq_Mutex_unlock(&mutex);
  vq_Mutex_destroy(&mutex);

  EXPECT_EQ(tree.getFilename(), file);
  int fd = getLogFD();
  EXPECT_GT(fd, 2);
  // Reopening under an unchanged name reports false, yet the log goes on working, as the line
  // written next shows.
  EXPECT_FALSE(reOpenLog());
  tree.logWarn("after reopening");
  std::vector<std::string> written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(messageOf(written[1]), "after reopening");
}

// The client functions on one thread while plug-ins and the program log on
// others. Run under TSan. The log moves between two files, is reopened and
// changes level between INFO and DEBUG: every INFO line lands in one of the
// two files, once and whole.
TEST_F(ProcessLoggerTest, ClientFunctionsWhileOtherThreadsLog) {
  constexpr int kWriters = 3;
  constexpr int kLinesEach = 1500;
  const std::string other = files.path("other.log");
  setLogLevel(static_cast<LogLevel>(LoggingService::INFO));
  std::atomic<int> writersLeft{kWriters};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      const std::string own = category("w" + std::to_string(t));
      TreeLoggingService* program = tree.findLogger("program");
      for (int i = 0; i < kLinesEach; ++i) {
        // Alternates between the plug-in function and the tree's own method, so both paths compete
        // for the same file. The pair of thread and index keeps every text unique.
        if (i % 2 == 0) {
          trw_log_at(own.c_str(), 4, "line %d.%d", t, i);
        } else {
          program->logInfo("line %d.%d", t, i);
        }
      }
      // Counts this writer as done; the thread that changes the log runs until the count is zero,
      // so changes go on as long as lines are being written.
      writersLeft.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    testing::RandomPause pause(42);
    bool onOther = false;
    for (int round = 0; writersLeft.load() != 0; ++round) {
      switch (pause.below(4)) {
        case 0:
          // Always the file not in use: a switch to the same name reports false.
          onOther = !onOther;
          EXPECT_TRUE(setLogFile((onOther ? other : file).c_str(), false, true));
          break;
        case 1:
          reOpenLog();
          break;
        case 2:
          setLogLevel(static_cast<LogLevel>(round % 2 == 0 ? LoggingService::DEBUG : LoggingService::INFO));
          break;
        default:
          EXPECT_GT(getLogFD(), 2);
      }
      pause(100);
    }
  });
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> seen;
  for (const std::string& path : {file, other}) {
    for (const std::string& line : readLines(path)) {
      std::string message = messageOf(line);
      // Passes over the lines the service writes itself when the log moves, which do not begin
      // with "line ".
      if (message.rfind("line ", 0) == 0) {
        // The insertion fails for a message already seen, in the same file or the other one, so a
        // line written twice is reported here.
        EXPECT_TRUE(seen.insert(message).second) << message;
      }
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLinesEach));
}

}  // namespace
}  // namespace com::veloq::logging
