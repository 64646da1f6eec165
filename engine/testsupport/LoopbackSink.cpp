#include "testsupport/LoopbackSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace com::veloq::zavuvivivu::testsupport {

LoopbackSink::LoopbackSink(Kind kind, bool keepLines) : kind_(kind), keepLines_(keepLines) {
  listener_ = ::socket(AF_INET, (kind == kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A datagram sink must not drop what a fast writer sends while the
  // reader catches up.
  const int buffer = 32 << 20;
  if (kind == kDatagram) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (kind == kStream && ::listen(listener_, 4) != 0) || ::pipe(wake_) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("LoopbackSink: cannot bind a socket on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  reader_ = std::thread([this] { run(); });
}

LoopbackSink::~LoopbackSink() {
  const char stop = 's';
  (void)!::write(wake_[1], &stop, 1);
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
  return changed_.wait_for(held, patience, [&] { return count() >= n; });
}

void LoopbackSink::run() {
  int connection = -1;
  char buffer[65536];
  for (;;) {
    // The stream sink reads its writer, or waits for one; the datagram
    // sink reads its own socket.
    const int source = kind_ == kDatagram ? listener_ : (connection >= 0 ? connection : listener_);
    pollfd fds[2] = {{source, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    if (source == listener_ && kind_ == kStream) {
      connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      continue;
    }
    ssize_t got = ::recv(source, buffer, sizeof buffer - 1, 0);
    if (got <= 0 && kind_ == kStream) {
      ::close(connection);
      connection = -1;
      continue;
    }
    if (got < 0) continue;
    if (kind_ == kDatagram) buffer[got++] = '\n';
    take(buffer, static_cast<size_t>(got));
  }
  if (connection >= 0) ::close(connection);
}

void LoopbackSink::take(const char* data, size_t length) {
  std::lock_guard<std::mutex> held(mutex_);
  size_t ended = 0;
  const char* const end = data + length;
  for (const char* newline; (newline = static_cast<const char*>(std::memchr(data, '\n', end - data))) != nullptr;
       data = newline + 1) {
    ++ended;
    if (!keepLines_) continue;
    partial_.append(data, newline);
    lines_.push_back(std::move(partial_));
    partial_.clear();
  }
  if (keepLines_) partial_.append(data, end);
  count_.fetch_add(ended, std::memory_order_release);
  if (ended != 0) changed_.notify_all();
}

}  // namespace com::veloq::zavuvivivu::testsupport
