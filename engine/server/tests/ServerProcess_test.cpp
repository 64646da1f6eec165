// The zavuvivivu program as a whole process: the sample application on a
// free port (what it prints, its start-up log, Ctrl-C), the exit statuses of
// one and of two shutdown signals, and its PID file next to another
// instance's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::freePort;
using testsupport::readFile;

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

// A second request while the first is under way ends the process at once.
// Two different signals are both delivered (two of the same kind sent
// together may merge into one).
TEST(ServerProcessTest, ASecondShutdownSignalEndsWithNine) {
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(port));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 9) << dump(server);
}

TEST(ServerProcessTest, SigtermAloneEndsWithZero) {
  const unsigned short port = freePort();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, sampleArgs(port));
  ASSERT_TRUE(server.waitForLine(", running", kTimeoutMs)) << dump(server);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  EXPECT_NE(server.find("Received a SIGTERM (15) signal, shutting down"), -1) << dump(server);
}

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

TEST(ServerProcessTest, HelpAfterARefusedPortEndsWithThePortLineAndZero) {
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, {"-p", "0", "-h"});
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  std::vector<std::string> lines = server.lines();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Port number must be between 1 and 65535");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
