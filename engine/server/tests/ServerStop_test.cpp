// The stop of a whole server process against what it has under way when
// it begins: a flush of many passes, an action that runs on (with a
// client's event waiting behind it, a snapshot or an injection asked for
// beside it, or looping again in the next start's recovery), a context
// held at a breakpoint, a second stop request, an injection whose compile
// has not ended, a large deletion, an initialization list that waits for
// its input. None of them
// holds the stop, and each client is told what the stop did with its
// request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Eventually.h"
#include "testsupport/PersistentApplication.h"
#include "testsupport/ports/FreePort.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::PersistentApplication;
using testsupport::waitForSnapshotAfter;

constexpr int kTimeoutMs = 60000;

std::string dump(ChildProcess& child) { return child.all(); }

// The port of the server arguments args (after "-p").
std::string portOf(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-p") return args[i + 1];
  }
  return "";
}

std::string ticks(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "Tick()\n";
  return lines;
}

// Writes what these tests inject beside their application: go.mon, whose
// onload routes Go, and other.mon, a monitor that does nothing.
void writeStarterAndOther(PersistentApplication& app) {
  std::ofstream(app.path("go.mon")) << "monitor Starter { action onload() { route Go(); } }\n";
  std::ofstream(app.path("other.mon")) << "monitor Other { }\n";
}

double secondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A stop that begins while a flush of 999,999,999 passes (hours of them)
// runs ends that flush at its next pass: the requester is told how many
// passes ran, and the stop goes on to its last snapshot, well within its
// time-out, keeping what was counted.
TEST(ServerStopTest, AStopEndsAFlushOfManyPassesAndKeepsItsLastSnapshot) {
  PersistentApplication app(
      "event Tick { }\n"
      "persistent monitor Tally {\n"
      "  integer n;\n"
      "  action onload() { on all Tick() { n := n + 1; if n = 100 { print \"counted 100\"; } } }\n"
      "  action onConcludeRecovery() { print \"recovered \" + n.toString(); }\n"
      "}\n",
      ticks(100));
  constexpr int kShutdownTimeoutSecs = 30;
  // Only the stop's last snapshot holds the ticks.
  const std::vector<std::string> args = app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs),
                                                  "-PsnapshotInterval=600000", "-PadjustSnapshot=false"});
  {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
    ASSERT_TRUE(server.waitForLine("counted 100", kTimeoutMs)) << dump(server);
    ChildProcess flush(VQ_OPSDESK_PATH, {"-p", portOf(args), "-r", "flushAllQueues", "999999999"});
    ASSERT_TRUE(server.waitForLine("Request <flushAllQueues 999999999> received", kTimeoutMs)) << dump(server);
    const auto stopped = std::chrono::steady_clock::now();
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs / 2) << dump(server);
    EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
    EXPECT_EQ(flush.waitForExit(kTimeoutMs), 2) << dump(flush);
    EXPECT_NE(flush.find("Request <flushAllQueues 999999999> refused: the server is stopping: the flush ended after "),
              -1)
        << dump(flush);
    EXPECT_NE(flush.find(" of its 999999999 passes"), -1) << dump(flush);
  }
  ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(restarted.waitForLine(", running", kTimeoutMs)) << dump(restarted);
  EXPECT_NE(restarted.find("recovered 100"), -1) << dump(restarted);
  restarted.signal(SIGINT);
  EXPECT_EQ(restarted.waitForExit(kTimeoutMs), 0) << dump(restarted);
}

// A persistent monitor whose action changes its state and then loops, with
// the interpreter and with compiled code: the stop interrupts the action
// once its grace has passed (a quarter of the 10 s time-out here), names
// the monitor and ends with status 0 well within the time-out. Neither the
// monitor nor its instance is removed, though the action was the one
// listener the instance had: the restart finds the state the last snapshot
// before the action held.
TEST(ServerStopTest, AStopInterruptsAnActionThatRunsOnAndKeepsTheStateFromBeforeIt) {
  for (const std::vector<std::string>& runtime : {std::vector<std::string>{}, {"--runtime", "compiled"}}) {
    SCOPED_TRACE(runtime.empty() ? "interpreted" : "compiled");
    PersistentApplication app(
        "event Go { }\n"
        "persistent monitor Spin {\n"
        "  integer n;\n"
        "  action onload() {\n"
        "    n := 3;\n"
        "    print \"counted 3\";\n"
        "    on Go() { n := 1000; print \"spinning\"; integer i := 1; while i > 0 { i := i + 1; } }\n"
        "  }\n"
        "  action onConcludeRecovery() { print \"recovered \" + n.toString(); }\n"
        "}\n",
        "");
    writeStarterAndOther(app);
    std::ofstream(app.path("note.evt")) << "Note()\n";
    const testsupport::ProgramRun packed =
        testsupport::runProgram(VQ_VIZPACK_PATH, {app.path("note.viz"), "EVENT", app.path("note.evt")}, kTimeoutMs);
    ASSERT_EQ(packed.status, 0) << packed.all();
    constexpr int kShutdownTimeoutSecs = 10;
    std::vector<std::string> more = {"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "-v", "DEBUG"};
    more.insert(more.end(), runtime.begin(), runtime.end());
    const std::vector<std::string> args = app.args(more);
    {
      ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
      ASSERT_TRUE(waitForSnapshotAfter(server, "counted 3")) << dump(server);
      const testsupport::ProgramRun sent =
          testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", portOf(args), app.path("go.mon")}, kTimeoutMs);
      ASSERT_EQ(sent.status, 0) << sent.all();
      ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);
      const auto stopped = std::chrono::steady_clock::now();
      server.signal(SIGTERM);
      EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
      EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs) << dump(server);
      EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
      EXPECT_NE(server.find("The stop interrupted monitor Spin in context main, whose action had run for "), -1)
          << dump(server);
    }
    ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, app.args(runtime));
    ASSERT_TRUE(restarted.waitForLine(", running", kTimeoutMs)) << dump(restarted);
    EXPECT_NE(restarted.find("recovered 3"), -1) << dump(restarted);
    restarted.signal(SIGINT);
    EXPECT_EQ(restarted.waitForExit(kTimeoutMs), 0) << dump(restarted);
  }
}

// A stop while a client's event waits behind a listener that loops: the
// grace counts from the stop's request, not from the end of the stop's
// wait for the clients' answers, so the action is interrupted and the stop
// ends with status 0 within its time-out of 5 s, its last snapshot in.
TEST(ServerStopTest, AClientsEventWaitingBehindALoopingActionDoesNotDelayItsInterruption) {
  PersistentApplication app(
      "event Go { }\n"
      "event Tick { }\n"
      "monitor Spin {\n"
      "  action onload() {\n"
      "    on all Tick() { print \"tick\"; }\n"
      "    on Go() { print \"spinning\"; integer n := 1; while n > 0 { n := n + 1; } }\n"
      "  }\n"
      "}\n",
      "");
  std::ofstream(app.path("go.mon")) << "monitor Starter { action onload() { route Go(); } }\n";
  std::ofstream(app.path("tick.evt")) << "Tick()\n";
  constexpr int kShutdownTimeoutSecs = 5;
  const std::vector<std::string> args =
      app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "-v", "DEBUG"});
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  const testsupport::ProgramRun sent =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", portOf(args), app.path("go.mon")}, kTimeoutMs);
  ASSERT_EQ(sent.status, 0) << sent.all();
  ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);
  // The event's client is in before the stop: its injection waits.
  const size_t before = server.lines().size();
  ChildProcess tick(VQ_FEEDTOOL_PATH, {"-p", portOf(args), app.path("tick.evt")});
  ASSERT_TRUE(server.waitForLine("m_activeClient now 1", kTimeoutMs, before)) << dump(server);
  const auto stopped = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs) << dump(server);
  EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
  EXPECT_EQ(server.find("Clients' injections are still under way"), -1) << dump(server);
  EXPECT_NE(server.find("The stop interrupted monitor Spin in context main"), -1) << dump(server);
  EXPECT_NE(tick.waitForExit(kTimeoutMs), -1) << dump(tick);
}

// The status curl reads for a request of method to path on port.
std::string httpStatus(const std::string& port, const char* method, const std::string& path,
                       const std::string& body = "") {
  std::vector<std::string> args = {"-s", "-m", "30", "-o", "/dev/null", "-w", "%{http_code}", "-X", method};
  if (!body.empty()) args.insert(args.end(), {"--data", body});
  args.push_back("http://127.0.0.1:" + port + path);
  const testsupport::ProgramRun run = testsupport::runProgram("/usr/bin/curl", args, kTimeoutMs);
  return run.lines.empty() ? run.all() : run.lines.front();
}

// Monitors whose action loops again each time the monitor comes back: an
// onload, and a timer of a persistent instance in a spawned context (which
// loops once a snapshot holds its instance).
struct LoopingMonitor {
  const char* name;
  const char* text;
  const char* committedAfter;  // a line a snapshot must hold before the loop, or none
};
const LoopingMonitor kLoopingMonitors[] = {
    {"OnloadSpin",
     "monitor OnloadSpin { integer i; action onload() { print \"loop begins\"; while true { i := i + 1; } } }\n",
     nullptr},
    {"TimerSpin",
     "persistent monitor TimerSpin {\n"
     "  integer n;\n"
     "  action onload() { spawn ticking() to context(\"spinner\"); }\n"
     "  action ticking() {\n"
     "    on all wait(0.2) {\n"
     "      n := n + 1;\n"
     "      if n = 1 { print \"ticking\"; }\n"
     "      if n >= 25 { print \"loop begins\"; integer i := 1; while i > 0 { i := i + 1; } }\n"
     "    }\n"
     "  }\n"
     "}\n",
     "ticking"},
};

// A monitor whose action loops again whenever the monitor comes back, with
// the interpreter and with compiled code. The first stop interrupts it; the
// restart on that store runs it again in its recovery, where the start's
// grace or a stop interrupts it, and the stop ends with status 0 within its
// time-out. The start after that interrupts it once it has run
// for the stop's grace, naming it, and serves; deleted then (killMonitor),
// nothing of it runs at the next start.
TEST(ServerStopTest, AnActionThatLoopsAgainAtEachStartHoldsNeitherTheStartNorItsStop) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl missing";
  for (const LoopingMonitor& looping : kLoopingMonitors) {
    for (const std::vector<std::string>& runtime : {std::vector<std::string>{}, {"--runtime", "compiled"}}) {
      SCOPED_TRACE(std::string(looping.name) + (runtime.empty() ? " interpreted" : " compiled"));
      PersistentApplication app("event Idle { }\n", "");
      std::ofstream(app.path("loop.mon")) << looping.text;
      constexpr int kShutdownTimeoutSecs = 10;
      std::vector<std::string> more = {"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs),
                                       "-PsnapshotInterval=200", "-v", "DEBUG"};
      more.insert(more.end(), runtime.begin(), runtime.end());
      const std::string interrupted = std::string("interrupted monitor ") + looping.name + " in context ";
      {
        const std::vector<std::string> args = app.args(more);
        ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
        ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
        ChildProcess injection(VQ_FEEDTOOL_PATH, {"-p", portOf(args), app.path("loop.mon")});
        if (looping.committedAfter != nullptr) {
          ASSERT_TRUE(waitForSnapshotAfter(server, looping.committedAfter)) << dump(server);
        }
        ASSERT_TRUE(server.waitForLine("loop begins", kTimeoutMs)) << dump(server);
        server.signal(SIGTERM);
        ASSERT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
        ASSERT_NE(server.find("The stop " + interrupted), -1) << dump(server);
      }
      {
        ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, app.args(more));
        ASSERT_TRUE(restarted.waitForLine("loop begins", kTimeoutMs)) << dump(restarted);
        // An onload loops inside the recovery's flush of the queues. The
        // stop is to meet it where the start waits on it: in a flush begun
        // after the loop began (one begun before may return first, and a
        // stop then cuts the recovery short at its next step, the loop
        // ending uninterrupted with the process), or once the server runs.
        const auto began = static_cast<size_t>(restarted.find("loop begins"));
        const auto meets = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        bool met = looping.committedAfter != nullptr;
        while (!met && std::chrono::steady_clock::now() < meets) {
          met = restarted.find(", running") != -1 || restarted.waitForLine("flushing queues of size", 100, began + 1);
        }
        ASSERT_TRUE(met) << dump(restarted);
        const auto stopped = std::chrono::steady_clock::now();
        restarted.signal(SIGTERM);
        EXPECT_EQ(restarted.waitForExit(kTimeoutMs), 0) << dump(restarted);
        EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs) << dump(restarted);
        EXPECT_EQ(restarted.find("Shutdown timeout"), -1) << dump(restarted);
        EXPECT_NE(restarted.find(interrupted), -1) << dump(restarted);
      }
      {
        const std::vector<std::string> args = app.args(more);
        ChildProcess serving(VQ_ZAVUVIVIVU_PATH, args);
        ASSERT_TRUE(serving.waitForLine(", running", kTimeoutMs)) << dump(serving);
        EXPECT_NE(serving.find("The start " + interrupted), -1) << dump(serving);
        EXPECT_EQ(httpStatus(portOf(args), "PUT", "/zavuvivivu/killMonitor",
                             std::string("<map name='veloq-request'><prop name='name'>") + looping.name +
                                 "</prop></map>"),
                  "200");
        serving.signal(SIGINT);
        EXPECT_EQ(serving.waitForExit(kTimeoutMs), 0) << dump(serving);
      }
      ChildProcess cleared(VQ_ZAVUVIVIVU_PATH, app.args(more));
      ASSERT_TRUE(cleared.waitForLine(", running", kTimeoutMs)) << dump(cleared);
      EXPECT_EQ(cleared.find("loop begins"), -1) << dump(cleared);
      EXPECT_EQ(cleared.find(interrupted), -1) << dump(cleared);
      cleared.signal(SIGINT);
      EXPECT_EQ(cleared.waitForExit(kTimeoutMs), 0) << dump(cleared);
    }
  }
}

// A persistent monitor's listener held at a debugger breakpoint (placed
// by file and line, or by the action whose listener's block holds the
// line) holds every context with it, and a snapshot, an injection or a
// kill asked for meanwhile is refused at once; a package of events alone,
// which needs no snapshot, is taken as a client's events are. Switching the debugger off lets it go on, and so does a stop,
// which ends the debugging session first and goes on to its last snapshot
// within its time-out, the event counted.
TEST(ServerStopTest, AContextHeldAtABreakpointIsLetGoByTheDebuggerGoingOffAndByAStop) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl missing";
  for (const bool switchedOff : {false, true}) {
    SCOPED_TRACE(switchedOff ? "debugger switched off" : "stopped");
    PersistentApplication app(
        "event Go { } event Note { }\n"
        "persistent monitor Held {\n"
        "  integer n;\n"
        "  action onload() {\n"
        "    on all Go() {\n"
        "      n := n + 1;\n"
        "      print \"go \" + n.toString();\n"
        "    }\n"
        "  }\n"
        "  action onConcludeRecovery() { print \"recovered \" + n.toString(); }\n"
        "}\n",
        "");
    writeStarterAndOther(app);
    std::ofstream(app.path("note.evt")) << "Note()\n";
    const testsupport::ProgramRun packed =
        testsupport::runProgram(VQ_VIZPACK_PATH, {app.path("note.viz"), "EVENT", app.path("note.evt")}, kTimeoutMs);
    ASSERT_EQ(packed.status, 0) << packed.all();
    constexpr int kShutdownTimeoutSecs = 10;
    const std::vector<std::string> args =
        app.args({"-g", "--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "-v", "DEBUG"});
    const std::string port = portOf(args);
    {
      ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
      ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
      ASSERT_EQ(httpStatus(port, "PUT", "/zavuvivivu/debug/state"), "200");
      // Given by file, or by the action whose listener's block holds the
      // line.
      const std::string where = switchedOff ? "<prop name='filename'>" + app.path("app.mon") + "</prop>"
                                            : "<prop name='owner'>Held</prop><prop name='action'>onload</prop>";
      ASSERT_EQ(httpStatus(port, "PUT", "/zavuvivivu/debug/breakpoint/location",
                           "<map name='veloq-request'>" + where + "<prop name='line'>6</prop></map>"),
                "200");
      ChildProcess injection(VQ_FEEDTOOL_PATH, {"-p", port, app.path("go.mon")});
      ASSERT_TRUE(server.waitForLine("Hit breakpoint in mthread", kTimeoutMs)) << dump(server);
      EXPECT_EQ(server.find("go 1"), -1) << dump(server);
      // A snapshot asked for meanwhile could not be taken: the request is
      // answered at once, naming what holds it.
      const testsupport::ProgramRun persist =
          testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-r", "doPersistNow"}, kTimeoutMs);
      EXPECT_EQ(persist.status, 2) << persist.all();
      EXPECT_TRUE(persist.has("Request <doPersistNow> refused: the debugger holds context main at a breakpoint, and "
                              "no snapshot is taken until it goes on"))
          << persist.all();
      // So are an injection, which begins with a snapshot of its own, and a
      // kill, whose instances end in the contexts held.
      const testsupport::ProgramRun inject =
          testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("other.mon")}, kTimeoutMs);
      EXPECT_NE(inject.status, 0) << inject.all();
      EXPECT_TRUE(inject.has("the debugger holds context main at a breakpoint, and nothing is injected until it goes "
                             "on"))
          << inject.all();
      const testsupport::ProgramRun events =
          testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, "-c", app.path("note.viz")}, kTimeoutMs);
      EXPECT_EQ(events.status, 0) << events.all();
      EXPECT_EQ(httpStatus(port, "PUT", "/zavuvivivu/killMonitor",
                           "<map name='veloq-request'><prop name='name'>Held</prop></map>"),
                "400");
      if (switchedOff) {
        EXPECT_EQ(httpStatus(port, "DELETE", "/zavuvivivu/debug/state"), "200");
        EXPECT_TRUE(server.waitForLine("go 1", kTimeoutMs)) << dump(server);
        ASSERT_TRUE(waitForSnapshotAfter(server, "go 1")) << dump(server);
      }
      EXPECT_EQ(injection.waitForExit(kTimeoutMs), 0) << dump(injection);
      const auto stopped = std::chrono::steady_clock::now();
      server.signal(SIGTERM);
      EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
      EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs) << dump(server);
      EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
      const int ended = server.find(
          "The stop ended the debugging session: the debugger is off, and the context it held runs on");
      EXPECT_EQ(ended != -1, !switchedOff) << dump(server);
      EXPECT_NE(server.find("go 1"), -1) << dump(server);
    }
    ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, app.args());
    ASSERT_TRUE(restarted.waitForLine(", running", kTimeoutMs)) << dump(restarted);
    EXPECT_NE(restarted.find("recovered 1"), -1) << dump(restarted);
    restarted.signal(SIGINT);
    EXPECT_EQ(restarted.waitForExit(kTimeoutMs), 0) << dump(restarted);
  }
}

// A stop that waits: the main context spins in a listener, and the stop
// waits for its queue to be processed until its grace has passed (5 s
// here, of a time-out of 60 s).
const char* const kSpinningMonitor =
    "event Go { }\n"
    "monitor Spin {\n"
    "  action onload() { on Go() { print \"spinning\"; integer n := 1; while n > 0 { n := n + 1; } } }\n"
    "}\n";

// A second `opsdesk -s` while the stop asked for by the first goes on, past
// the point where the server's connections were shut down, is answered
// (the stop under way, with the first one's reason) and logged; a deep
// ping then fails, and another request is refused as the server stops.
TEST(ServerStopTest, ASecondStopRequestIsAnsweredAndLoggedWithTheFirstOnesReason) {
  PersistentApplication app(kSpinningMonitor, "Go()\n");
  const std::vector<std::string> args = app.args({"--shutdownTimeoutSecs", "60", "-v", "DEBUG"});
  const std::string port = portOf(args);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  // The list's event spins, so the list is never in and the server never
  // says it runs: the stop comes during the start.
  ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);

  const testsupport::ProgramRun first = testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-s", "first"}, kTimeoutMs);
  EXPECT_EQ(first.status, 0) << first.all();
  ASSERT_TRUE(server.waitForLine("The server is stopping", kTimeoutMs)) << dump(server);
  const int stopping = server.find("The server is stopping");
  // The engine's release watches its steps from here: the connections were
  // shut down before.
  ASSERT_TRUE(server.waitForLine("starting new thread \"ShutdownWatchdogThread\"", kTimeoutMs,
                                 static_cast<size_t>(stopping)))
      << dump(server);

  const testsupport::ProgramRun second =
      testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-s", "second"}, kTimeoutMs);
  EXPECT_EQ(second.status, 0) << second.all();
  const std::string firstReason = "Shutting down zavuvivivu in response to client (127.0.0.1:";
  const int answered = second.find("Shutdown: the server is already stopping (" + firstReason);
  EXPECT_NE(answered, -1) << second.all();
  if (answered != -1) {
    const std::string& line = second.lines[static_cast<size_t>(answered)];
    EXPECT_NE(line.find(") request: first): the stop under way goes on"), std::string::npos) << line;
  }
  EXPECT_TRUE(server.waitForLine(" request: second: the server is already stopping (" + firstReason, kTimeoutMs))
      << dump(server);

  const testsupport::ProgramRun ping = testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-d"}, kTimeoutMs);
  EXPECT_EQ(ping.status, 3) << ping.all();
  EXPECT_TRUE(ping.has("Deep ping:         FAILED")) << ping.all();
  const testsupport::ProgramRun request =
      testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-r", "flushAllQueues"}, kTimeoutMs);
  EXPECT_EQ(request.status, 2) << request.all();
  EXPECT_TRUE(request.has("The server is stopping")) << request.all();

  server.signal(SIGQUIT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 9) << dump(server);
}

// A server whose stop a signal began is not healthy from then on, though
// its stop is held (here by a spinning listener) before its connections
// are shut: a deep ping fails rather than wait, and a stop request that
// waits for the server (-W) is answered at once that the stop under way
// goes on, not after its whole wait.
TEST(ServerStopTest, AServerStoppingForASignalIsNotHealthyAndAWaitingStopRequestIsAnsweredAtOnce) {
  PersistentApplication app(kSpinningMonitor, "Go()\n");
  const std::vector<std::string> args = app.args({"--shutdownTimeoutSecs", "60"});
  const std::string port = portOf(args);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);
  server.signal(SIGTERM);
  ASSERT_TRUE(server.waitForLine("The server is stopping", kTimeoutMs)) << dump(server);

  const testsupport::ProgramRun ping = testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-d"}, kTimeoutMs);
  EXPECT_EQ(ping.status, 3) << ping.all();
  EXPECT_TRUE(ping.has("Deep ping:         FAILED")) << ping.all();
  const auto asked = std::chrono::steady_clock::now();
  const testsupport::ProgramRun again =
      testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-W", "40", "-s", "again"}, kTimeoutMs);
  EXPECT_LT(secondsSince(asked), 20) << again.all();
  EXPECT_EQ(again.status, 0) << again.all();
  EXPECT_TRUE(again.has("Shutdown: the server is already stopping: the stop under way goes on")) << again.all();
  EXPECT_TRUE(server.waitForLine("again: the server is already stopping: the stop under way goes on", kTimeoutMs))
      << dump(server);

  server.signal(SIGQUIT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 9) << dump(server);
}

// A persistent monitor whose worker, in context "spinner", spins once Go
// reaches it on channel "spin", while main runs on.
const char* const kSpinnerBesideMain =
    "event Go { }\n"
    "event Tick { integer n; }\n"
    "persistent monitor Spinner {\n"
    "  integer ticks;\n"
    "  action onload() {\n"
    "    spawn worker() to context(\"spinner\");\n"
    "    on all wait(0.5) { ticks := ticks + 1; }\n"
    "    on all Tick() as t { print \"tick \" + t.n.toString(); }\n"
    "    print \"loaded\";\n"
    "  }\n"
    "  action worker() {\n"
    "    monitor.subscribe(\"spin\");\n"
    "    on Go() { print \"spinning\"; integer i := 1; while i > 0 { i := i + 1; } }\n"
    "  }\n"
    "}\n";

// A snapshot asked for, and an injection (which takes one of its own),
// beside a context whose action never gives way are refused naming it,
// not waited out; the stop then still interrupts the action and ends with
// status 0 well within its time-out, its line saying what the store keeps
// of the monitor.
TEST(ServerStopTest, ASnapshotOrAnInjectionBesideAContextThatNeverGivesWayIsRefusedNamingItAndHoldsNoStop) {
  PersistentApplication app(kSpinnerBesideMain, "");
  std::ofstream(app.path("go.mon")) << "monitor Starter { action onload() { send Go() to \"spin\"; } }\n";
  std::ofstream(app.path("extra.mon")) << "monitor Extra { action onload() { print \"extra loaded\"; } }\n";
  constexpr int kShutdownTimeoutSecs = 8;
  const std::vector<std::string> args =
      app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "-v", "DEBUG"});
  const std::string port = portOf(args);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(waitForSnapshotAfter(server, "loaded")) << dump(server);
  const testsupport::ProgramRun go = testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("go.mon")}, kTimeoutMs);
  ASSERT_EQ(go.status, 0) << go.all();
  ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);

  const std::string refusal = "could not suspend context \"spinner\"";
  // The first request meets a pass under way or starts one; the second
  // comes while the snapshot backs off, and is refused at once.
  for (int i = 0; i < 2; ++i) {
    const testsupport::ProgramRun snapshot =
        testsupport::runProgram(VQ_OPSDESK_PATH, {"-p", port, "-r", "doPersistNow"}, kTimeoutMs);
    EXPECT_NE(snapshot.status, 0) << snapshot.all();
    EXPECT_TRUE(snapshot.has("Request <doPersistNow> refused: the snapshot " + refusal)) << snapshot.all();
  }
  const testsupport::ProgramRun extra =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("extra.mon")}, kTimeoutMs);
  EXPECT_NE(extra.status, 0) << extra.all();
  EXPECT_TRUE(extra.has(refusal)) << extra.all();
  // The refusal is the client's answer and a WARN, not an internal error.
  EXPECT_EQ(server.find("Internal error injecting"), -1) << dump(server);
  // Events sent meanwhile reach main, which gives way: a package of events
  // alone waits for no snapshot.
  std::ofstream(app.path("ticks.evt")) << "Tick(1)\nTick(2)\nTick(3)\n";
  const testsupport::ProgramRun packed = testsupport::runProgram(
      VQ_VIZPACK_PATH, {app.path("ticks.viz"), "EVENT", app.path("ticks.evt")}, kTimeoutMs);
  ASSERT_EQ(packed.status, 0) << packed.all();
  const testsupport::ProgramRun ticks =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, "-c", app.path("ticks.viz")}, kTimeoutMs);
  EXPECT_EQ(ticks.status, 0) << ticks.all();
  EXPECT_TRUE(server.waitForLine("tick 3", kTimeoutMs)) << dump(server);

  const auto stopped = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs) << dump(server);
  EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
  EXPECT_EQ(server.find("extra loaded"), -1) << dump(server);
  const int interrupted = server.find("The stop interrupted monitor Spinner in context spinner, ");
  ASSERT_NE(interrupted, -1) << dump(server);
  EXPECT_NE(server.lines()[static_cast<size_t>(interrupted)].find(
                "the store keeps every instance of Spinner, in every context, as its last committed snapshot"),
            std::string::npos)
      << dump(server);
}

// A monitor whose listener, in main itself, spins once Go reaches it on
// channel "spin".
const char* const kSpinnerInMain =
    "event Go { }\n"
    "monitor Spinner {\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"spin\");\n"
    "    on Go() { print \"spinning\"; integer i := 1; while i > 0 { i := i + 1; } }\n"
    "    print \"loaded\";\n"
    "  }\n"
    "}\n";

// Where the action that never gives way runs, and what an injection
// beside it is refused for.
struct HeldInjection {
  const char* name;
  const char* application;
  const char* context;
  const char* refusal;
};

void PrintTo(const HeldInjection& held, std::ostream* out) { *out << held.name; }

class ServerHeldInjectionTest : public ::testing::TestWithParam<HeldInjection> {};

// Without persistence an injection needs no snapshot, but it runs after
// what main has queued, and after the deletions under way, such as
// Starter's (gone once its onload ended), which waits for every context:
// an injection gives up on either and is refused naming the context that
// does not give way. The stop's line says nothing of a store, as there is
// none.
TEST_P(ServerHeldInjectionTest, WithoutPersistenceAnInjectionIsRefusedNamingTheContextAndTheStopSaysNoStore) {
  const HeldInjection& held = GetParam();
  PersistentApplication app(held.application, "");
  std::ofstream(app.path("go.mon")) << "monitor Starter { action onload() { send Go() to \"spin\"; } }\n";
  std::ofstream(app.path("extra.mon")) << "monitor Extra { action onload() { print \"extra loaded\"; } }\n";
  const std::string port = std::to_string(testsupport::freePort());
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", app.path("config.yaml"), "-p", port, "--shutdownTimeoutSecs", "8"});
  ASSERT_TRUE(server.waitForLine("loaded", kTimeoutMs)) << dump(server);
  const testsupport::ProgramRun go = testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("go.mon")}, kTimeoutMs);
  ASSERT_EQ(go.status, 0) << go.all();
  ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);
  const testsupport::ProgramRun extra =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("extra.mon")}, kTimeoutMs);
  EXPECT_NE(extra.status, 0) << extra.all();
  EXPECT_TRUE(extra.has(held.refusal)) << extra.all();
  EXPECT_TRUE(extra.has(": nothing is injected")) << extra.all();
  EXPECT_NE(server.find(std::string("Injection of vuzezezovuver from file ") + app.path("extra.mon") + " refused: " +
                        held.refusal),
            -1)
      << dump(server);
  EXPECT_EQ(server.find("extra loaded"), -1) << dump(server);

  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  const int interrupted =
      server.find(std::string("The stop interrupted monitor Spinner in context ") + held.context + ", ");
  ASSERT_NE(interrupted, -1) << dump(server);
  EXPECT_EQ(server.lines()[static_cast<size_t>(interrupted)].find("store"), std::string::npos) << dump(server);
  EXPECT_EQ(server.find("extra loaded"), -1) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(
    Where, ServerHeldInjectionTest,
    ::testing::Values(
        HeldInjection{"SpawnedContext", kSpinnerBesideMain, "spinner", "a deletion under way waits for context \"spinner\""},
        HeldInjection{"Main", kSpinnerInMain, "main", "the injection waits for context \"main\""}),
    [](const ::testing::TestParamInfo<HeldInjection>& info) { return std::string(info.param.name); });

// A monitor whose worker, in context "worker", takes a while over each
// Work but gives way after each: a few milliseconds on a plain build, tens
// of times that under ThreadSanitizer, none near the 3.4 s give-up.
const char* const kBusyWorker =
    "event Work { integer n; }\n"
    "monitor Busy {\n"
    "  action onload() { spawn serve() to context(\"worker\"); print \"loaded\"; }\n"
    "  action serve() {\n"
    "    monitor.subscribe(\"work\");\n"
    "    on all Work() as w { integer i := 0; while i < 1000000 { i := i + 1; } }\n"
    "  }\n"
    "}\n";
// Enough Work to hold a deletion past the give-up: seconds of it.
#if defined(__SANITIZE_THREAD__)
constexpr int kWorkUnits = 40;
#else
constexpr int kWorkUnits = 1000;
#endif

// An injection waits for a deletion under way, and the deletion for every
// context: behind a context that works through a long backlog it waits as
// long as that takes and loads, where only a context that stays inside one
// unit of work is given up on.
TEST(ServerStopTest, AnInjectionWaitsForADeletionBehindAContextAtWorkAndLoads) {
  PersistentApplication app(kBusyWorker, "");
  // Its onload floods the worker and ends, so that its deletion waits for
  // the worker's backlog.
  std::ofstream(app.path("flood.mon")) << "monitor Flood { action onload() { integer k := 0; while k < " << kWorkUnits
                                       << " { send Work(k) to \"work\"; k := k + 1; } } }\n";
  std::ofstream(app.path("extra.mon")) << "monitor Extra { action onload() { print \"extra loaded\"; } }\n";
  const std::string port = std::to_string(testsupport::freePort());
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", app.path("config.yaml"), "-p", port});
  ASSERT_TRUE(server.waitForLine("loaded", kTimeoutMs)) << dump(server);
  const testsupport::ProgramRun flood =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("flood.mon")}, kTimeoutMs);
  ASSERT_EQ(flood.status, 0) << flood.all();
  const auto injected = std::chrono::steady_clock::now();
  const testsupport::ProgramRun extra =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, "--timeout", "120", app.path("extra.mon")}, 150000);
  EXPECT_EQ(extra.status, 0) << extra.all() << " after " << secondsSince(injected) << " s";
  EXPECT_TRUE(server.waitForLine("extra loaded", kTimeoutMs)) << dump(server);
  EXPECT_EQ(server.find("refused"), -1) << dump(server);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// A monitor whose compile takes seconds: many actions.
std::string hugeMonitor(int actions) {
  std::string text = "event Go { }\nmonitor HugeOne {\n  integer x;\n";
  for (int i = 0; i < actions; ++i) {
    text += "  action a" + std::to_string(i) + "() { x := x + " + std::to_string(i) + "; }\n";
  }
  return text + "  action onload() { print \"HugeOne loaded\"; on all Go() { } }\n}\n";
}

// A stop that begins while a large injection compiles does not add it: the
// client is told the stop refused it, the monitor never runs, and the stop
// does not wait for the compile's end.
TEST(ServerStopTest, AnInjectionWhoseCompileHadNotEndedWhenTheStopBeganIsRefused) {
  PersistentApplication app("event Idle { }\n", "");
  // About a second of compile on a plain build; its parse, which a stop does
  // not cut, well within the seconds the stop waits for injections to
  // answer, on a sanitizer build too.
  std::ofstream(app.path("huge.mon")) << hugeMonitor(10000);
  const std::vector<std::string> args = app.args({"-v", "DEBUG"});
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  ChildProcess feeder(VQ_FEEDTOOL_PATH, {"-p", portOf(args), "--timeout", "60", app.path("huge.mon")});
  ASSERT_TRUE(server.waitForLine("Compiling vuzezezovuver from file " + app.path("huge.mon"), kTimeoutMs))
      << dump(server);
  ASSERT_EQ(server.find("Added monitor HugeOne"), -1) << "the compile ended before the stop could begin";
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(feeder.waitForExit(kTimeoutMs), 0) << dump(feeder);
  EXPECT_NE(feeder.find("huge.mon: the server is stopping: it refused the injection, whose compile had not ended when "
                        "the stop began; nothing of it was injected"),
            -1)
      << dump(feeder);
  EXPECT_EQ(server.find("Added monitor HugeOne"), -1) << dump(server);
  EXPECT_EQ(server.find("HugeOne loaded"), -1) << dump(server);
  EXPECT_EQ(server.find("Clients' injections are still under way"), -1) << dump(server);
}

// A package of persistent monitors, each with an instance that listens
// and says when a restart recovers it.
std::string monitorPackage(const std::string& package, int monitors) {
  std::string text = "package " + package + ";\nevent Poke { }\n";
  for (int i = 0; i < monitors; ++i) {
    text += "persistent monitor M" + std::to_string(i) + " { integer n; action onload() { n := " + std::to_string(i) +
            "; on all Poke() { n := n + 1; } } action onConcludeRecovery() { print \"package recovered\"; } }\n";
  }
  return text;
}

// A stop that begins while a package of a thousand monitors is being
// deleted (about a second of work) ends the deletion at its next step: the
// requester is told how far it got, and the stop ends cleanly with its last
// snapshot, which holds the rest of the deletion. The next start finishes
// it before it runs (what it deletes runs no code, not even its recovery
// actions, while the rest of the application recovers), and forgets it:
// the package injected again afterwards survives the start after.
TEST(ServerStopTest, AStopCutsADeletionShortAndTheNextStartFinishesIt) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl missing";
  PersistentApplication app(
      "event Tick { }\n"
      "persistent monitor Tally {\n"
      "  integer n;\n"
      "  action onload() { on all Tick() { n := n + 1; if n = 50 { print \"counted 50\"; } } }\n"
      "  action onConcludeRecovery() { print \"recovered \" + n.toString(); }\n"
      "}\n",
      ticks(50));
  std::ofstream(app.path("pkg.mon")) << monitorPackage("com.pkg", 1000);
  std::ofstream(app.path("again.mon")) << "package com.pkg;\nmonitor Again { action onload() { on all Tick() { } } }\n";
  constexpr int kShutdownTimeoutSecs = 20;
  const std::vector<std::string> args =
      app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "-v", "DEBUG"});
  const std::string port = portOf(args);
  const std::vector<std::string> kill = {"-s", "-m", "60", "-w", "\n%{http_code}\n", "-X", "PUT", "--data",
                                         "<map name='veloq-request'><prop name='name'>com.pkg</prop></map>",
                                         "http://127.0.0.1:" + port + "/zavuvivivu/killMonitor"};
  {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
    const testsupport::ProgramRun injected =
        testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("pkg.mon")}, kTimeoutMs);
    ASSERT_EQ(injected.status, 0) << injected.all();
    ASSERT_TRUE(server.waitForLine("counted 50", kTimeoutMs)) << dump(server);
    // The package's tables are in the store before the deletion begins: the
    // stop's last snapshot then writes only what the deletion changed.
    const testsupport::ProgramRun persisted = testsupport::runProgram(
        VQ_OPSDESK_PATH, {"-p", port, "--timeout", "60", "-r", "doPersistNow"}, kTimeoutMs);
    ASSERT_EQ(persisted.status, 0) << persisted.all();
    ChildProcess requester("/usr/bin/curl", kill);
    ASSERT_TRUE(server.waitForLine("killing com.pkg", kTimeoutMs)) << dump(server);
    const auto stopped = std::chrono::steady_clock::now();
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs / 2) << dump(server);
    EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
    EXPECT_EQ(server.find("Deleted com.pkg"), -1) << dump(server);
    EXPECT_EQ(requester.waitForExit(kTimeoutMs), 0) << dump(requester);
    EXPECT_NE(requester.find("The stop cut the deletion of com.pkg short: the instances of "), -1) << dump(requester);
    EXPECT_NE(requester.find(" of its 1000 monitors had ended, and "), -1) << dump(requester);
    EXPECT_NE(requester.find("; the store keeps the rest of the deletion, and the next start finishes it"), -1)
        << dump(requester);
    EXPECT_NE(requester.find("400"), -1) << dump(requester);
  }
  {
    ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, args);
    ASSERT_TRUE(restarted.waitForLine(", running", kTimeoutMs)) << dump(restarted);
    EXPECT_NE(restarted.find("recovered 50"), -1) << dump(restarted);
    EXPECT_EQ(restarted.find("package recovered"), -1) << dump(restarted);
    const int finishing = restarted.find("Finishing the deletion of com.pkg that a stop cut short");
    const int deleted = restarted.find("Deleted com.pkg");
    EXPECT_NE(finishing, -1) << dump(restarted);
    EXPECT_GT(deleted, finishing) << dump(restarted);
    EXPECT_LT(deleted, restarted.find(", running")) << dump(restarted);
    const testsupport::ProgramRun gone = testsupport::runProgram("/usr/bin/curl", kill, kTimeoutMs);
    EXPECT_TRUE(gone.has("Trying to kill a non-existent monitor: com.pkg")) << gone.all();
    const testsupport::ProgramRun again =
        testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", port, app.path("again.mon")}, kTimeoutMs);
    ASSERT_EQ(again.status, 0) << again.all();
    restarted.signal(SIGINT);
    EXPECT_EQ(restarted.waitForExit(kTimeoutMs), 0) << dump(restarted);
  }
  ChildProcess third(VQ_ZAVUVIVIVU_PATH, args);
  ASSERT_TRUE(third.waitForLine(", running", kTimeoutMs)) << dump(third);
  EXPECT_EQ(third.find("Finishing the deletion"), -1) << dump(third);
  EXPECT_EQ(third.find("Deleted com.pkg"), -1) << dump(third);
  const testsupport::ProgramRun kept = testsupport::runProgram(
      "/usr/bin/curl",
      {"-s", "-m", "60", "-X", "PUT", "--data", "<map name='veloq-request'><prop name='name'>com.pkg.Again</prop></map>",
       "http://127.0.0.1:" + port + "/zavuvivivu/killMonitor"},
      kTimeoutMs);
  EXPECT_FALSE(kept.has("non-existent")) << kept.all();
  EXPECT_TRUE(third.waitForLine("Removed monitor com.pkg.Again", kTimeoutMs)) << dump(third);
  third.signal(SIGINT);
  EXPECT_EQ(third.waitForExit(kTimeoutMs), 0) << dump(third);
}

// Whether process pid has file open.
bool holdsOpen(pid_t pid, const std::string& file) {
  std::error_code failed;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd.path(), unreadable).string() == file) return true;
  }
  return false;
}

// A stop while the initialization list waits on its second entry, a FIFO
// (code nobody writes, events nobody writes, code whose writer stalls half
// way): the stop ends the list at once, names the entry it cut, injects
// nothing of it or after it, and ends cleanly. The entry had not begun, so
// the store holds the first entry alone: the restart, with a plain file
// in the FIFO's place, injects the cut entry and the last.
TEST(ServerStopTest, AStopEndsAnInitializationListWaitingForItsInputNamingTheEntryItCut) {
  struct Case {
    const char* fifo;
    const char* written;  // null: no writer comes
    const char* later;    // the file that takes the FIFO's place for the restart
  };
  const Case cases[] = {
      {"wait.mon", nullptr, "monitor Wait { action onload() { print \"wait in\"; } }\n"},
      {"wait.evt", nullptr, "E(7)\n"},
      {"wait.mon", "monitor Half { action onload() { print \"half",
       "monitor Wait { action onload() { print \"wait in\"; } }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fifo) + (c.written != nullptr ? " half written" : " never written"));
    PersistentApplication app(std::vector<std::string>{"first.mon", c.fifo, "last.mon"});
    std::ofstream(app.path("first.mon"))
        << "event E { integer n; }\n"
           "monitor First { action onload() { print \"first in\"; on all E(n = 7) { print \"wait in\"; } } }\n";
    std::ofstream(app.path("last.mon")) << "monitor Last { action onload() { print \"last in\"; } }\n";
    const std::string fifo = app.path(c.fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    constexpr int kShutdownTimeoutSecs = 30;
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs)}));
    ASSERT_TRUE(server.waitForLine("first in", kTimeoutMs)) << dump(server);
    // The list has reached the FIFO (where an open that waits for a writer
    // would not have returned).
    const std::string opened = std::filesystem::canonical(fifo).string();
    EXPECT_TRUE(testsupport::eventually([&] { return holdsOpen(server.pid(), opened); }, std::chrono::seconds(10)))
        << "the list never opened its FIFO entry";
    int writer = -1;
    if (c.written != nullptr) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0) << "no reader of the FIFO";
      ASSERT_GT(::write(writer, c.written, std::strlen(c.written)), 0);
    }
    const auto stopped = std::chrono::steady_clock::now();
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    if (writer >= 0) ::close(writer);
    EXPECT_LT(secondsSince(stopped), kShutdownTimeoutSecs / 2) << dump(server);
    EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
    const int cut = server.find("The stop cut the initialization list short in entry 2 of 3 (");
    ASSERT_NE(cut, -1) << dump(server);
    EXPECT_NE(server.lines()[static_cast<size_t>(cut)].find(std::string(c.fifo) +
                                                           "): nothing more of the list is injected"),
              std::string::npos)
        << dump(server);
    EXPECT_EQ(server.find("last in"), -1) << dump(server);
    EXPECT_EQ(server.find("Added monitor Half"), -1) << dump(server);
    EXPECT_EQ(server.find("ERROR"), -1) << dump(server);

    std::filesystem::remove(fifo);
    std::ofstream(fifo) << c.later;
    ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, app.args());
    ASSERT_TRUE(restarted.waitForLine(", running", kTimeoutMs)) << dump(restarted);
    EXPECT_NE(restarted.find("Recovered application state holds 1 of the 3 files"), -1) << dump(restarted);
    EXPECT_TRUE(restarted.waitForLine("wait in", kTimeoutMs)) << dump(restarted);
    EXPECT_TRUE(restarted.waitForLine("last in", kTimeoutMs)) << dump(restarted);
    restarted.signal(SIGINT);
    EXPECT_EQ(restarted.waitForExit(kTimeoutMs), 0) << dump(restarted);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
