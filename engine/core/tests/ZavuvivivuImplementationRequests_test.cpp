// Management requests: the table, the dispatcher's checks and its log line,
// and the stop-the-world operation with its retrying lock.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RefusalOf.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using logging::LoggingService;
using testsupport::LogLineRecorder;

// Requests here go through the one engine from getImpl() and its static requestLookup table, so a
// change one test makes to the table is seen by those that run after it.
class RequestsTest : public ::testing::Test {
 protected:
  // The table is filled once for the suite, not before each test. A test that adds to it or
  // empties it must therefore put it back: EchoEntry erases its entry, and the empty-table test
  // restores a copy.
  static void SetUpTestSuite() { Engine::initializeRequests(); }

  // Gives the text of the exception that the request ended with, or "" when it went through. The
  // handler's answer is dropped, so tests that need the answer call doRequest themselves.
  static std::string failure(const std::string& name, const std::vector<std::string>& args,
                             const std::string& requester = "tester") {
    try {
      Engine::getImpl()->doRequest(name, args, requester);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// A handler that answers its arguments joined by "|", or fails on "fail".
std::string echo(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) {
    if (arg == "fail") throw std::logic_error("the handler's own failure");
    // The bar depends on what has been joined so far, not on the position: {"a", "b"} gives "a|b",
    // but {"", "a"} gives just "a".
    joined += (joined.empty() ? "" : "|") + arg;
  }
  return joined;
}

// Adds the echo handler under "echoRequest" while it lives.
struct EchoEntry {
  // The name must not be one of the built requests: the assignment would replace that entry and
  // the destructor would then remove it for the rest of the run.
  explicit EchoEntry(LoggingService::LogLevel level) { Engine::requestLookup["echoRequest"] = {level, echo}; }
  ~EchoEntry() { Engine::requestLookup.erase("echoRequest"); }
};

TEST_F(RequestsTest, TheTableHoldsTheBuiltRequestsWithTheirLevels) {
  struct Row {
    const char* name;
    LoggingService::LogLevel level;
  };
  // In the order the table is filled.
  const Row rows[] = {
      {"generateCoreDump", LoggingService::INFO},
      {"jstack", LoggingService::INFO},
      {"flushAllQueues", LoggingService::INFO},
      {"doPersistNow", LoggingService::INFO},
      {"cpuProfile", LoggingService::INFO},
      {"checkIndexAll", LoggingService::INFO},
      {"toStringAll", LoggingService::DEBUG},
      {"toStringAllFile", LoggingService::DEBUG},
      {"toStringSelect", LoggingService::DEBUG},
      {"toStringSelectFile", LoggingService::DEBUG},
      {"toStringQueues", LoggingService::DEBUG},
      {"eplMemoryProfileOverview", LoggingService::DEBUG},
      {"eplMemoryProfileMonitorDetail", LoggingService::DEBUG},
      {"eplMemoryProfileMonitorInstanceDetail", LoggingService::DEBUG},
      {"getTypes", LoggingService::DEBUG},
      {"typeDeriver", LoggingService::DEBUG},
      {"applicationEventLogging", LoggingService::INFO},
      {"unsetApplicationLogFile", LoggingService::INFO},
      {"setApplicationLogFile", LoggingService::INFO},
      {"getApplicationLogFile", LoggingService::DEBUG},
      {"setApplicationLogLevel", LoggingService::INFO},
      {"getApplicationLogLevel", LoggingService::DEBUG},
      {"unsetApplicationLogLevel", LoggingService::INFO},
      {"verbosegc", LoggingService::INFO},
      {"requestforcegc", LoggingService::INFO},
      {"setLogFile", LoggingService::INFO},
      {"rotateLogs", LoggingService::INFO},
      {"logMark", LoggingService::DEBUG},
      {"googleDump", LoggingService::INFO},
      {"collectorPause", LoggingService::INFO},
      {"collectorResume", LoggingService::INFO},
      {"memoryStatsCaches", LoggingService::DEBUG},
      {"memoryStatsMThreads", LoggingService::DEBUG},
      {"getCurrentPersistentId", LoggingService::DEBUG},
      {"addReceiveConnection", LoggingService::INFO},
      {"removeReceiveConnection", LoggingService::INFO},
      {"setReceiveConnections", LoggingService::INFO},
      {"getReceiveConnections", LoggingService::DEBUG},
      {"flushChannelCache", LoggingService::INFO},
      {"contextStatus", LoggingService::DEBUG},
      {"setEmitFilter", LoggingService::INFO},
      {"setOOB", LoggingService::INFO},
      {"codeCoverage", LoggingService::INFO},
      {"startInternalClock", LoggingService::INFO},
      {"malloc_stats", LoggingService::INFO},
  };
  // The names in the rows are all different, so equal sizes together with every row being found
  // mean that the table holds nothing else. A request added to the engine needs a row here too.
  EXPECT_EQ(Engine::requestLookup.size(), std::size(rows));
  for (const Row& row : rows) {
    auto entry = Engine::requestLookup.find(row.name);
    // This has to be an ASSERT: the next line reads through the iterator, which must not be done
    // at end().
    ASSERT_NE(entry, Engine::requestLookup.end()) << row.name;
    EXPECT_EQ(entry->second.level, row.level) << row.name;
  }
}

TEST_F(RequestsTest, UnknownNamesFailBeforeAnyLogLine) {
  // Recording from TRACE up lets the empty list below rule out a line at the lower levels too, not
  // only at INFO.
  LogLineRecorder log(LoggingService::TRACE);
  EXPECT_EQ(failure("", {}), "Unknown request type \"\"");
  // logMark is in the table, so this also shows that names are matched with their case.
  EXPECT_EQ(failure("LOGMARK", {"x"}), "Unknown request type \"LOGMARK\"");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(RequestsTest, EveryRequestIsUnknownWhileTheTableIsEmpty) {
  auto filled = Engine::requestLookup;
  Engine::requestLookup.clear();
  std::string answer = failure("logMark", {});
  // Put back before the check. failure() turns the exception into text, so the throwing request
  // cannot skip this line and leave later tests with an empty table.
  Engine::requestLookup = filled;
  EXPECT_EQ(answer, "Unknown request type \"logMark\"");
}

TEST_F(RequestsTest, MalformedUtf8FailsBeforeAnyLogLine) {
  LogLineRecorder log(LoggingService::TRACE);
  // The byte 0xff never occurs in UTF-8. It stands in the last argument to show that the check
  // does not stop at the first one.
  EXPECT_EQ(failure("logMark", {"fine", "also fine", "bad \xff byte"}), "Request was not well-formed UTF-8");
  // 0xc3 opens a two-byte sequence, and the "M" after it is no continuation byte, so the name
  // itself is malformed.
  EXPECT_EQ(failure("log\xc3Mark", {}), "Request was not well-formed UTF-8");
  // The UTF-8 check comes first, even for a name that is unknown.
  EXPECT_EQ(failure("nosuch", {"\xfe"}), "Request was not well-formed UTF-8");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(RequestsTest, ControlBytesShowAsUnderscoresInTheLogLineOnly) {
  EchoEntry entry(LoggingService::INFO);
  LogLineRecorder log(LoggingService::INFO);
  // The handler gets the tab and the line feed as they were sent, and they come back in the
  // answer. Only the text for the log is changed.
  EXPECT_EQ(Engine::getImpl()->doRequest("echoRequest", {"a\tb", "c\nd"}, "tester"), "a\tb|c\nd");
  EXPECT_TRUE(log.has("Request <echoRequest a_b c_d> received tester"));
}

TEST_F(RequestsTest, TheRequesterIsCleanedLikeTheArguments) {
  LogLineRecorder log(LoggingService::INFO);
  // Left as it is, the line feed would let the requester start a second line that looks like a
  // real log entry. Each control byte becomes one underscore, so the escape sequence shows as
  // "_[0m".
  Engine::getImpl()->doRequest("logMark", {"x"}, "tool\nINFO - forged line\x1b[0m");
  EXPECT_TRUE(log.has("Request <logMark x> received tool_INFO - forged line_[0m")) << log.lines().front();
}

TEST_F(RequestsTest, NoArgumentsShowTheNameAndOneBlank) {
  EchoEntry entry(LoggingService::INFO);
  LogLineRecorder log(LoggingService::INFO);
  Engine::getImpl()->doRequest("echoRequest", {}, "tester");
  // Comparing the whole list also proves that the request logs just this one line.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Request <echoRequest > received tester"});
}

TEST_F(RequestsTest, LogMarkIsLoggedAtInfoOtherDebugRequestsAtDebug) {
  EchoEntry entry(LoggingService::DEBUG);
  LogLineRecorder log(LoggingService::INFO);
  Engine::getImpl()->doRequest("echoRequest", {"quiet"}, "tester");
  Engine::getImpl()->doRequest("logMark", {"seen"}, "tester");
  // Both requests stand at DEBUG in the table, yet only logMark's line reaches a recorder at INFO.
  // The second line comes from running logMark itself.
  EXPECT_EQ(log.linesAt(LoggingService::INFO),
            (std::vector<std::string>{"Request <logMark seen> received tester", "MARK seen"}));
}

TEST_F(RequestsTest, AHandlersExceptionPassesUnchangedAfterTheLogLine) {
  EchoEntry entry(LoggingService::INFO);
  LogLineRecorder log(LoggingService::INFO);
  // Caught here and not through failure(), which keeps only the text: the handler's exception must
  // also arrive with its own type.
  try {
    Engine::getImpl()->doRequest("echoRequest", {"fail"}, "tester");
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the handler's own failure");
  }
  EXPECT_TRUE(log.has("Request <echoRequest fail> received tester"));
}

TEST_F(RequestsTest, ToolsNotLoadedIntoTheProcessFailTheRequestNamingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"collectorPause", "SunStudio collector not loaded"},
      {"collectorResume", "SunStudio collector not loaded"},
      {"googleDump", "Google performance tools not loaded"},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(testsupport::refusalOf([&] { return Engine::getImpl()->doRequest(name, {"now"}, "tester"); }),
              std::string("Request <") + name + " now> refused: " + reason);
  }
}

// --- stop the world ---

std::atomic<int> operationRuns{0};
std::vector<std::string> namesSeen;

std::string countNames(std::vector<Context::ContextRef>& /*contexts*/, std::vector<std::string>& names,
                       const std::vector<std::string>& args) {
  ++operationRuns;
  // A copy, so that the test can still look at the names after the request has returned.
  namesSeen = names;
  // While it runs, the engine-wide context lock is held for writing.
  bool readable = Context::mrsw.tryReadLock();
  // A read lock that was granted must be given back at once, or the context lock would stay held
  // after the probe.
  if (readable) Context::mrsw.readUnlock();
  // The answer carries both findings: "stopped 2" means that no reader could get in and that two
  // arguments arrived.
  return (readable ? "readable " : "stopped ") + std::to_string(args.size());
}

TEST(StopTheWorldTest, RunsTheOperationWithEveryContextStopped) {
  operationRuns = 0;
  EXPECT_EQ(Engine::stopTheWorldRequest(countNames, {"a", "b"}, "test contexts", "test operation"), "stopped 2");
  EXPECT_EQ(operationRuns, 1);
  EXPECT_EQ(namesSeen.size(), NameStore::namespaceSize());
  // Everything is released afterwards.
  EXPECT_TRUE(Context::mrsw.tryReadLock());
  // Gives back the lock that the check above has just taken; otherwise a later stop could not get
  // it for writing.
  Context::mrsw.readUnlock();
}

TEST(StopTheWorldTest, GivesUpInOneLineWhenTheContextsStayBusy) {
  operationRuns = 0;
  std::atomic<bool> holding{false}, done{false};
  std::thread busy([&] {
    // One reader is enough to keep the stop out, as it needs the same lock for writing.
    Context::mrsw.readLock(false, false);
    holding = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Context::mrsw.readUnlock();
  });
  while (!holding) std::this_thread::yield();
  std::string failure;
  {
    LogLineRecorder log(LoggingService::WARN);
    try {
      // The lock is held until done is set further down, so every try of this request fails and it
      // has to give up by itself.
      Engine::stopTheWorldRequest(countNames, {}, "test contexts", "busy operation");
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const std::vector<std::string> warnings = log.linesAt(LoggingService::WARN);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the start of the line is compared; what follows the waiting time may vary.
    EXPECT_EQ(warnings[0].find("busy operation gave up after 12.5s"), 0u) << warnings[0];
  }
  // Must come before the join, since the busy thread loops until it sees this flag.
  done = true;
  busy.join();
  EXPECT_EQ(failure, "Unable to lock zavuvivivu - please try again when the zavuvivivu is less busy");
  // The operation must not have run at all, not even with only some of the contexts stopped.
  EXPECT_EQ(operationRuns, 0);
  // The name store's read lock went with the failure.
  EXPECT_TRUE(NameStore::namestoreLock.tryReadLock());
  NameStore::namestoreLock.readUnlock();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
