#include "net/TCPListeningSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/SocketLogger.h"
#include "net/SocketUtil.h"
#include "threads/AutoMutex.h"

namespace com::veloq {

namespace {

constexpr int kBufferBytes = 262144;
constexpr int kBacklog = SOMAXCONN;

std::vector<sockaddr_in> anyAddress(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return {address};
}

std::string withFd(const char* text, int fd) { return text + std::to_string(fd) + "): "; }

// The accept errors that belong to the connection being accepted (its
// client ended it, or the network to it failed), not to the listener.
bool endedByClient(int error) {
  switch (error) {
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

TCPListeningSocket::TCPListeningSocket(unsigned short port) : TCPListeningSocket(anyAddress(port)) {}

TCPListeningSocket::TCPListeningSocket(std::vector<sockaddr_in> addresses)
    : m_quiescer("TCPListeningSocket::quiescer"), m_addresses(std::move(addresses)) {
  init();
}

TCPListeningSocket::~TCPListeningSocket() {
  AutoMutex held(&m_quiescer);
  if (m_cancelled) return;
  for (int fd : m_fds) ::close(fd);
}

void TCPListeningSocket::failInit(const std::string& message, int error) {
  for (int fd : m_fds) ::close(fd);
  m_fds.clear();
  throw SocketException(message + SocketUtil::getErrorMessage(error), error);
}

void TCPListeningSocket::init() {
  m_fds.reserve(m_addresses.size());
  for (sockaddr_in& address : m_addresses) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) failInit("Error opening socket: ", errno);
    m_fds.push_back(fd);
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
      failInit(withFd("Failed to set SO_REUSEADDR option on listenening socket (", fd), errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      failInit("Error binding socket: ", errno);
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      failInit(withFd("Error getting name of socket (", fd), errno);
    int bytes = kBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
      failInit(withFd("Failed to set SO_RCVBUF on just opened socket (", fd), errno);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
      failInit(withFd("Failed to set SO_SNDBUF on just opened socket (", fd), errno);
    m_port = ntohs(address.sin_port);
    if (::listen(fd, kBacklog) != 0) failInit(withFd("Error listening on socket (", fd), errno);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    socketLog(7, "New server socket listening on %s:%u, fd %d", text, m_port, fd);
    socketLog(6, "Server socket opened listening on %s:%u", text, m_port);
  }
  setCloseOnExec();
}

TCPSocket* TCPListeningSocket::accept() {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    for (;;) {
      bool read = true;
      bool write = true;
      bool error = false;
      // cancel() closes the descriptors only after this operation has left.
      int fd = SocketUtil::waitForIO(m_fds.data(), static_cast<int>(m_fds.size()), read, write, 0, &error);
      socketLog(7, "TCPListeningSocket::accept() %p Returned from waitForIO(): rd=%s wr=%s err=%s",
                static_cast<void*>(this), read ? "true" : "false", write ? "true" : "false",
                error ? "true" : "false");
      if (error) {
        {
          AutoMutex held(&m_quiescer);
          m_closedReason = "Error while accepting";
        }
        throwClosed();
      }
      if ((!read && !write) || fd == -1) continue;
      sockaddr_in remote{};
      socklen_t length = sizeof remote;
      int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&remote), &length, 0);
      if (accepted < 0) {
        int e = errno;
        {
          AutoMutex held(&m_quiescer);
          if (m_cancelled) throw SocketCancelledException();
        }
        if (e == EINTR) continue;
        const std::string text = "Error accepting socket connection: " + SocketUtil::getErrorMessage(e);
        if (endedByClient(e)) throw SocketGoneException(text, e);
        throw SocketException(text, e);
      }
      socketLog(7, "New client accepted from fd %u: fd %d", static_cast<unsigned>(fd), accepted);
      try {
        return new TCPSocket(accepted, remote);
      } catch (const SocketException& e) {
        // The descriptor is closed; what failed was the client's connection.
        throw SocketGoneException(e.what(), e.error());
      }
    }
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPListeningSocket::cancel() {
  {
    AutoMutex held(&m_quiescer);
    if (m_cancelled) {
      socketLog(7, "TCPListeningSocket::cancel() %p Already cancelled", static_cast<void*>(this));
      return;
    }
    m_cancelled = true;
  }
  for (int fd : m_fds) {
    socketLog(7, "Shutting down server socket on fd %d", fd);
    ::shutdown(fd, SHUT_RDWR);
  }
  m_quiescer.quiesce();
  for (int fd : m_fds) {
    socketLog(7, "Closing server socket on fd %d", fd);
    ::close(fd);
    socketLog(7, "Closed server socket on fd %d", fd);
  }
}

unsigned short TCPListeningSocket::getPort() {
  AutoMutex held(&m_quiescer);
  return m_port;
}

int TCPListeningSocket::waitForIO(bool& read, bool& write, unsigned long timeoutMs, bool* error) {
  try {
    // As in accept(): cancel() closes the descriptors only after this has left.
    Quiescer::AutoOperation operation(m_quiescer);
    return SocketUtil::waitForIO(m_fds.data(), static_cast<int>(m_fds.size()), read, write, timeoutMs, error);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throwClosed();
  }
}

void TCPListeningSocket::setCloseOnExec() {
  try {
    Quiescer::AutoOperation operation(m_quiescer);
    for (int fd : m_fds) {
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  } catch (const Quiescer::AutoOperation::Exception&) {
    // Cancelled: the descriptors are closed and their numbers may be another's.
  }
}

void TCPListeningSocket::throwClosed() {
  AutoMutex held(&m_quiescer);
  if (m_closedReason.empty()) throw SocketException("TCPListeningSocket is closed");
  throw SocketException("TCPListeningSocket is closed: " + m_closedReason);
}

}  // namespace com::veloq
