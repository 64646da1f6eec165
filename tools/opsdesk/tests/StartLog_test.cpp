// What opsdesk --log shows of a server's log: the errors of its last start,
// found among the lines that only look like them.
#include "opsdesk/StartLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace com::veloq::tools::opsdesk {
namespace {

// A log line of the server, without and with its line feed.
std::string logged(const std::string& level, const std::string& text) {
  // Pads the level to five characters, so "INFO" and "CRIT" get one space while "ERROR" and
  // "#####" get none. The size test comes first because the subtraction is unsigned and would wrap
  // to a huge count for a longer level. Time and thread are fixed, so an expected line built here
  // equals the logged one character for character.
  return "2027-01-01 01:02:03.045 " + level + std::string(level.size() < 5 ? 5 - level.size() : 0, ' ') +
         " [140227886587392] - " + text;
}
std::string line(const std::string& level, const std::string& text) { return logged(level, text) + "\n"; }

// Marks where a start begins in the sample logs. A log with two banners holds two starts, and
// errors before the second belong to the older one.
std::string banner() {
  return line("#####",
              "zavuvivivu, version 10.11.1.0 (build x on linux-x86_64 using Tarnwell suite version 10.11.1), started.");
}

struct Case {
  const char* name;
  std::string log;
  // Expected without line feeds, hence built with logged() where the log itself uses line().
  std::vector<std::string> lines;
  // True when the lines are errors, false when they are merely the last line shown for want of
  // one, or when the log is empty.
  bool errors;
};

class StartLogTest : public ::testing::TestWithParam<Case> {};

TEST_P(StartLogTest, ShowsTheErrorsOfTheLastStart) {
  const StartFailure failure = lastStartFailure(GetParam().log);
  EXPECT_EQ(failure.lines, GetParam().lines);
  EXPECT_EQ(failure.errors, GetParam().errors);
}

// Output of a refused command line: no banner, no timestamps, and the reason comes first. Its
// closing lines contain the words ERROR and WARN, so a plain search for a level name would pick
// the wrong text.
const std::string kUsage =
    "Invalid --runtime value specified\n\nVeloq zavuvivivu v10.11.1.0\n(build x on linux-x86_64)\n\n"
    "Usage: zavuvivivu [ options ]\nWhere options include:\n  -p | --port <port>\n\n"
    "The loglevel argument must be one of:\n  ERROR, WARN, INFO, DEBUG, TRACE\n"
    "  Use of ERROR or WARN is discouraged, and may make support impossible.\n";

// Seven errors are two too many for the limit of five entries. The first three and the last are
// kept and the count line takes the remaining place: 7 - 3 - 1 gives "... 3 more". The INFO line
// at the end keeps the last error from also being the last line of the log.
std::string manyErrors() {
  std::string log = banner();
  for (int i = 1; i <= 7; ++i) log += line("ERROR", "cause " + std::to_string(i));
  return log + line("INFO", "stopping");
}

// Test names allow no spaces or punctuation, so a case is named by its index, the first being
// Case0; inserting a case renumbers those after it. In the rotated log the copied ERROR line sits
// behind a tab between the two markers and must not count, which leaves the INFO line and errors
// false. The case without errors ends in a blank line, which must be skipped to reach "Log file:
// /x".
INSTANTIATE_TEST_SUITE_P(
    Logs, StartLogTest,
    ::testing::Values(
        Case{"the errors above the failure's summary, not the lines after them",
             banner() + line("INFO", "Input value - port = 1") + line("ERROR", "cannot open libx.so") +
                 line("ERROR", "Failed to initialize zavuvivivu: Connectivity plug-ins startup failure") +
                 line("INFO", "Use of ERROR in a text is no error") + line("#####", "status"),
             {logged("ERROR", "cannot open libx.so"),
              logged("ERROR", "Failed to initialize zavuvivivu: Connectivity plug-ins startup failure")},
             true},
        Case{"a refused command line's reason, not the usage's last line", kUsage,
             {"Invalid --runtime value specified"}, true},
        Case{"only the last of several starts",
             banner() + line("ERROR", "old failure") + line("CRIT", "Received a SIGTERM (15) signal, shutting down") +
                 banner() + line("FATAL", "new failure"),
             {logged("FATAL", "new failure")}, true},
        Case{"not the copy of the start-up lines a rotated log begins with",
             banner() + "\t--- Copy of original startup log ---\n\t" + line("ERROR", "copied") +
                 "\t--- End of original startup log ---\n" + line("INFO", "last"),
             {logged("INFO", "last")}, false},
        Case{"at most five: the first, how many more, the last", manyErrors(),
             {logged("ERROR", "cause 1"),
              logged("ERROR", "cause 2"),
              logged("ERROR", "cause 3"), "... 3 more",
              logged("ERROR", "cause 7")},
             true},
        Case{"the last line when there is no error", banner() + line("WARN", "a warning") + "Log file: /x\n\n",
             {"Log file: /x"}, false},
        Case{"nothing for an empty log", "", {}, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

// The process id follows the banner as a line of its own, so a start that fails early can have a
// banner and no id.
std::string startOf(unsigned long pid) {
  return banner() + line("#####", "Running on host 'h' as user 'u'.") +
         line("#####", "Running with process Id " + std::to_string(pid) + ".");
}

// With the process asked about: the errors of its own start, and none of
// another's (a log another server wrote, its errors at run time included).
struct ProcessCase {
  const char* name;
  std::string log;
  unsigned long pid;
  std::vector<std::string> lines;
  // Id of the process whose start the log shows instead, with lines then empty; 0 when the lines
  // are taken as those of the process asked about.
  unsigned long otherProcess;
};

class StartLogOfProcessTest : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(StartLogOfProcessTest, ShowsOnlyTheErrorsOfThatProcesssStart) {
  const StartFailure failure = lastStartFailure(GetParam().log, GetParam().pid);
  EXPECT_EQ(failure.lines, GetParam().lines);
  EXPECT_EQ(failure.otherProcess, GetParam().otherProcess);
}

// A start is refused only when it names a different process. With 222 asked for, a log of 111
// alone gives no lines and 111, while a banner without an id, or a usage text after the start of
// 111, still counts as 222's. A later start of 111 must not hide the earlier one of 222. CRIT
// counts by its text: the SIGTERM line is shown, the two announcements are not.
INSTANTIATE_TEST_SUITE_P(
    Logs, StartLogOfProcessTest,
    ::testing::Values(
        ProcessCase{"another server's log, with errors at run time", startOf(111) + line("INFO", "zavuvivivu, running") +
                                                                         line("ERROR", "run-time failure"),
                    222, {}, 111},
        ProcessCase{"its own start before another's", startOf(222) + line("ERROR", "own failure") + startOf(111) +
                                                          line("ERROR", "their failure"),
                    222, {logged("ERROR", "own failure")}, 0},
        ProcessCase{"its own last start", startOf(111) + line("ERROR", "their failure") + startOf(222) +
                                              line("ERROR", "own failure"),
                    222, {logged("ERROR", "own failure")}, 0},
        ProcessCase{"its refused command line after another's start", startOf(111) + line("ERROR", "their failure") + kUsage,
                    222, {"Invalid --runtime value specified"}, 0},
        ProcessCase{"a start that failed before naming its process", banner() + line("ERROR", "early failure"), 222,
                    {logged("ERROR", "early failure")}, 0},
        ProcessCase{"a CRIT line that announces is no error",
                    startOf(222) + line("CRIT", "ZIvo framework ready") + line("CRIT", "Opening new input log: x.log") +
                        line("CRIT", "Received a SIGTERM (15) signal, shutting down") + line("ERROR", "own failure"),
                    222,
                    {logged("CRIT", "Received a SIGTERM (15) signal, shutting down"), logged("ERROR", "own failure")},
                    0}),
    [](const ::testing::TestParamInfo<ProcessCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace com::veloq::tools::opsdesk
