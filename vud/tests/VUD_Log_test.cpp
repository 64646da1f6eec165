// The adapter log is made on a process's first call, so each case runs in
// a fresh process of its own (a death test in the threadsafe style re-runs
// the program for it) and reports through its exit status: 0 when every
// check held, else 1 with the failed check on standard error.
#include "vqiaf/VUD_Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sends descriptor fd into a new file of its own; text() reads it back.
class Captured {
 public:
  // The process id and the descriptor make the path unique, so concurrent test processes, or
  // captures of 1 and 2, do not share a file.
  explicit Captured(int fd) : m_path(testing::TempDir() + "vud_log_" + std::to_string(getpid()) + "_" + std::to_string(fd)) {
    int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // From here on, whatever is written to fd lands in the file, with no help from the log. The
    // redirection lasts until the process ends, and the extra descriptor is no longer needed.
    dup2(file, fd);
    close(file);
  }
  ~Captured() { unlink(m_path.c_str()); }
  // Each call opens the file afresh and reads from its start, so it sees everything written so far
  // without moving the writer's position.
  std::string text() const {
    std::ifstream in(m_path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string m_path;
};

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs checks in a fresh process; it answers the first failure or "".
template <typename Checks>
void inFreshProcess(Checks checks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The braces run only in the child process. The parent checks its exit status alone, since the
  // empty pattern matches any output.
  EXPECT_EXIT(
      {
        std::string failure = checks();
        if (!failure.empty()) fprintf(stderr, "FAILED: %s\n", failure.c_str());
        fflush(stderr);
        _exit(failure.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(VUD_Log, ImplicitLogWritesToStandardOutputAtInfo) {
  inFreshProcess([] {
    // The redirection must precede the first log call, or the early lines would go to the real
    // standard output.
    Captured out(1);
    VUD_LogInfo("first %d", 1);
    VUD_LogDebug("not shown");
    std::string text = out.text();
    if (!holds(text, " INFO  [") || !holds(text, "] - first 1\n")) return "no INFO line on stdout: " + text;
    // The text is wrapped in std::string because every return of the lambda must have the same
    // type, and the first one already gives a std::string.
    if (holds(text, "not shown")) return std::string("DEBUG line written at INFO");
    if (VUD_GetLogLevel() != 7) return std::string("level is not 7");
    if (std::string(VUD_GetLogFileName()) != "stdout") return std::string("file name is not stdout");
    return std::string();
  });
}

TEST(VUD_Log, SetLogLevelFirstKeepsItsLevelOnStandardOutput) {
  inFreshProcess([] {
    Captured out(1);
    // This is the first log call of the process, so it makes the log. Level 8 must survive that
    // instead of giving way to the implicit level 7.
    VUD_SetLogLevel(8);
    VUD_LogDebug("debug shown");
    if (!holds(out.text(), "] - debug shown\n")) return "no DEBUG line on stdout: " + out.text();
    if (VUD_GetLogLevel() != 8) return std::string("level is not 8");
    return std::string();
  });
}

TEST(VUD_Log, SetupOpensTheFileAtTheLevelAndAnswersZero) {
  inFreshProcess([] {
    std::string path = testing::TempDir() + "vud_log_setup_" + std::to_string(getpid());
    // Level 6 lets WARN through and holds back INFO, which needs 7.
    int status = VUD_LogSetup(6, path.c_str(), 1, 1);
    VUD_LogWarn("warned");
    VUD_LogInfo("not shown");
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    // The file is removed once its text has been read and before the checks, so that a failed
    // check does not leave it behind.
    unlink(path.c_str());
    if (status != 0) return "status " + std::to_string(status);
    if (!holds(all.str(), " WARN  [") || !holds(all.str(), "] - warned\n")) return "no WARN line: " + all.str();
    if (holds(all.str(), "not shown")) return std::string("INFO line written at WARN");
    if (VUD_LogReOpen() != 0) return std::string("reopen status is not 0");
    return std::string();
  });
}

TEST(VUD_Log, SetupOfAnUnopenableFileFallsBackToStandardError) {
  inFreshProcess([] {
    // Standard error is captured before the setup because the reason for the failure goes there,
    // as do the later lines.
    Captured err(2);
    int status = VUD_LogSetup(7, "/nonexistent-dir/x/adapter.log", 0, 1);
    VUD_LogError("after failure");
    std::string text = err.text();
    // A failed setup is reported by its status, yet the log stays usable: the line logged after it
    // must still appear.
    if (status == 0) return std::string("status 0 for an unopenable file");
    if (!holds(text, "Unable to open logfile \"/nonexistent-dir/x/adapter.log\"")) return "no reason: " + text;
    if (!holds(text, "] - after failure\n")) return "line not on stderr: " + text;
    if (VUD_LogGetFD() != 2) return std::string("descriptor is not 2");
    return std::string();
  });
}

TEST(VUD_Log, ForceIsWrittenAtEveryLevelButOff) {
  // Each level needs its own process, since the log is made once per process.
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    inFreshProcess([level] {
      Captured out(1);
      VUD_SetLogLevel(level);
      VUD_LogForce("forced");
      bool written = holds(out.text(), " ##### [");
      // Level 1 is off. There written must be false, and for 2 to 9 it must be true; for level 1
      // both sides are false and the check holds.
      if (written != (level != 1)) return "level " + std::to_string(level) + ": " + out.text();
      return std::string();
    });
  }
}

TEST(VUD_Log, SetFDWritesThereAtInfoWithoutAFileName) {
  inFreshProcess([] {
    std::string path = testing::TempDir() + "vud_log_fd_" + std::to_string(getpid());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // No level is set here, so the log takes INFO: the first line below is written and the DEBUG
    // one is not.
    VUD_LogSetFD(fd);
    VUD_LogInfo("to fd");
    VUD_LogDebug("not shown");
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    unlink(path.c_str());
    // A bare descriptor has no path, so the name is null, unlike the "stdout" of the implicit log.
    if (VUD_GetLogFileName() != nullptr) return std::string("file name after SetFD");
    if (VUD_LogGetFD() != fd) return std::string("descriptor differs");
    if (!holds(all.str(), "] - to fd\n") || holds(all.str(), "not shown")) return "wrong lines: " + all.str();
    return std::string();
  });
}

TEST(VUD_Log, ThreadsLoggingFirstAtOnceShareOneLog) {
  inFreshProcess([] {
    Captured out(1);
    constexpr int kThreads = 8;
    // The vector has its full size before the threads start and each thread writes only its own
    // slot, so the slots need no lock.
    std::vector<VQ_Mutex*> mutexes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([i, &mutexes] {
        VUD_LogInfo("thread %d", i);
        mutexes[i] = VUD_GetMutex();
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      // The log's mutex serves as its identity: had two threads each made a log, their pointers
      // would differ.
      if (mutexes[i] != mutexes[0]) return std::string("two logs were made");
      if (!holds(out.text(), "] - thread " + std::to_string(i) + "\n")) return "line missing: " + out.text();
    }
    return std::string();
  });
}

}  // namespace
