// The forced end of a stop, from inside the signal handler: its FATAL line
// is written to the log file, dated, with nothing that may wait on a lock
// the interrupted thread holds. localtime_r takes the C library's time zone
// lock; this program replaces it with one that, once forbidden, ends the
// process with its own status instead, as a hang would show.
#include "server/ShutdownSignalHandlerImpl.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "platform/SignalHandler.h"
#include "server/ServerZavuvivivu.h"
#include "testsupport/ScratchDirectory.h"

namespace {

std::atomic<bool> localTimeForbidden{false};
constexpr int kLocalTimeCalled = 70;

}  // namespace

// Exported, so that the libraries' calls come here too.
extern "C" __attribute__((visibility("default"))) struct tm* localtime_r(const time_t* clock, struct tm* out) {
  if (localTimeForbidden.load()) ::_exit(kLocalTimeCalled);
  using Real = struct tm* (*)(const time_t*, struct tm*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "localtime_r"));
  return real(clock, out);
}

namespace com::veloq::zavuvivivu {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ForcedEndCase {
  const char* name;
  int signal;
  bool stopAskedFirst;  // by a request, before the signal
  bool persistent;
  const char* line;
  // The lines of the signals before it, which no thread wrote before the
  // end: the first's CRIT, the second's WARN.
  std::vector<std::string> before;
};

void PrintTo(const ForcedEndCase& c, std::ostream* out) { *out << c.name; }

// The seconds since the epoch of a line's date read as if in UTC: only
// differences of two mean anything.
long long secondsOf(const std::string& date) {
  std::tm parts{};
  std::istringstream in(date);
  in >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
  return static_cast<long long>(::timegm(&parts));
}

class ShutdownSignalHandlerImplTest : public ::testing::TestWithParam<ForcedEndCase> {};

// The line of each forced end, dated as the log's other lines are, after a
// line the log wrote itself; meanwhile localtime_r is not called.
TEST_P(ShutdownSignalHandlerImplTest, TheForcedEndWritesItsDatedLineWithoutTheTimeZoneLock) {
  const ForcedEndCase& c = GetParam();
  testsupport::ScratchDirectory dir("forcedend");
  const std::string file = dir.path() + "/server.log";
  EXPECT_EXIT(
      {
        // Half an hour off whole hours from UTC: a line dated in UTC, or by
        // whole hours, shows.
        ::setenv("TZ", "XYZ-5:30", 1);
        ::tzset();
        auto* log = new logging::DefaultLoggingService(logging::LogfileName(file, false), "main",
                                                       logging::LoggingService::INFO, true, false);
        log->logInfo("before the end");
        ServerZavuvivivu* server = new ServerZavuvivivu(ZavuvivivuImplementation::getImpl());
        shutdownHandler.setServerZavuvivivu(server);
        shutdownHandler.setLogger(log);
        shutdownHandler.setPersistent(c.persistent);
        setupHandler(c.signal, SignalHandler);
        if (c.stopAskedFirst) server->shutdown(0);
        localTimeForbidden.store(true);
        // A third signal of a stop, or a SIGQUIT: the first two are taken as
        // the stop and its repeat.
        if (c.signal != SIGQUIT) {
          ::raise(c.signal);
          ::raise(c.signal);
        }
        ::raise(c.signal);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(ShutdownSignalHandlerImpl::kForcedEndStatus), "");
  const std::string text = readAll(file);
  // The date of the log's own line, the lines of the signals before the
  // last, in the order they came, and the forced end's.
  const std::regex dated(
      "(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\.\\d{3} INFO  \\[\\d+\\] - before the end\n"
      "((?:.*\n)*)"
      "(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\.\\d{3} FATAL \\[\\d+\\] - (.*)\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, dated)) << text;
  std::vector<std::string> before;
  std::istringstream between(match[2].str());
  for (std::string line; std::getline(between, line);) before.push_back(line.substr(line.find("] - ") + 4));
  EXPECT_EQ(before, c.before) << text;
  EXPECT_EQ(match[4].str(), c.line);
  // The same local time but for the moments between the lines.
  EXPECT_LE(std::abs(secondsOf(match[3].str()) - secondsOf(match[1].str())), 60) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ShutdownSignalHandlerImplTest,
    ::testing::Values(
        ForcedEndCase{"ThirdSigint", SIGINT, false, false,
                      "Received a SIGINT (2) signal while the server is stopping: the stop is cut short and the "
                      "process ends at once with exit status 9",
                      {"Received a SIGINT (2) signal, shutting down",
                       "Received a SIGINT (2) signal while the server is stopping: it is taken as the stop under "
                       "way, which goes on; one more SIGINT or SIGTERM, or a SIGQUIT, ends the process at once "
                       "(exit status 9)"}},
        ForcedEndCase{"ThirdSigtermPersistent", SIGTERM, false, true,
                      "Received a SIGTERM (15) signal while the server is stopping: the stop is cut short and the "
                      "process ends at once with exit status 9; the store keeps its last committed snapshot, and "
                      "what was processed after it is lost",
                      {"Received a SIGTERM (15) signal, shutting down",
                       "Received a SIGTERM (15) signal while the server is stopping: it is taken as the stop under "
                       "way, which goes on; one more SIGINT or SIGTERM, or a SIGQUIT, ends the process at once "
                       "(exit status 9)"}},
        ForcedEndCase{"QuitWhileRunning", SIGQUIT, false, true,
                      "Received a SIGQUIT (3) signal: the process ends at once with exit status 9; the store keeps "
                      "its last committed snapshot, and what was processed after it is lost",
                      {}},
        ForcedEndCase{"QuitWhileStopping", SIGQUIT, true, false,
                      "Received a SIGQUIT (3) signal while the server is stopping: the stop is cut short and the "
                      "process ends at once with exit status 9",
                      {}}),
    [](const ::testing::TestParamInfo<ForcedEndCase>& info) { return info.param.name; });

// The order the handlers take signals in, and whether one began while
// another ran.
std::atomic<int> taken[3];
std::atomic<int> takenCount{0};
std::atomic<bool> inHandler{false};
std::atomic<bool> nested{false};

void takeInOrder(int signal) {
  if (inHandler.exchange(true)) nested.store(true);
  taken[takenCount.fetch_add(1)].store(signal);
  // A signal that comes while this one is taken waits for its end.
  if (signal == SIGINT) ::raise(SIGTERM);
  if (signal == SIGTERM) ::raise(SIGQUIT);
  inHandler.store(false);
}

// Signals that come together are taken one after the other, so that the
// line of the one the kernel handed over first is written first.
TEST(StopSignalHandlersTest, ASignalThatComesWhileAnotherIsTakenWaitsForIt) {
  EXPECT_EXIT(
      {
        if (!installStopSignalHandlers(takeInOrder)) ::_exit(2);
        ::raise(SIGINT);
        const bool inOrder = takenCount.load() == 3 && taken[0].load() == SIGINT && taken[1].load() == SIGTERM &&
                             taken[2].load() == SIGQUIT;
        ::_exit(inOrder && !nested.load() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
