// feedtool as a whole program: its command line, digests, failure lines and
// exit statuses, and injection into a real server on a free loopback port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <iostream>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ClosingPeer.h"
#include "testsupport/ForeignPeer.h"

namespace {

using com::veloq::zavuvivivu::testsupport::catchesSignal;
using com::veloq::zavuvivivu::testsupport::ChildProcess;
using com::veloq::zavuvivivu::testsupport::ClosingPeer;
using com::veloq::zavuvivivu::testsupport::ForeignPeer;
using com::veloq::zavuvivivu::testsupport::freePort;

constexpr int kTimeoutMs = 60000;
const char* const kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

using ToolRun = com::veloq::zavuvivivu::testsupport::ProgramRun;

ToolRun feedtool(const std::vector<std::string>& args) {
  return com::veloq::zavuvivivu::testsupport::runProgram(VQ_TOOL_PATH, args, kTimeoutMs);
}

// Runs a shell line with $FEEDTOOL set, for input on standard input.
ToolRun shell(const std::string& line) {
  return com::veloq::zavuvivivu::testsupport::runProgram("/bin/sh", {"-c", line}, kTimeoutMs,
                                                          {std::string("FEEDTOOL=") + VQ_TOOL_PATH});
}

class FeedToolTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void SetUp() override {
    char pattern[] = "/tmp/feedtool_testXXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(FeedToolTest, HashesOfAFileWithAndWithoutAByteOrderMarkAgree) {
  const std::string plain = write("plain", "abc");
  const std::string marked = write("marked", "\xEF\xBB\xBF" "abc");
  ToolRun run = feedtool({"-s", plain, marked});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(run.has(plain + " " + kAbcMd5)) << run.all();
  EXPECT_TRUE(run.has(marked + " " + kAbcMd5)) << run.all();
}

TEST_F(FeedToolTest, HashesOfVizAndJavaInputsIncludeTheMark) {
  const std::string marked = write("marked", "\xEF\xBB\xBF" "abc");
  ToolRun run = feedtool({"-s", "-c", marked});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.has(kAbcMd5)) << run.all();
  EXPECT_TRUE(run.has(marked + " ")) << run.all();
}

TEST_F(FeedToolTest, StandardInputIsHashedUnderTheUnknownName) {
  ToolRun run = shell("printf abc | \"$FEEDTOOL\" -s");
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(run.has(std::string("<unknown> ") + kAbcMd5)) << run.all();
}

TEST_F(FeedToolTest, InputLargerThanOneChunkFromAPipeIsReadWhole) {
  // 300000 bytes arrive in many short pipe reads; the digest must cover all.
  ToolRun piped = shell("head -c 300000 /dev/zero | tr '\\0' a | \"$FEEDTOOL\" -s");
  const std::string file = write("big", std::string(300000, 'a'));
  ToolRun direct = feedtool({"-s", file});
  ASSERT_EQ(piped.status, 0) << piped.all();
  ASSERT_EQ(direct.lines.size(), 1u) << direct.all();
  const std::string digest = direct.lines[0].substr(direct.lines[0].size() - 32);
  EXPECT_TRUE(piped.has("<unknown> " + digest)) << piped.all();
}

TEST_F(FeedToolTest, AMissingFileFailsTheInjectionWithStatusTwoAndTheSystemsReason) {
  const std::string missing = dir_ + "/f";
  ToolRun run = feedtool({"-s", missing});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("VuzezezOvuver injection failed: Error reading input file '" + missing +
                      "': No such file or directory"))
      << run.all();
  // A name that cannot be a file says why as well.
  const std::string underFile = write("plain", "abc") + "/f";
  run = feedtool({"-s", underFile});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("Error reading input file '" + underFile + "': Not a directory")) << run.all();
}

TEST_F(FeedToolTest, TheInputsBeforeAFailureAreHandledAndTheOnesAfterItAreNot) {
  const std::string a = write("a", "abc");
  const std::string c = write("c", "abc");
  ToolRun run = feedtool({"-s", a, dir_ + "/missing", c});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has(a + " " + kAbcMd5));
  EXPECT_FALSE(run.has(c + " ")) << run.all();
}

TEST_F(FeedToolTest, RozInputWithANulByteIsRefused) {
  const std::string path = write("nul", std::string("ab\0c", 4));
  ToolRun run = feedtool({"-s", path});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("VuzezezOvuver injection failed: " + path + ": ROZ input contains a NUL byte")) << run.all();
}

// A digest is printed as each input is read: one that is not a regular file
// (a folder, a device, a pipe) fails the run at its turn, named with its
// kind; the inputs before it were hashed, those after it are not.
TEST_F(FeedToolTest, AnInputThatIsNotARegularFileEndsTheHashesAtItsTurn) {
  const std::string a = write("a", "abc");
  const std::string c = write("c", "abc");
  const std::string folder = dir_ + "/folder";
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> kinds[] = {
      {folder, "a folder"}, {"/dev/null", "a device"}, {fifo, "a pipe"}};
  for (const auto& [path, kind] : kinds) {
    for (const bool verbose : {false, true}) {
      std::vector<std::string> args = {"-s", a, path, c};
      if (verbose) args.insert(args.begin(), "-v");
      ToolRun run = feedtool(args);
      EXPECT_EQ(run.status, 2) << run.all();
      EXPECT_TRUE(run.has("VuzezezOvuver injection failed: Error reading input file '" + path + "': it is " + kind +
                          ", not a regular file"))
          << run.all();
      EXPECT_TRUE(run.has(a + " " + kAbcMd5)) << run.all();
      EXPECT_FALSE(run.has(c + " ")) << run.all();
      EXPECT_EQ(run.has("feedtool done"), verbose) << run.all();
    }
  }
}

// An argument that looks like an option and names no file is a mistyped
// option: refused with the usage before anything is read (and before a
// server that may not be there is asked for), not taken for a file, its
// value for another and the default port for the one meant.
TEST_F(FeedToolTest, AnUnknownOptionThatNamesNoFileIsRefusedWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::string port = std::to_string(freePort());
  const Case cases[] = {
      {{"-s", "-x"}, "Unknown option: -x"},
      {{"-s", "--bogus", "x"}, "Unknown option: --bogus"},
      {{"-s", "--HASHES", "x"}, "Unknown option: --HASHES (did you mean --hashes?)"},
      {{"-p", port, "--bogus"}, "Unknown option: --bogus"},
      {{"--prot", port, "x.mon"}, "Unknown option: --prot"},
  };
  for (const Case& c : cases) {
    ToolRun run = feedtool(c.args);
    EXPECT_EQ(run.status, 2) << run.all();
    ASSERT_FALSE(run.lines.empty()) << c.named;
    EXPECT_EQ(run.lines[0], c.named) << run.all();
    EXPECT_TRUE(run.has("Usage: feedtool [ options ] [ file1 [ file2 ... ] ]")) << run.all();
    EXPECT_FALSE(run.has("Failed to connect")) << run.all();
  }
  // A file whose name begins with "-" is an input like any other.
  write("-dashed", "abc");
  ToolRun run = shell("cd '" + dir_ + "' && \"$FEEDTOOL\" -s -dashed");
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_EQ(run.all(), std::string("-dashed ") + kAbcMd5 + "\n");
}

// A number that is no number of seconds, or lies past a day, is refused
// naming the option and its range.
TEST_F(FeedToolTest, ATimeoutOutsideItsRangeIsRefusedNamingIt) {
  // A sign and blanks, as every number takes them.
  const std::string input = write("t.mon", "abc");
  for (const char* seconds : {"5", "+5", " 5 "}) {
    ToolRun run = feedtool({"--timeout", seconds, "-s", input});
    EXPECT_EQ(run.status, 0) << seconds << ": " << run.all();
  }
  for (const char* seconds : {"0", "100000000", "5x", "0x10", "1e3", "5.5", "", "-1"}) {
    ToolRun run = feedtool({"--timeout", seconds, "/dev/null"});
    EXPECT_EQ(run.status, 2) << run.all();
    ASSERT_FALSE(run.lines.empty()) << seconds;
    EXPECT_EQ(run.lines[0], std::string("Invalid number of seconds: ") + seconds +
                                " (--timeout takes a whole number from 1 to 86400)")
        << run.all();
  }
}

struct PortCase {
  std::vector<std::string> args;
  int status;
  bool rangeLine;
  // The line before the usage text naming what could not be read; empty
  // for a usage text asked for.
  std::string reason;
};

class FeedToolPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(FeedToolPortTest, PortValuesAreCheckedAfterTheArguments) {
  ToolRun run = feedtool(GetParam().args);
  EXPECT_EQ(run.status, GetParam().status) << run.all();
  EXPECT_TRUE(run.has("Usage: feedtool [ options ] [ file1 [ file2 ... ] ]")) << run.all();
  EXPECT_EQ(run.has("Port number must be between 1 and 65535"), GetParam().rangeLine) << run.all();
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], GetParam().reason) << run.all();
}

INSTANTIATE_TEST_SUITE_P(
    Ports, FeedToolPortTest,
    ::testing::Values(PortCase{{"-p", "70000"}, 2, true, "Invalid port: 70000: it is past its bound of 65535"},
                      PortCase{{"-p70000"}, 2, true, "Invalid port: 70000: it is past its bound of 65535"},
                      PortCase{{"-p", "0"}, 2, true, "Invalid port: 0: it is below its least value of 1"},
                      PortCase{{"-p", "abc"}, 2, true, "Invalid port: abc: it is not a number"},
                      PortCase{{"-p", "-1"}, 2, true, "Invalid port: -1: it is below its least value of 1"},
                      PortCase{{"-p", "28870x"}, 2, true, "Invalid port: 28870x: it has text after its number"},
                      PortCase{{"-p", "27399.5"}, 2, true, "Invalid port: 27399.5: it is not a whole number"},
                      PortCase{{"-p", "99999999999"}, 2, true, "Invalid port: 99999999999: it is past its bound of 65535"},
                      PortCase{{"-p", "0x10"}, 2, true, "Invalid port: 0x10: it is hexadecimal, which is not taken here"},
                      PortCase{{"-p"}, 2, false, "Missing value after -p"},
                      PortCase{{"-XlogicalID"}, 2, false, "Missing value after -XlogicalID"},
                      PortCase{{"-p", "70000", "--help"}, 0, true, ""}, PortCase{{"-h"}, 0, false, ""}));

TEST(FeedToolVersion, VersionIsOneLineAndStatusZero) {
  ToolRun run = feedtool({"-V"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u) << run.all();
  EXPECT_EQ(run.lines[0].rfind("feedtool v", 0), 0u);
}

// As opsdesk and statmon end for the same refused connection.
TEST(FeedToolEngine, AFailedConnectionGivesStatusOne) {
  ToolRun run = feedtool({"-p", std::to_string(freePort()), "/dev/null"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.has("Failed to connect to engine: ")) << run.all();
}

class FeedToolServerTest : public FeedToolTest {
 protected:
  void SetUp() override {
    FeedToolTest::SetUp();
    port_ = std::to_string(freePort());
    server_ = std::make_unique<ChildProcess>(VQ_ZAVUVIVIVU_PATH,
                                             std::vector<std::string>{"-p", port_});
    ASSERT_TRUE(server_->waitForLine(", running", kTimeoutMs));
  }
  void TearDown() override {
    server_->signal(SIGINT);
    server_->waitForExit(kTimeoutMs);
    FeedToolTest::TearDown();
  }
  std::string port_;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(FeedToolServerTest, InjectedRozRunsInTheServer) {
  const std::string mon = write("hello.mon", "monitor Hello { action onload() { print \"hello from feedtool\"; } }");
  ToolRun run = feedtool({"-p", port_, mon});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("hello from feedtool", kTimeoutMs));
}

// An input that holds nothing fails the run rather than pass for an
// injection: standard input with no input named or with "-" named (when its
// turn comes), and a named file of no bytes (before anything is injected), of
// every kind. Its digest is printed as any other's.
TEST_F(FeedToolServerTest, AnEmptyInputOfAnyKindFailsTheRun) {
  const std::string empty = write("empty.mon", "");
  const std::string early = write("early.mon", "monitor Early { action onload() { print \"injected too early\"; } }");
  const std::string quoted = "'" + empty + "'";
  struct Case {
    std::string command;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"\"$FEEDTOOL\" -p " + port_ + " < /dev/null", 2,
       "VuzezezOvuver injection failed: nothing to inject: no file was named and standard input was empty (name the "
       "files to inject, or - for standard input)"},
      {"\"$FEEDTOOL\" -p " + port_ + " - < /dev/null", 2,
       "VuzezezOvuver injection failed: nothing to inject: standard input (-) was empty"},
      {"\"$FEEDTOOL\" -p " + port_ + " - " + early + " < /dev/null", 2,
       "VuzezezOvuver injection failed: nothing to inject: standard input (-) was empty"},
      {"\"$FEEDTOOL\" -p " + port_ + " " + quoted, 2, "VuzezezOvuver injection failed: nothing to inject: " + quoted +
                                                       " is empty"},
      {"\"$FEEDTOOL\" -p " + port_ + " " + early + " " + quoted, 2, "nothing to inject: " + quoted + " is empty"},
      {"\"$FEEDTOOL\" -j -p " + port_ + " " + quoted, 2, "Java injection failed: nothing to inject: " + quoted +
                                                          " is empty"},
      {"\"$FEEDTOOL\" -c -p " + port_ + " " + quoted, 2, "VIZ injection failed: nothing to inject: " + quoted +
                                                          " is empty"},
      {"\"$FEEDTOOL\" -s " + quoted, 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {"\"$FEEDTOOL\" -s - < /dev/null", 0, "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const Case& c : cases) {
    ToolRun run = shell(c.command);
    EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.all();
    EXPECT_TRUE(run.has(c.line)) << c.command << "\n" << run.all();
  }
  // What came after the refusals is injected; what came before them was not.
  ToolRun run = shell("echo 'monitor Piped { action onload() { print \"piped in\"; } }' | \"$FEEDTOOL\" -p " + port_);
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("piped in", kTimeoutMs)) << server_->all();
  EXPECT_EQ(server_->find("injected too early"), -1) << server_->all();
}

// On a terminal, standard input read for want of a named input is said to
// be read, so that a user who forgot the file name is not left waiting in
// silence; ending it at once (Ctrl-D) injects nothing and fails the run.
TEST_F(FeedToolServerTest, StandardInputReadOnATerminalIsSaidToBeRead) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(VQ_TOOL_PATH, VQ_TOOL_PATH, "-p", port_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 200) > 0) {
      char bytes[4096];
      const ssize_t got = ::read(terminal, bytes, sizeof bytes);
      if (got <= 0) break;  // the tool has ended
      output.append(bytes, static_cast<size_t>(got));
    }
    if (!ended && output.find("end it with Ctrl-D") != std::string::npos) {
      ASSERT_EQ(::write(terminal, "\x04", 1), 1);
      ended = true;
    }
  }
  // A tool that never said so still reads.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(terminal);
  EXPECT_NE(output.find("feedtool: no file named, so reading ROZ from standard input; end it with Ctrl-D (name - for "
                        "it, or the files to inject)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("nothing to inject: no file was named and standard input was empty"), std::string::npos)
      << output;
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
}

TEST_F(FeedToolServerTest, ARejectedInjectionNamesTheFileAndTheEngineReason) {
  const std::string bad = write("bad.mon", "monitor {");
  ToolRun run = feedtool({"-p", port_, bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("VuzezezOvuver injection failed: " + bad + ": ")) << run.all();
}

// Every named input is read before any is injected: one that cannot be
// read fails the run with nothing injected, so that the corrected run is
// not refused for what the failed one left behind. A refused injection
// names the inputs that went in before it.
TEST_F(FeedToolServerTest, AnInputThatCannotBeReadLeavesTheOthersUninjected) {
  const std::string first = write("first.mon", "monitor FirstOfTwo { action onload() { print \"first in\"; } }");
  const std::string second = write("second.mon", "monitor SecondOfTwo { action onload() { print \"second in\"; } }");
  const std::string missing = dir_ + "/nosuch.mon";
  for (const std::vector<std::string>& kind : {std::vector<std::string>{}, {"-c"}, {"-j"}}) {
    std::vector<std::string> args = kind;
    for (const std::string& arg : {std::string("-p"), port_, first, missing}) args.push_back(arg);
    ToolRun run = feedtool(args);
    EXPECT_EQ(run.status, 2) << run.all();
    EXPECT_TRUE(run.has("Error reading input file '" + missing + "': No such file or directory")) << run.all();
  }
  ToolRun run = feedtool({"-p", port_, first, second});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("second in", kTimeoutMs)) << server_->all();
  // Seen once: the failed runs injected nothing.
  const std::vector<std::string> lines = server_->lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Added monitor FirstOfTwo") != std::string::npos; }),
            1)
      << server_->all();

  const std::string third = write("third.mon", "monitor ThirdOfThree { action onload() { print \"third in\"; } }");
  const std::string bad = write("bad.mon", "monitor {");
  run = feedtool({"-p", port_, third, bad});
  EXPECT_EQ(run.status, 2) << run.all();
  EXPECT_TRUE(run.has("VuzezezOvuver injection failed: " + bad + ": ")) << run.all();
  EXPECT_TRUE(run.has("(injected before it: '" + third + "')")) << run.all();
}

// An input that is not a regular file (a folder, a device, a pipe), before
// or after the others, of every kind of injection, fails the run with
// nothing injected, named with its kind: the same run once it is mended
// injects every input, none refused for what the failed runs left.
TEST_F(FeedToolServerTest, AnInputThatIsNotARegularFileFailsTheRunWithNothingInjected) {
  const std::string folder = dir_ + "/folder";
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string mon = write("g1.mon", "monitor GoodOne { action onload() { print \"good one in\"; } }");
  const std::string packed = write("g2.mon", "monitor GoodTwo { action onload() { print \"good two in\"; } }");
  const std::string viz = dir_ + "/good.viz";
  ASSERT_EQ(com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {viz, "VUZEZEZOVUVER", packed}, kTimeoutMs)
                .status,
            0);
  const std::pair<std::string, const char*> kinds[] = {
      {folder, "a folder"}, {"/dev/null", "a device"}, {fifo, "a pipe"}, {".", "a folder"}};
  struct Mode {
    std::vector<std::string> options;
    std::string good;
    const char* failure;
  };
  const Mode modes[] = {{{}, mon, "VuzezezOvuver injection failed: "}, {{"-c"}, viz, "VIZ injection failed: "}};
  for (const Mode& mode : modes) {
    for (const auto& [path, kind] : kinds) {
      for (const bool first : {true, false}) {
        std::vector<std::string> args = mode.options;
        args.insert(args.end(), {"-p", port_});
        args.push_back(first ? path : mode.good);
        args.push_back(first ? mode.good : path);
        ToolRun run = feedtool(args);
        EXPECT_EQ(run.status, 2) << path << "\n" << run.all();
        EXPECT_TRUE(run.has(std::string(mode.failure) + "Error reading input file '" + path + "': it is " + kind +
                            ", not a regular file"))
            << run.all();
        EXPECT_FALSE(run.has("injected before it")) << run.all();
      }
    }
  }
  // Refused if any failed run had injected its monitor.
  for (const Mode& mode : modes) {
    std::vector<std::string> args = mode.options;
    args.insert(args.end(), {"-p", port_, mode.good});
    ToolRun run = feedtool(args);
    EXPECT_EQ(run.status, 0) << run.all();
  }
  EXPECT_TRUE(server_->waitForLine("good one in", kTimeoutMs)) << server_->all();
  EXPECT_TRUE(server_->waitForLine("good two in", kTimeoutMs)) << server_->all();
}

// The peak resident memory of a finished child: what the wait for it
// reports (ru_maxrss, KiB), or -1 when it did not end within the limit.
long peakKiBOf(const std::vector<std::string>& args, int& status) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  struct rusage usage {};
  int raw = 0;
  while (::wait4(pid, &raw, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &raw, 0, &usage);
      return -1;
    }
    // Polled: the child's end is the condition waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return usage.ru_maxrss;
}

// Inputs are read and injected one at a time: a feed of several large
// packages runs in about the memory of one, not in that of them all.
TEST_F(FeedToolServerTest, AFeedOfSeveralLargeInputsHoldsOneAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed blocks in quarantine: its peak counts every input";
#endif
  constexpr size_t kEach = size_t{24} << 20;
  constexpr int kFiles = 6;
  // Comment lines, which the server passes over, of letters drawn at
  // random, so that the package's compression leaves them large.
  std::string comments;
  comments.reserve(kEach + 100);
  std::mt19937 random(7);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
  while (comments.size() < kEach) {
    comments += "# ";
    for (int i = 0; i < 77; ++i) comments += kLetters[random() % 64];
    comments += '\n';
  }
  const std::string events = write("comments.evt", comments);
  std::vector<std::string> args = {VQ_TOOL_PATH, "-c", "-p", port_};
  uintmax_t largest = 0;
  uintmax_t total = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string viz = dir_ + "/big" + std::to_string(i) + ".viz";
    ASSERT_EQ(com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {viz, "EVENT", events}, kTimeoutMs).status,
              0);
    largest = std::max(largest, std::filesystem::file_size(viz));
    total += std::filesystem::file_size(viz);
    args.push_back(viz);
  }
  // The peak of a feed of one of them, then of all six.
  int status = -1;
  const long onePeakKiB = peakKiBOf({args[0], args[1], args[2], args[3], args[4]}, status);
  ASSERT_GE(onePeakKiB, 0) << "feedtool did not end";
  EXPECT_EQ(status, 0);
  const long peakKiB = peakKiBOf(args, status);
  ASSERT_GE(peakKiB, 0) << "feedtool did not end";
  EXPECT_EQ(status, 0);
  const long largestKiB = static_cast<long>(largest >> 10);
  const long totalKiB = static_cast<long>(total >> 10);
  // Six take what one takes, not another input's worth more for each.
  EXPECT_LT(peakKiB, onePeakKiB + largestKiB)
      << peakKiB << " KiB at its peak for " << kFiles << " inputs of " << largestKiB << " KiB, " << onePeakKiB
      << " KiB for one";
  std::cerr << "feedtool peak " << peakKiB << " KiB for " << kFiles << " inputs of " << largestKiB << " KiB ("
            << totalKiB << " KiB in all), " << onePeakKiB << " KiB for one\n";
}

// An event line longer than the longest kept (64 MiB) is skipped alone and
// counted: the line after it is processed, the WARN line names the file,
// and the tally counts every line, in a package as in the initialization
// list.
class OverLongEventLineTest : public FeedToolTest {
 protected:
  void SetUp() override {
    FeedToolTest::SetUp();
    mon_ = write("tick.mon",
                 "event Tick { string s; integer n; }\n"
                 "monitor Ticker { action onload() { on all Tick() as t { print \"tick \" + t.n.toString(); } } }\n");
    std::string lines = "Tick(\"a\",1)\n" + std::string((size_t{64} << 20) + 1, 'x') + "\n";
    for (int n = 3; n <= 7; ++n) lines += "Tick(\"b\"," + std::to_string(n) + ")\n";
    events_ = write("long.evt", lines);
  }
  // Every tick but the over-long line's arrived, and its WARN line named it.
  static void expectEveryOtherLine(ChildProcess& server) {
    for (const int n : {1, 3, 4, 5, 6, 7}) {
      EXPECT_TRUE(server.waitForLine("tick " + std::to_string(n), kTimeoutMs)) << n;
    }
    EXPECT_GE(server.find("Skipped event line 2 of long.evt: it is longer than 67108864 bytes"), 0);
  }
  std::string mon_;
  std::string events_;
};

TEST_F(OverLongEventLineTest, InAPackageItIsSkippedAloneAndNamed) {
  const std::string port = std::to_string(freePort());
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs));
  ASSERT_EQ(feedtool({"-p", port, mon_}).status, 0);
  const std::string viz = dir_ + "/long.viz";
  ASSERT_EQ(com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {viz, "EVENT", events_}, kTimeoutMs).status,
            0);
  ToolRun run = feedtool({"-p", port, "-c", viz});
  EXPECT_EQ(run.status, 2) << run.all();
  EXPECT_TRUE(run.has("1 of 7 event lines was not taken; the first, line 2: it is longer than 67108864 bytes"))
      << run.all();
  expectEveryOtherLine(server);
  server.signal(SIGINT);
  server.waitForExit(kTimeoutMs);
}

TEST_F(OverLongEventLineTest, InTheInitializationListItIsSkippedAloneAndNamed) {
  const std::string config = write("init.yaml", "zavuvivivu:\n  initialization:\n    list:\n      - " + mon_ +
                                                    "\n      - " + events_ + "\n");
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", std::to_string(freePort()), "--config", config});
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
  expectEveryOtherLine(server);
  server.signal(SIGINT);
  server.waitForExit(kTimeoutMs);
}

// An event file goes to a server as the EVENT member of a package that
// vizpack packs, from a file or through a pipe; given as it is, it is
// compiled as ROZ and refused at its first line.
TEST_F(FeedToolServerTest, AnEventFilePackedByVizpackReachesTheServer) {
  const std::string mon = write("seen.mon",
                                "event Seen { integer n; }\n"
                                "monitor Seer { action onload() { on all Seen() as s { print \"seen \" + s.n.toString(); } } }\n");
  ASSERT_EQ(feedtool({"-p", port_, mon}).status, 0);
  const std::string one = write("one.evt", "Seen(1)\n");
  const std::string viz = dir_ + "/one.viz";
  const ToolRun packed = com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {viz, "EVENT", one}, kTimeoutMs);
  ASSERT_EQ(packed.status, 0) << packed.all();
  ToolRun run = feedtool({"-p", port_, "-c", viz});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("seen 1", kTimeoutMs)) << server_->all();

  const std::string two = write("two.evt", "Seen(2)\n");
  run = com::veloq::zavuvivivu::testsupport::runProgram(
      "/bin/sh", {"-c", "\"$VIZPACK\" - EVENT " + two + " | \"$FEEDTOOL\" -p " + port_ + " -c -"}, kTimeoutMs,
      {std::string("FEEDTOOL=") + VQ_TOOL_PATH, std::string("VIZPACK=") + VQ_VIZPACK_PATH});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("seen 2", kTimeoutMs)) << server_->all();

  run = feedtool({"-p", port_, two});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.has("VuzezezOvuver injection failed: " + two + ": Syntax error on line 1")) << run.all();
}

// A package whose event lines are not all taken fails the run, saying how
// many and which came first; the lines around it go in.
TEST_F(FeedToolServerTest, APackageWithAnEventLineTheServerDropsFailsTheRunNamingTheLine) {
  const std::string mon = write("tick.mon",
                                "event Tick { string s; integer n; }\n"
                                "monitor Ticker { action onload() { on all Tick() as t { print \"tick \" + t.n.toString(); } } }\n");
  ASSERT_EQ(feedtool({"-p", port_, mon}).status, 0);
  // Line 4's channel name is never closed: once the server dropped the
  // connection for it, without an answer.
  const std::string events =
      write("badev.evt", "Tick(\"A\",1)\nTick(\"A\",oops)\nTick(\"A\",3)\n\"open\nTick(\"A\",5)\n");
  const std::string viz = dir_ + "/badev.viz";
  const ToolRun packed = com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {viz, "EVENT", events}, kTimeoutMs);
  ASSERT_EQ(packed.status, 0) << packed.all();
  ToolRun run = feedtool({"-p", port_, "-c", viz});
  EXPECT_EQ(run.status, 2) << run.all();
  EXPECT_TRUE(run.has("VIZ injection failed: " + viz + ": [" + viz + "/badev.evt" +
                      "] 2 of 5 event lines were not taken; the first, line 2 \"Tick(\"A\",oops)\": Unable to parse "
                      "an integer"))
      << run.all();
  EXPECT_TRUE(server_->waitForLine("tick 5", kTimeoutMs)) << server_->all();
  EXPECT_GE(server_->find("Skipped event line 4 of badev.evt: its channel name has no closing quote: \"open"), 0) << server_->all();
  EXPECT_GE(server_->find("from badev.evt, line 2 due to the error"), 0) << server_->all();
}

// A package one of whose code members does not compile fails the run, and
// the members that compiled went in all the same, as the server keeps
// them: the failure names them and says how to go on, and the mended
// member goes in alone.
TEST_F(FeedToolServerTest, APackageWhoseThirdMemberFailsNamesTheMembersInjectedBeforeIt) {
  const std::string types = write("types.mon", "event Packed { integer n; }\n");
  const std::string pv = write("pv.mon", "monitor PV { action onload() { print \"PV in\"; } }\n");
  const std::string third = write("third.mon", "monitor Third {");
  const std::string viz = dir_ + "/bad.viz";
  const ToolRun packed = com::veloq::zavuvivivu::testsupport::runProgram(
      VQ_VIZPACK_PATH, {viz, "VUZEZEZOVUVER", types, pv, third}, kTimeoutMs);
  ASSERT_EQ(packed.status, 0) << packed.all();
  ToolRun run = feedtool({"-p", port_, "-c", viz});
  EXPECT_EQ(run.status, 2) << run.all();
  EXPECT_TRUE(run.has("VIZ injection failed: " + viz + ": [" + viz + "/third.mon] ")) << run.all();
  EXPECT_TRUE(run.has("The package's other code members were injected all the same: [" + viz + "/types.mon], [" +
                      viz + "/pv.mon]; delete them before injecting the package again, or inject the members that "
                      "failed alone"))
      << run.all();
  EXPECT_TRUE(server_->waitForLine("PV in", kTimeoutMs)) << server_->all();
  write("third.mon", "monitor Third { action onload() { print \"third mended\"; } }");
  run = feedtool({"-p", port_, third});
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("third mended", kTimeoutMs)) << server_->all();
}

// Each input is opened once, by its check, and what the check opened is
// what is read: a name replaced between the check and the read, by a pipe
// nobody writes or by another file, changes nothing. Standard input, named
// between the two files, holds the feed there until the test has replaced
// the last one.
// A file is checked, closed, and opened again at its turn: one replaced or
// written to in between is refused there, and nothing of it goes in.
TEST_F(FeedToolServerTest, AnInputReplacedAfterItsCheckFailsTheRunAtItsTurn) {
  for (const char* how : {"pipe", "file", "rewritten"}) {
    const std::string tag = how;
    SCOPED_TRACE(tag);
    const std::string first = write("first" + tag + ".mon", "monitor FirstBy" + tag + " { action onload() { } }\n");
    const std::string last = write("last" + tag + ".mon", "monitor LastBy" + tag +
                                                          " { action onload() { print \"last by " + tag +
                                                          " as checked\"; } }\n");
    const std::string gate = dir_ + "/gate" + tag;
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    ChildProcess tool("/bin/sh",
                      {"-c", "exec \"$FEEDTOOL\" -v -p " + port_ + " " + first + " - " + last + " < " + gate},
                      {std::string("FEEDTOOL=") + VQ_TOOL_PATH});
    // Opened once the shell opens its end.
    const int writer = ::open(gate.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string middle = "monitor MiddleBy" + tag + " { action onload() { } }\n";
    // Its first byte ends the check of standard input; the first file's
    // read follows the check of the last.
    ASSERT_EQ(::write(writer, middle.data(), 1), 1);
    ASSERT_TRUE(tool.waitForLine("Injecting VuzezezOvuver from file '" + first + "'", kTimeoutMs)) << tool.all();
    if (tag == "pipe") {
      std::filesystem::remove(last);
      ASSERT_EQ(::mkfifo(last.c_str(), 0600), 0);
    } else if (tag == "file") {
      std::filesystem::remove(last);
      write("last" + tag + ".mon", "monitor LastReplaced { action onload() { print \"replaced file read\"; } }\n");
    } else {
      // The same file, longer.
      std::ofstream(last, std::ios::app) << "monitor Appended { action onload() { print \"appended read\"; } }\n";
    }
    ASSERT_EQ(::write(writer, middle.data() + 1, middle.size() - 1), static_cast<ssize_t>(middle.size() - 1));
    ::close(writer);
    EXPECT_EQ(tool.waitForExit(kTimeoutMs), 2) << tool.all();
    EXPECT_NE(tool.find("Error reading input file '" + last + "'"), -1) << tool.all();
    EXPECT_EQ(server_->find("replaced file read"), -1) << server_->all();
    EXPECT_EQ(server_->find("appended read"), -1) << server_->all();
  }
}

// Each input holds a descriptor only while it is checked or read: many
// more inputs than the limit of open files all go in.
TEST_F(FeedToolServerTest, MoreInputsThanTheLimitOfOpenFilesAllGoIn) {
  constexpr int kInputs = 100;
  std::string names;
  for (int i = 0; i < kInputs; ++i) {
    const std::string n = std::to_string(i);
    names += " " + write("m" + n + ".mon", "monitor Many" + n + " { action onload() { print \"many " + n + "\"; } }\n");
  }
  ToolRun run = shell("ulimit -n 64 && exec \"$FEEDTOOL\" -p " + port_ + names);
  ASSERT_EQ(run.status, 0) << run.all();
  EXPECT_TRUE(server_->waitForLine("many " + std::to_string(kInputs - 1), kTimeoutMs)) << run.all();
}

// A stop during a package's injection takes no more of its events: the
// tool is told that the server is stopping and how far the injection got,
// the server logs it as cut short (not as injected) and ends with 0.
TEST_F(FeedToolServerTest, AStopDuringAPackagesInjectionAnswersHowFarItGot) {
  const std::string mon = write("slow.mon",
                                "event Burst { integer n; sequence<string> tags; }\n"
                                "monitor Slow { action onload() { on all Burst() as b {\n"
                                "  integer i := 0; while i < 400 { b.tags.append(i.toString()); i := i + 1; } } } }\n");
  ASSERT_EQ(feedtool({"-p", port_, mon}).status, 0);
  constexpr int kEvents = 300000;
  std::string lines;
  for (int i = 0; i < kEvents; ++i) lines += "Burst(1,[\"a\",\"b\"])\n";
  const std::string events = write("burst.evt", lines);
  const std::string viz = dir_ + "/burst.viz";
  const ToolRun packed =
      com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {viz, "EVENT", events}, kTimeoutMs);
  ASSERT_EQ(packed.status, 0) << packed.all();
  ChildProcess tool(VQ_TOOL_PATH, {"-p", port_, "-c", viz});
  // The server's queue is full: most of the package is still to come.
  ASSERT_TRUE(server_->waitForLine("Blocked adding", kTimeoutMs)) << server_->all();
  server_->signal(SIGTERM);
  EXPECT_EQ(tool.waitForExit(kTimeoutMs), 2) << tool.all();
  const std::string said = "VIZ injection failed: " + viz +
                           ": the server is stopping: the injection was cut short after the first ";
  const int line = tool.find(said);
  ASSERT_GE(line, 0) << tool.all();
  const std::string answer = tool.lines()[static_cast<size_t>(line)];
  const std::string rest = answer.substr(answer.find(said) + said.size());
  EXPECT_LT(std::stol(rest), kEvents) << rest;
  EXPECT_NE(rest.find(" events of member 1 of 1 (" + viz + "/"), std::string::npos) << rest;
  EXPECT_EQ(server_->waitForExit(kTimeoutMs), 0) << server_->all();
  EXPECT_GE(server_->find("VIZ injection from file " + viz + " ("), 0) << server_->all();
  EXPECT_EQ(server_->find("Injected VIZ from file " + viz), -1) << server_->all();
}

// Injections of each kind to a port whose program never answers end at the
// answer deadline, and one to a program of another protocol at once; each
// names the port.
TEST(FeedToolForeignPeers, AnInjectionEndsWhenNoComponentAnswers) {
  struct Case {
    ForeignPeer::Kind kind;
    std::vector<std::string> args;
    const char* failure;
    const char* text;
    std::string banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
  };
  const Case cases[] = {
      {ForeignPeer::Kind::kSilent, {"--timeout", "1", "/dev/null"}, "Failed to connect to engine: ",
       " took the connection but no answer came within 1000 ms"},
      {ForeignPeer::Kind::kSilent, {"--timeout", "1", "-c", "/dev/null"}, "Failed to connect to engine: ",
       " took the connection but no answer came within 1000 ms"},
      {ForeignPeer::Kind::kBanner, {"/dev/null"}, "Failed to connect to engine: the program on ",
       " is not a component: its answer is not HTTP"},
      // A binary protocol's greeting ends no line: its first bytes decide.
      {ForeignPeer::Kind::kBanner, {"/dev/null"}, "Failed to connect to engine: the program on ",
       " is not a component: its answer is not HTTP (Not an HTTP status line: \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00www",
       ForeignPeer::binaryGreeting()},
  };
  for (const Case& c : cases) {
    ForeignPeer peer(c.kind, c.banner);
    std::vector<std::string> args = {"-p", std::to_string(peer.port())};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = feedtool(args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << run.all();
    EXPECT_EQ(run.status, 1) << run.all();
    EXPECT_TRUE(run.has(c.failure + std::string("localhost:") + std::to_string(peer.port()) + c.text)) << run.all();
  }
}

// A Control-C while the tool connects ends it at once, saying so: nothing
// was injected.
TEST(FeedToolForeignPeers, AControlCWhileConnectingSaysWhatItCutShort) {
  ForeignPeer silent(ForeignPeer::Kind::kSilent);
  // At DEBUG the library says when it has reached the port; the tool then
  // waits for the peer's answer.
  ChildProcess tool(VQ_TOOL_PATH, {"-v", "-v", "-p", std::to_string(silent.port()), "--timeout", "30", "/dev/null"});
  ASSERT_TRUE(tool.waitForLine("Connected to localhost:" + std::to_string(silent.port()), kTimeoutMs)) << tool.all();
  const auto sent = std::chrono::steady_clock::now();
  tool.signal(SIGINT);
  EXPECT_EQ(tool.waitForExit(kTimeoutMs), 2) << tool.all();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(900)) << tool.all();
  EXPECT_GE(tool.find("feedtool: interrupted while connecting to localhost:" + std::to_string(silent.port()) +
                      ": nothing was injected"),
            0)
      << tool.all();
}

// An injection to a peer that ends the connection without a byte of
// answer (a program that closes or resets it at once, a TLS server, a
// component whose allowClient leaves this client out) fails at once,
// naming the peer and that cause.
TEST(FeedToolForeignPeers, AnInjectionToAPeerThatClosesWithoutAnsweringNamesIt) {
  const ClosingPeer::Kind kinds[] = {ClosingPeer::Kind::kAtOnce, ClosingPeer::Kind::kReset, ClosingPeer::Kind::kTls,
                                     ClosingPeer::Kind::kRefusingComponent};
  for (ClosingPeer::Kind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ClosingPeer peer(kind, VQ_ZAVUVIVIVU_PATH);
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = feedtool({"-p", std::to_string(peer.port()), "/dev/null"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << run.all();
    EXPECT_EQ(run.status, 1) << run.all();
    const std::string text = "Failed to connect to engine: localhost:" + std::to_string(peer.port()) +
                             " closed the connection without answering: not a component, or one that refuses "
                             "this client";
    EXPECT_TRUE(run.has(text)) << text << ":\n" << run.all();
  }
}

TEST(VizPack, AnUnknownMemberTypeOrAMissingFileIsRefusedAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {{"-", "EVENTS", "/dev/null"}, 2, "vizpack: unknown member type EVENTS"},
      {{"-", "EVENT"}, 2, "Usage: vizpack <output.viz | -> <member type> <file>..."},
      {{"-", "EVENT"}, 2, "vizpack: no file to pack"},
      {{"-"}, 2, "vizpack: no member type named"},
      {{}, 2, "vizpack: no output named"},
      {{"-", "EVENT", "/nonexistent/a.evt"}, 1, "vizpack: cannot read /nonexistent/a.evt: No such file or directory"},
      {{"/nonexistent/out.viz", "EVENT", VQ_SOURCE_DIR "/README.md"}, 1,
       "vizpack: cannot write /nonexistent/out.viz: No such file or directory"},
      // Only a regular file is packed: a folder cannot be read as one, and
      // a device or a pipe may never end.
      {{"-", "EVENT", VQ_SOURCE_DIR "/docs"}, 1,
       "vizpack: cannot pack " VQ_SOURCE_DIR "/docs: it is a folder, not a regular file"},
      {{"-", "EVENT", VQ_SOURCE_DIR "/README.md", "/dev/null"}, 1,
       "vizpack: cannot pack /dev/null: it is a device, not a regular file"},
      // A word that looks like an option is refused, never taken for the
      // output, the member type or a file.
      {{"--prot", "EVENT", "/dev/null"}, 2, "vizpack: Unknown option: --prot"},
      {{"-p", "31393", "--prot", "1"}, 2, "vizpack: Unknown option: -p"},
      {{"-", "EVENT", "-x"}, 2, "vizpack: Unknown option: -x"},
      {{"--HELP"}, 2, "vizpack: Unknown option: --HELP (did you mean --help?)"},
      {{"--help"}, 0, "Usage: vizpack <output.viz | -> <member type> <file>..."},
      {{"-h", "-", "EVENT"}, 0, "Usage: vizpack <output.viz | -> <member type> <file>..."},
  };
  std::filesystem::remove("--prot");
  for (const Case& c : cases) {
    const ToolRun run = com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, c.args, kTimeoutMs);
    EXPECT_EQ(run.status, c.status) << c.text;
    EXPECT_TRUE(run.has(c.text)) << run.all();
    EXPECT_EQ(run.all().find("VeloqVIZ"), std::string::npos) << c.text;
    if (c.status == 0) {
      EXPECT_FALSE(run.has("vizpack: no member type named")) << run.all();
    }
  }
  EXPECT_FALSE(std::filesystem::exists("--prot"));
}

// An output that is one of the files to pack, by its name, a second name
// (a hard link), a symbolic link or as standard output, is refused with
// status 2 before anything is read or written: the source stays as it was.
TEST_F(FeedToolTest, VizPackRefusesAnOutputThatIsOneOfItsInputs) {
  const std::string source = "Tick(\"a\",1)\nTick(\"b\",2)\n";
  const std::string z = write("z.evt", source);
  const std::string other = write("other.evt", "Tick(\"c\",3)\n");
  const std::string hard = dir_ + "/hard.viz";
  const std::string soft = dir_ + "/soft.viz";
  ASSERT_EQ(::link(z.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(z.c_str(), soft.c_str()), 0);
  struct Case {
    std::string command;
    std::string text;
  };
  const std::string pack = "\"$VIZPACK\" ";
  const Case cases[] = {
      {pack + z + " EVENT " + z, "vizpack: cannot write " + z + ": it is " + z + ", a file to pack"},
      {pack + z + " EVENT " + other + " " + z, "vizpack: cannot write " + z + ": it is " + z + ", a file to pack"},
      {pack + hard + " EVENT " + z, "vizpack: cannot write " + hard + ": it is " + z + ", a file to pack"},
      {pack + soft + " EVENT " + z, "vizpack: cannot write " + soft + ": it is " + z + ", a file to pack"},
      {pack + z + " EVENT " + soft, "vizpack: cannot write " + z + ": it is " + soft + ", a file to pack"},
      {pack + "- EVENT " + z + " >> " + z, "vizpack: cannot write standard output: it is " + z + ", a file to pack"},
  };
  for (const Case& c : cases) {
    const ToolRun run = com::veloq::zavuvivivu::testsupport::runProgram(
        "/bin/sh", {"-c", c.command}, kTimeoutMs, {std::string("VIZPACK=") + VQ_VIZPACK_PATH});
    EXPECT_EQ(run.status, 2) << c.command << "\n" << run.all();
    EXPECT_TRUE(run.has(c.text + " (the package would replace it)")) << c.command << "\n" << run.all();
    std::ifstream in(z, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), source) << c.command;
  }
  // Another output beside the same input is written.
  const ToolRun run =
      com::veloq::zavuvivivu::testsupport::runProgram(VQ_VIZPACK_PATH, {dir_ + "/z.viz", "EVENT", z}, kTimeoutMs);
  EXPECT_EQ(run.status, 0) << run.all();
  EXPECT_GT(std::filesystem::file_size(dir_ + "/z.viz"), source.size());
}

// A Control-C ends the tool at once with status 2 and a line that says so;
// one while an injection waits for the server says the server may still
// carry it out.
TEST_F(FeedToolServerTest, ControlCEndsTheToolWithStatusTwoAndALine) {
  // Standard input that stays open keeps the tool reading it; the shell
  // replaces itself by the tool, so the child's id is the tool's. The
  // writer that holds it open keeps none of the tool's output open, so the
  // output ends when the tool does. Under -v the tool says when it reads.
  ChildProcess child("/bin/bash",
                     {"-c", "exec \"$FEEDTOOL\" -v -p " + port_ + " - < <(exec sleep 20 2>/dev/null)"},
                     {std::string("FEEDTOOL=") + VQ_TOOL_PATH});
  ASSERT_TRUE(child.waitForLine("Injecting VuzezezOvuver from <stdin>...", kTimeoutMs)) << child.all();
  child.signal(SIGINT);
  EXPECT_EQ(child.waitForExit(kTimeoutMs), 2);
  EXPECT_GE(child.find("feedtool: interrupted while reading <stdin>: nothing of it was injected"), 0) << child.all();
}

// A monitor of 3 MB, which the server takes seconds to compile.
std::string largeMonitor(const std::string& name) {
  std::string text = "monitor " + name + " {\n";
  for (int i = 0; text.size() < 3000000; ++i) {
    const std::string n = std::to_string(i);
    text += "  action a" + n + "(integer x) returns integer { integer y := x + " + n +
            "; if y > 5 then { y := y * 2; } return y; }\n";
  }
  return text + "  action onload() { print \"" + name + " loaded\"; }\n}\n";
}

// --timeout bounds the server's silence, not its work: an injection that the
// server compiles for longer than that succeeds, since the server answers
// meanwhile; one whose server stops (SIGSTOP, Ctrl-Z) or dies once it has
// been sent ends within --timeout and a second, naming the port and the
// cause once, and, where the server may still inject it, says so; a
// Control-C then ends the tool at once, saying the same.
TEST_F(FeedToolTest, AnInjectionWaitsForABusyServerNotForASilentOne) {
  struct Case {
    const char* name;
    int signal;  // sent to the server once the injection is on its way (0: none)
    const char* timeout;
    std::chrono::milliseconds within;  // the tool ends within this once the signal is sent
    int status;
    std::string text;  // printed once ("" for nothing)
    bool injected;     // the server injects it in the end
    bool interrupt = false;  // a Control-C to the tool once it waits
  };
  const Case cases[] = {
      {"a busy server", 0, "1", std::chrono::milliseconds(0), 0, "", true},
      // Whether the stopped server has taken the whole injection depends on
      // the sockets' buffers: the line says whether it will not or may
      // still inject it.
      // The silence counts from the last the server was heard of: the
      // limit holds within a small margin.
      {"a server stopped", SIGSTOP, "2", std::chrono::milliseconds(2700), 2, "VuzezezOvuver injection failed: $FILE: no answer from localhost:$PORT within 2 s: ",
       false},
      {"a server killed", SIGKILL, "2", std::chrono::seconds(5), 2,
       "VuzezezOvuver injection failed: $FILE: Problem communicating with the engine on localhost:$PORT: ", false},
      // A Control-C ends the tool at once.
      {"a Control-C while a stopped server has it", SIGSTOP, "30", std::chrono::milliseconds(900), 2,
       "feedtool: interrupted while injecting $FILE into localhost:$PORT: the server may still inject $FILE", false,
       true},
  };
  const std::string file = write("big.mon", largeMonitor("Big"));
  const std::string small = write("small.mon", "monitor Small { action onload() { print \"Small loaded\"; } }\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string port = std::to_string(freePort());
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", port});
    ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << server.all();
    // At DEBUG the tool says when it waits for the server's acknowledgement:
    // the injection is on its way then.
    ChildProcess tool(VQ_TOOL_PATH, {"-v", "-v", "-p", port, "--timeout", c.timeout, file});
    ASSERT_TRUE(tool.waitForLine("Waiting for sequence number", kTimeoutMs)) << tool.all();
    const auto sent = std::chrono::steady_clock::now();
    if (c.signal != 0) server.signal(c.signal);
    if (c.interrupt) tool.signal(SIGINT);
    const int status = tool.waitForExit(kTimeoutMs);
    if (c.signal != 0) {
      EXPECT_LT(std::chrono::steady_clock::now() - sent, c.within) << tool.all();
    }
    EXPECT_EQ(status, c.status) << tool.all();
    std::string text = c.text;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"$FILE", file}, {"$PORT", port}}) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
      }
    }
    if (!text.empty()) {
      const std::vector<std::string> lines = tool.lines();
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(text) != std::string::npos; }),
                1)
          << text << ":\n" << tool.all();
    }
    EXPECT_LT(tool.find("Failed to flush events before disconnect"), 0) << tool.all();
    if (c.signal == SIGSTOP) {
      server.signal(SIGCONT);
      // Resumed, the server injects the file, abandons it on seeing the
      // tool gone while it compiles, or never has it whole (the rest was
      // still in the tool's socket as it closed): "may" covers each. It
      // takes the next injection either way.
      const ToolRun next = feedtool({"-p", port, small});
      EXPECT_EQ(next.status, 0) << next.all() << server.all();
      EXPECT_TRUE(server.waitForLine("Small loaded", kTimeoutMs)) << server.all();
    }
    if (c.injected) {
      EXPECT_TRUE(server.waitForLine("Big loaded", kTimeoutMs)) << server.all();
    }
    if (c.signal != SIGKILL) {
      server.signal(SIGINT);
      EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << server.all();
    }
  }
}

}  // namespace
