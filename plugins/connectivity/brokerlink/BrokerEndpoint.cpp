/*
 * Splits a broker URL into host and port by hand and opens a plain TCP socket to them. of() cuts
 * off the scheme and the path, then looks for a port and falls back to defaultPort(). connect()
 * tries the resolved addresses in turn, and takesConnections() is connect() with the socket closed
 * again.
 */
#include "BrokerEndpoint.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <utility>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

namespace {

std::string defaultPort(const std::string& url) {
  // The first pair spells out its type so that the list's element type can be deduced; the others
  // convert to it.
  for (const auto& [scheme, port] : {std::pair<const char*, const char*>{"wss://", "443"}, {"ws://", "80"},
                                     {"ssl://", "8883"}, {"mqtts://", "8883"}}) {
    if (url.rfind(scheme, 0) == 0) return port;
  }
  return "1883";
}

}  // namespace

BrokerEndpoint BrokerEndpoint::of(const std::string& url) {
  const size_t separator = url.find("://");
  std::string rest = separator == std::string::npos ? url : url.substr(separator + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    // For "[::1]:8883" close is 4, so the host is "::1" and the port starts at index 6. Without a
    // closing bracket the whole rest is the host.
    std::string host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    std::string port = close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':'
                           ? rest.substr(close + 2)
                           : defaultPort(url);
    return {host, port};
  }
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return {rest, defaultPort(url)};
  return {rest.substr(0, colon), rest.substr(colon + 1)};
}

int BrokerEndpoint::connect(int timeoutSeconds) const {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // On Linux the send time-out bounds the connection too.
  timeval timeout{timeoutSeconds, 0};
  // Each address gets the full time-out, so two silent ones at 5 s take about 10 s.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      // Back to -1, so that the loop goes on to the next address and a last failure is answered as
      // -1.
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

bool BrokerEndpoint::takesConnections(int timeoutSeconds) const {
  const int fd = connect(timeoutSeconds);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
