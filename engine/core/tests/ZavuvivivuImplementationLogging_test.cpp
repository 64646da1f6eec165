// Log and garbage-collection control requests: usage texts, application log
// levels and files per package, markers, verbose collection logging, forced
// collections, rotation (also on a hang-up signal) and the refusal of log
// files outside the diagnostics directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "logging/LogfileName.h"
#include "logging/TreeLoggingService.h"
#include "runtime/EngineLogger.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RefusalOf.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;
using logging::LoggingService;
using testsupport::LogLineRecorder;

// The requester defaults to "tester", an ordinary outside caller. It matters to the result: the
// received line in the log carries it, and log file names outside the diagnostics directory are
// accepted when it is "configure".
std::string request(const std::string& name, const std::vector<std::string>& args,
                    const std::string& requester = "tester") {
  return Engine::getImpl()->doRequest(name, args, requester);
}

// The error of a refused request: the request and its arguments, then why.
std::string refusal(const std::string& name, const std::vector<std::string>& args) {
  // The request runs inside the callable, so that refusalOf can turn the refusal into a text to
  // compare.
  return testsupport::refusalOf([&] { return request(name, args); });
}

// Rebuilds the full refusal text, so that the tests spell out just the reason. For "verbosegc"
// with {"maybe"} it gives "Request <verbosegc maybe> refused: " and then the reason. Each argument
// brings one space before it, so no arguments leave no space before the ">", and an empty first
// argument followed by "pkg" leaves two spaces in a row.
std::string refusedText(const std::string& name, const std::vector<std::string>& args, const std::string& reason) {
  // This local string hides the function request within the body, so the function cannot be called
  // from here by its plain name.
  std::string request = "Request <" + name;
  for (const std::string& arg : args) request += " " + arg;
  return request + "> refused: " + reason;
}

class LoggingRequestsTest : public ::testing::Test {
 protected:
  // Runs once per suite, and the suite derived from this class inherits it. When both suites run
  // in one process the requests are registered twice, so initializeRequests has to bear being
  // repeated.
  static void SetUpTestSuite() { Engine::initializeRequests(); }
  // Levels are held for the whole process, not per test. Both the root level (the empty name) and
  // that of "pkg" are dropped here, or the next test would start with the level this one left. It
  // also runs when a test stops at a failed assertion.
  void TearDown() override {
    ZavuvivivuTypeDependent::unsetLogLevel("");
    ZavuvivivuTypeDependent::unsetLogLevel("pkg");
  }
};

TEST_F(LoggingRequestsTest, WrongArgumentCountsAreRefusedWithTheUsageTexts) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The whole reason expected after "refused: ". It is mostly a usage text, but may carry a
    // suffix or, as for rotateLogs, be another sentence.
    const char* usage;
  };
  const std::vector<Case> cases = {
      {"setApplicationLogFile", {}, "Usage: setApplicationLogFile <file> [package]"},
      {"setApplicationLogFile", {"a", "b", "c"}, "Usage: setApplicationLogFile <file> [package]"},
      {"getApplicationLogFile", {"a", "b"}, "Usage: getApplicationLogFile [package]"},
      {"unsetApplicationLogFile", {"a", "b"}, "Usage: unsetApplicationLogFile [package]"},
      {"setApplicationLogLevel", {}, "Usage: setApplicationLogLevel <OFF|CRIT|FATAL|ERROR|WARN|INFO|DEBUG|TRACE> [package]"},
      {"setApplicationLogLevel",
       {"INFO", "a", "b"},
       "Usage: setApplicationLogLevel <OFF|CRIT|FATAL|ERROR|WARN|INFO|DEBUG|TRACE> [package]"},
      {"getApplicationLogLevel", {"a", "b"}, "Usage: getApplicationLogLevel [package]"},
      {"unsetApplicationLogLevel", {"a", "b"}, "Usage: unsetApplicationLogLevel [package]"},
      {"verbosegc", {}, "Usage: verbosegc on | off"},
      {"verbosegc", {"maybe"}, "Usage: verbosegc on | off"},
      {"setLogFile", {}, "Usage: setLogFile <file>"},
      {"setLogFile", {"a.log", "b.log"}, "Usage: setLogFile <file>"},
      {"setApplicationLogFile", {"", "pkg"}, "Usage: setApplicationLogFile <file> [package] (the file name is empty)"},
      {"rotateLogs", {"x"}, "rotateLogs takes no argument: x"},
  };
  for (const Case& c : cases) {
    // The argument count in the failure message tells apart the rows that share a request name.
    EXPECT_EQ(refusal(c.name, c.args), refusedText(c.name, c.args, c.usage)) << c.name << " " << c.args.size();
  }
  // An empty name alone: the request line shows no argument.
  EXPECT_EQ(refusal("setLogFile", {""}), "Request <setLogFile> refused: Usage: setLogFile <file> (the file name is empty)");
  // Written out in full because refusedText would put a space after the name for the empty
  // argument.
  EXPECT_EQ(refusal("setApplicationLogFile", {""}),
            "Request <setApplicationLogFile> refused: Usage: setApplicationLogFile <file> [package] (the file name is "
            "empty)");
}

TEST_F(LoggingRequestsTest, LevelNamesAreReadInAnyCaseAndLoggedAsGiven) {
  LogLineRecorder log(LoggingService::INFO);
  EXPECT_EQ(request("setApplicationLogLevel", {"debug"}), "");
  // Reads the stored level directly, with the empty name for the root, so the setting is checked
  // apart from the request that reports it.
  EXPECT_EQ(ZavuvivivuTypeDependent::getLogLevel(""), LoggingService::DEBUG);
  // The log repeats the word as the requester typed it, "debug", while the query below answers
  // with the upper-case name of the stored level.
  EXPECT_TRUE(log.has("ROZ application log level: changing the root logging to level: debug"));
  EXPECT_EQ(request("getApplicationLogLevel", {}), "DEBUG");
  // An empty package argument means the root, just as leaving it out does: the query without a
  // package then answers INFO.
  EXPECT_EQ(request("setApplicationLogLevel", {"INFO", ""}), "");
  EXPECT_EQ(request("getApplicationLogLevel", {}), "INFO");
}

TEST_F(LoggingRequestsTest, AnUnknownLevelChangesNothing) {
  LogLineRecorder log(LoggingService::WARN);
  // Sets a known level first. Without it the last check could not tell a level that was kept from
  // one that fell back to a default.
  request("setApplicationLogLevel", {"ERROR"});
  EXPECT_EQ(refusal("setApplicationLogLevel", {"LOUD"}),
            refusedText("setApplicationLogLevel", {"LOUD"},
                    "Usage: setApplicationLogLevel <OFF|CRIT|FATAL|ERROR|WARN|INFO|DEBUG|TRACE> [package]"));
  EXPECT_TRUE(log.has("Log level was not changed as it was in invalid log level"));
  EXPECT_EQ(request("getApplicationLogLevel", {}), "ERROR");
}

// FORCE is accepted although the usage text does not list it. The log line names it as given, but
// a query answers "#####" in place of the name.
TEST_F(LoggingRequestsTest, PackageLevelsAreTheirOwnAndForceShowsAsHashes) {
  LogLineRecorder log(LoggingService::INFO);
  EXPECT_EQ(request("setApplicationLogLevel", {"FORCE", "pkg"}), "");
  EXPECT_TRUE(log.has("ROZ application log level: changing the logging for package pkg to level: FORCE"));
  EXPECT_EQ(request("getApplicationLogLevel", {"pkg"}), "#####");
  EXPECT_EQ(request("unsetApplicationLogLevel", {"pkg"}), "");
  EXPECT_TRUE(log.has("ROZ application log level: unsetting the logging level for package: pkg"));
}

TEST_F(LoggingRequestsTest, LogMarkWritesOneCleanedMarker) {
  LogLineRecorder log(LoggingService::INFO);
  request("logMark", {});
  // The tab comes out as an underscore, and just the first argument reaches the marker.
  request("logMark", {"before\tafter", "not written"});
  EXPECT_TRUE(log.has("MARK "));
  EXPECT_TRUE(log.has("MARK before_after"));
  // Looks through each recorded line, since the second argument must not have produced a marker
  // anywhere.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("MARK not written"), std::string::npos);
}

TEST_F(LoggingRequestsTest, SetLogFileWithoutANameIsRefusedAndChangesNothing) {
  LogLineRecorder log(LoggingService::INFO);
  EXPECT_EQ(refusal("setLogFile", {}), "Request <setLogFile> refused: Usage: setLogFile <file>");
  // Compares the whole log, so a further line of any kind at this level would fail the test. The
  // received line keeps a space after the name even without arguments, unlike the refusal text.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Request <setLogFile > received tester"});
}

TEST_F(LoggingRequestsTest, RotationAnswersEmpty) { EXPECT_EQ(request("rotateLogs", {}), ""); }

// The rotation counter shows in a template's ${ID}.
std::string rotationId() { return logging::LogfileName("r${ID}", false).concreteName(); }

TEST_F(LoggingRequestsTest, HangUpSignalsRotateOnAnotherThread) {
  std::string before = rotationId();
  // The default action of SIGHUP ends the process, so the engine's handler must be in place by
  // now. Two signals in a row may be served by one rotation or by two; the test asks only that the
  // identifier changes.
  raise(SIGHUP);
  raise(SIGHUP);
  // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // raise returns once the handler has run, but the rotation itself is done on another thread, so
  // its effect has to be awaited. The loop ends at the first change seen.
  while (rotationId() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(rotationId(), before);
}

// Verbose collection logging is the engine log's category "veloq.verboseGC".
TEST_F(LoggingRequestsTest, VerboseGcSwitchesTheCategory) {
  LogLineRecorder sink(LoggingService::TRACE);
  logging::TreeLoggingService tree;
  // The two setters ending in Locked are called with the tree's write lock held, and it is
  // released before the requests run.
  tree.lock().writeLock(0);
  tree.setNodeLoggerLocked(&sink, false);
  tree.setThresholdLocked(LoggingService::INFO);
  tree.lock().writeUnlock();
  // The global logger will point at a local object, so it must be put back before this function
  // returns and the tree is destroyed.
  LoggingService* saved = logger;
  logger = &tree;
  std::vector<std::string> answers;
  // Each word is sent twice: the first changes the state and the second finds it already so. The
  // first "on" counts as a change because the fresh tree stands at INFO. Answers are collected now
  // and compared after the logger is restored.
  for (const char* word : {"on", "on", "off", "off"}) answers.push_back(request("verbosegc", {word}));
  logger = saved;
  EXPECT_EQ(answers, (std::vector<std::string>{"Verbose GC logging enabled", "Verbose GC logging already enabled",
                                               "Verbose GC logging disabled", "Verbose GC logging already disabled"}));
}

// The monitors found are collected; the names of none fail the request.
TEST_F(LoggingRequestsTest, ForcedCollectionNamesTheIgnoredMonitors) {
  testsupport::RozRunner roz;
  ASSERT_TRUE(roz.run("monitor Alpha { action onload() { } }").errors.empty());
  // Monitors are looked up by their package-qualified name, so the runner's package goes in front.
  std::string alpha = roz.unit().package() + ".Alpha";
  EXPECT_EQ(refusal("requestforcegc", {alpha, "Beta"}),
            refusedText("requestforcegc", {alpha, "Beta"}, "Ignoring these as could not find monitor: Beta"));
  // The missing names are listed in the order of the arguments, with the found one left out. One
  // unknown name is enough to refuse the request.
  EXPECT_EQ(refusal("requestforcegc", {"Beta", alpha, "Gamma"}),
            refusedText("requestforcegc", {"Beta", alpha, "Gamma"}, "Ignoring these as could not find monitor: Beta, Gamma"));
  EXPECT_EQ(request("requestforcegc", {alpha}), "");
  EXPECT_EQ(request("requestforcegc", {}), "");
}

// Application log files requested from outside stay inside the diagnostics
// directory; the configuration step names them freely.
class ApplicationLogFileTest : public LoggingRequestsTest {
 protected:
  void SetUp() override {
    root = scratch.path();
    // The single quotes keep a path with spaces whole in the shell. If this fails, the test body
    // is skipped, but TearDown still runs.
    ASSERT_EQ(system(("mkdir -p '" + root + "/diag' '" + root + "/outside'").c_str()), 0);
    setenv("VQ_DIAGNOSTICS_DIR", (root + "/diag").c_str(), 1);
  }
  // Drops the package's log file while the directory still exists, since the scratch member is
  // destroyed later. The base version has to be called by hand to unset the levels as well.
  void TearDown() override {
    ZavuvivivuTypeDependent::unsetLogFile("pkg");
    unsetenv("VQ_DIAGNOSTICS_DIR");
    LoggingRequestsTest::TearDown();
  }
  testsupport::ScratchDirectory scratch{"vqlogreq"};
  std::string root;
};

TEST_F(ApplicationLogFileTest, NamesInsideTheDirectoryAreTaken) {
  LogLineRecorder log(LoggingService::INFO);
  EXPECT_EQ(request("setApplicationLogFile", {"app.log", "pkg"}), "");
  EXPECT_TRUE(log.has("ROZ application log file: changing the logging for package pkg to the file: app.log"));
  // A relative name is resolved against the diagnostics directory: the log line shows "app.log" as
  // asked, the query the full path.
  EXPECT_EQ(request("getApplicationLogFile", {"pkg"}), root + "/diag/app.log");
  EXPECT_EQ(request("unsetApplicationLogFile", {"pkg"}), "");
  EXPECT_TRUE(log.has("ROZ application log file: unsetting the logging file for package: pkg"));
}

TEST_F(ApplicationLogFileTest, NamesOutsideAreRefusedUnlessTheConfigurationAsks) {
  std::string outside = root + "/outside/app.log";
  const std::string elsewhere = ": it lies outside the diagnostics folder " + root + "/diag (VQ_DIAGNOSTICS_DIR)";
  LogLineRecorder log(LoggingService::INFO);
  // Each refusal says why, to the requester and in the log.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"setApplicationLogFile", outside, "pkg"}, "Unable to open file \"" + outside + "\"" + elsewhere},
      {{"setApplicationLogFile", "../outside/app.log", "pkg"},
       "Unable to open file \"../outside/app.log\": a name with a \"..\" part is refused"},
      {{"setLogFile", "/etc/zavuvivivu.log"}, "Unable to open file \"/etc/zavuvivivu.log\"" +
                                                  std::string(": it lies outside the diagnostics folder ") + root +
                                                  "/diag (VQ_DIAGNOSTICS_DIR)"},
      {{"setLogFile", "nowhere/zavuvivivu.log"},
       "Unable to open file \"nowhere/zavuvivivu.log\": its folder does not exist"},
      {{"setLogFile", "logs/"}, "Unable to open file \"logs/\": it names no file"},
  };
  for (const auto& [words, answer] : refused) {
    // The first word is the request and the rest are its arguments: {"setLogFile", "logs/"} sends
    // "logs/" alone.
    const std::vector<std::string> args(words.begin() + 1, words.end());
    EXPECT_EQ(refusal(words[0], args), refusedText(words[0], args, answer));
    EXPECT_TRUE(log.has(answer)) << answer;
  }
  // The name lies inside the directory and has no ".." part, so the link itself is what gets it
  // refused. A symbolic link may be made before its target exists.
  ASSERT_EQ(symlink(outside.c_str(), (root + "/diag/planted.log").c_str()), 0);
  EXPECT_EQ(refusal("setApplicationLogFile", {"planted.log", "pkg"}),
            refusedText("setApplicationLogFile", {"planted.log", "pkg"},
                    "Unable to open file \"planted.log\": a link stands where the file would be"));
  // The same path was refused above for "tester"; the requester alone makes the difference.
  EXPECT_EQ(request("setApplicationLogFile", {outside, "pkg"}, "configure"), "");
  EXPECT_EQ(request("getApplicationLogFile", {"pkg"}), outside);
}

// A FIFO would hold the open, and the log's lock with it, until a reader
// comes, and every line once its reader stops reading: both requests refuse
// one, read or not, and say why; the log stays where it was.
TEST_F(ApplicationLogFileTest, AFifoIsRefusedAtOnceWithWhy) {
  const std::string fifo = root + "/diag/pipe.log";
  // Opening a FIFO for writing normally blocks until a reader opens it, so a request that simply
  // opened this one would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string unread = "Unable to open logfile \"" + fifo +
                             "\": it is a FIFO that no process reads (a log file must be a regular file)";
  const std::string read = "Unable to open logfile \"" + fifo + "\": it is a FIFO (a log file must be a regular file)";
  LogLineRecorder log(LoggingService::INFO);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"setLogFile", "pipe.log"}, {"setApplicationLogFile", "pipe.log", "pkg"}}) {
    const std::vector<std::string> args(words.begin() + 1, words.end());
    EXPECT_EQ(refusal(words[0], args), refusedText(words[0], args, unread));
    // A reader that never reads, as a pipe into a stalled program.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // With a reader present an open for writing would succeed, so here the refusal has to come
    // from the kind of file.
    EXPECT_EQ(refusal(words[0], args), refusedText(words[0], args, read));
    // Closing the reader brings back the unread state that the next request's first check needs.
    close(reader);
  }
  EXPECT_TRUE(log.has(unread)) << log.text();
  EXPECT_TRUE(log.has(read)) << log.text();
  // The package's log is where it was: the process's default.
  EXPECT_EQ(request("getApplicationLogFile", {"pkg"}), "stderr");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
