/*
 * Moves bytes over a plain socket and holds what every link shares: ownership of the descriptor,
 * waking a blocked reader and waiting for input. Interrupted system calls are retried throughout,
 * so a signal does not look like a lost connection.
 */
#include "Link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sExceptions.h"

namespace com::vontix::skelder::wire {
namespace {

class PlainLink : public Link {
 public:
  using Link::Link;
  size_t read(char* into, size_t n, int timeoutMs) override {
    for (;;) {
      // A negative time-out skips the poll and lets recv block.
      if (timeoutMs >= 0 && !waitReadable(timeoutMs)) {
        throw client::sRequestTimedOutException("No answer from the realm in time");
      }
      ssize_t got = ::recv(fd_, into, n, 0);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return 0;
    }
  }
  void write(const char* data, size_t n) override {
    size_t done = 0;
    while (done < n) {
      // send may take only part: of 100 bytes it may accept 60, and the next turn offers the other
      // 40. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
      ssize_t sent = ::send(fd_, data + done, n - done, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) throw client::sSessionNotConnectedException("Connection to the realm lost");
      done += static_cast<size_t>(sent);
    }
  }
};

}  // namespace

Link::~Link() {
  if (fd_ >= 0) ::close(fd_);
}

void Link::shutdown() noexcept { ::shutdown(fd_, SHUT_RDWR); }

bool Link::waitReadable(int timeoutMs) const {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) throw client::sSessionNotConnectedException(std::strerror(errno));
  }
}

std::unique_ptr<Link> plainLink(int fd) { return std::make_unique<PlainLink>(fd); }

}  // namespace com::vontix::skelder::wire
