// statmon as a whole program: its command line, and its output against a
// real server on a free loopback port.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngineProcess.h"
#include "engineclient/ZavuvivivuStatusImplementation.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ClosingPeer.h"
#include "testsupport/ForeignPeer.h"

namespace {


using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::ClosingPeer;
using com::veloq::zavuvivivu::testsupport::ForeignPeer;
using com::veloq::zavuvivivu::testsupport::freePort;
using com::veloq::testsupport::FakeEngineProcess;
using com::veloq::testsupport::FakeEngineScript;
using com::veloq::engine::ZavuvivivuStatusImplementation;

constexpr int kTimeoutMs = 60000;

using ToolRun = com::veloq::zavuvivivu::testsupport::ProgramRun;

ToolRun statmon(const std::vector<std::string>& args) {
  return com::veloq::zavuvivivu::testsupport::runProgram(VQ_TOOL_PATH, args, kTimeoutMs);
}

size_t fields(const std::string& line) {
  size_t count = 1;
  for (char c : line) count += c == ',' ? 1 : 0;
  return count;
}

struct UsageCase {
  std::vector<std::string> args;
  int status;
  bool rangeLine;
  bool rawHeadings;
  // The line before the usage text naming what could not be read; empty
  // for a usage text asked for.
  std::string reason;
};

class StatMonUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(StatMonUsageTest, RefusedCommandLinesNameTheArgumentAndPrintTheUsageText) {
  ToolRun run = statmon(GetParam().args);
  EXPECT_EQ(run.status, GetParam().status) << run.all();
  EXPECT_TRUE(run.has("Usage: statmon [ options ]")) << run.all();
  EXPECT_TRUE(run.has("To periodically poll status from a zavuvivivu."));
  EXPECT_EQ(run.has("Port number must be between 1 and 65535"), GetParam().rangeLine) << run.all();
  EXPECT_EQ(run.has("Column headings in raw mode excluding user columns are: "), GetParam().rawHeadings);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], GetParam().reason) << run.all();
}

INSTANTIATE_TEST_SUITE_P(Arguments, StatMonUsageTest,
                         ::testing::Values(UsageCase{{"-x"}, 2, false, false, "Unknown option: -x"},
                                           UsageCase{{"--RAW"}, 2, false, false,
                                                     "Unknown option: --RAW (did you mean --raw?)"},
                                           UsageCase{{"-port"}, 2, true, false, "Invalid port: ort: it is not a number"},
                                           UsageCase{{"-p", "70000"}, 2, true, false, "Invalid port: 70000: it is past its bound of 65535"},
                                           UsageCase{{"-p", "28870x"}, 2, true, false, "Invalid port: 28870x: it has text after its number"},
                                           UsageCase{{"-p", "27399.5"}, 2, true, false, "Invalid port: 27399.5: it is not a whole number"},
                                           UsageCase{{"-p", "99999999999"}, 2, true, false,
                                                     "Invalid port: 99999999999: it is past its bound of 65535"},
                                           UsageCase{{"-i", "-5"}, 2, false, false, "Invalid interval: -5 (-i takes a whole number from 1 to 31536000000)"},
                                           UsageCase{{"-i", "abc"}, 2, false, false, "Invalid interval: abc (-i takes a whole number from 1 to 31536000000)"},
                                           UsageCase{{"-i", "0"}, 2, false, false, "Invalid interval: 0 (-i takes a whole number from 1 to 31536000000)"},
                                           UsageCase{{"-i500x"}, 2, false, false, "Invalid interval: 500x (-i takes a whole number from 1 to 31536000000)"},
                                           UsageCase{{"-i", "99999999999999999999"}, 2, false, false,
                                                     "Invalid interval: 99999999999999999999 (-i takes a whole number from 1 to 31536000000)"},
                                           UsageCase{{"-f"}, 2, false, false, "Missing value after -f"},
                                           UsageCase{{"--timeout", "0"}, 2, false, false,
                                                     "Invalid number of seconds: 0 (--timeout takes a whole number "
                                                     "from 1 to 86400)"},
                                           UsageCase{{"--timeout", "100000000"}, 2, false, false,
                                                     "Invalid number of seconds: 100000000 (--timeout takes a whole "
                                                     "number from 1 to 86400)"},
                                           UsageCase{{"-t", "-o"}, 2, false, false,
                                                     "-t (--title) adds the header of raw output: give -r (--raw) "
                                                     "with it"},
                                           UsageCase{{"-r", "--help"}, 0, false, true, ""},
                                           UsageCase{{"-h", "-r"}, 0, false, false, ""}));

TEST(StatMonNoEngine, ADeadPortFailsTheConnectionWithStatusOne) {
  ToolRun run = statmon({"-o", "-p", std::to_string(freePort())});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.has("Failed to connect to engine: ")) << run.all();
}

// A port whose program takes the connection and answers nothing (a
// stopped engine's) ends the poll at the answer deadline, naming the port.
TEST(StatMonNoEngine, APortThatNeverAnswersFailsAtTheDeadlineNamingIt) {
  ForeignPeer silent(ForeignPeer::Kind::kSilent);
  const auto start = std::chrono::steady_clock::now();
  ToolRun run = statmon({"-o", "--timeout", "1", "-p", std::to_string(silent.port())});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.has("Failed to connect to engine: localhost:" + std::to_string(silent.port()) +
                      " took the connection but no answer came within 1000 ms"))
      << run.all();
}

// A peer whose greeting is of a binary protocol, without a line end (a
// message broker's port), is named no component as soon as it comes, not
// waited for until the deadline.
TEST(StatMonNoEngine, APeerOfABinaryProtocolIsNamedNoComponentAtOnce) {
  ForeignPeer binary(ForeignPeer::Kind::kBanner, ForeignPeer::binaryGreeting());
  const auto start = std::chrono::steady_clock::now();
  ToolRun run = statmon({"-o", "--timeout", "20", "-p", std::to_string(binary.port())});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << run.all();
  EXPECT_EQ(run.status, 1) << run.all();
  EXPECT_TRUE(run.has("Failed to connect to engine: the program on localhost:" + std::to_string(binary.port()) +
                      " is not a component: its answer is not HTTP"))
      << run.all();
}

// A peer that ends the connection without a byte of answer (a program
// that closes or resets it at once, a TLS server, a component whose
// allowClient leaves this client out) fails the connection at once,
// naming the peer and that cause, once.
TEST(StatMonNoEngine, APeerThatClosesWithoutAnsweringIsNamedOnce) {
  const ClosingPeer::Kind kinds[] = {ClosingPeer::Kind::kAtOnce, ClosingPeer::Kind::kReset, ClosingPeer::Kind::kTls,
                                     ClosingPeer::Kind::kRefusingComponent};
  for (ClosingPeer::Kind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ClosingPeer peer(kind, VQ_ZAVUVIVIVU_PATH);
    const std::string endpoint = "localhost:" + std::to_string(peer.port());
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = statmon({"-o", "-p", std::to_string(peer.port())});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << run.all();
    EXPECT_EQ(run.status, 1) << run.all();
    const std::string text = "Failed to connect to engine: " + endpoint +
                             " closed the connection without answering: not a component, or one that refuses "
                             "this client";
    EXPECT_TRUE(run.has(text)) << text << ":\n" << run.all();
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) { return line.find(endpoint) != std::string::npos; }),
              1)
        << run.all();
  }
}

// Whether a connection accepted on port holds bytes its stopped server has
// not read: the tool has then sent its poll and waits for the answer.
bool unreadBytesAt(const std::string& port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", static_cast<unsigned>(std::stoul(port)));
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, localAddress, remoteAddress, state, queues;
      fields >> slot >> localAddress >> remoteAddress >> state >> queues;
      // An established connection (state 01) whose receive queue (after the
      // colon) is not empty.
      const size_t colon = queues.find(':');
      if (state == "01" && localAddress.size() > 5 && localAddress.compare(localAddress.size() - 5, 5, local) == 0 &&
          colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) != 0) {
        return true;
      }
    }
  }
  return false;
}

// A server stopped (SIGSTOP, Ctrl-Z) while statmon polls it: the poll ends
// at --timeout with the cause, once, and the tool then ends without waiting
// for the stopped server again; a Control-C ends the tool at once with a
// line, whatever its --timeout.
TEST(StatMonStoppedEngine, APollEndsAtItsTimeoutWithItsCauseOnceAndControlCAtOnce) {
  struct Case {
    const char* name;
    const char* timeout;
    bool interrupt;
    int seconds;  // the tool ends within this once the server is stopped
    std::string text;  // printed once, after "localhost:<port>"
  };
  const Case cases[] = {
      {"stopped", "1", false, 4, " took the connection but no answer came within 1000 ms"},
      {"stopped, then Control-C", "30", true, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string port = std::to_string(freePort());
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port});
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
    ChildProcess tool(VQ_TOOL_PATH, {"-i", "200", "--timeout", c.timeout, "-p", port});
    ASSERT_TRUE(tool.waitForLine("Event rate over last interval", kTimeoutMs)) << tool.all();
    server.signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    if (c.interrupt) {
      // Between two polls a Control-C just ends the tool: it comes once the
      // next poll is sent and waits.
      const auto deadline = stopped + std::chrono::milliseconds(kTimeoutMs);
      while (!unreadBytesAt(port) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      tool.signal(SIGINT);
    }
    EXPECT_EQ(tool.waitForExit(kTimeoutMs), 2) << tool.all();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(c.seconds)) << tool.all();
    const std::string text = c.interrupt ? "statmon: interrupted while waiting for the engine on localhost:" + port
                                         : "Status monitor failed: localhost:" + port + c.text;
    EXPECT_GE(tool.find(text), 0) << text << ":\n" << tool.all();
    const std::vector<std::string> lines = tool.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find("localhost:" + port) != std::string::npos; }),
              1)
        << tool.all();
    server.signal(SIGCONT);
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
  }
}

// The engine's side: a fake engine process serving a status page.
class StatMonServerTest : public ::testing::Test {
 protected:
  static std::string statusPage() {
    std::string page = "<map name=\"veloq-response\">";
    for (const char* const* name = ZavuvivivuStatusImplementation::knownProperties(); *name != nullptr; ++name)
      page += std::string("<prop name=\"") + *name + "\">7</prop>";
    // Items a server reports beyond those the library reads as known.
    for (const char* name : {"persistenceLastSnapshotTime", "persistenceSnapshotWaitTimeEwmaMillis",
                             "persistenceCommitTimeEwmaMillis", "persistenceLastSnapshotRowsChangedEwma"})
      page += std::string("<prop name=\"") + name + "\">7</prop>";
    return page + "<prop name=\"user-depth\">3</prop></map>";
  }
  void SetUp() override {
    FakeEngineScript script;
    script.pages["/zavuvivivu/status"] = statusPage();
    engine_ = std::make_unique<FakeEngineProcess>(script);
    port_ = std::to_string(engine_->port());
  }
  std::unique_ptr<FakeEngineProcess> engine_;
  std::string port_;
};

TEST_F(StatMonServerTest, OncePrintsTheReadableTextAndNoRate) {
  ToolRun run = statmon({"-o", "-p", port_});
  ASSERT_EQ(run.status, 0) << run.all();
  ASSERT_EQ(run.lines.size(), 30u) << run.all();
  for (int i = 0; i < 27; ++i) EXPECT_GE(run.lines[i].size(), 46u) << run.lines[i];
  EXPECT_EQ(run.lines[0].rfind("Uptime(ms):" + std::string(35, ' '), 0), 0u);
  EXPECT_EQ(run.lines[27], "");
  EXPECT_EQ(run.lines[28], "Event rate over last interval: -");
  EXPECT_EQ(run.lines[29], "");
  EXPECT_FALSE(run.has("Control-C to exit..."));
}

TEST_F(StatMonServerTest, RawWithTitleWritesTheHeadingThenRowsOfTwentySixValues) {
  ToolRun run = statmon({"-r", "-t", "-o", "-p", port_});
  ASSERT_EQ(run.status, 0) << run.all();
  ASSERT_EQ(run.lines.size(), 2u) << run.all();
  EXPECT_EQ(run.lines[0].rfind("Uptime (ms),# Contexts,", 0), 0u);
  EXPECT_EQ(fields(run.lines[0]), 26u);
  EXPECT_EQ(fields(run.lines[1]), 26u) << run.lines[1];
  EXPECT_EQ(run.lines[1].rfind("7,", 0), 0u) << run.lines[1];
}

TEST_F(StatMonServerTest, AllAddsTheUserItemsToHeadingAndRow) {
  ToolRun run = statmon({"-r", "-t", "-a", "-o", "-p", port_});
  ASSERT_EQ(run.status, 0) << run.all();
  ASSERT_EQ(run.lines.size(), 2u) << run.all();
  EXPECT_EQ(fields(run.lines[0]), 27u);
  EXPECT_EQ(run.lines[0].substr(run.lines[0].rfind(',')), ",user-depth");
  EXPECT_EQ(run.lines[1].substr(run.lines[1].rfind(',')), ",3");
}

// Every output mode names each value it prints, in the order of the
// values: the raw heading (printed with -t, or by -r -h without a server)
// has a name per column of each row, the readable text a label per line.
TEST_F(StatMonServerTest, EveryOutputModeHasANamePerValue) {
  const ToolRun usage = statmon({"-r", "-h"});
  const int headings = usage.find("Column headings in raw mode excluding user columns are: ");
  ASSERT_GE(headings, 0) << usage.all();
  ASSERT_LT(static_cast<size_t>(headings + 1), usage.lines.size()) << usage.all();
  const std::string heading = usage.lines[headings + 1];
  struct Mode {
    std::vector<std::string> options;
    bool raw;
    bool titled;
    bool all;
  };
  const Mode modes[] = {
      {{"-r"}, true, false, false}, {{"-r", "-a"}, true, false, true}, {{"-r", "-t"}, true, true, false},
      {{"-r", "-t", "-a"}, true, true, true}, {{}, false, false, false}, {{"-a"}, false, false, true},
  };
  const std::regex labelled("[^:]+: +[0-9]+");
  for (const Mode& mode : modes) {
    std::vector<std::string> args = mode.options;
    args.insert(args.end(), {"-o", "-p", port_});
    ToolRun run = statmon(args);
    const std::string shown = ::testing::PrintToString(mode.options);
    ASSERT_EQ(run.status, 0) << shown << "\n" << run.all();
    if (mode.raw) {
      ASSERT_EQ(run.lines.size(), mode.titled ? 2u : 1u) << shown << "\n" << run.all();
      const std::string& row = run.lines.back();
      EXPECT_EQ(fields(row), mode.all ? 27u : 26u) << shown << "\n" << row;
      // The user item is named in the printed heading; -h names the standard columns.
      const size_t names = mode.titled ? fields(run.lines[0]) : fields(heading) + (mode.all ? 1 : 0);
      EXPECT_EQ(names, fields(row)) << shown << "\n" << (mode.titled ? run.lines[0] : heading);
    } else {
      // The labelled values, then a blank line, the event rate and a blank line.
      const size_t values = mode.all ? 28 : 27;
      ASSERT_EQ(run.lines.size(), values + 3) << shown << "\n" << run.all();
      for (size_t i = 0; i < values; ++i) {
        EXPECT_TRUE(std::regex_match(run.lines[i], labelled)) << shown << "\n" << run.lines[i];
      }
    }
  }
}

TEST_F(StatMonServerTest, AnEngineThatGoesAwayFailsTheMonitorWithStatusTwo) {
  ChildProcess child(VQ_TOOL_PATH, {"-r", "-i", "100", "-p", port_});
  ASSERT_TRUE(child.waitForLine("7,7,", kTimeoutMs));
  engine_->kill();
  EXPECT_EQ(child.waitForExit(kTimeoutMs), 2);
  EXPECT_GE(child.find("Status monitor failed: "), 0);
}

TEST_F(StatMonServerTest, AnOutputFileThatCannotBeOpenedGivesStatusTwo) {
  const std::string path = "/nonexistent-dir/status.txt";
  ToolRun run = statmon({"-o", "-p", port_, "-f", path});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("Failed to open file: " + path + ": No such file or directory")) << run.all();
}

TEST_F(StatMonServerTest, ControlCDuringAWaitEndsAtOnceWithoutAFurtherPoll) {
  ChildProcess child(VQ_TOOL_PATH, {"-r", "-i", "60000", "-p", port_});
  ASSERT_TRUE(child.waitForLine("Control-C to exit...", kTimeoutMs));
  // The first row, then the tool waits its interval.
  for (int i = 0; i < 100 && child.lines().size() < 2; ++i) usleep(50 * 1000);
  ASSERT_EQ(child.lines().size(), 2u);
  const auto before = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  EXPECT_EQ(child.waitForExit(kTimeoutMs), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_EQ(child.lines().size(), 2u);
}

TEST_F(StatMonServerTest, SuccessivePollsReportARate) {
  ChildProcess child(VQ_TOOL_PATH, {"-i", "200", "-p", port_});
  ASSERT_TRUE(child.waitForLine(" ev/s", kTimeoutMs));
  child.signal(SIGINT);
  EXPECT_EQ(child.waitForExit(kTimeoutMs), 0);
}

}  // namespace
