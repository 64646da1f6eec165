#include "core/LogRotationTrigger.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace com::veloq::zavuvivivu {

LogRotationTrigger::LogRotationTrigger(std::function<void()> rotate) : rotate_(std::move(rotate)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  readFd_ = fds[0];
  writeFd_ = fds[1];
  thread_ = std::thread([this] { run(); });
}

LogRotationTrigger::~LogRotationTrigger() {
  stopping_ = true;
  notify();
  thread_.join();
  ::close(readFd_);
  ::close(writeFd_);
}

void LogRotationTrigger::notify() {
  int saved = errno;
  char byte = 1;
  // A full pipe means rotations are pending already.
  ssize_t ignored = ::write(writeFd_, &byte, 1);
  (void)ignored;
  errno = saved;
}

void LogRotationTrigger::run() {
  pthread_setname_np(pthread_self(), "LogRotation");
  for (;;) {
    pollfd waiting{readFd_, POLLIN, 0};
    if (poll(&waiting, 1, -1) < 0 && errno != EINTR) return;
    // Everything noted so far is served by the one rotation below.
    char drained[64];
    while (::read(readFd_, drained, sizeof drained) > 0) {
    }
    if (stopping_) return;
    rotate_();
  }
}

}  // namespace com::veloq::zavuvivivu
