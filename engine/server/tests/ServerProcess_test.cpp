// The zavuvivivu program as a whole process: the sample application on a
// free port (what it prints, its start-up log, Ctrl-C; also run as native
// code), the exit statuses and lines of one, two and three shutdown signals
// and of a SIGQUIT during a stop, its PID file
// next to another instance's, its persistent state (that of every kind of
// stream-query node and aggregate too, on both runtimes) across a stop, a
// kill and a damaged store, and its compiled-code cache across runs and on
// full and read-only file systems; signals while the start is held before
// its handlers; a server, a start and a stop whose output nobody reads; a log file that cannot be
// opened, is a FIFO or can no longer be written, a misspelt allocator; a clock line inside a
// package, a channel subscription at shutdown, and start-up engine
// connections between two servers (also a
// source stopped while its receiver reconnects, and either stopped while
// the other has stalled); a
// connectivity configuration's static and managed chains carrying ROZ events
// to loopback sockets; its resident memory after storms of connections.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/SignalHandler.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ports/LoopbackClients.h"
#include "testsupport/LimitedFolder.h"
#include "testsupport/LoopbackSink.h"
#include "testsupport/PersistentApplication.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "testsupport/ScratchDirectory.h"
#include "types/VizPackageWriter.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::freePort;
using testsupport::PersistentApplication;
using testsupport::waitForSnapshotAfter;
using testsupport::readFile;
using testsupport::filesIn;

constexpr int kTimeoutMs = 60000;

std::vector<std::string> sampleArgs(unsigned short port, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--config", std::string(VQ_SAMPLES_DIR) + "/tick/config.yaml", "-p",
                                std::to_string(port)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string dump(ChildProcess& child) {
  std::string text;
  for (const std::string& line : child.lines()) text += line + "\n";
  return text;
}

TEST(ServerProcessTest, TheSampleApplicationPrintsItsMatchAndCtrlCEndsWithZero) {
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(port, {"-m", "0.1"}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Zavuvivivu shutdown is complete"), -1) << dump(server);
  EXPECT_NE(server.find("Received a SIGINT (2) signal, shutting down"), -1) << dump(server);
  // Only the one tick matches.
  EXPECT_EQ(server.find("got Tick(\"B\""), -1);
  EXPECT_EQ(server.find("got Tick(\"A\",5)"), -1);

  // The start-up log: banner, the input values in order, the identity, the
  // running line.
  const std::vector<std::string> inOrder = {
      "Zavuvivivu, version ",
      "Input value - port                     = " + std::to_string(port),
      "Input value - pidfile                  = ",
      "Input value - per receiver queue size  = 0.100000001490116 s",
      "Input value - input queue size         = 20000",
      "Input value - logfile                  = stdout",
      "Input value - loglevel                 = ",
      "Input value - shutdownTimeoutSecs      = 90",
      "Component ID: zavuvivivu (zavuvivivu/",
      "Zavuvivivu, version ",
  };
  int at = -1;
  std::vector<std::string> lines = server.lines();
  for (const std::string& expected : inOrder) {
    int found = -1;
    for (int i = at + 1; i < static_cast<int>(lines.size()); ++i) {
      if (lines[i].find(expected) != std::string::npos) {
        found = i;
        break;
      }
    }
    ASSERT_NE(found, -1) << "missing after line " << at << ": " << expected << "\n" << dump(server);
    at = found;
  }
  EXPECT_NE(lines[at].find(", running"), std::string::npos) << lines[at];
}

// The compiled runtime runs the sample application as native code: the
// monitor's actions get their native entries and the one match is printed
// once.
TEST(ServerProcessTest, TheSampleApplicationRunsAsNativeCode) {
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(port, {"--runtime", "compiled", "-v", "DEBUG"}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  EXPECT_NE(server.find("DLSym: .epl.normal.M.onload._3A__3A_engine for M.onload.::engine got fn"), -1) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  int matches = 0;
  for (const std::string& line : server.lines()) matches += line.find("got Tick(") != std::string::npos ? 1 : 0;
  EXPECT_EQ(1, matches) << dump(server);
}

// The names of the native code's scratch folders in dir.
std::vector<std::string> nativeFolders(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : testsupport::filesIn(dir)) {
    if (name.rfind("vqnative.", 0) == 0) found.push_back(name);
  }
  return found;
}

// A compiled server's scratch folder goes with a clean stop, and the next
// start removes the one a killed server left.
TEST(ServerProcessTest, TheNativeCodesScratchFolderGoesAtAStopAndAKilledOnesAtTheNextStart) {
  testsupport::ScratchDirectory base("vqserverscratch");
  const std::vector<std::string> environment = {"TMPDIR=" + base.path(), "VELOQ_WORK="};
  {
    ChildProcess killed(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--runtime", "compiled"}), environment);
    ASSERT_TRUE(killed.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(killed);
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.waitForExit(kTimeoutMs), 128 + SIGKILL);
  }
  const std::vector<std::string> left = nativeFolders(base.path());
  ASSERT_EQ(left.size(), 1u);

  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--runtime", "compiled"}), environment);
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  const std::vector<std::string> running = nativeFolders(base.path());
  ASSERT_EQ(running.size(), 1u) << "this one's alone";
  EXPECT_NE(running[0], left[0]);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_EQ(nativeFolders(base.path()), std::vector<std::string>{});
}

// A stop that cannot end before its time-out (60 s): the main context
// spins in a listener, and the stop waits for its queue to be processed.
const char* const kSpinningMonitor =
    "event Go { }\n"
    "monitor Spin {\n"
    "  action onload() { on Go() { print \"spinning\"; integer n := 1; while n > 0 { n := n + 1; } } }\n"
    "}\n";

// Signals sent one at a time to a persistent server whose stop is under way
// (each after the line of the one before), and what each does.
struct StopSignalsCase {
  const char* name;
  std::vector<int> signals;  // after the first, SIGINT, which begins the stop
  const char* lastLine;      // what the last signal logs
};

class ServerStopSignalsTest : public ::testing::TestWithParam<StopSignalsCase> {};

// A second SIGINT or SIGTERM is taken as the stop under way and said so;
// the next one, or a SIGQUIT, ends the process at once with status 9 after
// a line naming it and what the store keeps.
TEST_P(ServerStopSignalsTest, FurtherSignalsDuringAStopAreNamedAndTheForcedEndSaysWhatIsKept) {
  const StopSignalsCase& c = GetParam();
  PersistentApplication app(kSpinningMonitor, "Go()\n");
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args({"--shutdownTimeoutSecs", "60"}));
  // The list's event spins, so the list is never in and the server never
  // says it runs: the stop comes during the start.
  ASSERT_TRUE(server.waitForLine("spinning", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  ASSERT_TRUE(server.waitForLine("The server is stopping", kTimeoutMs)) << dump(server);
  for (size_t i = 0; i + 1 < c.signals.size(); ++i) {
    const int signal = c.signals[i];
    server.signal(signal);
    ASSERT_TRUE(server.waitForLine(std::string("Received a ") + ShutdownSignalHandler::signumName(signal) + " (" +
                                       std::to_string(signal) +
                                       ") signal while the server is stopping: it is taken as the stop under way, "
                                       "which goes on",
                                   kTimeoutMs))
        << dump(server);
  }
  server.signal(c.signals.back());
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 9) << dump(server);
  EXPECT_NE(server.find(c.lastLine), -1) << dump(server);
  EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ServerStopSignalsTest,
    ::testing::Values(
        StopSignalsCase{"TermThenInt", {SIGTERM, SIGINT},
                        "Received a SIGINT (2) signal while the server is stopping: the stop is cut short and the "
                        "process ends at once with exit status 9; the store keeps its last committed snapshot, and "
                        "what was processed after it is lost"},
        StopSignalsCase{"IntThenTerm", {SIGINT, SIGTERM},
                        "Received a SIGTERM (15) signal while the server is stopping: the stop is cut short"},
        StopSignalsCase{"Quit", {SIGQUIT},
                        "Received a SIGQUIT (3) signal while the server is stopping: the stop is cut short"}),
    [](const ::testing::TestParamInfo<StopSignalsCase>& info) { return info.param.name; });

// Two different signals sent to a stopped process both arrive when it goes
// on (two of the same kind would merge into one): the second is taken as
// the stop under way, whose last snapshot keeps every event counted.
TEST(ServerProcessTest, TwoSignalsAtOnceMakeOneCleanStopWhoseLastSnapshotKeepsEverything) {
  std::string ticks;
  for (int i = 0; i < 1000; ++i) ticks += "Tick()\n";
  PersistentApplication app(
      "event Tick { }\n"
      "persistent monitor Tally {\n"
      "  integer n;\n"
      "  action onload() { on all Tick() { n := n + 1; if n = 1000 { print \"counted 1000\"; } } }\n"
      "  action onConcludeRecovery() { print \"recovered \" + n.toString(); }\n"
      "}\n",
      ticks);
  {
    // No snapshot but the last one holds the ticks.
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args({"-PsnapshotInterval=600000", "-PadjustSnapshot=false"}));
    ASSERT_TRUE(first.waitForLine("counted 1000", kTimeoutMs)) << dump(first);
    first.signal(SIGSTOP);
    first.signal(SIGINT);
    first.signal(SIGTERM);
    first.signal(SIGCONT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
    EXPECT_NE(first.find("signal while the server is stopping: it is taken as the stop under way"), -1)
        << dump(first);
    EXPECT_NE(first.find("Zavuvivivu shutdown is complete"), -1) << dump(first);
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  EXPECT_NE(second.find("recovered 1000"), -1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

TEST(ServerProcessTest, SigtermAloneEndsWithZero) {
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(port));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Received a SIGTERM (15) signal, shutting down"), -1) << dump(server);
}

// Waits until the child's main thread waits in the kernel's open of a FIFO
// for its other end, with no signal left to deliver: a signal sent before
// has been handled.
bool heldOpeningAFifo(ChildProcess& child) {
  const std::string proc = "/proc/" + std::to_string(child.pid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  const auto held = [&] {
    const std::string status = readFile(proc + "/status");
    return readFile(proc + "/wchan") == "wait_for_partner" &&
           status.find("ShdPnd:\t0000000000000000") != std::string::npos &&
           status.find("SigPnd:\t0000000000000000") != std::string::npos;
  };
  while (!held() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return held();
}

// A start held before the server's handlers are in, where it looks at its
// configuration file: the preloaded stat waits there until the test opens
// the hold's FIFO for writing.
struct HeldStart {
  testsupport::ScratchDirectory dir{"earlysignal"};
  std::string config = dir.path() + "/config.yaml";
  std::string hold = dir.path() + "/hold.fifo";
  std::string log = dir.path() + "/server.log";
  HeldStart() {
    std::ofstream(config) << "server:\n  bindAddress: 127.0.0.1\n";
    EXPECT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  }
  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    std::vector<std::string> all{"-p", std::to_string(freePort()), "--config", config, "-f", log};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  std::vector<std::string> environment() const {
    // The sanitizers' runtime wants to be the first library loaded.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + VQ_HELD_STAT_LIBRARY, "VQ_TEST_HELD_STAT=" + config,
            "VQ_TEST_HELD_STAT_FIFO=" + hold,
            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") +
                "verify_asan_link_order=0"};
  }
  // Lets the start go on.
  void release() const { ::close(::open(hold.c_str(), O_WRONLY | O_CLOEXEC)); }
};

// A SIGTERM that comes before the server's own handlers are in place (here
// while it looks at its configuration, held there) is the stop it asks for
// once they are: said in the log and ended with status 0, not the end by
// the signal's default action (status 143) without a line.
TEST(ServerProcessTest, ASigtermBeforeTheHandlersAreInIsTheStopItAsksFor) {
  HeldStart held;
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, held.args(), held.environment());
  ASSERT_TRUE(heldOpeningAFifo(server)) << dump(server);
  server.signal(SIGTERM);
  ASSERT_TRUE(heldOpeningAFifo(server)) << dump(server);
  held.release();
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  const std::string text = readFile(held.log);
  EXPECT_NE(text.find("Received a SIGTERM (15) signal, shutting down"), std::string::npos) << text;
  EXPECT_NE(text.find("Zavuvivivu shutdown is complete"), std::string::npos) << text;
  EXPECT_EQ(text.find(", running"), std::string::npos) << text;
}

struct HeldStartCase {
  const char* name;
  std::vector<int> signals;
  bool persistent;
  std::vector<std::string> lines;  // the log's last, in order
};

void PrintTo(const HeldStartCase& c, std::ostream* out) { *out << c.name; }

class ServerHeldStartTest : public ::testing::TestWithParam<HeldStartCase> {};

// A start held before its handlers are in may never come to hand its first
// stop signal over: a second one, or a SIGQUIT, ends the process at once
// with status 9, after the lines the page gives, in the order the signals
// came.
TEST_P(ServerHeldStartTest, ASecondStopSignalOrASigquitEndsItAtOnceWithNine) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer hands a signal over only once the call it came in returns, and the held "
                  "start's open of a FIFO never returns";
#endif
  const HeldStartCase& c = GetParam();
  HeldStart held;
  std::vector<std::string> more;
  if (c.persistent) more = {"-P", "-PstoreLocation=" + held.dir.path()};
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, held.args(more), held.environment());
  ASSERT_TRUE(heldOpeningAFifo(server)) << dump(server);
  for (size_t i = 0; i + 1 < c.signals.size(); ++i) {
    server.signal(c.signals[i]);
    ASSERT_TRUE(heldOpeningAFifo(server)) << dump(server);
  }
  server.signal(c.signals.back());
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 9) << dump(server);
  std::vector<std::string> last;
  std::istringstream text(readFile(held.log));
  for (std::string line; std::getline(text, line);) last.push_back(line.substr(line.find("] - ") + 4));
  ASSERT_GE(last.size(), c.lines.size()) << readFile(held.log);
  last.erase(last.begin(), last.end() - static_cast<std::ptrdiff_t>(c.lines.size()));
  EXPECT_EQ(last, c.lines) << readFile(held.log);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ServerHeldStartTest,
    ::testing::Values(
        HeldStartCase{"TermThenTerm", {SIGTERM, SIGTERM}, false,
                      {"Received a SIGTERM (15) signal, shutting down",
                       "Received a SIGTERM (15) signal while the server is stopping: the stop is cut short and the "
                       "process ends at once with exit status 9"}},
        HeldStartCase{"IntThenQuitPersistent", {SIGINT, SIGQUIT}, true,
                      {"Received a SIGINT (2) signal, shutting down",
                       "Received a SIGQUIT (3) signal while the server is stopping: the stop is cut short and the "
                       "process ends at once with exit status 9; the store keeps its last committed snapshot, and "
                       "what was processed after it is lost"}},
        HeldStartCase{"Quit", {SIGQUIT}, false,
                      {"Received a SIGQUIT (3) signal: the process ends at once with exit status 9"}}),
    [](const ::testing::TestParamInfo<HeldStartCase>& info) { return info.param.name; });

// A log file that is a FIFO nobody reads would hold the start in its open,
// and every line later: it is refused at once, named on standard error,
// and the log goes there instead.
TEST(ServerProcessTest, ALogFileThatIsAFifoIsRefusedAndTheStartGoesOn) {
  testsupport::ScratchDirectory dir("fifolog");
  const std::string log = dir.path() + "/server.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"-f", log}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  EXPECT_NE(server.find("Unable to open logfile \"" + log +
                        "\": it is a FIFO that no process reads (a log file must be a regular file); logging to "
                        "standard error instead"),
            -1)
      << dump(server);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// Whether the pipe behind reader holds as much as a writer that is not read
// can put into it (within one line of its size).
bool pipeIsFull(int reader) {
  int queued = 0;
  const int size = ::fcntl(reader, F_GETPIPE_SZ);
  return ::ioctl(reader, FIONREAD, &queued) == 0 && size > 0 && queued > size - 1024;
}

// Reads what the pipe behind reader holds until a line holding text comes,
// by deadline; that line, or "" when none came.
std::string readLineHolding(int reader, const std::string& text, std::chrono::steady_clock::time_point deadline) {
  std::string read;
  char chunk[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t got = ::read(reader, chunk, sizeof chunk);
    if (got > 0) {
      read.append(chunk, static_cast<size_t>(got));
      const size_t at = read.find(text);
      const size_t end = at == std::string::npos ? at : read.find('\n', at);
      if (end != std::string::npos) return read.substr(read.rfind('\n', at) + 1, end - read.rfind('\n', at) - 1);
      read.erase(0, read.size() > text.size() + 4096 ? read.size() - text.size() - 4096 : 0);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return "";
}

struct StalledOutputCase {
  const char* name;
  const char* alsoLog;  // after the output's redirection into the FIFO
  int pipeBytes;        // the pipe's size, 0 for the system's default
  bool duringStart;     // the signal comes as the pipe fills, no injection
  int signal;
  int status;
};

void PrintTo(const StalledOutputCase& c, std::ostream* out) { *out << c.name; }

class ServerStalledOutputTest : public ::testing::TestWithParam<StalledOutputCase> {};

// The server's output a pipe that nobody reads (a FIFO the test holds open
// without reading, as `zavuvivivu | sleep 100000`), with a monitor printing
// into it: the server still takes an injection, drops what the pipe cannot
// take and says how much once the pipe is read again, and its stop ends
// cleanly (or at once on a SIGQUIT). A pipe of one page (what Linux gives a
// user past the pipe limit) fills during the start, which still comes up,
// and a stop asked for then ends it cleanly.
TEST_P(ServerStalledOutputTest, OutputNobodyReadsHoldsNeitherTheServerNorItsStop) {
  const StalledOutputCase& c = GetParam();
  PersistentApplication app(
      "monitor Flood {\n"
      "  action onload() {\n"
      "    on all wait(0.01) {\n"
      "      integer i := 0;\n"
      "      while i < 100 { print \"a line that nobody reads, one of many that fill the pipe\"; i := i + 1; }\n"
      "    }\n"
      "  }\n"
      "}\n",
      "");
  std::ofstream(app.path("late.mon")) << "monitor Late { action onload() { print \"late\"; } }\n";
  const std::string fifo = app.path("output.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  if (c.pipeBytes != 0) {
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, c.pipeBytes), c.pipeBytes);
  }
  const unsigned short port = freePort();
  std::vector<std::string> args{"-c", std::string("exec \"$0\" \"$@\" > '") + fifo + "'" + c.alsoLog,
                                VQ_ZAVUVIVIVU_PATH};
  for (const std::string& arg : app.argsOn(port, {"--shutdownTimeoutSecs", "10"})) args.push_back(arg);
  ChildProcess server("/bin/sh", args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (!pipeIsFull(reader) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(pipeIsFull(reader)) << dump(server);
  if (!c.duringStart) {
    while (!testsupport::listening(port) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const testsupport::ProgramRun feed = testsupport::runProgram(
        VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), app.path("late.mon")}, kTimeoutMs / 3);
    EXPECT_EQ(feed.status, 0) << feed.all();
    const std::string dropped = readLineHolding(reader, " lines were dropped: nobody read standard output for ", deadline);
    EXPECT_FALSE(dropped.empty()) << dump(server);
    if (!dropped.empty()) {
      EXPECT_GE(std::stoll(dropped), 1) << dropped;
    }
  }

  server.signal(c.signal);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), c.status) << dump(server);
  ::close(reader);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ServerStalledOutputTest,
    ::testing::Values(StalledOutputCase{"Output", "", 0, false, SIGTERM, 0},
                      StalledOutputCase{"OutputAndLog", " 2>&1", 0, false, SIGTERM, 0},
                      StalledOutputCase{"OutputAndLogOnSigquit", " 2>&1", 0, false, SIGQUIT, 9},
                      StalledOutputCase{"OnePageOutputAndLog", " 2>&1", 4096, false, SIGTERM, 0},
                      StalledOutputCase{"OnePageOutputAndLogOnSigquit", " 2>&1", 4096, false, SIGQUIT, 9},
                      StalledOutputCase{"OnePageStopDuringTheStart", " 2>&1", 4096, true, SIGTERM, 0}),
    [](const ::testing::TestParamInfo<StalledOutputCase>& info) { return info.param.name; });

// How a log file comes to take no more lines: its file system fills, or it
// reaches the size limit the process was started under (where the kernel
// would end the process by SIGXFSZ unless it is ignored).
struct UnwritableLogCase {
  const char* name;
  bool sizeLimit;
};

void PrintTo(const UnwritableLogCase& c, std::ostream* out) { *out << c.name; }

class ServerUnwritableLogTest : public ::testing::TestWithParam<UnwritableLogCase> {};

// A log that can no longer be written ends the server through a clean stop
// with status 1, said once on standard error, rather than at once with the
// system's error number or a signal: the stop's last snapshot is kept, as
// the next start shows.
TEST_P(ServerUnwritableLogTest, ALogThatCannotBeWrittenEndsTheServerThroughACleanStop) {
  PersistentApplication app(
      "persistent monitor Chatty {\n"
      "  integer n;\n"
      "  action onload() {\n"
      "    on all wait(0.001) {\n"
      "      integer i := 0;\n"
      "      while i < 20 {\n"
      "        n := n + 1;\n"
      "        log \"a line of many that fill the log file, this one number \" + n.toString() at INFO;\n"
      "        i := i + 1;\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "  action onConcludeRecovery() { if n > 0 { print \"recovered what the stop kept\"; } }\n"
      "}\n",
      "");
  std::optional<testsupport::LimitedFolder> small;
  std::string log;
  std::string program;
  std::vector<std::string> args;
  std::string reason;
  if (GetParam().sizeLimit) {
    log = app.path("server.log");
    // 4 MiB in the shell's blocks of 1 KiB: far above what the store takes.
    program = "/bin/bash";
    args = {"-c", "ulimit -f 4096 && exec \"$0\" \"$@\"", VQ_ZAVUVIVIVU_PATH};
    for (std::string& arg : app.args({"-f", log, "-PsnapshotInterval=600000", "-PadjustSnapshot=false"})) {
      args.push_back(std::move(arg));
    }
    reason = std::strerror(EFBIG);
  } else {
    small.emplace(app.path(""), app.path("small"), testsupport::LimitedFolder::kFull);
    // A folder replaced by a file leaves the open log writable.
    if (small->way() != testsupport::LimitedFolder::kNamespace) GTEST_SKIP() << "needs a file system that fills";
    log = app.path("small/server.log");
    program = small->program();
    args = small->args(VQ_ZAVUVIVIVU_PATH,
                       app.args({"-f", log, "-PsnapshotInterval=600000", "-PadjustSnapshot=false"}));
    reason = small->reason();
  }
  {
    ChildProcess server(program, args);
    EXPECT_EQ(server.waitForExit(kTimeoutMs * 2), 1) << dump(server);
    int told = 0;
    for (const std::string& line : server.lines()) told += line.find("The server cannot write its log") != std::string::npos;
    EXPECT_EQ(told, 1) << dump(server);
    EXPECT_NE(server.find("OS Error writing to logfile " + log + ": " + reason), -1) << dump(server);
    EXPECT_NE(server.find("The server cannot write its log: it stops cleanly, as a stop request would, and ends with "
                          "exit status 1"),
              -1)
        << dump(server);
    EXPECT_EQ(server.find("Irrevocable logging error"), -1) << dump(server);
  }
  ChildProcess again(VQ_ZAVUVIVIVU_PATH, app.args());
  EXPECT_TRUE(again.waitForLine("recovered what the stop kept", kTimeoutMs)) << dump(again);
  again.signal(SIGTERM);
  EXPECT_EQ(again.waitForExit(kTimeoutMs), 0) << dump(again);
}

INSTANTIATE_TEST_SUITE_P(Ends, ServerUnwritableLogTest,
                         ::testing::Values(UnwritableLogCase{"FileSystemFull", false},
                                           UnwritableLogCase{"FileSizeLimit", true}),
                         [](const ::testing::TestParamInfo<UnwritableLogCase>& info) { return info.param.name; });

TEST(ServerProcessTest, ARunningServersPidFileIsLeftToItAndRemovedAtItsExit) {
  testsupport::ScratchDirectory dir("serverpid");
  const std::string pidFile = dir.path() + "/run/server.pid";
  ChildProcess first(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--pidfile", pidFile}));
  ASSERT_TRUE(first.waitForLine(", running", kTimeoutMs)) << dump(first);
  ASSERT_EQ(readFile(pidFile), std::to_string(first.pid()));

  ChildProcess second(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--pidfile", pidFile}));
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 1) << dump(second);
  EXPECT_NE(second.find("Failed to initialize zavuvivivu: Failed to create PID file " + pidFile +
                        ": Failed to lock PID file because it's open in another process"),
            -1)
      << dump(second);
  EXPECT_EQ(readFile(pidFile), std::to_string(first.pid()));

  first.signal(SIGINT);
  EXPECT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  EXPECT_NE(::access(pidFile.c_str(), F_OK), 0);
}

TEST(ServerProcessTest, APidFileThatIsNotABareNumberStopsStartUp) {
  testsupport::ScratchDirectory dir("serverpid");
  const std::string pidFile = dir.path() + "/server.pid";
  std::ofstream(pidFile) << "123\n";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--pidfile", pidFile}));
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
  EXPECT_NE(server.find("Failed to create PID file " + pidFile + ": doesn't look like a PID file"), -1)
      << dump(server);
  EXPECT_EQ(readFile(pidFile), "123\n");
  EXPECT_EQ(server.find(", running"), -1);
}

// The log names each bad argument, then the failure of the start.
TEST(ServerProcessTest, AnInvalidArgumentReportedByTheEngineEndsWithThree) {
  const std::pair<const char*, const char*> cases[] = {
      {"-Pbogus", "Unknown persistent parameter: -Pbogus."},
      {"-PsnapshotInterval=abc",
       "The persistence poll interval must be a number bigger then zero: -PsnapshotInterval=abc: it is not a number"},
  };
  for (const auto& [argument, error] : cases) {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {argument}));
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 3) << dump(server);
    EXPECT_EQ(server.find(", running"), -1);
    const int named = server.find(error);
    const int failed = server.find("Failed to initialize zavuvivivu: Incorrect persistent parameters");
    EXPECT_NE(named, -1) << dump(server);
    EXPECT_GT(failed, named) << dump(server);
  }
}

// A folder with a start-up list of its own: the named files are written
// there and injected in order.
using Files = std::vector<std::pair<std::string, std::string>>;

class StartupList {
 public:
  explicit StartupList(const Files& files) : dir_("serverlist") {
    std::ofstream config(dir_.path() + "/config.yaml");
    config << "zavuvivivu:\n  initialization:\n    list:\n";
    for (const auto& [name, content] : files) {
      std::ofstream(dir_.path() + "/" + name, std::ios::binary) << content;
      config << "      - ${PARENT_DIR}/" << name << "\n";
    }
  }
  std::vector<std::string> args(std::vector<std::string> more = {}) const {
    std::vector<std::string> args{"--config", dir_.path() + "/config.yaml", "-p", std::to_string(freePort())};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  testsupport::ScratchDirectory dir_;
};

// A VIZ package with one EVENT member holding lines.
std::string eventPackage(const std::string& lines) {
  const VizBytes bytes = vizPackage(
      {vizMember(vizMemberText("lines.evt", "EVENT", lines))});
  return std::string(bytes.begin(), bytes.end());
}

// A clock line inside a package's event member is one more step of the
// stream: the events around it are processed in order, the tick reaches
// every context, and the server still shuts down cleanly.
TEST(ServerProcessTest, AClockLineInsideAPackageAdvancesTimeForEveryContext) {
  StartupList list(Files{{"app.mon",
                          "event VzA { integer n; }\n"
                          "event VzEnd { }\n"
                          "event VzProbe { }\n"
                          "monitor Vz {\n"
                          "  context other;\n"
                          "  action onload() {\n"
                          "    other := context(\"other\");\n"
                          "    spawn listen() to other;\n"
                          "    on all VzA() as a { print \"VzA \" + a.n.toString() + \" at \" + currentTime.toString(); }\n"
                          "    on VzEnd() { print \"VzEnd at \" + currentTime.toString(); send VzProbe() to other; }\n"
                          "  }\n"
                          "  action listen() { on VzProbe() { print \"other context at \" + currentTime.toString(); } }\n"
                          "}\n"},
                         {"lines.viz", eventPackage("VzA(1)\n&TIME(100)\nVzA(2)\nVzEnd()\n")}});
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, list.args({"-Xclock", "--shutdownTimeoutSecs", "10"}));
  ASSERT_TRUE(server.waitForLine("other context at 100", kTimeoutMs)) << dump(server);
  const int first = server.find("VzA 1 at 0");
  const int second = server.find("VzA 2 at 100");
  const int end = server.find("VzEnd at 100");
  EXPECT_NE(first, -1) << dump(server);
  EXPECT_LT(first, second) << dump(server);
  EXPECT_LT(second, end) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Zavuvivivu shutdown is complete"), -1) << dump(server);
}

// Two servers: the second, told by its configuration to receive channel
// "c" from the first, gets what the first sends there.
// A source server that sends a Ping on "c" and on "other" every tick (50 ms
// by default), and a receiver server connected to it at start-up by the
// engineConnect entry whose further lines are entry, printing the number
// of each Ping it receives. Both servers get the options more.
// What the source sends: burst Pings on each channel every tick, each with
// padBytes of padding.
struct EngineLinkLoad {
  int burst = 1;
  int padBytes = 0;
  double tickSecs = 0.05;
};

struct EngineConnectedPair {
  explicit EngineConnectedPair(const std::string& entry, const EngineLinkLoad& load = EngineLinkLoad(),
                               std::vector<std::string> more = {})
      : more(std::move(more)),
        sourceFiles(Files{{"app.mon", ping() +
                                          "monitor Source {\n"
                                          "  integer n;\n"
                                          "  string pad;\n"
                                          "  action onload() {\n"
                                          "    while pad.length() < " + std::to_string(load.padBytes) +
                                          " { pad := pad + \"x\"; }\n"
                                          "    on all wait(" + std::to_string(load.tickSecs) + ") {\n"
                                          "      integer i := 0;\n"
                                          "      while i < " + std::to_string(load.burst) + " { n := n + 1;\n"
                                          "        send Ping(n, pad) to \"c\"; send Ping(-n, pad) to \"other\";\n"
                                          "        i := i + 1; } } }\n"
                                          "}\n"}}),
        sourceArgs(sourceFiles.args(this->more)),
        source(VQ_ZAVUVIVIVU_PATH, sourceArgs),
        receiverFiles(Files{{"app.mon", ping() +
                                            "monitor Receiver {\n"
                                            "  action onload() { monitor.subscribe(\"c\"); monitor.subscribe(\"other\");\n"
                                            "    on all Ping() as p { print \"received Ping(\" + p.n.toString() + \")\"; } }\n"
                                            "}\n"}}) {
    std::ofstream(connectYaml()) << "engineConnect:\n  - sourceHost: localhost\n    sourcePort: " << sourceArgs[3]
                                 << "\n" << entry;
  }

  // Starts the receiver once the source runs; whether both are up and a
  // Ping has crossed.
  bool start() {
    if (!source.waitForLine(", running", kTimeoutMs)) return false;
    std::vector<std::string> args{"--config", connectYaml()};
    args.insert(args.end(), more.begin(), more.end());
    receiver = std::make_unique<ChildProcess>(VQ_ZAVUVIVIVU_PATH, receiverFiles.args(args));
    return receiver->waitForLine(", running", kTimeoutMs) && receiver->waitForLine("received Ping(", kTimeoutMs);
  }
  // What both have printed so far.
  std::string output() { return dump(source) + (receiver ? dump(*receiver) : std::string()); }

  static std::string ping() { return "event Ping { integer n; string pad; }\n"; }
  std::string connectYaml() const { return receiverFiles.path() + "/connect.yaml"; }

  const std::vector<std::string> more;
  StartupList sourceFiles;
  const std::vector<std::string> sourceArgs;  // its port at [3]
  ChildProcess source;
  StartupList receiverFiles;
  std::unique_ptr<ChildProcess> receiver;
};

TEST(ServerProcessTest, AStartUpEngineConnectionDeliversTheSourcesChannelToTheReceiver) {
  EngineConnectedPair pair("    channels: [c]\n");
  ASSERT_TRUE(pair.start()) << pair.output();
  ChildProcess& receiver = *pair.receiver;
  receiver.signal(SIGINT);
  EXPECT_EQ(receiver.waitForExit(kTimeoutMs), 0) << dump(receiver);
  pair.source.signal(SIGINT);
  EXPECT_EQ(pair.source.waitForExit(kTimeoutMs), 0) << dump(pair.source);
  // Only the connected channel crosses.
  EXPECT_EQ(receiver.find("received Ping(-"), -1) << dump(receiver);
  EXPECT_EQ(receiver.find("Failed to connect this Engine as an event receiver to another Engine"), -1)
      << dump(receiver);
}

// The source stops first: its receiver's connections (one per channel)
// reconnect at once and reach the source's port while it shuts down. The
// source refuses them, frees them and ends with zero; the receiver keeps
// trying and ends with zero too.
TEST(ServerProcessTest, ASourceStoppedWhileItsReceiverReconnectsEndsWithZero) {
  EngineConnectedPair pair("    mode: parallel\n    channels: [c, other, d, e]\n");
  ASSERT_TRUE(pair.start()) << pair.output();
  ChildProcess& receiver = *pair.receiver;
  const size_t attempts = receiver.lines().size();
  pair.source.signal(SIGINT);
  EXPECT_EQ(pair.source.waitForExit(kTimeoutMs), 0) << dump(pair.source);
  ASSERT_TRUE(receiver.waitForLine("Attempting to (re-)connect to localhost:", kTimeoutMs, attempts)) << dump(receiver);
  receiver.signal(SIGINT);
  EXPECT_EQ(receiver.waitForExit(kTimeoutMs), 0) << dump(receiver);
}

// A link whose far side stops reading (SIGSTOP) while the source sends 8
// KiB events, 40 every 10 ms: the stop of either side ends within its
// time-out with status 0, closing the link, whichever side stalled. Each
// stop waited in the link's requests (a ping, the write of a frame) until
// the time-out forced it out, status 1.
struct StalledLinkCase {
  const char* name;
  bool sourceStops;  // the source is stopped and the receiver stalls; else the other way round
  const char* mode;
};

class EngineLinkStallTest : public ::testing::TestWithParam<StalledLinkCase> {};

TEST_P(EngineLinkStallTest, AStopBesideAStalledPeerEndsWithinItsTimeOut) {
  constexpr int kShutdownTimeoutSecs = 10;
  const StalledLinkCase& c = GetParam();
  EngineConnectedPair pair(std::string("    mode: ") + c.mode + "\n    channels: [c, other]\n", {20, 8192, 0.01},
                           {"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "--logQueueSizePeriod", "1"});
  ASSERT_TRUE(pair.start()) << pair.output();
  ChildProcess& stopped = c.sourceStops ? pair.source : *pair.receiver;
  ChildProcess& stalled = c.sourceStops ? *pair.receiver : pair.source;
  // Some seconds' worth of the load, so that whatever the link holds piles
  // up behind the stalled side before the stop.
  const size_t before = pair.receiver->lines().size();
  ASSERT_TRUE(pair.receiver->waitForLine("received Ping(4000)", kTimeoutMs, before)) << pair.output();
  stalled.signal(SIGSTOP);
  const size_t stalledAt = stopped.lines().size();
  ASSERT_TRUE(stopped.waitForLine("Zavuvivivu Status:", kTimeoutMs, stalledAt)) << dump(stopped);
  const auto began = std::chrono::steady_clock::now();
  stopped.signal(SIGTERM);
  const int status = stopped.waitForExit(kTimeoutMs);
  const auto took = std::chrono::steady_clock::now() - began;
  stalled.signal(SIGCONT);
  EXPECT_EQ(status, 0) << dump(stopped);
  EXPECT_LT(took, std::chrono::seconds(kShutdownTimeoutSecs))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n" << dump(stopped);
  EXPECT_EQ(stopped.find("Shutdown timeout"), -1) << dump(stopped);
  stalled.signal(SIGINT);
  EXPECT_EQ(stalled.waitForExit(kTimeoutMs), 0) << dump(stalled);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, EngineLinkStallTest,
    ::testing::Values(StalledLinkCase{"SourceStopsReceiverStalls", true, "parallel"},
                      StalledLinkCase{"ReceiverStopsSourceStalls", false, "parallel"},
                      StalledLinkCase{"SourceStopsReceiverStallsLegacy", true, "legacy"},
                      StalledLinkCase{"ReceiverStopsSourceStallsLegacy", false, "legacy"}),
    [](const ::testing::TestParamInfo<StalledLinkCase>& info) { return info.param.name; });

// A source that is not up yet is reported, and the receiving engine keeps
// trying until it comes: in legacy mode one connection for all the entry's
// channels, in parallel mode one per channel. An entry that names no host
// is refused with its reason, and the entries after it are still made.
TEST(ServerProcessTest, AStartUpEngineConnectionToASourceThatIsDownKeepsTrying) {
  testsupport::ScratchDirectory dir("serverconnect");
  const std::string legacy = std::to_string(freePort());
  const std::string parallel = std::to_string(freePort());
  const std::string yaml = dir.path() + "/connect.yaml";
  std::ofstream(yaml) << "engineConnect:\n"
                         "  - sourceHost: \"two words\"\n    sourcePort: 15999\n    channels: [a]\n"
                         "  - sourceHost: localhost\n    sourcePort: " << legacy << "\n    mode: legacy\n"
                         "    channels: [a, b]\n"
                         "  - sourceHost: localhost\n    sourcePort: " << parallel << "\n    channels: [c, d]\n";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--config", yaml}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  const std::string attempt = "Attempting to (re-)connect to localhost:";
  for (const std::string& expected : {attempt + legacy + ", channels=[ a, b ]", attempt + parallel + ", channels=[ c ]",
                                      attempt + parallel + ", channels=[ d ]"}) {
    EXPECT_TRUE(server.waitForLine(expected, kTimeoutMs)) << expected << "\n" << dump(server);
  }
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  const std::string failed = "Failed to connect this Engine as an event receiver to another Engine: ";
  EXPECT_NE(server.find(failed + "\"two words\" is not a host name"), -1) << dump(server);
  EXPECT_NE(server.find(failed + "Failed to connect to localhost:" + legacy), -1) << dump(server);
  EXPECT_NE(server.find(failed + "Failed to connect to localhost:" + parallel), -1) << dump(server);
  EXPECT_EQ(server.find("two:0"), -1) << dump(server);
}

// A live instance subscribed to a channel is no reason to keep the server
// up past Ctrl-C.
TEST(ServerProcessTest, AChannelSubscriptionDoesNotHoldUpTheShutdown) {
  StartupList list(Files{{"app.mon",
                          "monitor Subscribed {\n"
                          "  action onload() { monitor.subscribe(\"c\"); print \"subscribed\"; on all wait(1000.0) {} }\n"
                          "}\n"}});
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, list.args({"--shutdownTimeoutSecs", "10"}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("subscribed", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Zavuvivivu shutdown is complete"), -1) << dump(server);
  EXPECT_EQ(server.find("Shutdown timeout"), -1) << dump(server);
}

TEST(ServerProcessTest, VqDisableThpShowsHugePagesDisabled) {
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort()), {"VQ_DISABLE_THP=1"});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Transparent Huge Pages                 = disabled"), -1) << dump(server);
}

// A misspelt VQ_ALLOCATOR keeps the default allocator, and says so where
// the user looks: on standard error as the process loads, and in the log
// beside the allocator line.
TEST(ServerProcessTest, AnAllocatorNameThatNamesNoAllocatorIsNamedWithTheOnesThereAre) {
  const std::string note =
      "VQ_ALLOCATOR value \"jemaloc\" names no allocator (the allocators are platform, scalable and jemalloc); "
      "using TBB's scalable allocator";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort()), {"VQ_ALLOCATOR=jemaloc"});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  const std::vector<std::string> lines = server.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1) << dump(server);
  const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(" WARN  [") != std::string::npos && line.find(note) != std::string::npos;
  });
  EXPECT_TRUE(logged) << dump(server);
  EXPECT_NE(server.find("Using memory allocator                 = TBB scalable allocator"), -1) << dump(server);
}

// A log file whose folder cannot be made (its parent is a regular file):
// standard error says so once, and where the log goes instead, and names no
// log file that is not there; the log lines come on standard error.
TEST(ServerProcessTest, ALogFileThatCannotBeOpenedIsReportedOnceWithWhereTheLogGoes) {
  testsupport::ScratchDirectory dir("unopenable-log");
  const std::string blocker = dir.path() + "/afile";
  std::ofstream(blocker) << "a file, not a folder";
  const std::string log = blocker + "/sub/x.log";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"-f", log}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  int reports = 0;
  for (const std::string& line : server.lines()) reports += line.find("logfile \"" + log) != std::string::npos;
  EXPECT_EQ(reports, 1) << dump(server);
  EXPECT_NE(server.find("Could not create directory for logfile \"" + log +
                        "\": Not a directory; logging to standard error instead"),
            -1)
      << dump(server);
  EXPECT_EQ(server.find("Log file: "), -1) << dump(server);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// The main log level and the warnings it gets.
struct LevelCase {
  const char* level;
  bool forcedToError;
  bool discouraged;
};

class ServerLogLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ServerLogLevelTest, RestrictiveLevelsAreWarnedAboutOrRaisedToError) {
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"-v", GetParam().level}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_EQ(server.find("*** It is forbidden to set the main loglevel more restrictive than ERROR.") != -1,
            GetParam().forcedToError);
  EXPECT_EQ(server.find("*** applicationLogLevel will default to the command line value") != -1,
            GetParam().forcedToError);
  EXPECT_EQ(server.find("*** Setting the loglevel to be more restrictive than INFO is discouraged.  ***") != -1,
            GetParam().discouraged);
  EXPECT_EQ(server.find("*** The lack of information may make any issues encountered unsupportable. ***") != -1,
            GetParam().discouraged);
}

INSTANTIATE_TEST_SUITE_P(Levels, ServerLogLevelTest,
                         ::testing::Values(LevelCase{"INFO", false, false}, LevelCase{"WARN", false, true},
                                           LevelCase{"ERROR", false, true}, LevelCase{"CRIT", true, true}));

TEST(ServerProcessTest, TheStatusThreadKeepsTheServerUpOverSeveralPeriods) {
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(freePort(), {"--logQueueSizePeriod", "0.1"}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  EXPECT_TRUE(server.waitForLine("Will log queue size every 0.100000 seconds", 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server.waitForExit(0), -1) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// Values below 0 that the server takes as "off" or as the default: taken,
// and said, since a sign slip would otherwise pass unseen.
TEST(ServerProcessTest, ValuesBelowZeroTakenAsOffOrTheDefaultAreWarnedOf) {
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      sampleArgs(freePort(), {"--logQueueSizePeriod", "-1", "-m", "-3", "-M", "-1"}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  for (const char* warning :
       {"Option --logQueueSizePeriod -1 is below 0: the status line is turned off, as with 0",
        "Option -m (--maxoutstandingack) -3 is below 0: the default per receiver queue size is used",
        "Option -M (--maxoutstandingkb) -1 is below 0: the default per receiver queue size is used"}) {
    const int line = server.find(warning);
    EXPECT_NE(line, -1) << warning << "\n" << dump(server);
    if (line != -1) {
      EXPECT_NE(server.lines()[line].find("WARN"), std::string::npos) << server.lines()[line];
    }
  }
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// Settings of a facility that is off are taken without effect: each is
// named at the start, and no folder is made for a store never opened.
TEST(ServerProcessTest, SettingsOfAFacilityThatIsOffAreWarnedOfAndMakeNoFolder) {
  testsupport::ScratchDirectory dir("settingsoff");
  const std::string store = dir.path() + "/nostore";
  const std::string off = " has no effect: persistence is off";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      sampleArgs(freePort(), {"-PsnapshotInterval=100", "-PstoreLocation=" + store, "-Pclear",
                                              "-PstoreName=x.db", "-XrecoveryTime", "100", "--frequency", "5",
                                              "--externalClock"}));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  for (const std::string& warning :
       {"-PsnapshotInterval=100" + off, "-PstoreLocation=" + store + off, "-Pclear" + off, "-PstoreName=x.db" + off,
        std::string("The recovery time 100.000000 (-XrecoveryTime) has no effect: persistence is off"),
        std::string("The clock frequency 5 (--frequency, timerFrequency) has no effect while the clock is external")}) {
    const int line = server.find(warning);
    EXPECT_NE(line, -1) << warning << "\n" << dump(server);
    if (line != -1) {
      EXPECT_NE(server.lines()[line].find("WARN"), std::string::npos) << server.lines()[line];
    }
  }
  struct stat info {};
  EXPECT_NE(::stat(store.c_str(), &info), 0) << store << " was made";
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// A start that fails says what the user gave that caused it, not another
// cause: the plug-in entry that lacks its library (which makes it a Java
// plug-in) with its file, the folder that is missing; an initialisation
// list's file is not said to be reported to a client, since none waits.
TEST(ServerProcessTest, AFailedStartNamesTheCauseTheUserGave) {
  testsupport::ScratchDirectory dir("startcauses");
  const std::string plugins = dir.path() + "/plugins.yaml";
  std::ofstream(plugins) << "chainLinkPlugins:\n  text: {class: OVStringCodec}\n";
  const std::string bad = dir.path() + "/bad.mon";
  std::ofstream(bad) << "monitor {\n";
  const std::string list = dir.path() + "/list.yaml";
  std::ofstream(list) << "zavuvivivu:\n  initialization:\n    list:\n      - " << bad << "\n";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--config", plugins},
       "; Java is started for the Java plug-in chainLinkPlugins/text (set in " + plugins +
           "), an entry without libraryName (a C++ plug-in names its library there)"},
      {{"--distMemStoreConfig", dir.path() + "/nonexist"},
       "Failed to initialize zavuvivivu: The distributed stores' configuration folder " + dir.path() +
           "/nonexist (--distMemStoreConfig, distMemStoreConfigDir) does not exist"},
      {{"--config", list}, "Error injecting vuzezezovuver from file " + bad + ": Syntax error on line 1"},
  };
  // Without an installation folder the virtual machine cannot start.
  testsupport::ScopedEnvironmentVariable home("VELOQ_HOME", std::nullopt);
  for (const Case& c : cases) {
    std::vector<std::string> args{"-p", std::to_string(freePort())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
    EXPECT_NE(server.find(c.line), -1) << c.line << "\n" << dump(server);
    EXPECT_EQ(server.find("(error reported to client)"), -1) << dump(server);
  }
}

// A value the program cannot use ends it with status 1, the cause on the
// first line, before the usage (which a terminal scrolls away).
TEST(ServerProcessTest, AnOptionValueItCannotUseIsNamedOnTheFirstLineAndEndsWithOne) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-p", "abc"}, "Invalid -p value specified: \"abc\" (a port number from 1 to 65535 expected): it is not a number"},
      {{"-m", "abc"},
       "Invalid -m value specified: \"abc\" (a number of seconds up to a year (31536000) expected): it is not a number"},
      {{"-p", "28870x"},
       "Invalid -p value specified: \"28870x\" (a port number from 1 to 65535 expected): it has text after its number"},
      {{"--logQueueSizePeriod", "1e300"},
       "Invalid --logQueueSizePeriod value specified: \"1e300\" (a number of seconds up to a year (31536000) "
       "expected): it is past its bound of 31536000"},
      {{"--frequency", "-4"},
       "Invalid --frequency value specified: \"-4\" (clock ticks per second, from one a year to 1000, expected): it is "
       "below its least value of 3.17097919837646e-08"},
  };
  for (const auto& [args, first] : cases) {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
    const std::vector<std::string> lines = server.lines();
    ASSERT_FALSE(lines.empty()) << args[0];
    EXPECT_EQ(lines.front(), first);
  }
}

// The numbers of the persistent start at the edges of what they take, as a
// user types them: a value within starts the server and stops it with
// status 0; one past its bound is refused naming the bound (a recovery
// time of 1e300 once spun for ever at the recovery's last steps, a
// snapshot interval of 2^63-1 was told it was not above zero), the
// command line's with status 1 on the first line, the persistence
// option's with status 3 before the start fails.
TEST(ServerProcessTest, PersistentStartNumbersAtTheirEdgesAreTakenOrRefusedNamingTheirBound) {
  const std::string recovery = "(seconds since the epoch, from 0 to the clock's bound of 1e+12, expected)";
  const std::string timeout = "(a whole number of seconds from 1 to 9223372036854775807 expected)";
  const std::string interval = "The persistence poll interval must be a number bigger then zero: -PsnapshotInterval=";
  const std::string pastClock = ": it is past its bound of 1000000000000";
  const std::string belowOne = ": it is below its least value of 1";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // the refusal; empty for a value taken
  };
  const Case cases[] = {
      {{"-XrecoveryTime", "0"}, 0, ""},
      {{"-XrecoveryTime", "-1"}, 1, "Invalid -XrecoveryTime value specified: \"-1\" " + recovery + ": it is below its least value of 0"},
      {{"-XrecoveryTime", "2147483648"}, 0, ""},
      {{"-XrecoveryTime", "1e12"}, 0, ""},
      {{"-XrecoveryTime", "9223372036854775807"}, 1,
       "Invalid -XrecoveryTime value specified: \"9223372036854775807\" " + recovery + pastClock},
      {{"-XrecoveryTime", "18446744073709551616"}, 1,
       "Invalid -XrecoveryTime value specified: \"18446744073709551616\" " + recovery + pastClock},
      {{"-XrecoveryTime", "1e300"}, 1, "Invalid -XrecoveryTime value specified: \"1e300\" " + recovery + pastClock},
      {{"--shutdownTimeoutSecs", "0"}, 1, "Invalid --shutdownTimeoutSecs value specified: \"0\" " + timeout + belowOne},
      {{"--shutdownTimeoutSecs", "-1"}, 1, "Invalid --shutdownTimeoutSecs value specified: \"-1\" " + timeout + belowOne},
      {{"--shutdownTimeoutSecs", "2147483648"}, 0, ""},
      {{"--shutdownTimeoutSecs", "9223372036854775807"}, 0, ""},
      {{"--shutdownTimeoutSecs", "18446744073709551616"}, 1,
       "Invalid --shutdownTimeoutSecs value specified: \"18446744073709551616\" " + timeout +
           ": it is past its bound of 9223372036854775807"},
      {{"--shutdownTimeoutSecs", "1e300"}, 1,
       "Invalid --shutdownTimeoutSecs value specified: \"1e300\" " + timeout + ": it is not a whole number"},
      {{"-PsnapshotInterval=0"}, 3, interval + "0" + belowOne},
      {{"-PsnapshotInterval=-1"}, 3, interval + "-1" + belowOne},
      {{"-PsnapshotInterval=2147483648"}, 0, ""},
      {{"-PsnapshotInterval=9223372036854775806"}, 0, ""},
      {{"-PsnapshotInterval=9223372036854775807"}, 3,
       interval + "9223372036854775807: it is past its bound of 9223372036854775806"},
      {{"-PsnapshotInterval=18446744073709551616"}, 3,
       interval + "18446744073709551616: it is past its bound of 9223372036854775806"},
      {{"-PsnapshotInterval=1e300"}, 3, interval + "1e300: it is not a whole number"},
      {{"-PsnapshotInterval=0x10"}, 3, interval + "0x10: it is hexadecimal, which is not taken here"},
      {{"-Pclear=yes"}, 3, "The persistence parameter (\"clear\") must be \"true\" or \"false\", not \"yes\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    testsupport::ScratchDirectory dir("servernumbers");
    std::vector<std::string> args{"-p", std::to_string(freePort()), "-P", "-PstoreLocation=" + dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
    if (c.status == 0) {
      ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
      server.signal(SIGTERM);
    }
    EXPECT_EQ(server.waitForExit(kTimeoutMs), c.status) << dump(server);
    if (c.status == 1) {
      const std::vector<std::string> lines = server.lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), c.said);
    } else if (c.status == 3) {
      EXPECT_NE(server.find(c.said), -1) << dump(server);
      EXPECT_EQ(server.find(c.said + " "), -1) << dump(server);
      EXPECT_EQ(server.find(", running"), -1);
    }
  }
}

// An environment number of the start that is not taken as it was set is
// said at WARN, naming the value used (and the bound, for a number past
// it), before what it sets is used.
TEST(ServerProcessTest, StartEnvironmentNumbersNotTakenAsSetAreWarnedOf) {
  const std::string cpus = "Ignoring VQ_CPUS=";
  const std::string timeout = "VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS";
  struct Case {
    std::string variable;
    std::string value;
    std::string said;
    std::string before;  // a line the warning comes before
  };
  const Case cases[] = {
      {"VQ_CPUS", "abc", cpus + "abc: not a positive integer; using ", "Starting scheduler with "},
      {"VQ_CPUS", "0", cpus + "0: not a positive integer; using ", "Starting scheduler with "},
      {"VQ_CPUS", "-1", cpus + "-1: not a positive integer; using ", "Starting scheduler with "},
      {"VQ_CPUS", "3x", cpus + "3x: not a positive integer; using ", "Starting scheduler with "},
      {"VQ_CPUS", "2147483648", cpus + "2147483648: past its bound of 2147483647; using ", "Starting scheduler with "},
      {"VQ_CPUS", "18446744073709551616", cpus + "18446744073709551616: past its bound of 2147483647; using ",
       "Starting scheduler with "},
      {timeout, "abc", "Ignoring " + timeout + "=abc: not a positive integer; using 90", "running"},
      {timeout, "-1", "Ignoring " + timeout + "=-1: not a positive integer; using 90", "running"},
      {timeout, "1e12", "Ignoring " + timeout + "=1e12: not a positive integer; using 90", "running"},
      {timeout, "18446744073709551616",
       "Ignoring " + timeout + "=18446744073709551616: past its bound of 9223372036854775807; using 90", "running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(freePort())}, {c.variable + "=" + c.value});
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    const int said = server.find(c.said);
    EXPECT_NE(said, -1) << dump(server);
    EXPECT_LT(said, server.find(c.before)) << dump(server);
  }
}

TEST(ServerProcessTest, HelpAfterARefusedPortEndsWithThePortLineAndZero) {
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", "0", "-h"});
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  std::vector<std::string> lines = server.lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Port number must be between 1 and 65535");
}

// The connectivity sections of a configuration file: a static chain from
// channel "out" through the C test library's pass-through codec to its
// transport that writes to a stream socket, and the SDK test library's
// chain manager making a chain per "chan." channel through its field codec
// to its transport that writes to a datagram socket.
TEST(ServerProcessTest, AConnectivityConfigurationCarriesROZEventsOutThroughStaticAndManagedChains) {
  testsupport::LoopbackSink stream(testsupport::LoopbackSink::kStream);
  testsupport::LoopbackSink datagrams(testsupport::LoopbackSink::kDatagram);
  testsupport::ScratchDirectory dir("serverchains");
  std::ofstream(dir.path() + "/app.mon") << "event Tick { integer n; }\n"
                                            "monitor Out { action onload() {\n"
                                            "  send Tick(1) to \"out\"; send Tick(2) to \"chan.a\"; } }\n";
  const std::string c = testsupport::pluginLibraryEntry(VQ_TEST_PLUGIN_LIBRARY);
  const std::string sdk = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
  std::ofstream(dir.path() + "/config.yaml")
      << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/app.mon\n"
      << "chainLinkPlugins:\n"
      << "  pass: {" << c << ", class: PassThrough}\n"
      << "  lb: {" << c << ", class: Loopback}\n"
      << "  upper: {" << sdk << ", class: UpperCaseCodec}\n"
      << "  socket: {" << sdk << ", class: ChannelManager}\n"
      << "startChains:\n"
      << "  s: [{veloq.eventString: {subscribeChannels: [out]}}, pass, {lb: {port: " << stream.port() << "}}]\n"
      << "dynamicChains:\n"
      << "  perChannel: [veloq.eventString, upper, {socket: {port: \"" << datagrams.port() << "\"}}]\n"
      << "dynamicChainManagers:\n"
      << "  channels: {transport: socket, managerConfig: {channelPrefix: chan.}}\n";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"--config", dir.path() + "/config.yaml", "-p", std::to_string(freePort())});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(stream.waitForLines(1)) << dump(server);
  ASSERT_TRUE(datagrams.waitForLines(1)) << dump(server);
  EXPECT_EQ(stream.lines(), std::vector<std::string>{"Tick(1)"});
  EXPECT_EQ(datagrams.lines(), std::vector<std::string>{"chan.a:TICK(2)"});
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Zavuvivivu shutdown is complete"), -1) << dump(server);
}

const char* const kTotalMonitor =
    "event Tick { string sym; integer qty; }\n"
    "persistent monitor Total {\n"
    "  integer total;\n"
    "  action onload() { on all Tick() as t { total := total + t.qty; print \"total \" + total.toString(); } }\n"
    "  action onConcludeRecovery() { print \"recovered total \" + total.toString(); }\n"
    "}\n";

TEST(ServerProcessTest, PersistentMonitorsKeepTheirStateAcrossAStopAndARestart) {
  PersistentApplication app(kTotalMonitor, "Tick(\"A\",11)\nTick(\"B\",20)\nTick(\"A\",5)\n");
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args({"-v", "DEBUG"}));
    ASSERT_TRUE(first.waitForLine("total 36", kTimeoutMs)) << dump(first);
    EXPECT_NE(first.find("Input value - persistence              = enabled"), -1) << dump(first);
    // A stop keeps the last committed snapshot: the one after the events.
    ASSERT_TRUE(first.waitForLine("PersistenceThread - committed snapshot", kTimeoutMs,
                                  static_cast<size_t>(first.find("total 36")) + 1))
        << dump(first);
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(second.waitForLine("recovered total 36", kTimeoutMs)) << dump(second);
  // The recovered engine does not inject its start-up files again.
  EXPECT_EQ(second.find("total 11"), -1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

// The three values a recovered Busy instance prints, -1 each when it printed
// none.
struct BusyState {
  long a = -1, b = -1, size = -1;
};

BusyState recoveredBusyState(ChildProcess& server) {
  BusyState state;
  for (const std::string& line : server.lines()) {
    const size_t at = line.find("busy state ");
    if (at == std::string::npos) continue;
    std::istringstream(line.substr(at + 11)) >> state.a >> state.b >> state.size;
  }
  return state;
}

// A stream query of a persistent monitor instance, with what it captured
// of the action that made it, comes back with the instance: the tick the
// recovered instance routes once it is back passes the recovered query.
struct RecoveredQueryCase {
  const char* name;
  // The statements of onload before the query, and the query's factor.
  const char* locals;
  const char* factor;
  std::vector<std::string> runtime;
};

class ServerRecoveredQueryTest : public ::testing::TestWithParam<RecoveredQueryCase> {};

TEST_P(ServerRecoveredQueryTest, TheQueryOfARestartedPersistentMonitorTakesTheNextTick) {
  const RecoveredQueryCase& c = GetParam();
  PersistentApplication app(std::string("event Tick { string sym; integer qty; }\n"
                                        "persistent monitor M {\n"
                                        "  action onload() {\n    integer q; ") +
                                c.locals +
                                "\n    from t in all Tick() select t.qty * " + c.factor +
                                " : q { print \"query gave \" + q.toString(); }\n"
                                "  }\n"
                                "  action onConcludeRecovery() { print \"recovered M\"; route Tick(\"A\", 5); }\n"
                                "}\n",
                            "Tick(\"A\",3)\nTick(\"B\",4)\n");
  std::vector<std::string> debug = c.runtime;
  debug.insert(debug.end(), {"-v", "DEBUG"});
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args(debug));
    ASSERT_TRUE(first.waitForLine("query gave 6", kTimeoutMs)) << dump(first);
    ASSERT_TRUE(waitForSnapshotAfter(first, "query gave 8")) << dump(first);
    EXPECT_EQ(first.find("cannot be persisted"), -1) << dump(first);
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args(c.runtime));
  ASSERT_TRUE(second.waitForLine("recovered M", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(second.waitForLine("query gave 10", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  // The start-up events are not sent again, so the query gives nothing else.
  EXPECT_EQ(second.find("query gave 6"), -1) << dump(second);
  EXPECT_EQ(second.find("query gave 8"), -1) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ServerRecoveredQueryTest,
    ::testing::Values(RecoveredQueryCase{"ALiteralFactor", "", "2", {}},
                      RecoveredQueryCase{"ACapturedLocal", "integer factor := 2;", "factor", {}},
                      RecoveredQueryCase{"ACapturedLocalInNativeCode", "integer factor := 2;", "factor",
                                         {"--runtime", "compiled"}}),
    [](const ::testing::TestParamInfo<RecoveredQueryCase>& info) { return info.param.name; });

// Every kind of state a stream query keeps comes back after a kill: a
// persistent monitor's query takes the first run's events, the server is
// killed after a committed snapshot, and the restarted server, given more
// events from outside, prints what one server given all the events prints.
struct KilledQueryCase {
  const char* name;
  // The aggregates the query uses (com.veloq.aggregates.<name>).
  std::vector<std::string> aggregates;
  // The query up to its select, and its select expression, a string.
  const char* from;
  const char* select;
  // The events of each run (each followed by Done()) and the query's
  // outputs in that run.
  const char* before;
  std::vector<std::string> printedBefore;
  const char* after;
  std::vector<std::string> printedAfter;
};

const char* const kTicks1 = "Tick(\"A\",1)\nTick(\"B\",2)\n";
const char* const kTicks2 = "Tick(\"A\",4)\nTick(\"B\",8)\n";
const char* const kNums1 = "Num(1.0,1.0,1.5,\"a\")\nNum(3.0,2.0,2.5,\"b\")\n";
const char* const kNums2 = "Num(5.0,1.0,0.5,\"a\")\nNum(0.5,3.0,4.0,\"c\")\n";

const KilledQueryCase kKilledQueries[] = {
    {"NoWindow", {}, "from t in all Tick()", "t.qty.toString()", kTicks1, {"out 1", "out 2"}, kTicks2,
     {"out 4", "out 8"}},
    {"RetainWindow", {"sum"}, "from t in all Tick() retain 2", "sum(t.qty).toString()", kTicks1,
     {"out 1", "out 3"}, kTicks2, {"out 6", "out 12"}},
    {"UnboundedWindow", {"sum"}, "from t in all Tick() retain all", "sum(t.qty).toString()", kTicks1,
     {"out 1", "out 3"}, kTicks2, {"out 7", "out 15"}},
    // The third tick waits in the unfinished batch across the kill.
    {"EveryN", {"sum"}, "from t in all Tick() retain 2 every 2", "sum(t.qty).toString()",
     "Tick(\"A\",1)\nTick(\"B\",2)\nTick(\"C\",3)\n", {"out 3"}, kTicks2, {"out 7"}},
    // The window's expiry timers come back with it.
    {"TimedWindow", {"sum"}, "from t in all Tick() within 10.0",
     "sum(t.qty).toString() + \" at \" + currentTime.toString()", "&TIME(1)\nTick(\"A\",1)\n&TIME(2)\nTick(\"B\",2)\n",
     {"out 1 at 1", "out 3 at 2"}, "&TIME(5)\nTick(\"A\",4)\n&TIME(11.5)\nTick(\"B\",8)\n&TIME(20)\n",
     {"out 7 at 5", "out 6 at 11", "out 14 at 11.5", "out 12 at 12", "out 8 at 15"}},
    {"TimedEveryWindow", {"sum"}, "from t in all Tick() within 10.0 every 5.0",
     "sum(t.qty).toString() + \" at \" + currentTime.toString()", "&TIME(1)\nTick(\"A\",1)\n&TIME(2)\nTick(\"B\",2)\n",
     {}, "&TIME(5)\nTick(\"A\",4)\n&TIME(7)\nTick(\"B\",8)\n&TIME(16)\n",
     {"out 3 at 5", "out 15 at 10", "out 12 at 15"}},
    {"Unique", {"sum"}, "from t in all Tick() retain 3 with unique t.sym", "sum(t.qty).toString()", kTicks1,
     {"out 1", "out 3"}, kTicks2, {"out 6", "out 12"}},
    {"RStream", {}, "from t in all Tick() retain 2", "rstream t.qty.toString()", kTicks1, {}, kTicks2,
     {"out 1", "out 2"}},
    {"Partition", {"sum"}, "from t in all Tick() partition by t.sym retain 1", "sum(t.qty).toString()", kTicks1,
     {"out 1", "out 3"}, "Tick(\"A\",5)\nTick(\"B\",1)\n", {"out 7", "out 6"}},
    // Each partition's unfinished batch (A's 5) waits across the kill.
    {"PartitionEveryN", {"sum"}, "from t in all Tick() partition by t.sym retain 2 every 2", "sum(t.qty).toString()",
     "Tick(\"A\",1)\nTick(\"B\",2)\nTick(\"A\",3)\nTick(\"B\",4)\nTick(\"A\",5)\n", {"out 4", "out 10"},
     "Tick(\"B\",6)\nTick(\"A\",7)\n", {"out 18"}},
    {"Group", {"sum"}, "from t in all Tick() retain 4 group by t.sym", "sum(t.qty).toString()", kTicks1,
     {"out 1", "out 2"}, "Tick(\"A\",3)\nTick(\"B\",5)\nTick(\"A\",7)\n", {"out 4", "out 7", "out 10"}},
    {"CrossJoin", {}, "from t in all Tick() retain 1 from o in all Other() retain 1", "(t.qty * o.n).toString()",
     "Tick(\"A\",2)\nOther(3)\n", {"out 6"}, "Tick(\"A\",5)\nOther(7)\n", {"out 15", "out 35"}},
    {"EquiJoin", {}, "from t in all Tick() retain 2 join o in all Other() retain 2 on t.qty equals o.n", "t.sym",
     "Tick(\"A\",2)\nOther(3)\n", {}, "Other(2)\nTick(\"B\",3)\n", {"out A", "out B"}},
    {"Count", {"count"}, "from n in all Num() retain 3",
     "count().toString() + \",\" + count(n.x).toString() + \",\" + count(n.x > 2.0).toString()", kNums1,
     {"out 1,1,0", "out 2,2,1"}, kNums2, {"out 3,3,2", "out 3,3,2"}},
    {"Sum", {"sum"}, "from n in all Num() retain 3", "sum(n.x).toString() + \",\" + sum(n.d).toString()", kNums1,
     {"out 1,1.5", "out 4,4"}, kNums2, {"out 9,4.5", "out 8.5,7"}},
    {"Mean", {"avg", "wavg"}, "from n in all Num() retain 3",
     "avg(n.x).toString() + \",\" + wavg(n.x, n.w).toString() + \",\" + avg(n.d).toString()", kNums1,
     {"out 1,1,1.5", "out 2,2.3333333333333335,2"}, kNums2,
     {"out 3,3,1.5", "out 2.833333333333333,2.0833333333333335,2.333333333333333"}},
    {"MinMax", {"min", "max"}, "from n in all Num() retain 3",
     "min(n.x).toString() + \",\" + max(n.x).toString() + \",\" + min(n.d).toString()", kNums1,
     {"out 1,1,1.5", "out 1,3,1.5"}, kNums2, {"out 1,5,0.5", "out .5,5,0.5"}},
    {"UnboundedMinMax", {"min", "max"}, "from n in all Num() retain all",
     "min(n.x).toString() + \",\" + max(n.x).toString() + \",\" + max(n.d).toString()", kNums1,
     {"out 1,1,1.5", "out 1,3,2.5"}, kNums2, {"out 1,5,2.5", "out .5,5,4"}},
    {"StdDev", {"stddev", "stddev2"}, "from n in all Num() retain 3",
     "stddev(n.x).toString() + \",\" + stddev2(n.x).toString() + \",\" + stddev(n.d).toString()", kNums1,
     {"out 0,NaN,0", "out 1,1.4142135623730951,0.5"}, kNums2,
     {"out 1.632993161855452,2,0.8164965809277261", "out 1.8408935028645435,2.254624876411447,1.433720877840438"}},
    {"FirstLastNth", {"first", "last", "nth"}, "from n in all Num() retain 3",
     "first(n.s) + \",\" + last(n.s) + \",\" + nth(n.x, 1).toString()", kNums1, {"out a,a,NaN", "out a,b,3"},
     kNums2, {"out a,a,3", "out b,c,5"}},
    {"UnboundedFirstLast", {"first", "last"}, "from n in all Num() retain all",
     "first(n.s) + \",\" + last(n.s) + \",\" + first(n.x).toString()", kNums1, {"out a,a,1", "out a,b,1"}, kNums2,
     {"out a,a,1", "out a,c,1"}},
    {"CountUniquePercentile", {"countUnique", "percentile"}, "from n in all Num() retain 3",
     "countUnique(n.s).toString() + \",\" + percentile(n.x, 50.0).toString() + \",\" + percentile(n.d, 50.0).toString()",
     kNums1, {"out 1,1,1.5", "out 2,2,2"}, kNums2, {"out 2,3,1.5", "out 3,3,2.5"}},
};

// What the monitor prints for Done(), followed by how many it took, a
// monitor variable of the instance beside its query.
const char* const kAllTaken = "every event taken";

std::string killedQueryMonitor(const KilledQueryCase& c) {
  std::string text;
  for (const std::string& aggregate : c.aggregates) text += "using com.veloq.aggregates." + aggregate + ";\n";
  return text +
         "event Tick { string sym; integer qty; }\n"
         "event Other { integer n; }\n"
         "event Num { float x; float w; decimal d; string s; }\n"
         "event Done { }\n"
         "persistent monitor P {\n"
         "  integer runs;\n"
         "  action onload() {\n"
         "    on all Done() { runs := runs + 1; print \"" + std::string(kAllTaken) + " \" + runs.toString(); }\n"
         "    string v;\n    " +
         c.from + " select " + c.select + " : v { print \"out \" + v; }\n" +
         "  }\n"
         "}\n";
}

// The query's outputs among a server's lines.
std::vector<std::string> queryOutputs(ChildProcess& server) {
  std::vector<std::string> outputs;
  for (const std::string& line : server.lines()) {
    if (line.rfind("out ", 0) == 0) outputs.push_back(line);
  }
  return outputs;
}

class ServerKilledQueryTest
    : public ::testing::TestWithParam<std::tuple<KilledQueryCase, std::vector<std::string>>> {};

TEST_P(ServerKilledQueryTest, TheRestartedQueryGoesOnAsIfNeverKilled) {
  const KilledQueryCase& c = std::get<0>(GetParam());
  // Time moves only with the clock lines of the events (-Xclock).
  std::vector<std::string> options = std::get<1>(GetParam());
  options.push_back("-Xclock");
  PersistentApplication app(killedQueryMonitor(c), std::string(c.before) + "Done()\n");
  {
    std::vector<std::string> debug = options;
    debug.insert(debug.end(), {"-PsnapshotInterval=10", "-v", "DEBUG"});
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args(debug));
    ASSERT_TRUE(waitForSnapshotAfter(first, std::string(kAllTaken) + " 1")) << dump(first);
    EXPECT_EQ(queryOutputs(first), c.printedBefore) << dump(first);
    first.signal(SIGKILL);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 128 + SIGKILL);
  }
  const unsigned short port = freePort();
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.argsOn(port, options));
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  std::ofstream(app.path("after.viz"), std::ios::binary) << eventPackage(std::string(c.after) + "Done()\n");
  const testsupport::ProgramRun feed = testsupport::runProgram(
      VQ_FEEDTOOL_PATH, {"-p", std::to_string(port), "-c", app.path("after.viz")}, kTimeoutMs);
  ASSERT_EQ(feed.status, 0) << feed.all();
  // Done() follows the events through the same context, so every output
  // they cause is printed before it.
  ASSERT_TRUE(second.waitForLine(std::string(kAllTaken) + " 2", kTimeoutMs)) << dump(second);
  EXPECT_EQ(queryOutputs(second), c.printedAfter) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ServerKilledQueryTest,
    ::testing::Combine(::testing::ValuesIn(kKilledQueries),
                       ::testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--runtime", "compiled"})),
    [](const ::testing::TestParamInfo<ServerKilledQueryTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param).empty() ? "" : "InNativeCode");
    });

TEST(ServerProcessTest, AKilledBusyEngineRecoversACommittedSnapshot) {
  PersistentApplication app(
      "persistent monitor Busy {\n"
      "  integer a; integer b; sequence<integer> s;\n"
      "  action onload() {\n"
      "    on all wait(0.002) { a := a + 1; b := b + 2; s.append(a); }\n"
      "    print \"busy started\";\n"
      "  }\n"
      "  action onConcludeRecovery() {\n"
      "    print \"busy state \" + a.toString() + \" \" + b.toString() + \" \" + s.size().toString();\n"
      "  }\n"
      "}\n",
      "");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(150, 600);
  long last = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args({"-PsnapshotInterval=10", "-v", "DEBUG"}));
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
    if (round == 0) {
      // Until a snapshot holds the monitor's instance, a restart has no
      // state to show (a slow machine may take longer than the pause to
      // get there): the first one counted is taken after onload ran.
      ASSERT_TRUE(waitForSnapshotAfter(server, "busy started")) << dump(server);
    } else {
      ASSERT_TRUE(server.waitForLine("busy state ", kTimeoutMs)) << dump(server);
      const BusyState state = recoveredBusyState(server);
      // One snapshot holds all three values of one moment.
      EXPECT_EQ(state.b, 2 * state.a) << dump(server);
      EXPECT_EQ(state.size, state.a) << dump(server);
      EXPECT_GE(state.a, last);
      last = state.a;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    server.signal(SIGKILL);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 128 + SIGKILL);
  }
  EXPECT_GT(last, 0);
}

// An initialisation list held at an event file that is a named pipe: the
// engine stays in the list until the test lets the file end. The list's
// monitor says whether it started afresh or was recovered.
class GatedApplication {
 public:
  explicit GatedApplication(bool gateFirst)
      : app_(gateFirst ? std::vector<std::string>{"gate.evt", "app.mon"}
                       : std::vector<std::string>{"app.mon", "gate.evt"}) {
    // The listener keeps the instance alive, so there is one to recover.
    std::ofstream(app_.path("app.mon")) << "event Tick { integer n; }\n"
                                           "persistent monitor Gated {\n"
                                           "  action onload() {\n"
                                           "    print \"gated onload\";\n"
                                           "    on all Tick() as t { print \"got tick \" + t.n.toString(); }\n"
                                           "  }\n"
                                           "  action onConcludeRecovery() { print \"gated recovered\"; }\n"
                                           "}\n";
    if (mkfifo(gate().c_str(), 0600) != 0) throw std::runtime_error("cannot make " + gate());
  }
  std::string gate() const { return app_.path("gate.evt"); }
  std::string sending() const { return "Sending initialization events from " + gate(); }
  std::vector<std::string> args() const { return app_.args({"-PsnapshotInterval=10", "-v", "DEBUG"}); }

  // Waits for the server to open the gate: the writing end of the file, -1
  // when the server did not come.
  int writer(ChildProcess& server) const {
    if (!server.waitForLine(sending(), kTimeoutMs)) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // The line comes just before the server opens the pipe to read.
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::open(gate().c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) return fd;
      if (errno != ENXIO || server.waitForExit(0) != -1) return -1;
      std::this_thread::yield();
    }
    return -1;
  }
  // Waits for the server to open the gate, then ends the file: true once
  // done.
  bool open(ChildProcess& server) const {
    const int fd = writer(server);
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  PersistentApplication app_;
};

struct KilledListCase {
  const char* name;
  bool gateFirst;
  // What the store holds of the list once the kill comes at the gate.
  const char* held;
};

class ServerKilledListTest : public ::testing::TestWithParam<KilledListCase> {};

// A kill while the initialisation list runs: the restart injects exactly
// the files the store does not hold, and once the list has finished a
// later restart injects none of it.
TEST_P(ServerKilledListTest, TheRestartInjectsWhatTheStoreDoesNotHoldAndNothingTwice) {
  GatedApplication app(GetParam().gateFirst);
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args());
    ASSERT_TRUE(waitForSnapshotAfter(first, app.sending())) << dump(first);
    first.signal(SIGKILL);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 128 + SIGKILL);
  }
  {
    ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args());
    ASSERT_TRUE(second.waitForLine(std::string("Recovered application state holds ") + GetParam().held +
                                       " of the 2 files of zavuvivivu/initialization list, so injecting the rest.",
                                   kTimeoutMs))
        << dump(second);
    ASSERT_TRUE(app.open(second)) << dump(second);
    ASSERT_TRUE(waitForSnapshotAfter(second, "Finished executing the zavuvivivu initialization thread"))
        << dump(second);
    if (GetParam().gateFirst) {
      EXPECT_NE(second.find("gated onload"), -1) << dump(second);
    } else {
      EXPECT_NE(second.find("gated recovered"), -1) << dump(second);
      EXPECT_EQ(second.find("gated onload"), -1) << dump(second);
    }
    EXPECT_EQ(second.find("ERROR"), -1) << dump(second);
    second.signal(SIGKILL);
    ASSERT_EQ(second.waitForExit(kTimeoutMs), 128 + SIGKILL);
  }
  ChildProcess third(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(third.waitForLine(", running", kTimeoutMs)) << dump(third);
  ASSERT_TRUE(third.waitForLine("gated recovered", kTimeoutMs)) << dump(third);
  EXPECT_NE(third.find("Recovered application state, so ignoring zavuvivivu/initialization list."), -1)
      << dump(third);
  EXPECT_EQ(third.find(app.sending()), -1) << dump(third);
  EXPECT_EQ(third.find("gated onload"), -1) << dump(third);
  third.signal(SIGINT);
  EXPECT_EQ(third.waitForExit(kTimeoutMs), 0) << dump(third);
}

INSTANTIATE_TEST_SUITE_P(Kills, ServerKilledListTest,
                         ::testing::Values(KilledListCase{"BeforeTheFirstFile", true, "0"},
                                           KilledListCase{"AfterTheMonitor", false, "1"}),
                         [](const ::testing::TestParamInfo<KilledListCase>& info) { return info.param.name; });

// An event file under way counts as held: a restart after a kill does not
// send its first events again (the rest of it is lost instead).
TEST(ServerProcessTest, AnEventFileCutShortByAKillIsNotSentAgain) {
  GatedApplication app(false);
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args());
    const int fd = app.writer(first);
    ASSERT_GE(fd, 0) << dump(first);
    // The marker ends the group, so the event goes in at once.
    const std::string tick = "Tick(1)\nBATCH 0\n";
    const bool written = ::write(fd, tick.data(), tick.size()) == static_cast<ssize_t>(tick.size());
    EXPECT_TRUE(written);
    const bool saved = written && waitForSnapshotAfter(first, "got tick 1");
    first.signal(SIGKILL);
    EXPECT_EQ(first.waitForExit(kTimeoutMs), 128 + SIGKILL);
    ::close(fd);
    ASSERT_TRUE(saved) << dump(first);
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(second.waitForLine(", running", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(second.waitForLine("gated recovered", kTimeoutMs)) << dump(second);
  EXPECT_NE(second.find("Recovered application state, so ignoring zavuvivivu/initialization list."), -1)
      << dump(second);
  EXPECT_EQ(second.find(app.sending()), -1) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  EXPECT_EQ(second.find("got tick 1"), -1) << dump(second);
}

// A persistent listener on any event keeps its place across a kill: the
// recovered instance still hears every event (here one it routes itself).
TEST(ServerProcessTest, APersistentListenerOnAnyEventRecoversAfterAKill) {
  PersistentApplication app(
      "event Tick { string sym; integer qty; }\n"
      "persistent monitor Anything {\n"
      "  integer seen;\n"
      "  action onload() { on all any() as a { seen := seen + 1; print \"seen \" + seen.toString(); } }\n"
      "  action onConcludeRecovery() {\n"
      "    print \"recovered seen \" + seen.toString();\n"
      "    route Tick(\"C\", 3);\n"
      "  }\n"
      "}\n",
      "Tick(\"A\",1)\nTick(\"B\",2)\n");
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args({"-v", "DEBUG"}));
    ASSERT_TRUE(first.waitForLine("seen 2", kTimeoutMs)) << dump(first);
    EXPECT_EQ(first.find("cannot be persisted"), -1) << dump(first);
    ASSERT_TRUE(first.waitForLine("PersistenceThread - committed snapshot", kTimeoutMs,
                                  static_cast<size_t>(first.find("seen 2")) + 1))
        << dump(first);
    first.signal(SIGKILL);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 128 + SIGKILL);
  }
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args());
  ASSERT_TRUE(second.waitForLine("recovered seen 2", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(second.waitForLine("seen 3", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

const char* const kClockedMonitor =
    "event Busy {}\n"
    "persistent monitor Clocked {\n"
    "  action onload() {\n"
    "    on all Busy() { spin(5000000); }\n"
    "    on wait(500.0) { spin(50000000); print \"timer done at \" + currentTime.toString(); }\n"
    "  }\n"
    "  action spin(integer n) {\n"
    "    integer i := 0;\n"
    "    while i < n { i := i + 1; }\n"
    "  }\n"
    "  action onConcludeRecovery() { print \"recovered at \" + currentTime.toString(); }\n"
    "}\n";
// The waits that last a spin or two: the spin is CPU work, which a sanitizer
// build on loaded cores stretches past a minute.
constexpr int kSpinTimeoutMs = 4 * kTimeoutMs;

// Waits until the server logs that a snapshot saved the queued tick (true),
// or until the tick has fired its timer unsaved (false).
bool tickSavedBeforeItRan(ChildProcess& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (server.waitForLine("Converted non-persistent Clock tick 1000.00", 100)) return true;
    const int fired = server.find("Rouser::processTimers() Timeout:");
    if (fired != -1) return server.find("Converted non-persistent Clock tick 1000.00") != -1;
  }
  return false;
}

// With an external clock, time moves only by the clock lines: a tick still
// queued when a snapshot is taken must come back after a kill, or the
// recovered context stays at the old time. A busy listener keeps the tick
// queued while a snapshot waits for it (short enough a spin that the
// snapshot waits for it to end rather than giving up), and the timer the
// tick fires keeps the context busy, so that no later snapshot drops the
// tick before the kill. Whether that snapshot asks the context to stop before or after the
// tick arrives is the scheduler's choice, so a run whose tick got ahead of
// the snapshot is tried again.
TEST(ServerProcessTest, AClockTickQueuedAtTheSnapshotIsThereAfterAKill) {
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    PersistentApplication app(kClockedMonitor, "Busy()\n&TIME(1000.0)\n");
    {
      ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args({"-Xclock", "-v", "DEBUG", "-PsnapshotInterval=10"}));
      if (!tickSavedBeforeItRan(first)) {
        first.signal(SIGKILL);
        first.waitForExit(kTimeoutMs);
        continue;
      }
      ASSERT_TRUE(first.waitForLine("PersistenceThread - committed snapshot", kSpinTimeoutMs,
                                    static_cast<size_t>(first.find("Converted non-persistent Clock tick")) + 1))
          << dump(first);
      first.signal(SIGKILL);
      ASSERT_EQ(first.waitForExit(kTimeoutMs), 128 + SIGKILL);
      ASSERT_EQ(first.find("timer done at"), -1) << "killed while the timer ran\n" << dump(first);
    }
    ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.args({"-Xclock"}));
    ASSERT_TRUE(second.waitForLine("recovered at ", kSpinTimeoutMs)) << dump(second);
    EXPECT_NE(second.find("recovered at 1000"), -1) << dump(second);
    second.signal(SIGINT);
    EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
    return;
  }
  ADD_FAILURE() << "no snapshot found the tick queued in " << kAttempts << " runs";
}

TEST(ServerProcessTest, ADamagedStoreEndsStartUpWithOneNamingTheFile) {
  PersistentApplication app(kTotalMonitor, "");
  {
    std::ofstream damaged(app.storeFile());
    for (int i = 0; i < 512; ++i) damaged << "this is no database ";
  }
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args());
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
  const int failure = server.find("Failed to initialize zavuvivivu: ");
  ASSERT_NE(failure, -1) << dump(server);
  EXPECT_NE(server.lines()[failure].find(app.storeFile()), std::string::npos) << dump(server);
  EXPECT_EQ(server.find(", running"), -1);
}

// A folder with an application injected at start-up and a compiled-code
// cache folder beside it, run with the compiled runtime.
class CompiledApplication {
 public:
  CompiledApplication() : dir_("servercompiled") {
    write(kShop);
    std::ofstream(dir_.path() + "/app.evt") << "Order(\"a\",3)\n";
    std::ofstream(dir_.path() + "/config.yaml") << "zavuvivivu:\n  initialization:\n    list:\n"
                                                   "      - ${PARENT_DIR}/app.mon\n"
                                                   "      - ${PARENT_DIR}/app.evt\n";
  }
  void write(const std::string& monitor) const { std::ofstream(dir_.path() + "/app.mon") << monitor; }
  // On a free port, with the cache in cache (cacheDir() when empty).
  std::vector<std::string> args(const std::string& cache = "") const {
    return {"--config", dir_.path() + "/config.yaml", "-p", std::to_string(freePort()), "--runtime", "compiled",
            "--runtime-cache", cache.empty() ? cacheDir() : cache, "-v", "DEBUG"};
  }
  std::string cacheDir() const { return dir_.path() + "/cache"; }
  const std::string& path() const { return dir_.path(); }

  // Runs the server until the order is printed, then stops it; its lines.
  std::vector<std::string> run(const std::string& printed) const {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args());
    EXPECT_TRUE(server.waitForLine(printed, kTimeoutMs)) << dump(server);
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    return server.lines();
  }

  static constexpr const char* kShop =
      "event Order { string item; integer qty; }\n"
      "monitor Shop {\n"
      "  action onload() { on all Order() as o { print \"order \" + o.item + \" \" + (o.qty * 2).toString(); } }\n"
      "}\n";

 private:
  testsupport::ScratchDirectory dir_;
};

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The second run takes both streams' objects from the cache; a changed
// source is compiled again for that reason; a removed object is noticed and
// compiled again.
// A cache folder given to the interpreter, which compiles nothing, is named
// as unused, not taken without a word.
TEST(ServerProcessTest, ACompiledCodeCacheWithoutTheCompiledRuntimeIsWarnedOf) {
  CompiledApplication app;
  std::vector<std::string> args = app.args();
  args.erase(std::find(args.begin(), args.end(), "--runtime"), std::find(args.begin(), args.end(), "--runtime-cache"));
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args);
  EXPECT_TRUE(server.waitForLine("order a 6", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  const int line = server.find("The compiled-code cache " + app.cacheDir() + " (runtime-cache) is not used");
  ASSERT_NE(line, -1) << dump(server);
  EXPECT_NE(server.lines()[static_cast<size_t>(line)].find(" WARN "), std::string::npos) << dump(server);
}

TEST(ServerProcessTest, TheCompiledCodeCacheServesTheNextRunsUntilTheSourceOrItsObjectsChange) {
  CompiledApplication app;
  std::vector<std::string> first = app.run("order a 6");
  EXPECT_TRUE(anyLineHas(first, "Using cache directory " + app.cacheDir() + " for compiled code"));
  EXPECT_TRUE(anyLineHas(first, "Recompiling Shop because could not find cached copy (Not found)"));

  std::vector<std::string> second = app.run("order a 6");
  EXPECT_TRUE(anyLineHas(second, "Using cached compiled code for Shop.0"));
  EXPECT_TRUE(anyLineHas(second, "Using cached compiled code for Shop.1"));
  EXPECT_FALSE(anyLineHas(second, "Recompiling Shop because"));

  app.write(std::string(CompiledApplication::kShop) + "// changed\n");
  std::vector<std::string> third = app.run("order a 6");
  EXPECT_TRUE(anyLineHas(third, "Recompiling Shop because could not find cached copy (File/Dependency change)"));

  for (const auto& entry : std::filesystem::directory_iterator(app.cacheDir())) {
    if (entry.path().extension() != ".db") std::filesystem::remove(entry.path());
  }
  std::vector<std::string> fourth = app.run("order a 6");
  EXPECT_TRUE(anyLineHas(fourth, "Recompiling Shop because could not find cached copy (Cache file removed)"));
}

// A cache index that is a link leading out of the cache, to no file yet,
// or a hard link to a file out of it: the start stops naming it (status
// 1), and nothing is made where it leads or written into the file.
// An index with damaged pages beside 12 bytes of junk journal is set aside
// with it, and the start goes on with a new index, warning once.
TEST(ServerProcessTest, ACacheIndexThatIsALinkStopsTheStartAndADamagedOneIsSetAsideWithItsJournal) {
  CompiledApplication app;
  ASSERT_EQ(::mkdir(app.cacheDir().c_str(), 0700), 0);
  const std::string index = app.cacheDir() + "/llvm.db";
  const std::string target = app.cacheDir() + ".elsewhere.db";
  ASSERT_EQ(::symlink(target.c_str(), index.c_str()), 0);
  {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args());
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
    const int fatal = server.find("Failed to open compiled runtime cache database");
    EXPECT_NE(fatal, -1) << dump(server);
    EXPECT_GT(server.find("Failed to initialize zavuvivivu: the cache's index " + index + " is a symbolic link to " +
                          target + ", which the server neither follows nor uses"),
              fatal)
        << dump(server);
    EXPECT_EQ(server.find(", running"), -1) << dump(server);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target))) << "made where the link leads";
  std::filesystem::remove(index);

  // A hard link, another name of a file outside the cache, is refused the
  // same way, with both names' file as it was.
  std::ofstream(target) << "a file outside the cache";
  ASSERT_EQ(::link(target.c_str(), index.c_str()), 0);
  {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args());
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
    EXPECT_NE(server.find("Failed to initialize zavuvivivu: the cache's index " + index +
                          " is a hard link (one of 2 names of one file, the others elsewhere), which the server "
                          "neither follows nor uses"),
              -1)
        << dump(server);
  }
  EXPECT_EQ(readFile(target), "a file outside the cache");
  EXPECT_EQ(readFile(index), "a file outside the cache");
  std::filesystem::remove(index);

  app.run("order a 6");
  {
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const std::string scribble(8192, '\x5a');
    file.write(scribble.data(), static_cast<std::streamsize>(scribble.size()));
  }
  std::ofstream(index + "-journal") << "junk journal";
  const std::vector<std::string> lines = app.run("order a 6");
  EXPECT_TRUE(anyLineHas(lines, "The compiled-code cache index " + index + " is damaged (its hot journal " + index +
                                    "-journal is damaged: it does not begin with the magic number"));
  EXPECT_FALSE(anyLineHas(lines, "malformed"));
  std::ifstream aside(index + ".damaged-1-journal");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()), "junk journal");
}

// The port of a server's arguments ("-p <port>").
std::string portOf(const std::vector<std::string>& args) {
  return *(std::find(args.begin(), args.end(), "-p") + 1);
}

// The server's lines that name the compiled-code cache at folder.
std::vector<std::string> cacheLines(ChildProcess& server, const std::string& folder) {
  std::vector<std::string> named;
  for (const std::string& line : server.lines()) {
    if (line.find("The compiled-code cache " + folder + " ") != std::string::npos) named.push_back(line);
  }
  return named;
}

constexpr const char* kLateMonitor = "monitor Late { action onload() { print \"late \" + (6 * 7).toString(); } }\n";

// A cache is a cache: one whose file system fills while the server runs
// (or, where the machine makes no namespaces, whose folder is replaced by a
// file) leaves the injection that finds it so compiled and run without it,
// with one WARN naming the cache and the system's reason, nothing half
// written left in it; the server goes on serving and stops cleanly. LLVM
// ended the process on the full disk ("IO failure on output stream").
TEST(ServerProcessTest, AnInjectionThatFindsTheCompiledCodeCacheFullRunsWithoutIt) {
  CompiledApplication app;
  testsupport::LimitedFolder small(app.path(), app.path() + "/small", testsupport::LimitedFolder::kFull);
  const std::string cache = app.path() + "/small/cache";
  const std::vector<std::string> args = app.args(cache);
  ChildProcess server(small.program(), small.args(VQ_ZAVUVIVIVU_PATH, args));
  ASSERT_TRUE(server.waitForLine("order a 6", kTimeoutMs)) << dump(server);
  EXPECT_TRUE(cacheLines(server, cache).empty()) << dump(server);
  EXPECT_NE(server.find("Using cache directory " + cache + " for compiled code"), -1) << dump(server);
  small.fill(server.pid());

  std::ofstream(app.path() + "/late.mon") << kLateMonitor;
  const testsupport::ProgramRun feed =
      testsupport::runProgram(VQ_FEEDTOOL_PATH, {"-p", portOf(args), app.path() + "/late.mon"}, kTimeoutMs);
  EXPECT_EQ(feed.status, 0) << feed.all() << dump(server);
  EXPECT_TRUE(server.waitForLine("late 42", kTimeoutMs)) << dump(server);
  const std::vector<std::string> warned = cacheLines(server, cache);
  ASSERT_EQ(warned.size(), 1u) << dump(server);
  EXPECT_NE(warned[0].find(" WARN "), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("The compiled-code cache " + cache + " could not be written ("), std::string::npos)
      << warned[0];
  EXPECT_NE(warned[0].find(": " + small.reason() +
                           "): Late is compiled and runs without it, and is compiled again when it is next injected"),
            std::string::npos)
      << warned[0];
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_EQ(server.find("LLVM ERROR"), -1) << dump(server);
}

// A cache on a read-only file system (or, where the machine makes no
// namespaces, in a folder this user may not write): a folder to be made
// there, an empty one, and one that holds the index and objects of an
// earlier run each leave the start to go on without the cache, with one
// WARN naming it and the system's reason (not the "No such file or
// directory" of a later call), and the application's code runs; the
// earlier run's files are as they were.
TEST(ServerProcessTest, ACompiledCodeCacheThatCannotBeWrittenAtTheStartLeavesTheCodeRunWithoutIt) {
  CompiledApplication app;
  const std::string media = app.path() + "/media";
  ASSERT_EQ(::mkdir(media.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((media + "/empty").c_str(), 0700), 0);
  app.run("order a 6");
  std::filesystem::rename(app.cacheDir(), media + "/earlier");
  std::map<std::string, std::string> earlier;
  for (const auto& entry : std::filesystem::directory_iterator(media + "/earlier")) {
    earlier[entry.path().string()] = readFile(entry.path().string());
  }
  ASSERT_EQ(earlier.count(media + "/earlier/llvm.db"), 1u);

  testsupport::LimitedFolder readOnly(app.path(), media, testsupport::LimitedFolder::kReadOnly);
  struct Case {
    const char* folder;
    const char* why;
  };
  const Case cases[] = {
      {"new", "it could not be made: "},
      {"empty", "its folder cannot be written: "},
      {"earlier", "its folder cannot be written: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string cache = media + "/" + c.folder;
    ChildProcess server(readOnly.program(), readOnly.args(VQ_ZAVUVIVIVU_PATH, app.args(cache)));
    EXPECT_TRUE(server.waitForLine("order a 6", kTimeoutMs)) << dump(server);
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    const std::vector<std::string> warned = cacheLines(server, cache);
    ASSERT_EQ(warned.size(), 1u) << dump(server);
    EXPECT_NE(warned[0].find(" WARN "), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find("The compiled-code cache " + cache + " cannot be used (" + c.why + readOnly.reason() +
                             "): code is compiled at each injection without it"),
              std::string::npos)
        << warned[0];
    EXPECT_EQ(server.find("Recompiling Shop because"), -1) << "looked up in a cache not in use";
  }
  for (const auto& [file, bytes] : earlier) EXPECT_EQ(readFile(file), bytes) << file;
  EXPECT_EQ(filesIn(media + "/empty"), std::vector<std::string>{});
}

// A "<key>: <n> kB" line of /proc/<pid>/status: the number; -1 when absent.
long statusNumber(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// How many descriptors process pid has open.
long openDescriptors(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++count;
  }
  return count;
}

// The server's warnings of connections its port's guards closed or
// refused, for a failed storm's message.
std::string guardWarnings(ChildProcess& server) {
  int count = 0;
  std::string first;
  for (const std::string& line : server.lines()) {
    if (line.find("Too many connections") == std::string::npos) continue;
    if (count++ == 0) first = line;
  }
  return std::to_string(count) + " connections closed or refused by the port's guards" +
         (first.empty() ? std::string() : ", the first: " + first);
}

// One storm: count connections to 127.0.0.1:port open at once, each sends a
// ping, then each reads its answer, then all are reset. False when a
// connection or an answer fails.
bool pingStorm(unsigned short port, int count) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n";
  std::vector<int> connections;
  bool answered = true;
  // Each speaks at once: a silent one would give way to newer ones.
  for (int i = 0; i < count && answered; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) return false;
    connections.push_back(fd);
    answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0 &&
               ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ping.size());
  }
  for (int fd : connections) {
    const timeval limit{kTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer[512];
    const ssize_t got = answered ? ::recv(fd, answer, sizeof answer, 0) : 0;
    answered = got >= 12 && std::string(answer, 12) == "HTTP/1.1 200";
  }
  for (int fd : connections) {
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  return answered;
}

// Storms of connections on the component port (1,000 at once, each a ping,
// then reset) must not leave their memory with the server. Each storm once
// cost a thread per connection, and the allocator kept their heaps for good.
// What the server holds after a storm depends on the machine: on two loaded
// cores more of a storm's connections are open at once, the server's pools
// and heaps grow to the most they met, and its size after one storm differs
// from the next by megabytes either way. So fifteen storms first set that
// high-water mark, and over the fifteen after them the test estimates what
// a storm adds by the median of the slopes between every two of the sizes
// measured after each, which a storm reaching a new high-water mark or
// giving it back hardly moves. It must stay under 1 kB a connection: the
// server as it is measures -200 to 550 kB a storm on two loaded cores, with
// a leak of 2 kB a connection 2,600 to 3,100 kB: a leak of what a
// connection owns (its socket and buffers, its thread) shows.
TEST(ServerConnectionStormTest, TheServerGivesBackWhatStormsOfPingsTook) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory back on purpose";
#endif
  constexpr int kConnections = 1000;
  constexpr int kWarmUpStorms = 15;
  constexpr int kStorms = 15;
  constexpr long kKeptPerStormKb = kConnections;
  // The port serves at most 1,024 connections at once (its default guard):
  // a storm fits beside this many of the last one's still open, with a few
  // to spare.
  constexpr long kLeftOverRoom = 1024 - kConnections - 8;
  ASSERT_GE(testsupport::raiseDescriptorLimit(kConnections + 128), static_cast<rlim_t>(kConnections + 128))
      << "too few descriptors for the test";
  const unsigned short port = freePort();
  // The port's own default is a part of the descriptors, which on a host
  // whose soft limit was just raised to fit the storm is below it.
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(port)}, {"VQ_MAX_CONNECTIONS=1024"});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  const long idleDescriptors = openDescriptors(server.pid());
  ASSERT_GT(idleDescriptors, 0);
  ASSERT_TRUE(pingStorm(port, 1)) << dump(server);
  const long before = statusNumber(server.pid(), "VmRSS");
  ASSERT_GT(before, 0);
  long threadsAtMost = 0;
  long slowestLetGoMs = 0;
  // A server slow to read (two loaded cores) may still be ending the last
  // storm's reset connections: a storm beside them would pass the port's
  // cap, which refuses pings, and hold more at once than the storms that
  // this test measures. The resident size is read once they are let go.
  auto letGo = [&](int stormsSoFar) {
    const auto waitedFrom = std::chrono::steady_clock::now();
    while (openDescriptors(server.pid()) - idleDescriptors > kLeftOverRoom &&
           std::chrono::steady_clock::now() < waitedFrom + std::chrono::milliseconds(kTimeoutMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long leftOver = openDescriptors(server.pid()) - idleDescriptors;
    slowestLetGoMs = std::max<long>(slowestLetGoMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - waitedFrom)
                                                         .count());
    EXPECT_LE(leftOver, kLeftOverRoom) << "the server kept " << leftOver << " connections after " << stormsSoFar
                                       << " storms";
    return leftOver <= kLeftOverRoom;
  };
  std::vector<long> resident;  // before each measured storm, and after the last
  for (int storm = 0; storm < kWarmUpStorms + kStorms; ++storm) {
    ASSERT_TRUE(letGo(storm));
    if (storm >= kWarmUpStorms) resident.push_back(statusNumber(server.pid(), "VmRSS"));
    ASSERT_TRUE(pingStorm(port, kConnections)) << "storm " << storm << ": " << guardWarnings(server);
    threadsAtMost = std::max(threadsAtMost, statusNumber(server.pid(), "Threads"));
  }
  ASSERT_TRUE(letGo(kWarmUpStorms + kStorms));
  resident.push_back(statusNumber(server.pid(), "VmRSS"));
  // The growth per storm as the median of the slopes between every two
  // samples (Theil and Sen's estimate): a storm that jumps to a new
  // high-water mark, or one that gives it back, moves few of them.
  std::vector<double> slopes;
  std::ostringstream samples;
  for (size_t i = 0; i < resident.size(); ++i) {
    samples << (i == 0 ? "" : ", ") << resident[i];
    for (size_t j = i + 1; j < resident.size(); ++j) {
      slopes.push_back(static_cast<double>(resident[j] - resident[i]) / static_cast<double>(j - i));
    }
  }
  std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
  const long medianGrowth = std::lround(slopes[slopes.size() / 2]);
  const long after = resident.back();
  RecordProperty("rssBeforeKb", static_cast<int>(before));
  RecordProperty("rssAfterKb", static_cast<int>(after));
  RecordProperty("medianGrowthPerStormKb", static_cast<int>(medianGrowth));
  std::cout << "resident idle " << before << " kB, after " << kWarmUpStorms << " storms " << resident.front()
            << " kB, after " << kStorms << " more " << after << " kB (each storm's: " << samples.str()
            << "); growth per storm " << medianGrowth << " kB (threads at most " << threadsAtMost
            << "; a storm's connections let go within " << slowestLetGoMs << " ms)\n";
  EXPECT_LE(medianGrowth, kKeptPerStormKb) << "resident after each storm (kB): " << samples.str();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// The resident size of a server once it has stayed the same for half a
// second (within the time-out), in kB.
long settledResidentKb(pid_t pid) {
  long last = statusNumber(pid, "VmRSS");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  for (int same = 0; same < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = statusNumber(pid, "VmRSS");
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// What a server keeps of event types injected in files of perFile
// declarations each (count in all), on the allocator named: its resident
// growth in kB, once feedtool has had every answer.
long residentGrowthKb(const std::string& allocator, int count, int perFile) {
  testsupport::ScratchDirectory dir("declarations");
  std::vector<std::string> args{"-p"};
  const unsigned short port = freePort();
  args.push_back(std::to_string(port));
  for (int first = 0; first < count; first += perFile) {
    const std::string file = dir.path() + "/types" + std::to_string(first) + ".mon";
    std::ofstream out(file);
    out << "package p" << first << ";\n";
    for (int i = first; i < std::min(count, first + perFile); ++i) {
      out << "event E" << i << " { string s; integer i; float f; }\n";
    }
    args.push_back(file);
  }
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(port)}, {"VQ_ALLOCATOR=" + allocator});
  EXPECT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  const long before = settledResidentKb(server.pid());
  const testsupport::ProgramRun feed = testsupport::runProgram(VQ_FEEDTOOL_PATH, args, kTimeoutMs);
  EXPECT_EQ(feed.status, 0) << feed.all();
  const long after = settledResidentKb(server.pid());
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  return after - before;
}

// A compilation's working memory (its parse and texts, as much again as the
// types it makes keep) is freed when it ends, but the allocator kept its
// pages: 10,000 event types in one file kept 1.3 to 1.5 times what the same
// types kept in files of 1,000, whose compilations each reuse the pages of
// the one before. The server gives back what is free once a large
// injection has ended, so one file keeps about what its parts do (1.1
// times on both allocators).
class ServerDeclarationsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ServerDeclarationsTest, OneLargeFileKeepsAboutWhatItsPartsDo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory back on purpose";
#endif
  constexpr int kTypes = 10000;
  const long whole = residentGrowthKb(GetParam(), kTypes, kTypes);
  const long parts = residentGrowthKb(GetParam(), kTypes, 1000);
  std::cout << GetParam() << ": " << kTypes << " types in one file " << whole << " kB, in files of 1,000 " << parts
            << " kB\n";
  ASSERT_GT(parts, 0);
  EXPECT_LE(static_cast<double>(whole), 1.2 * static_cast<double>(parts))
      << "one file kept " << whole << " kB, files of 1,000 " << parts << " kB";
}

INSTANTIATE_TEST_SUITE_P(Allocators, ServerDeclarationsTest, ::testing::Values("scalable", "platform"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace com::veloq::zavuvivivu
