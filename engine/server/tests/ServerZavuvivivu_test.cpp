// Shutdown requests of the server: the first sets the exit status and wakes
// the main thread, a second is taken as the same stop, from a thread or
// from a signal; the signal's CRIT line is written by the waking thread, a
// second signal's WARN line by the handler's reporter, and a third signal
// (or a SIGQUIT) ends the process with status 9.
#include "server/ServerZavuvivivu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "core/ZavuvivivuImplementation.h"
#include "platform/SignalHandler.h"
#include "server/ServerHooks.h"
#include "server/ShutdownSignalHandlerImpl.h"
#include "core/ZavuvivivuConfig.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

class ServerZavuvivivuTest : public ::testing::Test {
 protected:
  ServerZavuvivivu server{ZavuvivivuImplementation::getImpl()};
};

TEST_F(ServerZavuvivivuTest, ARequestFromAnotherThreadWakesTheWaiterWithItsCode) {
  std::thread requester([this] { server.shutdown(5); });
  server.waitForShutdown();
  requester.join();
  EXPECT_TRUE(server.isShutdownRequested());
  EXPECT_EQ(server.exitStatus(), 5);
}

TEST_F(ServerZavuvivivuTest, ASecondRequestIsTakenAsTheStopUnderWayAndKeepsTheFirstsCode) {
  server.shutdown(4);
  server.shutdown(7);
  server.waitForShutdown();
  EXPECT_TRUE(server.isShutdownRequested());
  EXPECT_EQ(server.exitStatus(), 4);
  EXPECT_FALSE(server.requestShutdownFromSignal());
  EXPECT_EQ(server.exitStatus(), 4);
}

// SIGINT or SIGTERM, through the installed handler.
class ServerSignalTest : public ServerZavuvivivuTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerSignalTest, ASignalShutsDownWithZeroAndTheWakingThreadLogsIt) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        testsupport::LogLineRecorder log(logging::LoggingService::INFO);
        shutdownHandler.setServerZavuvivivu(&server);
        shutdownHandler.setLogger(&log);
        setupHandler(signal, SignalHandler);
        ::raise(signal);
        // Nothing is logged in signal context.
        if (!log.lines().empty()) ::_exit(1);
        server.shutdown(7);  // a second request: the stop goes on
        ::_exit(server.exitStatus() == 0 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        testsupport::LogLineRecorder log(logging::LoggingService::INFO);
        shutdownHandler.setServerZavuvivivu(&server);
        shutdownHandler.setLogger(&log);
        setupHandler(signal, SignalHandler);
        ::raise(signal);
        server.waitForShutdown();
        const std::string expected = std::string("Received a ") + ShutdownSignalHandler::signumName(signal) + " (" +
                                     std::to_string(signal) + ") signal, shutting down";
        const auto crit = log.linesAt(logging::LoggingService::CRIT);
        ::_exit(server.exitStatus() == 0 && crit.size() == 1 && crit[0] == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The second signal is reported by the reporter thread (waited for with a
// bound) and changes nothing else; the third ends the process.
TEST_P(ServerSignalTest, ASecondSignalIsTakenAsTheStopUnderWayAndAThirdEndsTheProcessWithNine) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        testsupport::LogLineRecorder log(logging::LoggingService::INFO);
        shutdownHandler.setServerZavuvivivu(&server);
        shutdownHandler.setLogger(&log);
        shutdownHandler.startReporting();
        setupHandler(signal, SignalHandler);
        ::raise(signal);
        ::raise(signal);
        const std::string expected = std::string("Received a ") + ShutdownSignalHandler::signumName(signal) + " (" +
                                     std::to_string(signal) +
                                     ") signal while the server is stopping: it is taken as the stop under way";
        for (int i = 0; i < 1000 && log.linesAt(logging::LoggingService::WARN).empty(); ++i) ::usleep(10000);
        const auto warned = log.linesAt(logging::LoggingService::WARN);
        if (warned.size() != 1 || !warned[0].starts_with(expected) || server.exitStatus() != 0) ::_exit(1);
        // The line of the signal that began the stop comes first, though
        // no thread waited for the stop to write it.
        const auto lines = log.lines();
        const std::string first = std::string("Received a ") + ShutdownSignalHandler::signumName(signal) + " (" +
                                  std::to_string(signal) + ") signal, shutting down";
        if (lines.size() != 2 || lines[0] != first) ::_exit(2);
        ::raise(signal);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(ShutdownSignalHandlerImpl::kForcedEndStatus), "");
}

// A SIGQUIT ends the process at once, with a stop under way or not.
TEST_F(ServerZavuvivivuTest, ASigquitEndsTheProcessWithNineStopOrNot) {
  for (const bool stopping : {false, true}) {
    EXPECT_EXIT(
        {
          shutdownHandler.setServerZavuvivivu(&server);
          setupHandler(SIGQUIT, SignalHandler);
          if (stopping) server.shutdown(0);
          ::raise(SIGQUIT);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(ShutdownSignalHandlerImpl::kForcedEndStatus), "")
        << stopping;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerSignalTest, ::testing::Values(SIGINT, SIGTERM));

// Runs a server whose start-up requests its own shutdown (through the
// management start hook, before the port would open) runs times; the
// statuses of the runs.
std::vector<int> runShuttingDownDuringStartUp(unsigned short port, int runs) {
  static ZavuvivivuConfig config;
  config.port = static_cast<int>(port);
  config.logFile = std::string("stderr");
  config.setLogQueueSizePeriod(0);
  serverHooks().initManagement = [] { ServerZavuvivivu::instance()->shutdown(0); };
  static std::string arg0 = "zavuvivivu";
  static char* argv[] = {arg0.data(), nullptr};
  std::vector<int> statuses;
  for (int i = 0; i < runs; ++i) {
    statuses.push_back(ServerZavuvivivu::instance()->run(100, "", -1, "1.2.3.4", false, -1, argv, 1, config));
  }
  return statuses;
}

// A request that arrives before the port opens: the rest of the start-up
// runs, the port stays closed, the shutdown runs as usual.
TEST(ServerRunTest, AShutdownRequestedDuringStartUpSkipsThePort) {
  const unsigned short port = testsupport::freePort();
  EXPECT_EXIT(::_exit(runShuttingDownDuringStartUp(port, 1) == std::vector<int>{0} && !testsupport::listening(port) ? 0 : 1),
              ::testing::ExitedWithCode(0), "Zavuvivivu shutdown is complete");
}

// A second run of the same server answers 2 at once.
TEST(ServerRunTest, ASecondRunReturnsTwo) {
  EXPECT_EXIT(::_exit(runShuttingDownDuringStartUp(testsupport::freePort(), 2) == std::vector<int>{0, 2} ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(ServerTimeZoneTest, TheLineNamesTheZoneOrTheSystemDefault) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ::setenv("TZ", "Europe/Berlin", 1);
  ServerZavuvivivu::logTimeZoneInfo(&log);
  ::unsetenv("TZ");
  ServerZavuvivivu::logTimeZoneInfo(&log);
  ServerZavuvivivu::logTimeZoneInfo(nullptr);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("Current UTC time: [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2}, local timezone: Europe/Berlin"));
  EXPECT_TRUE(lines[1].ends_with(", local timezone: TZ not set so using system default")) << lines[1];
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
