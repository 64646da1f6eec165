// opsdesk as a whole program: its command line and its queries and actions
// against a real server on a free loopback port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/ClosingPeer.h"
#include "testsupport/Eventually.h"
#include "testsupport/ForeignPeer.h"
#include "testsupport/ports/LoopbackClients.h"
#include "testsupport/ports/LoopbackListener.h"
#include "testsupport/ScratchDirectory.h"

namespace {

using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::ClosingPeer;
using com::veloq::zavuvivivu::testsupport::ForeignPeer;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::zavuvivivu::testsupport::RawConnection;
using com::veloq::zavuvivivu::testsupport::ScratchDirectory;

constexpr int kTimeoutMs = 60000;

using ToolRun = com::veloq::zavuvivivu::testsupport::ProgramRun;

ToolRun opsdesk(const std::vector<std::string>& args) {
  return com::veloq::zavuvivivu::testsupport::runProgram(VQ_TOOL_PATH, args, kTimeoutMs);
}

struct ParseCase {
  std::vector<std::string> args;
  bool rangeLine;
  // The line before the parse failure, naming what could not be read.
  std::string reason;
};

class OpsDeskParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OpsDeskParseTest, RefusedCommandLinesNameTheArgumentThenReportTheParseFailureAndTheUsage) {
  ToolRun run = opsdesk(GetParam().args);
  EXPECT_EQ(run.status, 2) << run.all();
  const int failure = run.find("Failed to parse arguments.");
  ASSERT_GE(failure, 1) << run.all();
  EXPECT_EQ(run.lines[failure - 1], GetParam().reason) << run.all();
  EXPECT_TRUE(run.has("Usage: opsdesk [ options ] "));
  EXPECT_EQ(run.has("Port number must be between 1 and 65535"), GetParam().rangeLine) << run.all();
}

// As the usage lists them.
const char* const kLevels = "TRACE, DEBUG, INFO, WARN, ERROR, FATAL, CRIT and OFF";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OpsDeskParseTest,
    ::testing::Values(
        ParseCase{{}, false, "No action option given"},
        ParseCase{{"-v", "-u", "-n", "h", "-p", "1"}, false, "No action option given"},
        ParseCase{{"-N", "-p", "0"}, true, "Invalid port: 0: it is below its least value of 1"},
        ParseCase{{"-N", "-p", "abc"}, true, "Invalid port: abc: it is not a number"},
        ParseCase{{"-N", "-p", "70000"}, true, "Invalid port: 70000: it is past its bound of 65535"},
        ParseCase{{"-N", "-p", "28870x"}, true, "Invalid port: 28870x: it has text after its number"},
        ParseCase{{"-N", "-p", "99999999999"}, true, "Invalid port: 99999999999: it is past its bound of 65535"},
        ParseCase{{"-W", "5x"}, false, "Invalid number of seconds: 5x (-W takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-d", "--pid", "12x"}, false, "Invalid process id: 12x"},
        ParseCase{{"-N", "-p"}, false, "Missing value after -p"},
        ParseCase{{"-W", "0"}, false, "Invalid number of seconds: 0 (-W takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-W", "-3"}, false, "Invalid number of seconds: -3 (-W takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-l", "debug"}, false,
                  std::string("Unknown log level: debug (the log levels are ") + kLevels + "; did you mean DEBUG?)"},
        ParseCase{{"-l", "LOUD"}, false, std::string("Unknown log level: LOUD (the log levels are ") + kLevels + ")"},
        ParseCase{{"--setloglevel", "Info"}, false,
                  std::string("Unknown log level: Info (the log levels are ") + kLevels + "; did you mean INFO?)"},
        ParseCase{{"-r", "-N"}, false, "Missing value after -r"}, ParseCase{{"-N", "-q"}, false, "Unknown option: -q"},
        ParseCase{{"-Q"}, false, "Unknown option: -Q"},
        ParseCase{{"--rotatelogs"}, false, "Unknown option: --rotatelogs (did you mean --rotateLogs?)"},
        ParseCase{{"-N", "--GETNAME"}, false, "Unknown option: --GETNAME (did you mean --getname?)"},
        ParseCase{{"-xr", "5"}, false, "Missing value after -xr"},
        ParseCase{{"-d", "--pid", "0"}, false, "Invalid process id: 0"},
        ParseCase{{"-d", "--pid"}, false, "Missing value after --pid"},
        ParseCase{{"-d", "--log"}, false, "Missing value after --log"},
        // What the component would refuse, or skip without a word, is
        // refused before anything is sent.
        ParseCase{{"--setApplicationLogLevel", "LOUD"}, false,
                  std::string("Unknown log level: LOUD (the log levels are ") + kLevels + ")"},
        ParseCase{{"--setApplicationLogLevel", "com.x=LOUD"}, false,
                  std::string("Unknown log level: LOUD (the log levels are ") + kLevels + ")"},
        ParseCase{{"--setApplicationLogLevel", "a=b=DEBUG"}, false, "Invalid [package=]level: a=b=DEBUG"},
        ParseCase{{"--setApplicationLogFile", "a=b=c.log"}, false, "Invalid [package=]path: a=b=c.log"},
        // An empty name would be sent, and the server told to log to it.
        ParseCase{{"--setLogFile", ""}, false, "Invalid path: '' (empty)"},
        ParseCase{{"--setApplicationLogFile", "pkg="}, false, "Invalid [package=]path: pkg= (the path is empty)"},
        ParseCase{{"--setApplicationLogFile", ""}, false, "Invalid [package=]path:  (the path is empty)"},
        ParseCase{{"-xs", "notanid", "reason"}, false, "Invalid id tuple: notanid"},
        ParseCase{{"-xr", "0:5", "reason"}, false, "Invalid id tuple: 0:5"},
        ParseCase{{"-d", "--timeout", "0"}, false, "Invalid number of seconds: 0 (--timeout takes a whole number from 1 to 86400)"},
        ParseCase{{"-d", "--timeout", "2s"}, false, "Invalid number of seconds: 2s (--timeout takes a whole number from 1 to 86400)"},
        ParseCase{{"-d", "--timeout"}, false, "Missing value after --timeout"},
        ParseCase{{"-d", "--timeout", "100000000"}, false, "Invalid number of seconds: 100000000" + std::string(
                                                                 " (--timeout takes a whole number from 1 to 86400)")},
        ParseCase{{"-d", "--waitFor", "99999999999"}, false,
                  "Invalid number of seconds: 99999999999 (--waitFor takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-d", "--log", "server.log"}, false, "--log needs --pid: the log is of the process it waits for"},
        // At the edges where seconds counted in milliseconds or nanoseconds
        // pass 32 and 64 bits: refused naming the bound, never wrapped.
        ParseCase{{"-W", "2147483648"}, false,
                  "Invalid number of seconds: 2147483648 (-W takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-d", "--waitFor", "8589934592"}, false,
                  "Invalid number of seconds: 8589934592 (--waitFor takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-W", "9300000000"}, false,
                  "Invalid number of seconds: 9300000000 (-W takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-W", "9223372036854775807"}, false,
                  "Invalid number of seconds: 9223372036854775807 (-W takes a whole number from 1 to 2147483647)"},
        ParseCase{{"-d", "--timeout", "2147483648"}, false,
                  "Invalid number of seconds: 2147483648 (--timeout takes a whole number from 1 to 86400)"},
        ParseCase{{"-d", "--timeout", "9223372036854775807"}, false,
                  "Invalid number of seconds: 9223372036854775807 (--timeout takes a whole number from 1 to 86400)"}));

TEST(OpsDeskCommandLine, HelpAfterABadPortPrintsTheRangeLineAndExitsZero) {
  ToolRun run = opsdesk({"-p", "70000", "-h"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.has("Port number must be between 1 and 65535"));
  EXPECT_TRUE(run.has(" -Vm| --getvmemory" + std::string(45 - 18, ' ') + "Get the virtual memory usage"));
  EXPECT_FALSE(run.has("pingWhileUp"));
}

TEST(OpsDeskCommandLine, ADeadPortFailsTheConnectionWithStatusOne) {
  ToolRun run = opsdesk({"-N", "-p", std::to_string(freePort())});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.has("Failed to connect to remote component: ")) << run.all();
}

// Connections are made over IPv4: an IPv6 address is named as such, not as
// a host that could not be found.
TEST(OpsDeskCommandLine, AnIPv6HostIsNamedAsSuch) {
  for (const char* host : {"::1", "[::1]"}) {
    ToolRun run = opsdesk({"-N", "-n", host, "-p", std::to_string(freePort())});
    EXPECT_EQ(run.status, 1) << host;
    EXPECT_TRUE(run.has(std::string("Failed to connect to remote component: ") + host +
                        " is an IPv6 address: only IPv4 addresses and names are taken"))
        << run.all();
  }
}

TEST(OpsDeskCommandLine, WaitingForADeadPortEndsAfterItsSeconds) {
  const auto start = std::chrono::steady_clock::now();
  ToolRun run = opsdesk({"-N", "-W", "1", "-p", std::to_string(freePort())});
  EXPECT_EQ(run.status, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(run.has("Failed to connect to remote component: ")) << run.all();
}

class OpsDeskServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    port_ = std::to_string(freePort());
    server_ = new ChildProcess(VQ_ZAVUVIVIVU_PATH, {"-p", port_});
    ASSERT_TRUE(server_->waitForLine(", running", kTimeoutMs));
  }
  static void TearDownTestSuite() {
    server_->signal(SIGINT);
    server_->waitForExit(kTimeoutMs);
    delete server_;
  }
  static std::string port_;
  static ChildProcess* server_;
};
std::string OpsDeskServerTest::port_;
ChildProcess* OpsDeskServerTest::server_ = nullptr;

TEST_F(OpsDeskServerTest, DeepPingSucceeds) {
  ToolRun run = opsdesk({"-d", "-p", port_});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(run.has("Deep ping:         SUCCEEDED")) << run.all();
}

TEST_F(OpsDeskServerTest, ActionsRunInTheirFixedOrderWhateverTheOrderOfTheOptions) {
  ToolRun run = opsdesk({"-E", "-T", "-N", "-d", "-p", port_});
  EXPECT_EQ(run.status, 0) << run.all();
  const int ping = run.find("Deep ping:");
  const int name = run.find("Component name:    ");
  const int type = run.find("Component type:    ");
  const int port = run.find("Remote port:       " + port_);
  ASSERT_GE(ping, 0) << run.all();
  EXPECT_LT(ping, name);
  EXPECT_LT(name, type);
  EXPECT_LT(type, port);
}

// An id that names no connection is the user's typo: the tool says so,
// and the server notes it as information, not as one of its errors.
TEST_F(OpsDeskServerTest, DisconnectingAnUnknownIdIsRefusedWithoutAServerError) {
  const std::pair<const char*, const char*> kinds[] = {{"-xs", "Disconnect sender: "}, {"-xr", "Disconnect receiver: "}};
  for (const auto& [option, failure] : kinds) {
    const size_t from = server_->lines().size();
    ToolRun run = opsdesk({option, "1:2", "why", "-p", port_});
    EXPECT_EQ(run.status, 2) << run.all();
    EXPECT_TRUE(run.has(std::string(failure) + "No component with that ID connected")) << run.all();
    ASSERT_TRUE(server_->waitForLine("disconnecting cleanly: Unknown", kTimeoutMs, from)) << server_->all();
    const std::vector<std::string> lines = server_->lines();
    for (size_t i = from; i < lines.size(); ++i) EXPECT_EQ(lines[i].find(" ERROR "), std::string::npos) << lines[i];
  }
}

TEST_F(OpsDeskServerTest, GetAllPrintsTheEighteenQueries) {
  ToolRun run = opsdesk({"-a", "-p", port_});
  EXPECT_EQ(run.status, 0) << run.all();
  for (const char* label : {"Component name:", "Component uptime:", "Process ID:", "Working directory:",
                            "Remote port:", "Connections:"})
    EXPECT_TRUE(run.has(label)) << label << "\n" << run.all();
  EXPECT_FALSE(run.has("Deep ping:"));
}

TEST_F(OpsDeskServerTest, AnEmptyInfoCategoryListsTheCategories) {
  ToolRun run = opsdesk({"-I", "", "-p", port_});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(run.has("Category \"categories\"")) << run.all();
}

TEST_F(OpsDeskServerTest, AnOutputFileThatCannotBeOpenedIsReportedWithStatusTwo) {
  ToolRun run = opsdesk({"-N", "-o", "/nonexistent-dir/out.txt", "-p", port_});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("Failed to open file: /nonexistent-dir/out.txt: No such file or directory")) << run.all();
}

// --pid: what a script that started a server waits for is that server.
TEST_F(OpsDeskServerTest, WaitingForTheServersOwnProcessFindsIt) {
  ToolRun run = opsdesk({"-W", "30", "--pid", std::to_string(server_->pid()), "-d", "-p", port_});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(run.has("Deep ping:         SUCCEEDED")) << run.all();
}

TEST_F(OpsDeskServerTest, AComponentOfAnotherProcessOnThePortIsNotTheOneWaitedFor) {
  ChildProcess bystander("/bin/sleep", {"60"});
  ToolRun run = opsdesk({"-W", "1", "--pid", std::to_string(bystander.pid()), "-N", "-p", port_});
  EXPECT_EQ(run.status, 1) << run.all();
  EXPECT_TRUE(run.has("process " + std::to_string(bystander.pid()) + " did not answer on port " + port_ +
                      " (the component there is process " + std::to_string(server_->pid()) + ")"))
      << run.all();
  EXPECT_FALSE(run.has("Component name:")) << run.all();
  bystander.signal(SIGKILL);
  bystander.waitForExit(kTimeoutMs);
}

// A second server on a held port ends at once: the wait ends with it (not
// after its 30 seconds) and shows the error the server logged.
TEST_F(OpsDeskServerTest, AServerThatEndsEndsTheWaitWithItsOwnError) {
  const std::string log = ::testing::TempDir() + "opsdesk-second-server-" + std::to_string(::getpid()) + ".log";
  ChildProcess second("/bin/sh", {"-c", "exec '" VQ_ZAVUVIVIVU_PATH "' -p " + port_ + " > '" + log + "' 2>&1"});
  const auto start = std::chrono::steady_clock::now();
  ToolRun run = opsdesk({"-W", "30", "--pid", std::to_string(second.pid()), "--log", log, "-d", "-p", port_});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.status, 1) << run.all();
  EXPECT_TRUE(run.has("process " + std::to_string(second.pid()) + " ended before it answered on port " + port_ +
                      " (the component there is process " + std::to_string(server_->pid()) + ")"))
      << run.all();
  EXPECT_TRUE(run.has("Failed to initialize zavuvivivu: Error binding socket: Address already in use")) << run.all();
  EXPECT_FALSE(run.has("Deep ping:")) << run.all();
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 1);
  std::remove(log.c_str());
}

// A request the server refuses (its answer is its reason) fails the run with
// that reason; one it takes answers nothing and passes. A package's level
// goes to the component as the level and then the package.
TEST_F(OpsDeskServerTest, ARefusedSettingFailsTheRunWithTheServersReason) {
  ToolRun refused = opsdesk({"-p", port_, "--setLogFile", "/sys/kernel/x.log"});
  EXPECT_EQ(refused.status, 2) << refused.all();
  EXPECT_TRUE(refused.has("Set log file: Request <setLogFile /sys/kernel/x.log> refused: Unable to open file "
                          "\"/sys/kernel/x.log\": it lies outside the diagnostics folder "))
      << refused.all();
  ToolRun set = opsdesk({"-p", port_, "--setApplicationLogLevel", "com.x=DEBUG"});
  EXPECT_EQ(set.status, 0) << set.all();
  ToolRun read = opsdesk({"-p", port_, "--getApplicationLogLevel", "com.x"});
  EXPECT_EQ(read.status, 0) << read.all();
  EXPECT_TRUE(read.has("DEBUG")) << read.all();
  EXPECT_EQ(opsdesk({"-p", port_, "--unsetApplicationLogLevel", "com.x"}).status, 0);
}

// -r sends any request: one the server refuses or cannot apply fails the
// run (status 2) with the server's line naming the request, its arguments
// and the reason; one it takes prints its answer and passes.
TEST_F(OpsDeskServerTest, ARequestTheServerRefusesFailsTheRunNamingItsArgument) {
  struct Case {
    std::vector<std::string> request;
    int status;
    std::string line;
  };
  const std::string cpuUsage =
      "Unknown cpuProfile command. Usage: cpuProfile on | off | get | gettotal | reset | frequency";
  const Case cases[] = {
      {{"cpuProfile", "bogus"}, 2, "Send request: Request <cpuProfile bogus> refused: " + cpuUsage},
      {{"cpuProfile"}, 2, "Send request: Request <cpuProfile> refused: " + cpuUsage},
      {{"cpuProfile", "frequency", "abc"}, 2,
       "Send request: Request <cpuProfile frequency abc> refused: cpuProfile frequency takes no argument: abc"},
      {{"cpuProfile", "reset", "now"}, 2, "refused: cpuProfile reset takes no argument: now"},
      {{"setApplicationLogLevel", "LOUD"}, 2,
       "Send request: Request <setApplicationLogLevel LOUD> refused: Usage: setApplicationLogLevel "
       "<OFF|CRIT|FATAL|ERROR|WARN|INFO|DEBUG|TRACE> [package]"},
      {{"setLogFile"}, 2, "Send request: Request <setLogFile> refused: Usage: setLogFile <file>"},
      {{"setLogFile", ""}, 2, "Send request: Request <setLogFile> refused: Usage: setLogFile <file> (the file name is empty)"},
      {{"setApplicationLogFile", "", "pkg"}, 2, "Request <setApplicationLogFile  pkg> refused: Usage: "
                                                "setApplicationLogFile <file> [package] (the file name is empty)"},
      // An extra argument is not taken for nothing, nor a snapshot of a
      // server without persistence for one taken.
      {{"doPersistNow"}, 2, "Send request: Request <doPersistNow> refused: persistence is off (the server was "
                            "started without -P)"},
      {{"doPersistNow", "x"}, 2, "Request <doPersistNow x> refused: doPersistNow takes no argument: x"},
      {{"rotateLogs", "x"}, 2, "Request <rotateLogs x> refused: rotateLogs takes no argument: x"},
      {{"flushAllQueues", "x"}, 2,
       "Request <flushAllQueues x> refused: flushAllQueues takes a number of passes from 1 to 999999999 first: x"},
      {{"flushAllQueues", "2"}, 0, ""},
      // Words after the count are option names, and a stray one is refused.
      {{"flushAllQueues", "1", "2"}, 2,
       "Request <flushAllQueues 1 2> refused: flushAllQueues takes option names (such as exclude.flushable) after its "
       "number of passes: 2"},
      {{"flushAllQueues", "2", "x"}, 2, "Request <flushAllQueues 2 x> refused: flushAllQueues takes option names"},
      {{"flushAllQueues", "1", "--", "5"}, 2,
       "Request <flushAllQueues 1 5> refused: flushAllQueues takes option names (such as exclude.flushable) after its "
       "number of passes: 5"},
      {{"flushAllQueues", "1", "exclude.flushable"}, 0, ""},
      {{"rotateLogs"}, 0, ""},
      {{"setLogFile", "/etc/x.log"}, 2, "Request <setLogFile /etc/x.log> refused: Unable to open file \"/etc/x.log\""},
      {{"verbosegc", "maybe"}, 2, "Request <verbosegc maybe> refused: Usage: verbosegc on | off"},
      {{"applicationEventLogging"}, 2, "Request <applicationEventLogging> refused: Usage: applicationEventLogging"},
      {{"toStringSelect"}, 2, "Request <toStringSelect> refused: Usage: toStringSelect"},
      {{"eplMemoryProfileMonitorDetail", "no.Such"}, 2,
       "Request <eplMemoryProfileMonitorDetail no.Such> refused: Monitor called no.Such does not exist."},
      {{"requestforcegc", "NoSuch"}, 2,
       "Request <requestforcegc NoSuch> refused: Ignoring these as could not find monitor: NoSuch"},
      {{"codeCoverage", "dump"}, 2, "Request <codeCoverage dump> refused: Code-coverage not enabled"},
      {{"codeCoverage", "sideways"}, 2, "refused: Unknown code-coverage command: sideways"},
      {{"jstack"}, 2, "Request <jstack> refused: Java is not enabled."},
      {{"nosuch"}, 2, "Send request: Unknown request type \"nosuch\""},
      {{"cpuProfile", "frequency"}, 0, ".0"},
      {{"cpuProfile", "reset"}, 0, "CPU profile state reset"},
      {{"setApplicationLogLevel", "INFO", "com.opsdesk"}, 0, ""},
      {{"getApplicationLogLevel", "com.opsdesk"}, 0, "INFO"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-p", port_, "-r"};
    args.insert(args.end(), c.request.begin(), c.request.end());
    ToolRun run = opsdesk(args);
    EXPECT_EQ(run.status, c.status) << c.request[0] << "\n" << run.all();
    EXPECT_TRUE(run.has(c.line)) << run.all();
    if (c.status == 0) {
      EXPECT_FALSE(run.has("refused")) << run.all();
    }
  }
}

// Every request has an answer deadline (--timeout, 10 s unless given, and
// no longer than what is left of -W): against a program that takes the
// connection and says nothing the tool fails with a line that names the
// port and says no answer came; against a program of another protocol it
// says that is no component.
TEST(OpsDeskForeignPeers, NoAnswerAndAnotherProtocolEachEndTheRunNamingThePort) {
  struct Case {
    ForeignPeer::Kind kind;
    std::vector<std::string> args;
    const char* text;
    std::string banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
  };
  const std::string refusing = "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Length: 0\r\n\r\n";
  const Case cases[] = {
      {ForeignPeer::Kind::kSilent, {"-N", "--timeout", "1"}, "took the connection but no answer came within 1000 ms"},
      {ForeignPeer::Kind::kSilent, {"-d", "--timeout", "1"}, "took the connection but no answer came within 1000 ms"},
      {ForeignPeer::Kind::kSilent, {"-s", "x", "--timeout", "1"}, "took the connection but no answer came"},
      {ForeignPeer::Kind::kSilent, {"-W", "2", "-N"}, "gave up after waiting 2 s (-W 2) for localhost:"},
      {ForeignPeer::Kind::kBanner, {"-N"}, "is not a component: its answer is not HTTP"},
      {ForeignPeer::Kind::kEcho, {"-d"}, "is not a component: its answer is not HTTP (Not an HTTP status line: \"GET /info"},
      // A peer's bytes are quoted as \xNN, control bytes and those past
      // ASCII alike, as the server's lines quote them: never raw.
      {ForeignPeer::Kind::kBanner, {"-N"},
       "is not a component: its answer is not HTTP (Not an HTTP status line: \"\\x00\\x01\\xfe\\xffGREET\")",
       std::string("\0\x01\xfe\xffGREET", 9)},
      // An HTTP server of another kind is named by its status.
      {ForeignPeer::Kind::kBanner, {"-d"},
       "is not a component: its answer to GET /info is \"405 Method Not Allowed\", with no component's document",
       refusing},
  };
  for (const Case& c : cases) {
    ForeignPeer peer(c.kind, c.banner);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", std::to_string(peer.port())});
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = opsdesk(args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << run.all();
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_TRUE(run.has("Failed to connect to remote component: ")) << run.all();
    EXPECT_TRUE(run.has("localhost:" + std::to_string(peer.port()))) << run.all();
    EXPECT_TRUE(run.has(c.text)) << run.all();
    const std::string all = run.all();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x7f; }))
        << all;
  }
}

// A peer that ends the connection without a byte of answer (a program
// that closes or resets it at once, a TLS server, a component whose
// allowClient leaves this client out) is named with that cause, host and
// port. A wait goes on trying such a peer (a component that is starting
// may end connections so too) and, when it gives up, says that cause of
// its last try.
TEST(OpsDeskForeignPeers, APeerThatClosesWithoutAnsweringIsNamedAsSuch) {
  struct Case {
    const char* name;
    ClosingPeer::Kind kind;
    std::vector<std::string> args;
    int atLeastSeconds;  // the run goes on trying for this long
    const char* before;  // what comes before "localhost:<port>"
  };
  const Case cases[] = {
      {"closes at once, -N", ClosingPeer::Kind::kAtOnce, {"-N"}, 0, "Failed to connect to remote component: "},
      {"closes at once, -d", ClosingPeer::Kind::kAtOnce, {"-d"}, 0, "Failed to connect to remote component: "},
      {"closes at once, -W 2", ClosingPeer::Kind::kAtOnce, {"-W", "2", "-N"}, 2, "(-W 2) for localhost:"},
      {"resets at once, -N", ClosingPeer::Kind::kReset, {"-N"}, 0, "Failed to connect to remote component: "},
      {"resets at once, -W 2", ClosingPeer::Kind::kReset, {"-W", "2", "-d"}, 2, "(-W 2) for localhost:"},
      {"a TLS server", ClosingPeer::Kind::kTls, {"-N"}, 0, "Failed to connect to remote component: "},
      {"a component refusing the client", ClosingPeer::Kind::kRefusingComponent, {"-d"}, 0,
       "Failed to connect to remote component: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosingPeer peer(c.kind, VQ_ZAVUVIVIVU_PATH);
    const std::string endpoint = "localhost:" + std::to_string(peer.port());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", std::to_string(peer.port())});
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = opsdesk(args);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(c.atLeastSeconds)) << run.all();
    EXPECT_LT(took, std::chrono::seconds(c.atLeastSeconds + 6)) << run.all();
    EXPECT_EQ(run.status, 1) << run.all();
    const std::string text = c.before + (c.atLeastSeconds > 0 ? std::to_string(peer.port()) + ": " : std::string()) +
                             endpoint +
                             " closed the connection without answering: not a component, or one that refuses "
                             "this client";
    EXPECT_TRUE(run.has(text)) << text << ":\n" << run.all();
  }
}

// A wait for a component (-W, -w) ends at once on a definite answer: a peer
// of another protocol will not become a component by being asked again. A
// wait that gives up says how long it waited, not what was left of its
// last try, with that try's failure; a Ctrl-C (or a SIGTERM) ends any wait
// at once with the time waited and the last try's failure.
TEST(OpsDeskForeignPeers, AWaitEndsAtADefiniteAnswerAndSaysWhatItWaitedFor) {
  struct Case {
    const char* name;
    ForeignPeer::Kind kind;
    std::vector<std::string> args;
    int interruptAfterMs;  // 0: the tool ends by itself
    int signal;
    int seconds;  // the run ends within this
    int status;
    std::vector<std::string> texts;
    const char* notShown = "";  // the old text of the cut-short last try
    std::string banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
  };
  const Case cases[] = {
      {"-W against an echo", ForeignPeer::Kind::kEcho, {"-W", "20", "-N"}, 0, 0, 5, 1,
       {"is not a component: its answer is not HTTP"}},
      {"-W against a banner", ForeignPeer::Kind::kBanner, {"-W", "20", "-d"}, 0, 0, 5, 1,
       {"is not a component: its answer is not HTTP"}},
      {"-w against an echo", ForeignPeer::Kind::kEcho, {"-w", "-N"}, 0, 0, 5, 1, {"is not a component"}},
      {"-W against bytes of no protocol without a line end", ForeignPeer::Kind::kBanner, {"-W", "8", "-d"}, 0, 0, 5,
       1, {"is not a component: its answer is not HTTP (Not an HTTP status line: \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00www"}, "",
       ForeignPeer::binaryGreeting()},
      {"-W against a silent port", ForeignPeer::Kind::kSilent, {"-W", "3", "--timeout", "1", "-d"}, 0, 0, 8, 1,
       {"gave up after waiting 3 s (-W 3) for localhost:", ": it took the connection but no answer came"},
       "no answer came within"},
      {"-w and Ctrl-C against a silent port", ForeignPeer::Kind::kSilent, {"-w", "--timeout", "1", "-N"}, 2500, SIGINT,
       6, 2, {"opsdesk: interrupted after waiting ", "; the last try: localhost:",
              "took the connection but no answer came within 1000 ms"}},
      {"-w and SIGTERM during its first try", ForeignPeer::Kind::kSilent, {"-w", "-N"}, 1500, SIGTERM, 6, 2,
       {"opsdesk: interrupted after waiting ", "nothing has answered yet"}},
      {"Ctrl-C while connecting", ForeignPeer::Kind::kSilent, {"--timeout", "30", "-N"}, 1500, SIGINT, 3, 2,
       {"opsdesk: interrupted while connecting to the component on localhost:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignPeer peer(c.kind, c.banner);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", std::to_string(peer.port())});
    const auto start = std::chrono::steady_clock::now();
    ChildProcess tool(VQ_TOOL_PATH, args);
    if (c.interruptAfterMs > 0) {
      // The tool runs on (each try of -w waits its --timeout) until the signal.
      EXPECT_EQ(tool.waitForExit(c.interruptAfterMs), -1) << tool.all();
      tool.signal(c.signal);
    }
    const int status = tool.waitForExit(c.seconds * 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.seconds)) << tool.all();
    EXPECT_EQ(status, c.status) << tool.all();
    for (const std::string& text : c.texts) EXPECT_GE(tool.find(text), 0) << text << ":\n" << tool.all();
    if (*c.notShown != '\0') {
      EXPECT_LT(tool.find(c.notShown), 0) << tool.all();
    }
  }
}

// A component on a loopback port that answers every request with its
// /info document but its deep ping, which it takes and never answers.
class UnansweredDeepPing {
 public:
  UnansweredDeepPing() { listening_.run([this] { serve(); }); }
  unsigned short port() const { return listening_.port(); }

 private:
  void serve() {
    const std::string body =
        "<?xml version=\"1.0\"?><map name=\"veloq-response\"><prop name=\"name\">zavuvivivu</prop>"
        "<prop name=\"pid\">1</prop></map>";
    const std::string answer = "HTTP/1.1 200 OK\r\ncontent-type: text/xml; charset=utf-8\r\ncontent-length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    struct Connection {
      int fd;
      std::string read;
      bool held = false;  // its deep ping came
    };
    std::vector<Connection> connections;
    for (;;) {
      std::vector<pollfd> fds{{listening_.stopFd(), POLLIN, 0}, {listening_.listener(), POLLIN, 0}};
      for (const Connection& c : connections) fds.push_back({c.fd, static_cast<short>(c.held ? 0 : POLLIN), 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents != 0) {
        const int fd = ::accept(listening_.listener(), nullptr, nullptr);
        if (fd >= 0) connections.push_back({fd, ""});
      }
      for (size_t k = 2; k < fds.size(); ++k) {
        if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        Connection& c = connections[k - 2];
        char buffer[4096];
        const ssize_t got = ::read(c.fd, buffer, sizeof buffer);
        if (got <= 0) {
          c.held = true;  // closed by the client: nothing more to read
          continue;
        }
        c.read.append(buffer, static_cast<size_t>(got));
        for (size_t end; !c.held && (end = c.read.find("\r\n\r\n")) != std::string::npos;) {
          const std::string head = c.read.substr(0, end);
          c.read.erase(0, end + 4);
          if (head.rfind("GET /deepPing", 0) == 0) {
            c.held = true;
          } else if (::write(c.fd, answer.data(), answer.size()) < 0) {
            c.held = true;
          }
        }
      }
    }
    for (const Connection& c : connections) ::close(c.fd);
  }

  com::veloq::zavuvivivu::testsupport::LoopbackListener listening_{"a component whose deep ping never answers"};
};

// A wait for a component (-W) waits for its deep ping's answer: one that
// does not come within what the wait has left is asked again, and at the
// end of -W the wait gives up saying no answer came. The wait once took a
// deep ping without an answer for readiness and went on to its action
// (which then failed, status 3), as a loaded server's last try within -W
// sometimes showed.
TEST(OpsDeskForeignPeers, ADeepPingWithoutAnAnswerIsNoReadiness) {
  UnansweredDeepPing component;
  const std::string port = std::to_string(component.port());
  ToolRun run = opsdesk({"-W", "2", "--timeout", "5", "-d", "-p", port});
  EXPECT_EQ(run.status, 1) << run.all();
  EXPECT_TRUE(run.has("gave up after waiting 2 s (-W 2) for localhost:" + port +
                      ": it took the connection but no answer came"))
      << run.all();
}

// A stopped server (Ctrl-Z leaves one so) takes connections and answers
// none: a tool fails in its time, and a new server that cannot bind the
// port ends the --pid wait at once, though the request to the stopped one
// is still waiting for its answer.
TEST(OpsDeskForeignPeers, AStoppedServerEndsEachWaitInItsTime) {
  const std::string port = std::to_string(freePort());
  ChildProcess stopped(VQ_ZAVUVIVIVU_PATH, {"-p", port});
  ASSERT_TRUE(stopped.waitForLine(", running", kTimeoutMs)) << stopped.all();
  stopped.signal(SIGSTOP);
  ToolRun query = opsdesk({"-N", "--timeout", "1", "-p", port});
  EXPECT_EQ(query.status, 1) << query.all();
  EXPECT_TRUE(query.has("localhost:" + port + " took the connection but no answer came within 1000 ms")) << query.all();

  ScratchDirectory scratch("opsdesk-stopped-server");
  const std::string log = scratch.path() + "/server.log";
  ChildProcess second("/bin/sh", {"-c", "exec '" VQ_ZAVUVIVIVU_PATH "' -p " + port + " > '" + log + "' 2>&1"});
  const auto start = std::chrono::steady_clock::now();
  ToolRun wait = opsdesk({"-W", "30", "--timeout", "30", "--pid", std::to_string(second.pid()), "--log", log, "-d",
                          "-p", port});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << wait.all();
  EXPECT_EQ(wait.status, 1) << wait.all();
  EXPECT_TRUE(wait.has("process " + std::to_string(second.pid()) + " ended before it answered on port " + port))
      << wait.all();
  EXPECT_TRUE(wait.has("Error binding socket: Address already in use")) << wait.all();
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 1);
  stopped.signal(SIGCONT);
  stopped.signal(SIGINT);
  EXPECT_EQ(stopped.waitForExit(kTimeoutMs), 0) << stopped.all();
}

// A bind address that names a port of its own beside -p: the server says
// where it listens, and is managed and stopped through that port, whose
// Host its pages accept.
TEST(OpsDeskServer, AServerListeningOnItsBindAddressesPortIsManagedThere) {
  const std::string given = std::to_string(freePort());
  const std::string own = std::to_string(freePort());
  ScratchDirectory scratch("opsdesk-bind-port");
  const std::string config = scratch.path() + "/config.yaml";
  std::ofstream(config) << "server: {bindAddress: '127.0.0.1:" << own << "'}\n";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", given, "--config", config});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
  const int warning = server.find("server bindAddress 127.0.0.1:" + own + " in " + config +
                                  " names a port of its own: the management port listens on " + own +
                                  " there, not on the port " + given + " the server was given (-p)");
  ASSERT_GE(warning, 0) << server.all();
  EXPECT_NE(server.lines()[warning].find("WARN"), std::string::npos) << server.lines()[warning];
  for (const std::vector<std::string>& request :
       std::vector<std::vector<std::string>>{{"-l", "INFO"}, {"-r", "cpuProfile", "get"}}) {
    std::vector<std::string> args = request;
    args.insert(args.end(), {"-p", own});
    ToolRun run = opsdesk(args);
    EXPECT_EQ(run.status, 0) << run.all();
    EXPECT_FALSE(run.has("Invalid host header")) << run.all();
  }
  ToolRun stop = opsdesk({"-s", "bind address port", "-p", own});
  EXPECT_EQ(stop.status, 0) << stop.all();
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
}

// A server that a tracer holds (a debugger, or a leak checker looking at a
// process as it ends) goes on by itself: a wait for it goes on too, rather
// than ending as for one stopped with SIGSTOP or Ctrl-Z.
TEST(OpsDeskForeignPeers, AServerThatATracerHoldsIsWaitedFor) {
  const std::string port = std::to_string(freePort());
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
  ASSERT_EQ(ptrace(PTRACE_SEIZE, server.pid(), nullptr, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(ptrace(PTRACE_INTERRUPT, server.pid(), nullptr, nullptr), 0) << std::strerror(errno);
  int raw = 0;
  ASSERT_EQ(::waitpid(server.pid(), &raw, __WALL), server.pid());
  std::ifstream stat("/proc/" + std::to_string(server.pid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  ASSERT_NE(line.find(") t "), std::string::npos) << line;
  ChildProcess wait(VQ_TOOL_PATH, {"-W", "30", "--pid", std::to_string(server.pid()), "-d", "-p", port});
  // A wait that took the traced server for a stopped one ends at once,
  // status 1; this one goes on while the tracer holds it (the port's threads
  // answer it, unless they need what the held main thread holds) and is
  // answered at the latest once the tracer lets go.
  wait.waitForExit(1000);
  EXPECT_EQ(ptrace(PTRACE_DETACH, server.pid(), nullptr, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(wait.waitForExit(kTimeoutMs), 0) << wait.all();
  EXPECT_LT(wait.find("is stopped"), 0) << wait.all();
  EXPECT_GE(wait.find("Deep ping:         SUCCEEDED"), 0) << wait.all();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
}

// Servers whose start fails, each waited for as a session waits for its
// server: opsdesk shows the errors that say why, not the log's last line
// (after a refused command line, the usage text's; after a failed
// connectivity start, the summary of the failure).
TEST(OpsDeskFailedStarts, TheWaitEndsWithTheErrorsOfTheServersLastStart) {
  ScratchDirectory scratch("opsdesk-failed-starts");
  const std::string config = scratch.path() + "/missing-transport.yaml";
  {
    std::ofstream out(config);
    out << "chainLinkPlugins:\n  missing: {libraryName: vq-missing-transport, class: MissingManager}\n"
           "dynamicChainManagers:\n  gone:\n    transport: missing\n    managerConfig: {}\n";
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Texts the report must show, and one it must not.
    std::vector<std::string> shown;
    std::string notShown;
  };
  const Case cases[] = {
      {"a misspelled runtime", {"--runtime", "compild"}, {"\nInvalid --runtime value specified"}, "Use of ERROR"},
      {"a transport library that is not there",
       {"--config", config},
       {"libvq-missing-transport.so", "Connectivity plug-ins startup failure"},
       "Log file:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = scratch.path() + "/server.log";
    const std::string port = std::to_string(freePort());
    std::string command = "exec '" VQ_ZAVUVIVIVU_PATH "' -p " + port;
    for (const std::string& arg : c.args) command += " '" + arg + "'";
    ChildProcess server("/bin/sh", {"-c", command + " > '" + log + "' 2>&1"});
    ToolRun run = opsdesk({"-W", "30", "--pid", std::to_string(server.pid()), "--log", log, "-d", "-p", port});
    EXPECT_EQ(run.status, 1) << run.all();
    const std::string report = run.all();
    EXPECT_NE(report.find("process " + std::to_string(server.pid()) + " ended before it answered on port " + port +
                          "; its log " + log + " holds these errors of its last start:"),
              std::string::npos)
        << report;
    for (const std::string& text : c.shown) EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
    EXPECT_EQ(report.find(c.notShown), std::string::npos) << report;
    EXPECT_NE(server.waitForExit(kTimeoutMs), 0);
  }
}

// A server still reading its initialization list (held here at a FIFO that
// is its first file) is not ready: a deep ping says so and fails with
// status 3, and the server has not said it is running. A readiness check
// (-W --pid -d, as the pages have it) waits, and one whose -W ends first
// gives up with what the server answered: once the list is in it
// succeeds, and "running" follows the list's last file; a list whose next
// file is missing ends the check with the start's failure, never with a
// success (it once said SUCCEEDED for a start that then failed).
TEST(OpsDeskFailedStarts, AServerReadingItsInitializationListIsNotReadyUntilTheListIsIn) {
  ScratchDirectory scratch("opsdesk-init-list");
  std::ofstream(scratch.path() + "/last.mon") << "monitor Last { action onload() { log \"last file read\" at INFO; } }\n";
  struct Case {
    const char* name;
    const char* second;
    bool starts;
  };
  const Case cases[] = {
      {"a list that is read", "last.mon", true},
      {"a list whose next file is missing", "missing.mon", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gate = scratch.path() + "/gate.evt";
    std::filesystem::remove(gate);
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const std::string config = scratch.path() + "/config.yaml";
    std::ofstream(config) << "zavuvivivu:\n  initialization:\n    list:\n      - " << gate << "\n      - "
                          << scratch.path() << "/" << c.second << "\n";
    const std::string log = scratch.path() + "/" + (c.starts ? "read" : "failed") + ".log";
    const std::string port = std::to_string(freePort());
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port, "--config", config, "-f", log});
    const auto logText = [&log] { return com::veloq::zavuvivivu::testsupport::readFile(log); };
    ASSERT_TRUE(com::veloq::zavuvivivu::testsupport::eventually(
        [&] { return logText().find("Component ID:") != std::string::npos; }, std::chrono::milliseconds(kTimeoutMs)))
        << logText();

    ToolRun early = opsdesk({"-d", "-p", port});
    EXPECT_EQ(early.status, 3) << early.all();
    EXPECT_TRUE(early.has("Deep ping: the component on localhost:" + port +
                          " refused this client for now: the server is still reading its initialization list"))
        << early.all();
    ToolRun gaveUp = opsdesk({"-W", "2", "--pid", std::to_string(server.pid()), "--log", log, "-d", "-p", port});
    EXPECT_EQ(gaveUp.status, 1) << gaveUp.all();
    // The seconds it says it waited are the 2 of -W, or 3 on a loaded
    // machine where its last try ends late enough to round them up (the
    // length of a wait is the silent peer's rows' to check).
    const int gaveUpLine = gaveUp.find(" s (-W 2) for localhost:" + port + ": the component on localhost:" + port +
                                       " refused this client for now: the server is still reading its initialization list");
    ASSERT_GE(gaveUpLine, 0) << gaveUp.all();
    const std::string& said = gaveUp.lines[static_cast<size_t>(gaveUpLine)];
    const std::string waited = "gave up after waiting ";
    const size_t number = said.find(waited);
    ASSERT_NE(number, std::string::npos) << said;
    const int seconds = std::stoi(said.substr(number + waited.size()));
    EXPECT_TRUE(seconds == 2 || seconds == 3) << said;
    ChildProcess check(VQ_TOOL_PATH, {"-W", "30", "--pid", std::to_string(server.pid()), "--log", log, "-d", "-p", port});
    EXPECT_EQ(logText().find(", running"), std::string::npos) << logText();
    // The list's first file ends, empty.
    { std::ofstream open(gate); }

    if (c.starts) {
      EXPECT_EQ(check.waitForExit(kTimeoutMs), 0) << check.all();
      EXPECT_NE(check.find("Deep ping:         SUCCEEDED"), -1) << check.all();
      const std::string text = logText();
      const size_t read = text.find("last file read");
      EXPECT_NE(read, std::string::npos) << text;
      EXPECT_LT(read, text.find(", running")) << text;
      EXPECT_EQ(opsdesk({"-s", "list read", "-p", port}).status, 0);
      EXPECT_EQ(server.waitForExit(kTimeoutMs), 0);
    } else {
      EXPECT_EQ(check.waitForExit(kTimeoutMs), 1) << check.all();
      EXPECT_EQ(check.find("SUCCEEDED"), -1) << check.all();
      EXPECT_NE(check.find("Failed to initialize zavuvivivu: Initialization injection failure"), -1) << check.all();
      EXPECT_EQ(server.waitForExit(kTimeoutMs), 1);
      EXPECT_EQ(logText().find(", running"), std::string::npos) << logText();
    }
  }
}

// A --log that is not the ended process's says so, and shows none of the
// errors another server logged there.
TEST(OpsDeskFailedStarts, ALogThatIsNotTheProcesssSaysSo) {
  ScratchDirectory scratch("opsdesk-other-log");
  const std::string otherLog = scratch.path() + "/other.log";
  {
    std::ofstream out(otherLog);
    out << "2027-01-01 01:02:03.045 ##### [1] - zavuvivivu, version 1 (build x on y using Tarnwell suite version 1), "
           "started.\n"
           "2027-01-01 01:02:03.045 ##### [1] - Running with process Id 1.\n"
           "2027-01-01 01:02:04.045 ERROR [1] - a run-time error of that server\n";
  }
  const std::string textFile = scratch.path() + "/notes.txt";
  std::ofstream(textFile) << "notes of another program\nits last line\n";
  struct Case {
    std::string log;
    std::string said;
  };
  const Case cases[] = {
      {otherLog, "; its log " + otherLog + " holds no start of it (its last start is process 1's)"},
      {textFile, "; its log " + textFile + " holds no start of it; it ends with:\nits last line"},
      {scratch.path() + "/missing.log", "; its log " + scratch.path() + "/missing.log cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string port = std::to_string(freePort());
    ChildProcess server("/bin/sh", {"-c", "exec '" VQ_ZAVUVIVIVU_PATH "' -p " + port + " --runtime compild > /dev/null 2>&1"});
    ToolRun run = opsdesk({"-W", "30", "--pid", std::to_string(server.pid()), "--log", c.log, "-d", "-p", port});
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_NE(run.all().find("process " + std::to_string(server.pid()) + " ended before it answered on port " + port +
                             c.said),
              std::string::npos)
        << run.all();
    EXPECT_FALSE(run.has("a run-time error of that server")) << run.all();
    EXPECT_NE(server.waitForExit(kTimeoutMs), 0);
  }
}

TEST_F(OpsDeskServerTest, ControlCWhileWaitingEndsWithStatusTwo) {
  // Verbose, so that the tool says when its wait has begun.
  ChildProcess child(VQ_TOOL_PATH, {"-v", "-w", "-N", "-p", std::to_string(freePort())});
  ASSERT_TRUE(child.waitForLine("Waiting for remote component to start...", kTimeoutMs)) << child.all();
  child.signal(SIGINT);
  EXPECT_EQ(child.waitForExit(kTimeoutMs), 2);
}

// The log level a server is given through the tool or its management page
// is the level it logs at and the level both read back, until it is given
// another: from a server started at INFO and from one started at DEBUG. A
// connection of the tool is what the server logs at DEBUG ("New client
// accepted"); the last level of each case is quieter than DEBUG, and the
// server's log after it is checked to its stop.
struct LevelStep {
  const char* level;
  bool throughThePage;  // PUT /logLevel instead of -l
};

struct LevelCase {
  const char* started;
  std::vector<LevelStep> steps;
  // Levels of lines the log must not hold after the last step.
  std::vector<const char*> silenced;
};

class OpsDeskLogLevelTest : public ::testing::TestWithParam<LevelCase> {};

ToolRun curl(const std::vector<std::string>& args) {
  return com::veloq::zavuvivivu::testsupport::runProgram("/usr/bin/curl", args, kTimeoutMs);
}

// The log's text from offset on.
std::string logFrom(const std::string& log, size_t offset) {
  const std::string text = com::veloq::zavuvivivu::testsupport::readFile(log);
  return offset < text.size() ? text.substr(offset) : std::string();
}

// A log line of level: its level column, padded to five, then the thread.
std::string levelColumn(const std::string& level) { return " " + level + std::string(6 - level.size(), ' ') + "["; }

// Whether text holds a line of level that holds part.
bool logged(const std::string& text, const std::string& level, const std::string& part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t newline = text.rfind('\n', at);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    if (text.substr(start, at - start).find(levelColumn(level)) != std::string::npos) return true;
  }
  return false;
}

TEST_P(OpsDeskLogLevelTest, TheLevelSetIsTheLevelTheServerLogsAtAndReadsBack) {
  const LevelCase& c = GetParam();
  ScratchDirectory scratch("opsdesk-log-level");
  const std::string log = scratch.path() + "/server.log";
  const std::string port = std::to_string(freePort());
  const std::string page = "http://127.0.0.1:" + port + "/logLevel";
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port, "-v", c.started, "-f", log});
  ToolRun up = opsdesk({"-W", "30", "--pid", std::to_string(server.pid()), "-d", "-p", port});
  ASSERT_EQ(up.status, 0) << up.all() << server.all();
  for (const LevelStep& step : c.steps) {
    SCOPED_TRACE(std::string(step.level) + (step.throughThePage ? " through the page" : " through -l"));
    if (step.throughThePage) {
      ToolRun put = curl({"-s", "-X", "PUT", "-w", "\n%{http_code}", "-d",
                          std::string("<map name=\"veloq-request\"><prop name=\"logLevel\">") + step.level +
                              "</prop></map>",
                          page});
      EXPECT_TRUE(put.has("200")) << put.all();
    } else {
      ToolRun set = opsdesk({"-l", step.level, "-p", port});
      EXPECT_EQ(set.status, 0) << set.all();
    }
    ToolRun read = opsdesk({"-O", "-p", port});
    EXPECT_TRUE(read.has(std::string("Log level:         ") + step.level)) << read.all();
    ToolRun get = curl({"-s", page});
    EXPECT_TRUE(get.has(std::string("<prop name=\"logLevel\">") + step.level + "</prop>")) << get.all();
    if (std::string(step.level) != "DEBUG") continue;
    const size_t mark = com::veloq::zavuvivivu::testsupport::readFile(log).size();
    ToolRun name = opsdesk({"-N", "-p", port});
    EXPECT_EQ(name.status, 0) << name.all();
    EXPECT_TRUE(com::veloq::zavuvivivu::testsupport::eventually(
        [&] { return logged(logFrom(log, mark), "DEBUG", "New client accepted"); }))
        << logFrom(log, mark);
  }
  const size_t mark = com::veloq::zavuvivivu::testsupport::readFile(log).size();
  ToolRun name = opsdesk({"-N", "-p", port});
  EXPECT_EQ(name.status, 0) << name.all();
  ToolRun stop = opsdesk({"-s", "levels checked", "-p", port});
  EXPECT_EQ(stop.status, 0) << stop.all();
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
  const std::string after = logFrom(log, mark);
  EXPECT_NE(after.find("levels checked"), std::string::npos) << after;
  for (const char* level : c.silenced) {
    EXPECT_EQ(after.find(levelColumn(level)), std::string::npos) << level << "\n" << after;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, OpsDeskLogLevelTest,
    ::testing::Values(LevelCase{"INFO", {{"DEBUG", false}, {"INFO", false}}, {"DEBUG"}},
                      LevelCase{"DEBUG", {{"ERROR", false}, {"DEBUG", true}, {"ERROR", true}}, {"DEBUG", "INFO"}}));

// More silent connections from one address than the port serves at once
// (1,100 against the default 1,024) must not lock out a client that speaks:
// opsdesk's deep ping is answered well within the 30 s first-token time-out
// that would otherwise have to close them first.
TEST(OpsDeskSilentClients, ADeepPingIsAnsweredPastMoreSilentConnectionsThanThePortServes) {
  // This process holds every silent connection's descriptor, and a server
  // that keeps them all needs one each up to its cap: more than the usual
  // soft limit of 1,024. Raise the soft limit (the server inherits it) as far
  // as the hard limit allows; where that is too low, give the server a lower
  // cap that the silent connections still pass by as many.
  constexpr rlim_t kDescriptorsBeyond = 128;
  int cap = 1024;
  int silentCount = 1100;
  const rlim_t wanted = static_cast<rlim_t>(silentCount) + kDescriptorsBeyond;
  const rlim_t allowed = com::veloq::zavuvivivu::testsupport::raiseDescriptorLimit(wanted);
  std::vector<std::string> environment;
  if (allowed < wanted) {
    ASSERT_GT(allowed, 2 * kDescriptorsBeyond) << "too few descriptors for the test";
    cap = static_cast<int>(allowed - 2 * kDescriptorsBeyond);
    silentCount = cap + 76;
    environment.push_back("VQ_MAX_CONNECTIONS=" + std::to_string(cap));
  }
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(port)}, environment);
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs));

  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < silentCount; ++i) {
    silent.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(silent.back()->connected()) << "silent connection " << i;
  }
  const auto start = std::chrono::steady_clock::now();
  ToolRun run = opsdesk({"-d", "-p", std::to_string(port)});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("deepPingMs", static_cast<int>(took.count()));
  std::cout << "deep ping past " << silentCount << " silent connections (cap " << cap << "): " << took.count()
            << " ms\n";
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(run.has("Deep ping:         SUCCEEDED")) << run.all();
  EXPECT_LT(took, std::chrono::seconds(10));
  silent.clear();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0);
}

// The tools beside 2,000 kept-alive connections of 200 addresses that each
// asked once and stay idle, and 200 of 200 more addresses whose PUT bodies
// stall: the port holds its part of the descriptors, the idle connections
// give way to newer ones, the stalled bodies wait without a thread each,
// and opsdesk, statmon and feedtool are each served at once.
// opsdesk, statmon and feedtool (injecting monitor) each succeed against
// the server on port within within, their times printed.
void expectToolsServed(unsigned short port, const std::string& monitor, std::chrono::milliseconds within) {
  const std::string portText = std::to_string(port);
  const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
      {VQ_TOOL_PATH, {"-d", "-p", portText}},
      {std::string(VQ_BUILD_DIR) + "/tools/statmon", {"-o", "-p", portText}},
      {std::string(VQ_BUILD_DIR) + "/tools/feedtool", {"-p", portText, monitor}},
  };
  for (const auto& [program, args] : tools) {
    SCOPED_TRACE(program);
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = com::veloq::zavuvivivu::testsupport::runProgram(program, args, kTimeoutMs);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << program << " beside the crowd: " << took.count() << " ms\n";
    EXPECT_EQ(run.status, 0) << run.all();
    EXPECT_LT(took, within) << run.all();
  }
}

TEST(OpsDeskCrowdedPort, TheToolsAreServedBesideIdleAndStalledConnectionsOfManyAddresses) {
  using com::veloq::zavuvivivu::testsupport::loopbackAddresses;
  constexpr int kIdlePerAddress = 10;
  constexpr int kIdleAddresses = 200;
  constexpr int kStalled = 200;
  const rlim_t wanted = kIdleAddresses * kIdlePerAddress + kStalled + 512;
  ASSERT_GE(com::veloq::zavuvivivu::testsupport::raiseDescriptorLimit(wanted), wanted)
      << "too few descriptors for the test";
  ScratchDirectory scratch("opsdesk-crowded-port");
  const std::string monitor = scratch.path() + "/quiet.mon";
  std::ofstream(monitor) << "monitor Quiet {\n  action onload() {\n    print \"quiet\";\n  }\n}\n";
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(port)});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs));

  const std::string ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (const std::string& from : loopbackAddresses(1, kIdleAddresses, kIdlePerAddress)) {
    idle.push_back(std::make_unique<RawConnection>(port, from.c_str()));
    ASSERT_TRUE(idle.back()->send(ping)) << from;
    const std::string answer = idle.back()->receive("\r\n\r\n");
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "idle connection " << idle.size() << " from " << from << ": "
                                                   << answer;
  }
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (const std::string& from : loopbackAddresses(2, kStalled)) {
    stalled.push_back(std::make_unique<RawConnection>(port, from.c_str()));
    ASSERT_TRUE(stalled.back()->send("PUT /zavuvivivu/debug/state HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\nx"))
        << from;
  }
  expectToolsServed(port, monitor, std::chrono::seconds(5));
  EXPECT_TRUE(server.waitForLine("quiet", kTimeoutMs));
  stalled.clear();
  idle.clear();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0);
}

// The threads of process pid now, one entry each in /proc/<pid>/task.
long threadsOf(pid_t pid) {
  long threads = 0;
  std::error_code failed;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed))
    threads += entry.is_directory();
  return threads;
}

// The tools beside 150 chunked PUT bodies of 150 addresses that stall in a
// chunk and 150 heads of 150 more that stall in a field line: the server
// holds no thread for each, opsdesk, statmon and feedtool are each served at
// once, and every stalled request is answered 408 at its deadline.
TEST(OpsDeskCrowdedPort, TheToolsAreServedBesideStalledChunkedBodiesAndHeadsThatHoldNoThreadEach) {
  using com::veloq::zavuvivivu::testsupport::loopbackAddresses;
  constexpr int kEach = 150;
  constexpr int kRequestTimeoutMs = 6000;
  const rlim_t wanted = 2 * kEach + 512;
  ASSERT_GE(com::veloq::zavuvivivu::testsupport::raiseDescriptorLimit(wanted), wanted)
      << "too few descriptors for the test";
  ScratchDirectory scratch("opsdesk-stalled-requests");
  const std::string monitor = scratch.path() + "/quiet.mon";
  std::ofstream(monitor) << "monitor Quiet {\n  action onload() {\n    print \"quiet\";\n  }\n}\n";
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(port)},
                      {"VQ_TIMEOUT_DEFAULT=" + std::to_string(kRequestTimeoutMs)});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs));
  const long before = threadsOf(server.pid());

  std::vector<std::unique_ptr<RawConnection>> stalled;
  const auto stalledFrom = std::chrono::steady_clock::now();
  for (const std::string& from : loopbackAddresses(3, kEach)) {
    stalled.push_back(std::make_unique<RawConnection>(port, from.c_str()));
    ASSERT_TRUE(stalled.back()->send(
        "PUT /zavuvivivu/debug/state HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"))
        << from;
  }
  for (const std::string& from : loopbackAddresses(4, kEach)) {
    stalled.push_back(std::make_unique<RawConnection>(port, from.c_str()));
    ASSERT_TRUE(stalled.back()->send("GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: a")) << from;
  }
  // Each took a thread to read what it sent, briefly: well before their
  // deadline the threads are back with the pool, or gone.
  bool fewThreads = false;
  while (!fewThreads && std::chrono::steady_clock::now() - stalledFrom < std::chrono::milliseconds(kRequestTimeoutMs / 2)) {
    fewThreads = threadsOf(server.pid()) < before + 16;
    if (!fewThreads) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fewThreads) << "threads: " << threadsOf(server.pid()) << ", before: " << before;
  expectToolsServed(port, monitor, std::chrono::seconds(3));
  EXPECT_TRUE(server.waitForLine("quiet", kTimeoutMs));
  for (size_t i = 0; i < stalled.size(); ++i) {
    const std::string answer = stalled[i]->receive("\r\n\r\n", std::chrono::milliseconds(kRequestTimeoutMs * 2));
    EXPECT_EQ(answer.rfind("HTTP/1.1 408 Request Timeout", 0), 0u) << "stalled request " << i << ": " << answer;
  }
  stalled.clear();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0);
}

// A crowd of the tools' own address that holds its share of the port (each
// connection has begun a head and holds it) has the tools refused with
// 503: each says that the component refused it for now and why, at once,
// and a wait (-W) waits it out, trying again as the answer asks, until the
// crowd has gone.
TEST(OpsDeskCrowdedPort, ToolsRefusedForNowByACrowdOfTheirAddressSaySoAndAWaitWaitsItOut) {
  constexpr int kShare = 15;
  const unsigned short port = freePort();
  const std::string portText = std::to_string(port);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", portText}, {"VQ_MAX_CONNECTIONS=" + std::to_string(kShare + 1)});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs));
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < kShare; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(crowd.back()->send("GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: a")) << i;
  }
  // Once the server has read every one, a new client of the address is refused.
  EXPECT_TRUE(com::veloq::zavuvivivu::testsupport::eventually([&] {
    RawConnection probe(port);
    return probe.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n") &&
           probe.receive("\r\n\r\n").rfind("HTTP/1.1 503 ", 0) == 0;
  }));
  const std::string refused = "the component on localhost:" + portText +
                              " refused this client for now: its address holds its share of " +
                              std::to_string(kShare) +
                              " connections that have spoken (maxConnectionsPerAddress), none of them idle; it asks "
                              "to be tried again after 1 s";
  const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
      {VQ_TOOL_PATH, {"-d", "-p", portText}},
      {std::string(VQ_BUILD_DIR) + "/tools/statmon", {"-o", "-p", portText}},
      {std::string(VQ_BUILD_DIR) + "/tools/feedtool", {"-p", portText, "/dev/null"}},
  };
  for (const auto& [program, args] : tools) {
    SCOPED_TRACE(program);
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = com::veloq::zavuvivivu::testsupport::runProgram(program, args, kTimeoutMs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << run.all();
    EXPECT_NE(run.status, 0) << run.all();
    EXPECT_TRUE(run.has(refused)) << run.all();
    EXPECT_FALSE(run.has("is not a component")) << run.all();
  }
  ChildProcess waiting(VQ_TOOL_PATH, {"-W", "25", "-d", "-p", portText});
  EXPECT_EQ(waiting.waitForExit(2500), -1) << "a refusal for now does not end the wait: " << waiting.all();
  crowd.clear();
  EXPECT_EQ(waiting.waitForExit(kTimeoutMs), 0) << waiting.all();
  EXPECT_GE(waiting.find("Deep ping:         SUCCEEDED"), 0) << waiting.all();
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0);
}

}  // namespace

