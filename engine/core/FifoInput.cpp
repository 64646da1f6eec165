#include "core/FifoInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace com::veloq::zavuvivivu {

FifoInput::FifoInput(const std::string& path, int wakeFd)
    // A FIFO opened this way needs no writer yet: the wait is the reads'.
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
      wakeFd_(wakeFd),
      buffer_(std::make_unique<char[]>(kBufferBytes)) {}

FifoInput::~FifoInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool FifoInput::isFifo(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

FifoInput::int_type FifoInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (fd_ < 0 || woken_) return traits_type::eof();
  while (true) {
    pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Until a writer has come, the FIFO reports nothing, not even its end.
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return traits_type::eof();
    }
    if (waits[1].revents != 0) {
      woken_ = true;
      return traits_type::eof();
    }
    if (waits[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, buffer_.get(), kBufferBytes);
    if (got > 0) {
      setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
      return traits_type::to_int_type(*gptr());
    }
    // Its last writer has closed it.
    if (got == 0) return traits_type::eof();
    if (errno != EAGAIN && errno != EINTR) return traits_type::eof();
  }
}

}  // namespace com::veloq::zavuvivivu
