#include "native/CallSubprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "runtime/EngineLogger.h"

extern char** environ;

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::engineLog;

namespace {

// Child exit statuses for a redirection that failed, by target.
constexpr int kOutputFailed = 255;
constexpr int kErrorFailed = 254;
constexpr int kInputFailed = 253;
constexpr int kPassedFailed = 252;

void closeQuietly(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Creates a pipe whose both ends are close-on-exec: the child receives its
// end through dup2, which drops the flag on the copy only.
bool makePipe(call_subprocess::pipeends& ends) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ends.local = fds[0];
  ends.remote = fds[1];
  return true;
}

}  // namespace

void call_subprocess::pipeends::justcloselocal() { closeQuietly(local); }
void call_subprocess::pipeends::justcloseremote() { closeQuietly(remote); }

call_subprocess::call_subprocess(std::string program, std::initializer_list<const char*> arguments)
    : program_(std::move(program)) {
  for (const char* argument : arguments) arguments_.push_back(const_cast<char*>(argument));
  arguments_.push_back(nullptr);
}

call_subprocess::~call_subprocess() {
  errorPipe_.justcloselocal();
  errorPipe_.justcloseremote();
  outputPipe_.justcloselocal();
  outputPipe_.justcloseremote();
}

void call_subprocess::call(int input, int output, int error) {
  childInput_ = input;
  if (output == -1) {
    if (!makePipe(outputPipe_)) throw std::runtime_error("Creating stdout pipe failed");
    childOutput_ = outputPipe_.remote;
  } else {
    childOutput_ = output;
  }
  if (error == -1) {
    if (!makePipe(errorPipe_)) throw std::runtime_error("Creating stderr pipe failed");
    childError_ = errorPipe_.remote;
  } else {
    childError_ = error;
  }

  // Everything the child needs is prepared here: after fork it may only
  // make system calls (other threads may hold the allocator's locks).
  std::vector<int> layout{childInput_, childOutput_, childError_};
  layout.insert(layout.end(), passed_.begin(), passed_.end());
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  closeLimit_ = openMax > 0 ? static_cast<int>(openMax) : 65536;

  const pid_t pid = ::fork();
  if (pid == 0) childFn(layout.data(), layout.size());
  if (pid < 0) throw std::runtime_error(std::string("fork() failed: ") + std::strerror(errno));
  pid_ = pid;
  outputPipe_.justcloseremote();
  errorPipe_.justcloseremote();
}

void call_subprocess::childFn(int* sources, size_t count) const {
  static constexpr int failures[] = {kInputFailed, kOutputFailed, kErrorFailed};
  auto failure = [](size_t target) { return target < 3 ? failures[target] : kPassedFailed; };
  const int floor = static_cast<int>(count);
  // Lift every source out of the range of targets first, so that placing
  // one never overwrites another that is still to be placed.
  for (size_t i = 0; i < count; ++i) {
    if (sources[i] >= 0 && sources[i] < floor) {
      const int moved = ::fcntl(sources[i], F_DUPFD_CLOEXEC, floor);
      if (moved < 0) ::_exit(failure(i));
      sources[i] = moved;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const int target = static_cast<int>(i);
    if (sources[i] < 0) {
      ::close(target);  // no input: standard input stays closed
    } else if (::dup2(sources[i], target) < 0) {
      ::_exit(failure(i));
    }
  }
  if (::syscall(SYS_close_range, static_cast<unsigned>(floor), ~0U, 0U) != 0) {
    for (int fd = floor; fd < closeLimit_; ++fd) ::close(fd);
  }
  ::execve(program_.c_str(), arguments_.data(), environ);
  ::_exit(kOutputFailed);
}

bool call_subprocess::drain(pipeends& pipe, std::ostringstream& text, bool keep, const char* failure) {
  char chunk[1023];
  for (;;) {
    const ssize_t got = ::read(pipe.local, chunk, sizeof chunk);
    if (got > 0) {
      if (keep) text.write(chunk, got);
      return true;
    }
    if (got == 0) {
      pipe.justcloselocal();
      return false;
    }
    if (errno != EINTR) throw std::runtime_error(failure);
  }
}

int call_subprocess::wait(int flags) {
  // Both pipes are read together: a child that fills the one nobody asked
  // for would otherwise block while we wait on the other.
  while (errorPipe_.local >= 0 || outputPipe_.local >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (errorPipe_.local >= 0) fds[n++] = {errorPipe_.local, POLLIN, 0};
    if (outputPipe_.local >= 0) fds[n++] = {outputPipe_.local, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(errorPipe_.local >= 0 ? "Error reading stderr from process"
                                                     : "Error reading stdout from process");
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == errorPipe_.local) {
        drain(errorPipe_, errorText_, (flags & READ_STDERR) != 0, "Error reading stderr from process");
      } else {
        drain(outputPipe_, outputText_, (flags & READ_STDOUT) != 0, "Error reading stdout from process");
      }
    }
  }
  if (pid_ < 0) return status_;
  int waitStatus = 0;
  pid_t rv;
  do {
    rv = ::waitpid(pid_, &waitStatus, 0);
  } while (rv < 0 && errno == EINTR);
  if (rv == pid_) {
    // A child ended by a signal has no exit status; it must not read as success.
    status_ = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
  } else {
    engineLog(LoggingService::ERROR, "waiting for child failed (rv=%d: %s)", static_cast<int>(rv),
              std::strerror(errno));
  }
  pid_ = -1;
  return status_;
}

}  // namespace com::veloq
