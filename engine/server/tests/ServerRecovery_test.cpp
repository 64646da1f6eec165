// The zavuvivivu program restarted on its persistence store: a start, a
// stop and a restart leave nothing behind (LeakSanitizer's check at each
// exit in AddressSanitizer builds); a persistent monitor whose stream query
// uses an aggregate declared in ROZ comes back and serves the next event
// (on both runtimes); a recovery that fails at any of its steps ends the
// process at once with status 1; and a shutdown signal ends a server whose
// recovery waits on ROZ code that never finishes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/LeakCheckAtExit.h"
#include "testsupport/PersistentApplication.h"
#include "testsupport/StoreSql.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::leakCheckAtExit;
using testsupport::leakReport;
using testsupport::PersistentApplication;

constexpr int kTimeoutMs = 60000;

std::string dump(ChildProcess& child) {
  std::string text;
  for (const std::string& line : child.lines()) text += line + "\n";
  return text;
}

const char* const kDeclaredAggregateMonitor =
    "event Tick { string sym; integer qty; }\n"
    "aggregate bounded mysum(integer x) returns integer {\n"
    "  integer s;\n"
    "  action add(integer x) { s := s + x; }\n"
    "  action remove(integer x) { s := s - x; }\n"
    "  action value() returns integer { return s; }\n"
    "}\n"
    "persistent monitor PAgg {\n"
    "  action onload() {\n"
    "    integer v;\n"
    "    from t in all Tick() retain 2 select mysum(t.qty) : v { print \"out \" + v.toString(); }\n"
    "  }\n"
    "}\n";

// Runs the first life of the application until what it printed is in a
// committed snapshot, then stops it; environment is the server's extra
// environment.
void runFirstLife(const PersistentApplication& app, const std::vector<std::string>& runtime,
                  const std::string& printed, const std::vector<std::string>& environment = {}) {
  std::vector<std::string> args = runtime;
  args.insert(args.end(), {"-v", "DEBUG"});
  ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args(args), environment);
  ASSERT_TRUE(first.waitForLine(printed, kTimeoutMs)) << dump(first);
  // The list's progress is stored too, so the next life injects nothing.
  ASSERT_TRUE(
      testsupport::waitForSnapshotAfter(first, "Finished executing the zavuvivivu initialization thread", kTimeoutMs))
      << dump(first);
  first.signal(SIGINT);
  ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  EXPECT_EQ(leakReport(first.lines()), "");
}

// Every start with a store runs the recovery (of nothing, the first time)
// and its jobs on every context; the stops end through _exit, where the
// leak check runs. The instance ends after its onload, so the teardown has
// no live instance to drop.
TEST(ServerRecoveryTest, APersistentServerLeaksNothingAcrossAStartAStopAndARestart) {
  PersistentApplication app("persistent monitor Once { integer n; action onload() { n := 1; print \"loaded\"; } }\n",
                            "");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded", leakCheckAtExit()));
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args(), leakCheckAtExit());
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_NE(second.find("Recovered application state"), -1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(leakReport(second.lines()), "");
}

class ServerDeclaredAggregateTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// The instance's aggregate state comes back from its table: the tick after
// the restart is added to the one before it.
TEST_P(ServerDeclaredAggregateTest, ARecoveredQueryKeepsTheDeclaredAggregatesStateForTheNextTick) {
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  std::ofstream(app.path("send.mon")) << "monitor Sender { action onload() { route Tick(\"A\", 4); } }\n";
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, GetParam(), "out 1"));

  const std::vector<std::string> args = app.args(GetParam());
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_EQ(second.find("Failed to initialize"), -1) << dump(second);
  const testsupport::ProgramRun sent =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", args[3], app.path("send.mon")}, kTimeoutMs);
  ASSERT_EQ(sent.status, 0) << sent.all();
  ASSERT_TRUE(second.waitForLine("out 5", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  // The start-up tick is not sent again.
  EXPECT_EQ(second.find("out 1"), -1) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, ServerDeclaredAggregateTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--runtime", "compiled"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.empty() ? std::string("ByteCode") : std::string("Compiled");
                         });

// A store that one step of the recovery cannot take, and what the start-up
// failure then names.
struct FailedRecoveryCase {
  const char* name;
  const char* sql;
  const char* failure;
};

class ServerFailedRecoveryTest : public ::testing::TestWithParam<FailedRecoveryCase> {};

// The failure is reported and the release that follows finds nothing of
// the half-done recovery holding a context: the process ends with status 1
// long before the shutdown time-out would force it.
TEST_P(ServerFailedRecoveryTest, AFailedRecoveryStepEndsTheProcessAtOnceWithOne) {
  const FailedRecoveryCase& c = GetParam();
  PersistentApplication app(kDeclaredAggregateMonitor, "Tick(\"A\",1)\n");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "out 1"));
  testsupport::runSql(app.storeFile(), c.sql);

  const auto started = std::chrono::steady_clock::now();
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", "60"}));
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 1) << dump(second);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 20) << dump(second);
  EXPECT_NE(second.find(std::string("Failed to initialize zavuvivivu: Error while recovering persisted state. ") +
                        c.failure),
            -1)
      << dump(second);
  EXPECT_EQ(second.find("Shutdown timeout"), -1) << dump(second);
  EXPECT_EQ(second.find(", running"), -1) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerFailedRecoveryTest,
    ::testing::Values(
        // The code is recompiled before any instance is made.
        FailedRecoveryCase{"Compilation", "UPDATE \"+^code^source^contents\" SET \"+contents\" = 'monitor Broken {';",
                           "Could not recompile CodeSource uid 1 during recovery because"},
        // The query's row names an aggregate instance the store does not
        // hold: found when the instances' objects are linked up.
        FailedRecoveryCase{"ObjectReferences",
                           "UPDATE \"^p^agg:onload:action<>:1:stream_query\" SET \"+aggregate 0\" = 999999;",
                           "No recovered object with id 999999"}),
    [](const ::testing::TestParamInfo<FailedRecoveryCase>& info) { return info.param.name; });

// An instance's recovery action that never returns holds the recovery in
// one of its steps: the signal still ends the process, once the shutdown
// time-out from the request has passed.
TEST(ServerRecoveryTest, ASignalEndsAServerWhoseRecoveryNeverFinishes) {
  PersistentApplication app(
      "persistent monitor Stuck {\n"
      "  integer n;\n"
      "  action onload() { n := 1; on all wait(1000.0) { } print \"loaded\"; }\n"
      "  action onConcludeRecovery() { print \"concluding\"; while n > 0 { n := n + 1; } }\n"
      "}\n",
      "");
  ASSERT_NO_FATAL_FAILURE(runFirstLife(app, {}, "loaded"));

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", "3"}));
  ASSERT_TRUE(second.waitForLine("concluding", kTimeoutMs)) << dump(second);
  const auto signalled = std::chrono::steady_clock::now();
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 1) << dump(second);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LT(seconds, 20) << dump(second);
  EXPECT_NE(second.find("Received a SIGINT (2) signal, shutting down"), -1) << dump(second);
  EXPECT_NE(second.find("Shutdown timeout(3s) reached. Forcibly shutting down zavuvivivu."), -1) << dump(second);
  EXPECT_EQ(second.find(", running"), -1) << dump(second);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
