#include "net/TCPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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

}  // namespace

TCPSocket::TCPSocket(const char* host, unsigned short port, unsigned int timeoutMs)
    : m_quiescer("TCPSocket::quiescer") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr(host);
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
      if (error != EAGAIN && error != EINPROGRESS) failConnect(host, port, SocketUtil::getErrorMessage(error));
      completeConnect(address, host, port, timeoutMs);
    }
    sharedConstructor();
  } catch (const std::exception& e) {
    close(e.what());
    throw;
  }
}

TCPSocket::TCPSocket(int fd) : m_quiescer("TCPSocket::quiescer"), m_fd(fd), m_openedFd(fd) {
  try {
    setSocketOptions(false);
    sharedConstructor();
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
    if (e != EAGAIN && e != EINVAL && e != EALREADY) failConnect(host, port, SocketUtil::getErrorMessage(e));
  }
}

void TCPSocket::failConnect(const char* host, unsigned short port, const std::string& error) {
  close(error);
  throw SocketException(std::string("Failed to connect to ") + host + ":" + std::to_string(port) + ": " + error);
}

void TCPSocket::setSocketOptions(bool bufferSizes) {
  int flags = ::fcntl(m_openedFd, F_GETFL);
  if (flags < 0) {
    int error = errno;
    close("Failed to set F_GETFL on just opened socket");
    throw SocketException(optionFailure("F_GETFL", m_openedFd, error));
  }
  if (::fcntl(m_openedFd, F_SETFL, flags | O_NONBLOCK) < 0) {
    int error = errno;
    close("Failed to set F_SETFL on just opened socket");
    throw SocketException(optionFailure("F_SETFL", m_openedFd, error));
  }
  int one = 1;
  if (::setsockopt(m_openedFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    throw SocketException(optionFailure("TCP_NODELAY", m_openedFd, errno));
  if (!bufferSizes) return;
  int bytes = kBufferBytes;
  if (::setsockopt(m_openedFd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
    throw SocketException(optionFailure("SO_SNDBUF", m_openedFd, errno));
  if (::setsockopt(m_openedFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
    throw SocketException(optionFailure("SO_RCVBUF", m_openedFd, errno));
}

void TCPSocket::sharedConstructor() {
  socklen_t length = sizeof m_remoteAddress;
  m_remoteAddress.sin_family = AF_INET;
  if (::getpeername(m_openedFd, reinterpret_cast<sockaddr*>(&m_remoteAddress), &length) != 0)
    throw SocketException("Error getting name of socket: " + SocketUtil::getErrorMessage());
  length = sizeof m_localAddress;
  m_localAddress.sin_family = AF_INET;
  if (::getsockname(m_openedFd, reinterpret_cast<sockaddr*>(&m_localAddress), &length) != 0)
    throw SocketException("Error getting name of socket: " + SocketUtil::getErrorMessage());
}

int TCPSocket::descriptor() {
  AutoMutex held(&m_quiescer);
  return m_fd;
}

void TCPSocket::readBytes(char* buf, unsigned int& len, unsigned int timeoutMs) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    // close() waits for this operation before it closes fd, so fd stays ours
    // until we return.
    int fd = descriptor();
    if (fd == -1) throwClosed();
    bool read = true;
    bool write = false;
    SocketUtil::waitForIO(fd, read, write, timeoutMs, nullptr);
    if (descriptor() == -1) throwClosed();
    ssize_t n = ::recv(fd, buf, len, MSG_NOSIGNAL);
    if (n > 0) {
      logByteBuf("read", buf, static_cast<unsigned long>(n), fd);
      len = static_cast<unsigned int>(n);
      return;
    }
    if (n == 0) {
      logClosedConnection("Read", fd);
      closedBecause("read returned 0");
    }
    throw SocketException("Error reading from socket: " + SocketUtil::getErrorMessage());
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::readBytesAll(char* buf, unsigned int len, unsigned int timeoutMs) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    while (len > 0) {
      unsigned int got = len;
      readBytes(buf, got, timeoutMs);
      buf += got;
      len -= got;
    }
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::writeBytes(const char* data, unsigned int len, unsigned int timeoutMs) {
  while (len > 0) {
    try {
      Quiescer::AutoOperation operation(m_quiescer);
      int fd = descriptor();
      if (fd == -1) throwClosed();
      bool read = false;
      bool write = true;
      SocketUtil::waitForIO(fd, read, write, timeoutMs, nullptr);
      if (descriptor() == -1) throwClosed();
      ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
      if (n > 0) {
        logByteBuf("written", data, static_cast<unsigned long>(n), fd);
        data += n;
        len -= static_cast<unsigned int>(n);
      } else if (n < 0 && errno != EAGAIN) {
        std::string error = SocketUtil::getErrorMessage();
        logClosedConnection("Write", fd);
        closedBecause("Write returned an error " + error);
      }
    } catch (const Quiescer::AutoOperation::Exception&) {
      throwClosed();
    }
  }
}

void TCPSocket::writeBytesNoBlock(const char* data, unsigned int& len, unsigned int /*timeoutMs*/) {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    int fd = descriptor();
    if (fd == -1) throwClosed();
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
    closedBecause("Write returned an error: " + SocketUtil::getErrorMessage());
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPSocket::close(const std::string& reason) {
  int fd;
  {
    AutoMutex held(&m_quiescer);
    if (m_closedReason.empty()) m_closedReason = "Closed locally: " + reason;
    if (m_fd == -1) return;
    fd = m_fd;
    m_fd = -1;
  }
  ::shutdown(fd, SHUT_RDWR);
  m_quiescer.quiesce();
  socketLog(7, "Closing socket on fd %d", fd);
  ::close(fd);
  socketLog(7, "Closed socket on fd %d", fd);
}

void TCPSocket::closedBecause(const std::string& reason) {
  {
    AutoMutex held(&m_quiescer);
    m_closedReason = reason;
  }
  throwClosed();
}

void TCPSocket::throwClosed() {
  std::string message = "TCP socket from " + getRemoteHost() + ":" + std::to_string(getRemotePort()) + " is closed";
  AutoMutex held(&m_quiescer);
  if (!m_closedReason.empty()) message += ": " + m_closedReason;
  throw SocketException(message);
}

void TCPSocket::logClosedConnection(const char* what, int fd) {
  if (!socketLogEnabled(7)) return;
  socketLog(7, "%s: socket closed %u (%s:%u to %s:%u)", what, static_cast<unsigned>(fd), getLocalHost().c_str(),
            getLocalPort(), getRemoteHost().c_str(), getRemotePort());
}

unsigned short TCPSocket::getRemotePort() { return ntohs(m_remoteAddress.sin_port); }
std::string TCPSocket::getRemoteHost() { return dotted(m_remoteAddress); }
unsigned short TCPSocket::getLocalPort() { return ntohs(m_localAddress.sin_port); }
std::string TCPSocket::getLocalHost() { return dotted(m_localAddress); }
unsigned int TCPSocket::getRemoteAddress() { return m_remoteAddress.sin_addr.s_addr; }

void TCPSocket::waitForIO(bool& read, bool& write, unsigned long timeoutMs, bool* error) {
  SocketUtil::waitForIO(descriptor(), read, write, timeoutMs, error);
}

bool TCPSocket::stringToAddress(const char* text, unsigned int& addr) {
  in_addr parsed;
  if (inet_aton(text, &parsed) == 0) return false;
  addr = parsed.s_addr;
  return true;
}

void TCPSocket::ShutdownHook() { SocketUtil::destroyLookupPool(); }

}  // namespace com::veloq
