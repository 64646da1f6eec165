/*
 * Receives lines on a loopback socket, as a stream server with several writers or as a datagram
 * endpoint, and counts them, keeping their text on request. One background thread polls the
 * sockets and passes the bytes to take(), which splits them into lines and wakes waiting tests.
 * The mutex guards the stored lines, and a pipe tells the thread to stop.
 */
#include "testsupport/LoopbackSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace com::veloq::zavuvivivu::testsupport {

LoopbackSink::LoopbackSink(Kind kind, bool keepLines) : kind_(kind), keepLines_(keepLines) {
  listener_ = ::socket(AF_INET, (kind == kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A datagram sink must not drop what a fast writer sends while the
  // reader catches up (root may pass the system's limit).
  const int buffer = 32 << 20;
  if (kind == kDatagram && ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  // The port is left at 0, so the system picks a free one; getsockname writes it back into address
  // for port_.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (kind == kStream && ::listen(listener_, 16) != 0) || ::pipe(wake_) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("LoopbackSink: cannot bind a socket on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because run() uses the listener and the wake pipe from its first step.
  reader_ = std::thread([this] { run(); });
}

LoopbackSink::~LoopbackSink() {
  const char stop = 's';
  (void)!::write(wake_[1], &stop, 1);
  // The reader must have ended before the descriptors it polls are closed.
  reader_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::vector<std::string> LoopbackSink::lines() {
  std::lock_guard<std::mutex> held(mutex_);
  return lines_;
}

bool LoopbackSink::waitForLines(size_t n, std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> held(mutex_);
  // take() changes the count under this same mutex, so a line cannot slip in unnoticed between the
  // test and the sleep. False means patience ran out first.
  return changed_.wait_for(held, patience, [&] { return count() >= n; });
}

void LoopbackSink::run() {
  // A stream sink's writers, each with the start of a line it has not
  // ended yet; a datagram sink reads its own socket alone.
  std::map<int, std::string> writers;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    // Rebuilt each round, as writers come and go: entry 0 is the wake pipe, 1 the listener, and
    // the writers follow from 2. A connection accepted in this round is polled from the next.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& writer : writers) fds.push_back({writer.first, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Stopping comes first, so data still unread at that moment is not counted.
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      if (kind_ == kStream) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) writers[connection];
      } else {
        const ssize_t got = ::recv(listener_, buffer.data(), buffer.size(), 0);
        std::string line;
        // An empty datagram (got is 0) still counts as one empty line.
        if (got >= 0) take(line, buffer.data(), static_cast<size_t>(got), true);
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      // On end of stream or an error, a started line without its newline is dropped with the map
      // entry, neither counted nor kept.
      if (got <= 0) {
        ::close(fds[i].fd);
        writers.erase(fds[i].fd);
        continue;
      }
      take(writers[fds[i].fd], buffer.data(), static_cast<size_t>(got), false);
    }
  }
  for (const auto& writer : writers) ::close(writer.first);
}

// On a stream, "a\nb" ends one line and leaves "b" in partial; a following "c\n" then completes
// "bc". With whole set, the end of the data ends a line too, so "a\nb" gives two lines and "a\n"
// gives "a" and an empty one.
void LoopbackSink::take(std::string& partial, const char* data, size_t length, bool whole) {
  std::lock_guard<std::mutex> held(mutex_);
  size_t ended = 0;
  const char* const end = data + length;
  for (const char* newline; (newline = static_cast<const char*>(std::memchr(data, '\n', end - data))) != nullptr;
       data = newline + 1) {
    ++ended;
    if (!keepLines_) continue;
    partial.append(data, newline);
    lines_.push_back(std::move(partial));
    // A moved-from string has unspecified content, so it is emptied before the next line builds on
    // it.
    partial.clear();
  }
  if (whole) {
    ++ended;
    if (keepLines_) lines_.push_back(partial.append(data, end));
  } else if (keepLines_) {
    partial.append(data, end);
  }
  count_.fetch_add(ended, std::memory_order_release);
  if (ended != 0) changed_.notify_all();
}

}  // namespace com::veloq::zavuvivivu::testsupport
