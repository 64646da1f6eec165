#include "net/TCPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "net/SocketLogger.h"
#include "net/SocketUtil.h"
#include "threads/AutoMutex.h"

namespace com::veloq {

namespace {

constexpr int kBufferBytes = 262144;

std::string dotted(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return std::string();
  return text;
}

std::string optionFailure(const char* option, int fd, int error) {
  return std::string("Failed to set ") + option + " on just opened socket (" + std::to_string(fd) +
         "): " + SocketUtil::getErrorMessage(error);
}

// Makes the socket option (SO_RCVTIMEO or SO_SNDTIMEO), whose value applied
// caches, limit the blocking calls on fd to timeoutMs. guard serialises the
// changes.
void limitWait(Mutex& guard, int fd, int option, std::atomic<unsigned long>& applied, unsigned long timeoutMs) {
  if (applied.load(std::memory_order_relaxed) == timeoutMs) return;
  AutoMutex held(&guard);
  timeval limit{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
  if (::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit) != 0)
    throw SocketException("Failed to set the socket's time-out: " + SocketUtil::getErrorMessage());
  applied.store(timeoutMs, std::memory_order_relaxed);
}

// Runs call, one recv or send on fd that blocks, its wait limited to
// timeoutMs through option; again with what is left after a signal that
// interrupted it before any byte moved, and after the system's time-out,
// which counts in clock ticks and may end up to one early. Returns call's
// result: -1 with errno EAGAIN once the time has passed.
template <typename Call>
ssize_t timedCall(Mutex& guard, int fd, int option, std::atomic<unsigned long>& applied, unsigned int timeoutMs,
                  Call call) {
  WaitLimit limit(timeoutMs);
  unsigned long leftMs = timeoutMs;
  for (;;) {
    limitWait(guard, fd, option, applied, leftMs);
    ssize_t n = call();
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
    if (!limit.remaining(leftMs)) {
      errno = EAGAIN;
      return -1;
    }
  }
}

}  // namespace

TCPSocket::TCPSocket(const char* host, unsigned short port, unsigned int timeoutMs)
    : m_quiescer("TCPSocket::quiescer") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // A null host goes to the look-up, which refuses it like an empty one.
  address.sin_addr.s_addr = host != nullptr ? inet_addr(host) : INADDR_NONE;
  if (port == 0) throw SocketException("Invalid port: " + std::to_string(port));
  if (address.sin_addr.s_addr == INADDR_NONE) SocketUtil::getHostByNameWithTimeout(&address, host, timeoutMs);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    std::string message = "Error opening socket: " + SocketUtil::getErrorMessage();
    close(message);
    throw SocketException(message);
  }
  m_fd = fd;
  m_openedFd = fd;
  try {
    setSocketOptions(true);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      int error = errno;
      if (error != EAGAIN && error != EINPROGRESS) failConnect(host, port, error);
      completeConnect(address, host, port, timeoutMs);
    }
    setNonBlocking(false);
    sharedConstructor();
  } catch (const std::exception& e) {
    close(e.what());
    throw;
  }
}

TCPSocket::TCPSocket(int fd, const sockaddr_in& remote)
    : m_quiescer("TCPSocket::quiescer"), m_fd(fd), m_openedFd(fd), m_remoteAddress(remote) {
  try {
    setSocketOptions(false);
    readLocalAddress();
  } catch (const std::exception& e) {
    close(e.what());
    throw;
  }
}

TCPSocket::~TCPSocket() {
  {
    AutoMutex held(&m_quiescer);
    m_closedReason = "~TCPSocket";
  }
  close("Closing TCPSocket");
}

void TCPSocket::completeConnect(const sockaddr_in& address, const char* host, unsigned short port,
                                unsigned int timeoutMs) {
  for (;;) {
    bool read = false;
    bool write = true;
    bool error = false;
    try {
      SocketUtil::waitForIO(m_openedFd, read, write, timeoutMs, &error);
    } catch (const SocketException&) {
      close("Socket timeout");
      throw;
    }
    if (::connect(m_openedFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EISCONN) {
      socketLog(7, "Connected to %s:%u on fd %d", host, port, m_openedFd);
      return;
    }
    int e = errno;
    if (e != EAGAIN && e != EINVAL && e != EALREADY) failConnect(host, port, e);
  }
}

void TCPSocket::failConnect(const char* host, unsigned short port, int error) {
  const std::string text = SocketUtil::getErrorMessage(error);
  close(text);
  throw SocketException(std::string("Failed to connect to ") + host + ":" + std::to_string(port) + ": " + text, error);
}

void TCPSocket::setSocketOptions(bool connecting) {
  setNonBlocking(connecting);
  int one = 1;
  if (::setsockopt(m_openedFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    throw SocketException(optionFailure("TCP_NODELAY", m_openedFd, errno));
  if (!connecting) return;
  int bytes = kBufferBytes;
  if (::setsockopt(m_openedFd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
    throw SocketException(optionFailure("SO_SNDBUF", m_openedFd, errno));
  if (::setsockopt(m_openedFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
    throw SocketException(optionFailure("SO_RCVBUF", m_openedFd, errno));
}

void TCPSocket::setNonBlocking(bool nonBlocking) {
  int flags = ::fcntl(m_openedFd, F_GETFL);
  if (flags < 0) {
    int error = errno;
    close("Failed to set F_GETFL on just opened socket");
    throw SocketException(optionFailure("F_GETFL", m_openedFd, error));
  }
  flags = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  if (::fcntl(m_openedFd, F_SETFL, flags) < 0) {
    int error = errno;
    close("Failed to set F_SETFL on just opened socket");
    throw SocketException(optionFailure("F_SETFL", m_openedFd, error));
  }
}

void TCPSocket::sharedConstructor() {
  socklen_t length = sizeof m_remoteAddress;
  m_remoteAddress.sin_family = AF_INET;
  if (::getpeername(m_openedFd, reinterpret_cast<sockaddr*>(&m_remoteAddress), &length) != 0)
    throw SocketException("Error getting name of socket: " + SocketUtil::getErrorMessage());
  readLocalAddress();
}

void TCPSocket::readLocalAddress() {
  socklen_t length = sizeof m_localAddress;
  m_localAddress.sin_family = AF_INET;
  if (::getsockname(m_openedFd, reinterpret_cast<sockaddr*>(&m_localAddress), &length) != 0)
    throw SocketException("Error getting name of socket: " + SocketUtil::getErrorMessage());
}

int TCPSocket::openDescriptor() {
  int fd = descriptor();
  if (fd == -1) throwClosed();
  return fd;
}

void TCPSocket::readBytes(char* buf, unsigned int& len, unsigned int timeoutMs) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    readOnce(buf, len, timeoutMs);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::readBytesNoBlock(char* buf, unsigned int& len) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    const int fd = openDescriptor();
    ssize_t n;
    do {
      n = ::recv(fd, buf, len, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      logByteBuf("read (non-blocking)", buf, static_cast<unsigned long>(n), fd);
      len = static_cast<unsigned int>(n);
      return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      len = 0;
      return;
    }
    if (n == 0) closedBecause("Read", fd, "read returned 0");
    const int error = errno;
    if (descriptor() == -1) throwClosed();
    throw SocketException("Error reading from socket: " + SocketUtil::getErrorMessage(error), error);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::readBytesAll(char* buf, unsigned int len, unsigned int timeoutMs) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    while (len > 0) {
      unsigned int got = len;
      readOnce(buf, got, timeoutMs);
      buf += got;
      len -= got;
    }
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::readOnce(char* buf, unsigned int& len, unsigned int timeoutMs) {
  int fd = openDescriptor();
  ssize_t n =
      timedCall(m_quiescer, fd, SO_RCVTIMEO, m_readTimeoutMs, timeoutMs, [&] { return ::recv(fd, buf, len, 0); });
  if (n > 0) {
    logByteBuf("read", buf, static_cast<unsigned long>(n), fd);
    len = static_cast<unsigned int>(n);
    return;
  }
  // After close() began, its shutdown ends a blocked read with 0 bytes.
  if (n == 0) closedBecause("Read", fd, "read returned 0");
  int error = errno;
  // It may also end it with an error instead: data that arrives after the
  // shutdown makes the system reset the connection. Either way the read
  // failed because the socket is closing.
  if (descriptor() == -1) throwClosed();
  if (error == EAGAIN) SocketUtil::timedOut();
  throw SocketException("Error reading from socket: " + SocketUtil::getErrorMessage(error), error);
}

void TCPSocket::writeBytes(const char* data, unsigned int len, unsigned int timeoutMs) {
  while (len > 0) {
    try {
      Quiescer::AutoOperation operation(m_quiescer);
      int fd = openDescriptor();
      ssize_t n = timedCall(m_quiescer, fd, SO_SNDTIMEO, m_writeTimeoutMs, timeoutMs,
                            [&] { return ::send(fd, data, len, MSG_NOSIGNAL); });
      if (n >= 0) {
        logByteBuf("written", data, static_cast<unsigned long>(n), fd);
        data += n;
        len -= static_cast<unsigned int>(n);
      } else if (errno == EAGAIN) {
        SocketUtil::timedOut();
      } else {
        // Also after close() began: its shutdown ends a blocked write.
        const int error = errno;
        closedBecause("Write", fd, "Write returned an error " + SocketUtil::getErrorMessage(error), error);
      }
    } catch (const Quiescer::AutoOperation::Exception&) {
      throwClosed();
    }
  }
}

void TCPSocket::writeBytesNoBlock(const char* data, unsigned int& len, unsigned int /*timeoutMs*/) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    int fd = openDescriptor();
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      logByteBuf("written (non-blocking)", data, static_cast<unsigned long>(n), fd);
      len = static_cast<unsigned int>(n);
      return;
    }
    if (n == 0 || errno == EAGAIN || errno == EINPROGRESS) {
      len = 0;
      return;
    }
    const int error = errno;
    closedBecause(nullptr, fd, "Write returned an error: " + SocketUtil::getErrorMessage(error), error);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::close(const std::string& reason) {
  int fd;
  {
    AutoMutex held(&m_quiescer);
    if (m_closedReason.empty()) m_closedReason = "Closed locally: " + reason;
    fd = m_fd.load(std::memory_order_relaxed);
    if (fd == -1) return;
    m_fd.store(-1, std::memory_order_release);
  }
  ::shutdown(fd, SHUT_RDWR);
  m_quiescer.quiesce();
  socketLog(7, "Closing socket on fd %d", fd);
  ::close(fd);
  socketLog(7, "Closed socket on fd %d", fd);
}

void TCPSocket::closedBecause(const char* what, int fd, const std::string& reason, int error) {
  if (descriptor() != -1) {
    if (what != nullptr && socketLogEnabled(7)) {
      socketLog(7, "%s: socket closed %u (%s:%u to %s:%u)", what, static_cast<unsigned>(fd), getLocalHost().c_str(),
                getLocalPort(), getRemoteHost().c_str(), getRemotePort());
    }
    AutoMutex held(&m_quiescer);
    if (m_fd.load(std::memory_order_relaxed) != -1) {
      m_closedReason = reason;
      m_closedError = error;
    }
  }
  throwClosed();
}

void TCPSocket::throwClosed() {
  std::string message = "TCP socket from " + getRemoteHost() + ":" + std::to_string(getRemotePort()) + " is closed";
  AutoMutex held(&m_quiescer);
  if (!m_closedReason.empty()) message += ": " + m_closedReason;
  throw SocketException(message, m_closedError);
}

unsigned short TCPSocket::getRemotePort() { return ntohs(m_remoteAddress.sin_port); }
std::string TCPSocket::getRemoteHost() { return dotted(m_remoteAddress); }
unsigned short TCPSocket::getLocalPort() { return ntohs(m_localAddress.sin_port); }
std::string TCPSocket::getLocalHost() { return dotted(m_localAddress); }
unsigned int TCPSocket::getRemoteAddress() { return m_remoteAddress.sin_addr.s_addr; }

void TCPSocket::waitForIO(bool& read, bool& write, unsigned long timeoutMs, bool* error) {
  try {
    // Registered, so that close() cannot free the number while poll uses it.
    Quiescer::AutoOperation operation(m_quiescer);
    SocketUtil::waitForIO(openDescriptor(), read, write, timeoutMs, error);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

bool TCPSocket::hasBytesWaiting() {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    const int fd = descriptor();
    char byte;
    return fd != -1 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  } catch (const Quiescer::AutoOperation::Exception&) {
    return false;
  }
}

bool TCPSocket::shutdownSend() {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    const int fd = descriptor();
    return fd != -1 && ::shutdown(fd, SHUT_WR) == 0;
  } catch (const Quiescer::AutoOperation::Exception&) {
    return false;
  }
}

long TCPSocket::discardArrived(long limit) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    const int fd = descriptor();
    if (fd == -1) return -1;
    char block[16384];
    long dropped = 0;
    while (dropped < limit) {
      const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
      if (n > 0) {
        dropped += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? dropped : -1;
    }
    return dropped;
  } catch (const Quiescer::AutoOperation::Exception&) {
    return -1;
  }
}

bool TCPSocket::watchReadable(int epollFd, uint64_t key) { return watch(epollFd, key, EPOLLIN | EPOLLRDHUP); }

bool TCPSocket::watchWritable(int epollFd, uint64_t key) { return watch(epollFd, key, EPOLLOUT); }

bool TCPSocket::watch(int epollFd, uint64_t key, uint32_t events) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    const int fd = descriptor();
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = key;
    return fd != -1 && ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
  } catch (const Quiescer::AutoOperation::Exception&) {
    return false;
  }
}

void TCPSocket::unwatch(int epollFd) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    const int fd = descriptor();
    if (fd != -1) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
  } catch (const Quiescer::AutoOperation::Exception&) {
    // closing the descriptor took it out of every set
  }
}

bool TCPSocket::stringToAddress(const char* text, unsigned int& addr) {
  in_addr parsed;
  if (inet_aton(text, &parsed) == 0) return false;
  addr = parsed.s_addr;
  return true;
}

void TCPSocket::ShutdownHook() { SocketUtil::destroyLookupPool(); }

}  // namespace com::veloq
