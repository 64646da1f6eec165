// The stop signals of the program's first moments: the first SIGINT or
// SIGTERM is kept and handed to the server's handler once it is in place; a
// second one, or a SIGQUIT, ends the process at once with status 9, through
// the end the server gave or with a line on standard error before it gave
// one.
#include "server/EarlySignals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

std::vector<int> handed;

void record(int signal) { handed.push_back(signal); }

// The end the server gives: its status names what it was called with.
[[noreturn]] void endWithArguments(int kept, int signal) { ::_exit(kept == SIGTERM && signal == SIGINT ? 40 : 41); }

TEST(EarlySignalsTest, TheFirstStopSignalIsKeptAndHandedOver) {
  EXPECT_EXIT(
      {
        catchEarlySignals();
        // It would end the test process by its default action.
        ::raise(SIGTERM);
        handOverEarlySignals(record);
        ::_exit(handed == std::vector<int>{SIGTERM} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

struct EarlyEndCase {
  const char* name;
  std::vector<int> signals;
  const char* line;  // on standard error
};

void PrintTo(const EarlyEndCase& c, std::ostream* out) { *out << c.name; }

class EarlySignalsEndTest : public ::testing::TestWithParam<EarlyEndCase> {};

// A start held before its handlers are in (a file that never ends) cannot
// hand its signal over: what would force the end later ends it now.
TEST_P(EarlySignalsEndTest, ASecondStopSignalOrASigquitEndsTheProcessAtOnceWithNine) {
  const EarlyEndCase& c = GetParam();
  EXPECT_EXIT(
      {
        catchEarlySignals();
        for (const int signal : c.signals) ::raise(signal);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(kEarlyEndStatus), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EarlySignalsEndTest,
    ::testing::Values(
        EarlyEndCase{"TermThenInt", {SIGTERM, SIGINT},
                     "^Received a SIGTERM \\(15\\) signal, shutting down\nReceived a SIGINT \\(2\\) signal while "
                     "the server is stopping: the stop is cut short and the process ends at once with exit status 9\n$"},
        EarlyEndCase{"IntThenTerm", {SIGINT, SIGTERM},
                     "^Received a SIGINT \\(2\\) signal, shutting down\nReceived a SIGTERM \\(15\\) signal while "
                     "the server is stopping"},
        EarlyEndCase{"TermThenTerm", {SIGTERM, SIGTERM},
                     "^Received a SIGTERM \\(15\\) signal, shutting down\nReceived a SIGTERM \\(15\\) signal while "
                     "the server is stopping: the stop is cut short"},
        EarlyEndCase{"Quit", {SIGQUIT}, "^Received a SIGQUIT \\(3\\) signal: the process ends at once with exit "
                                        "status 9\n$"},
        EarlyEndCase{"TermThenQuit", {SIGTERM, SIGQUIT},
                     "^Received a SIGTERM \\(15\\) signal, shutting down\nReceived a SIGQUIT \\(3\\) signal while "
                     "the server is stopping: the stop is cut short"}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) { return info.param.name; });

TEST(EarlySignalsTest, TheEndGivenByTheServerIsCalledWithTheKeptSignalAndTheLastOne) {
  EXPECT_EXIT(
      {
        catchEarlySignals();
        endEarlySignalsThrough(endWithArguments);
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(40), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
