// The process entry: every argument reaches the program's main as UTF-8 in
// a null-terminated vector, and VQ_DISABLE_THP turns transparent huge pages
// off before it runs.
#include "server/ServerMain.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

// recordingMain is a plain function with no captures, so it leaves what it received here for the
// test to check once vq_processEntry returns.
std::vector<std::string> seen;
bool terminated = false;

int recordingMain(int argc, char** argv) {
  seen.assign(argv, argv + argc);
  // With five arguments this reads argv[5], the slot just past the last one.
  terminated = argv[argc] == nullptr;
  return 42;
}

TEST(ServerMainTest, TheProgramsMainGetsTheConvertedArgumentsAndItsStatusIsReturned) {
  std::string a0 = "zavuvivivu", a1 = "-p", a2 = "15903", a3 = "--name", a4 = "caf\xc3\xa9";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  EXPECT_EQ(vq_processEntry(5, argv, &recordingMain), 42);
  EXPECT_EQ(seen, (std::vector<std::string>{"zavuvivivu", "-p", "15903", "--name", "caf\xc3\xa9"}));
  EXPECT_TRUE(terminated);
}

// Yields 1 when huge pages are disabled for the process and 0 when not, so the returned status
// carries the state seen inside main.
int thpState(int, char**) { return ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0); }

TEST(ServerMainTest, VqDisableThpTurnsHugePagesOffFirst) {
  std::string a0 = "zavuvivivu";
  char* argv[] = {a0.data(), nullptr};
  // The statement runs in a child process, so neither the variable nor the prctl flag reaches the
  // other tests.
  EXPECT_EXIT(
      {
        ::setenv("VQ_DISABLE_THP", "", 1);
        ::_exit(vq_processEntry(1, argv, &thpState) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::unsetenv("VQ_DISABLE_THP");
        ::_exit(vq_processEntry(1, argv, &thpState) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
