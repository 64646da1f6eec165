// The interposer in a whole program (the probe), with and without tracking.
#include "MallocInterposer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct ProbeRun {
  std::string output;  // standard output and error together
  int status = -1;     // exit status, -1 when it did not exit normally
};

// allocator: the value of VQ_ALLOCATOR, null to leave it unset.
ProbeRun runProbe(const char* scenario, bool tracking, const char* allocator = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> env;
    char trackEnv[] = "VQ_TRACKMEMORY=1";
    if (tracking) env.push_back(trackEnv);
    std::string allocatorEnv = std::string("VQ_ALLOCATOR=") + (allocator != nullptr ? allocator : "");
    if (allocator != nullptr) env.push_back(allocatorEnv.data());
    env.push_back(nullptr);
    char* args[] = {const_cast<char*>(VQ_INTERPOSED_PROBE), const_cast<char*>(scenario), nullptr};
    execve(VQ_INTERPOSED_PROBE, args, env.data());
    _exit(127);
  }
  close(pipeFds[1]);
  ProbeRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// With tracking, malloc(100) asks for and counts 116 bytes (a 16-byte header),
// free gives them back, and the aligned family and the library's own
// allocations balance too.
TEST(MallocInterposer, TrackedProgramCountsHeadersAndBalances) {
  ProbeRun run = runProbe("counts", true);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("malloc=116\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("free=0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("aligned16=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("usable=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("aligned_alloc=164 aligned64=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("posix_memalign=0 aligned128=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("valloc_aligned=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("calloc_zero=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("reallocarray=1016\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("new_aligned256=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("end=0\n"), std::string::npos) << run.output;
}

TEST(MallocInterposer, UntrackedProgramCountsNothing) {
  ProbeRun run = runProbe("counts", false);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("malloc=0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("aligned_alloc=0 aligned64=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("calloc_zero=1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("end=0\n"), std::string::npos) << run.output;
}

// The untracked interposer serves the allocator the process selected: C++
// text and C blocks stay off the system library's heap unless "platform" (or
// "jemalloc", which serves only the client library's own blocks) is named.
TEST(MallocInterposer, BlocksComeFromTheSelectedAllocator) {
  struct Case {
    const char* allocator;
    const char* expected;
  };
  for (const Case& c : {Case{nullptr, "system_heap_grew=0\n"}, Case{"scalable", "system_heap_grew=0\n"},
                        Case{"anything", "system_heap_grew=0\n"}, Case{"platform", "system_heap_grew=1\n"},
                        Case{"jemalloc", "system_heap_grew=1\n"}}) {
    ProbeRun run = runProbe("source", false, c.allocator);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << (c.allocator ? c.allocator : "unset") << run.output;
  }
  // The size-and-alignment contracts hold on the scalable allocator too.
  ProbeRun run = runProbe("counts", false, "scalable");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line : {"aligned16=1\n", "usable=1\n", "aligned_alloc=0 aligned64=1\n",
                           "posix_memalign=0 aligned128=1\n", "valloc_aligned=1\n", "calloc_zero=1\n",
                           "new_aligned256=1\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
}

// A size that would wrap with the header is a failed allocation: the process
// ends through the out-of-memory exit instead of using a tiny block.
TEST(MallocInterposer, WrappingSizeEndsTheProcessAsOutOfMemory) {
  for (bool tracking : {true, false}) {
    for (const char* allocator : {"platform", static_cast<const char*>(nullptr)}) {
      ProbeRun run = runProbe("wrap", tracking, allocator);
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find("This process is out of memory... exiting"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("survived"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
