// ChildProcess: a program run in a child process for tests and benchmarks
// that need a whole process (exit statuses, signals, start-up output). The
// child's standard output and standard error go into one pipe that a reader
// thread splits into lines.
//
//   testsupport::ChildProcess server(path, {"-p", "15999"});
//   ASSERT_TRUE(server.waitForLine(", running", 30000));
//   server.signal(SIGINT);
//   EXPECT_EQ(server.waitForExit(30000), 0);
//
// Destroying a child that still runs kills it (SIGKILL) and reaps it.
//
// Thread safety: one thread drives the object; lines() and waitForLine may
// be called while the reader thread appends.
#ifndef VQENGINE_TESTSUPPORT_CHILDPROCESS_H
#define VQENGINE_TESTSUPPORT_CHILDPROCESS_H

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The port a child server listens on: freePort().
#include "testsupport/ports/FreePort.h"

namespace com::veloq::zavuvivivu::testsupport {

// A finished program: its exit status (as ChildProcess::waitForExit gives
// it) and its output lines.
struct ProgramRun {
  int status;
  std::vector<std::string> lines;
  // The index of the first line containing text, -1 when none.
  int find(const std::string& text) const;
  bool has(const std::string& text) const { return find(text) >= 0; }
  // The lines, each ended by a line feed.
  std::string all() const;
};

class ChildProcess {
 public:
  // Runs program with args (argv[0] is program) in the test's environment
  // plus extraEnvironment ("NAME=value" entries, replacing equal names).
  // Throws std::runtime_error when the child cannot be made.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment = {});
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to timeoutMs for an output line containing text; true when
  // one came (also one that came before the call).
  bool waitForLine(const std::string& text, int timeoutMs) { return waitForLine(text, timeoutMs, 0); }
  // The same, looking only at the lines from index from on (a line after an
  // earlier one that find located).
  bool waitForLine(const std::string& text, int timeoutMs, size_t from);
  // The output lines so far, oldest first.
  std::vector<std::string> lines();
  // The same lines, each ended by a line feed: what a failed assertion
  // shows of the child.
  std::string all();
  // The index of the first line containing text, -1 when none.
  int find(const std::string& text);
  // Sends the child signal. SIGSTOP returns once every thread of the child
  // has stopped (or it has ended): kill() returns when the signal is queued,
  // and the other threads stop only after the one that takes it has run,
  // which a busy machine may delay long enough for them to answer one more
  // request. Throws std::runtime_error when they have not within 30 s.
  void signal(int signal);
  // Waits up to timeoutMs for the child to end: its exit status, 128 + the
  // signal that killed it, or -1 when it still runs.
  int waitForExit(int timeoutMs);

 private:
  void readOutput(int fd);

  pid_t pid_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// Whether process pid has a handler of its own for signal (a program that
// has set up its Control-C handling, say); false when it cannot be read.
bool catchesSignal(pid_t pid, int signal);

// Whether something takes TCP connections on 127.0.0.1:port now.
bool listening(unsigned short port);

// For a persistent server in server (which logs at DEBUG): waits, up to
// timeoutMs each, for a line holding text, then until a snapshot begun after
// it has been committed, so that a stop keeps what that line reported. True
// when it was.
bool waitForSnapshotAfter(ChildProcess& server, const std::string& text, int timeoutMs = 60000);

// Runs program with args (and extraEnvironment) until it ends or timeoutMs
// pass (status -1 then).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                      const std::vector<std::string>& extraEnvironment = {});

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
