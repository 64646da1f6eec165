#include "testsupport/ports/LoopbackClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace com::veloq::zavuvivivu::testsupport {

namespace {

constexpr int kPerNet = 250;

// The milliseconds left until deadline, at least 0.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

rlim_t raiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  }
  return limit.rlim_cur;
}

std::vector<std::string> loopbackAddresses(int net, int count, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < count; ++i) {
    const std::string address =
        "127." + std::to_string(net) + "." + std::to_string(i / kPerNet) + "." + std::to_string(i % kPerNet + 1);
    for (int k = 0; k < times; ++k) all.push_back(address);
  }
  return all;
}

RawConnection::RawConnection(unsigned short port, const char* from)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // Not inherited: a tool the test starts meanwhile must not hold it open.
  if (fd_ < 0) return;
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
      return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string RawConnection::receive(const std::string& end, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  char block[4096];
  while (got.find(end) == std::string::npos) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, millisecondsUntil(deadline)) <= 0) break;
    const ssize_t n = ::recv(fd_, block, sizeof block, 0);
    if (n <= 0) break;
    got.append(block, static_cast<size_t>(n));
  }
  return got;
}

bool RawConnection::closedByServer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char block[4096];
  for (;;) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, millisecondsUntil(deadline)) <= 0) return false;
    const ssize_t n = ::recv(fd_, block, sizeof block, 0);
    if (n <= 0) return true;
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport
