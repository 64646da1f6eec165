#include "native/CallSubprocess.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq {
namespace {

// A file with the given content, its descriptor left open (and inheritable,
// as descriptors of other engine parts may be).
int fileWith(const std::string& content) {
  FILE* file = std::tmpfile();
  std::fputs(content.c_str(), file);
  std::fflush(file);
  const int fd = ::dup(::fileno(file));
  std::fclose(file);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string readAll(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  return text;
}

std::set<int> pipeDescriptors() {
  std::set<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[64] = {};
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("pipe:", 0) == 0) {
      found.insert(std::atoi(entry->d_name));
    }
  }
  ::closedir(dir);
  return found;
}

struct ShellCase {
  const char* script;
  int flags;
  int status;
  const char* output;
  const char* error;
};

class ShellRunTest : public ::testing::TestWithParam<ShellCase> {};

// Runs "sh -c script" with every standard stream on a pipe.
TEST_P(ShellRunTest, CollectsTheChosenTextsAndTheExitStatus) {
  const ShellCase& c = GetParam();
  call_subprocess child("/bin/sh", {"/bin/sh", "-c", c.script});
  child.call(-1, -1, -1);
  EXPECT_EQ(c.status, child.wait(c.flags));
  EXPECT_EQ(c.status, child.exitStatus());
  EXPECT_EQ(c.output, child.outputText());
  EXPECT_EQ(c.error, child.errorText());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShellRunTest,
    ::testing::Values(ShellCase{"echo hello", call_subprocess::READ_STDOUT, 0, "hello\n", ""},
                      ShellCase{"echo oops >&2; exit 3", call_subprocess::READ_STDERR, 3, "", "oops\n"},
                      // The stream not asked for is read (and dropped), not left to fill.
                      ShellCase{"echo out; echo err >&2", call_subprocess::READ_STDERR, 0, "", "err\n"},
                      ShellCase{"exit 0", call_subprocess::READ_STDOUT, 0, "", ""},
                      ShellCase{"exit 42", call_subprocess::READ_STDERR, 42, "", ""},
                      // No input given: standard input is closed.
                      ShellCase{"[ -e /proc/$$/fd/0 ] && echo open || echo closed", call_subprocess::READ_STDOUT, 0,
                                "closed\n", ""},
                      // A signal is not a successful exit.
                      ShellCase{"kill -9 $$", call_subprocess::READ_STDOUT, 128 + 9, "", ""}));

TEST(CallSubprocessTest, WaitOnErrorOnlyLeavesTheOutputTextEmptyWhenOutputIsAFile) {
  const int out = fileWith("");
  call_subprocess child("/bin/sh", {"/bin/sh", "-c", "echo to-file; echo to-pipe >&2"});
  child.call(-1, out, -1);
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDERR));
  EXPECT_EQ("", child.outputText());
  EXPECT_EQ("to-pipe\n", child.errorText());
  EXPECT_EQ("to-file\n", readAll(out));
  ::close(out);
}

TEST(CallSubprocessTest, AGivenInputBecomesStandardInput) {
  const int in = fileWith("line one\nline two\n");
  call_subprocess child("/bin/cat", {"/bin/cat"});
  child.call(in, -1, -1);
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDOUT));
  EXPECT_EQ("line one\nline two\n", child.outputText());
  ::close(in);
}

// A child that writes much more than a pipe holds to the stream that is not
// read must still finish.
TEST(CallSubprocessTest, BothPipesAreDrained) {
  call_subprocess child("/bin/sh", {"/bin/sh", "-c", "head -c 1048576 /dev/zero; echo done >&2"});
  child.call(-1, -1, -1);
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDERR));
  EXPECT_EQ("done\n", child.errorText());
}

TEST(CallSubprocessTest, AProgramThatCannotRunEndsWithStatus255) {
  call_subprocess child("/nonexistent/program", {"/nonexistent/program"});
  child.call(-1, -1, -1);
  EXPECT_EQ(255, child.wait(call_subprocess::READ_STDERR));
}

// Descriptors of other parts of the engine (here a socket and a file, both
// inheritable) do not reach the child.
TEST(CallSubprocessTest, TheChildInheritsNoOtherDescriptor) {
  int sockets[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
  const int file = fileWith("secret");
  const std::string script = "for fd in " + std::to_string(sockets[0]) + " " + std::to_string(sockets[1]) + " " +
                             std::to_string(file) + "; do [ -e /proc/$$/fd/$fd ] && echo leaked $fd; done; true";
  call_subprocess child("/bin/sh", {"/bin/sh", "-c", script.c_str()});
  child.call(-1, -1, -1);
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDOUT));
  EXPECT_EQ("", child.outputText());
  ::close(sockets[0]);
  ::close(sockets[1]);
  ::close(file);
}

// Passed descriptors arrive as 3, 4, ... in the order given, also when their
// numbers in the engine are the targets of one another.
TEST(CallSubprocessTest, PassedDescriptorsAreRenumberedFromThree) {
  const int first = fileWith("first");
  const int second = fileWith("second");
  const int far = fileWith("far");
  // Put "second" on 3 and "first" on 4 (when free), then pass them crosswise.
  const int onThree = ::fcntl(second, F_DUPFD, 3);
  const int onFour = ::fcntl(first, F_DUPFD, 4);
  call_subprocess child("/bin/sh", {"/bin/sh", "-c", "cat /proc/self/fd/3; echo; cat /proc/self/fd/4; echo; "
                                                     "cat /proc/self/fd/5; [ -e /proc/$$/fd/6 ] && echo extra; true"});
  child.passDescriptors({onFour, onThree, far});
  child.call(-1, -1, -1);
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDOUT | call_subprocess::READ_STDERR));
  EXPECT_EQ("first\nsecond\nfar", child.outputText());
  EXPECT_EQ("", child.errorText());
  for (int fd : {first, second, far, onThree, onFour}) ::close(fd);
}

// The engine's ends of the pipes are close-on-exec, so a child that another
// thread forks meanwhile cannot keep them open (which would hang wait).
TEST(CallSubprocessTest, TheEnginesPipeEndsAreCloseOnExec) {
  const std::set<int> before = pipeDescriptors();
  call_subprocess child("/bin/sh", {"/bin/sh", "-c", "read line"});
  const int in = fileWith("x\n");
  child.call(in, -1, -1);
  std::vector<int> created;
  for (int fd : pipeDescriptors())
    if (before.count(fd) == 0) created.push_back(fd);
  EXPECT_EQ(2u, created.size());
  for (int fd : created) EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDERR));
  ::close(in);
}

TEST(CallSubprocessTest, ArgumentsFromStringsReachTheChild) {
  const std::vector<std::string> args{"/bin/echo", "a b", "c"};
  call_subprocess child("/bin/echo", args.begin(), args.end());
  child.call(-1, -1, -1);
  EXPECT_EQ(0, child.wait(call_subprocess::READ_STDOUT));
  EXPECT_EQ("a b c\n", child.outputText());
}

// Children started at once from several threads each get their own pipes:
// none sees or holds another's, so every wait ends with its own text.
TEST(CallSubprocessTest, ChildrenOfConcurrentThreadsKeepTheirOwnPipes) {
  constexpr int kThreads = 6;
  constexpr int kRuns = 8;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int run = 0; run < kRuns; ++run) {
        const std::string expected = "thread " + std::to_string(t) + " run " + std::to_string(run);
        call_subprocess child("/bin/echo", {"/bin/echo", expected.c_str()});
        child.call(-1, -1, -1);
        if (child.wait(call_subprocess::READ_STDOUT) != 0 || child.outputText() != expected + "\n") {
          failures[t] += "[" + child.outputText() + "]";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ("", failures[t]) << t;
}

TEST(CallSubprocessTest, WaitWithoutAChildReturnsMinusOne) {
  call_subprocess never("/bin/true", {"/bin/true"});
  EXPECT_EQ(-1, never.wait(call_subprocess::READ_STDERR));
}

}  // namespace
}  // namespace com::veloq
