#include "SocketPoll.h"

#include <Poco/Net/NetException.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

bool pollSocket(poco_socket_t fd, const Poco::Timespan& timeout, int mode) {
  if (fd == POCO_INVALID_SOCKET) throw Poco::Net::InvalidSocketException();
  short events = 0;
  if ((mode & Poco::Net::Socket::SELECT_READ) != 0) events |= POLLIN;
  if ((mode & Poco::Net::Socket::SELECT_WRITE) != 0) events |= POLLOUT;
  if ((mode & Poco::Net::Socket::SELECT_ERROR) != 0) events |= POLLPRI;
  const auto deadline =
      com::veloq::deadlineAfter(std::chrono::steady_clock::now(), std::chrono::microseconds(timeout.totalMicroseconds()));
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX)));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) throw Poco::Net::NetException(std::strerror(errno), errno);
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
