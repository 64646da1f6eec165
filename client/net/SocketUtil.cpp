#include "net/SocketUtil.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/GetHostByNameJob.h"
#include "net/HostPort.h"
#include "net/HTTPConnectionHandler.h"
#include "net/SocketException.h"
#include "net/SocketLogger.h"
#include "threads/AutoMutex.h"
#include "threads/ThreadPoolBase.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

namespace {

// Serialises name look-ups and guards socketUtilThreadPool.
Mutex socketPoolMutex("PlatformSocket::socketPoolMutex");
ThreadPoolBase<>* socketUtilThreadPool = nullptr;

constexpr unsigned long kErrorTextSize = 1024;

int pollTimeout(unsigned long timeoutMs) {
  if (timeoutMs == 0) return -1;
  return timeoutMs > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX : static_cast<int>(timeoutMs);
}

char printChars(unsigned char c) { return c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.'; }

}  // namespace

SockAddr::SockAddr() { std::memset(&address, 0, sizeof address); }

bool WaitLimit::remaining(unsigned long& leftMs) const {
  leftMs = 0;
  if (m_timeoutMs == 0) return true;
  auto spent = static_cast<unsigned long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
  if (spent >= m_timeoutMs) return false;
  leftMs = m_timeoutMs - spent;
  return true;
}

void SocketUtil::init() {}

void SocketUtil::timedOut() {
  if (!HTTPConnectionHandler::isShuttingDown()) throw SocketTimeoutException();
}

void SocketUtil::waitForIO(int fd, bool& read, bool& write, unsigned long timeoutMs, bool* error) {
  if (fd == -1) throw SocketException("TCPSocket has been closed");
  const bool wantRead = read;
  const bool wantWrite = write;
  const WaitLimit limit(timeoutMs);
  unsigned long leftMs = timeoutMs;
  for (;;) {
    pollfd entry{fd, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0};
    int ready = ::poll(&entry, 1, pollTimeout(leftMs));
    int pollErrno = errno;
    bool failed = (entry.revents & (POLLERR | POLLHUP)) != 0;
    read = (wantRead && (entry.revents & POLLIN) != 0) || failed;
    write = (wantWrite && (entry.revents & POLLOUT) != 0) || failed;
    if (error != nullptr) *error = failed;
    if (ready > 0 || (ready < 0 && pollErrno != EINTR)) return;
    // The time may run out in a poll that a signal ended as well as in one
    // that timed out; either way timedOut() decides how the wait ends.
    if (ready < 0 && limit.remaining(leftMs)) continue;
    timedOut();
    return;
  }
}

int SocketUtil::waitForIO(int* fds, int count, bool& read, bool& write, unsigned long timeoutMs, bool* error) {
  for (int i = 0; i < count; ++i)
    if (fds[i] == -1) throw SocketException("TCPSocket has been closed");
  const bool wantRead = read;
  const bool wantWrite = write;
  std::vector<pollfd> entries(static_cast<size_t>(count));
  const WaitLimit limit(timeoutMs);
  unsigned long leftMs = timeoutMs;
  for (;;) {
    read = false;
    write = false;
    if (error != nullptr) *error = false;
    for (int i = 0; i < count; ++i)
      entries[i] = pollfd{fds[i], static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0};
    int ready = ::poll(entries.data(), static_cast<nfds_t>(count), pollTimeout(leftMs));
    int pollErrno = errno;
    int reported = -1;
    for (int i = 0; i < count; ++i) {
      short revents = entries[i].revents;
      socketLog(7, "WaitForIO: fd[%d]: %d, revents = 0x%04hx", i, entries[i].fd, revents);
      bool failed = (revents & (POLLERR | POLLHUP)) != 0;
      if ((wantRead && (revents & POLLIN) != 0) || failed) read = true;
      if ((wantWrite && (revents & POLLOUT) != 0) || failed) write = true;
      if (failed && error != nullptr) *error = true;
      if ((revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) != 0) reported = entries[i].fd;
    }
    if (ready == 0) throw SocketTimeoutException();
    if (ready > 0 || pollErrno != EINTR) return reported;
    if (!limit.remaining(leftMs)) throw SocketTimeoutException();
  }
}

void SocketUtil::getHostByNameWithTimeout(sockaddr_in* addr, const char* host, unsigned long timeoutMs) {
  ExchangeRequest<SockAddr, SocketException> request(new Exchange<SockAddr, SocketException>("name lookup"));
  AutoMutex held(&socketPoolMutex);
  if (host == nullptr || host[0] == '\0') throw SocketException("Unable to lookup zero-length hostname");
  // The look-up finds IPv4 addresses only, and would take an IPv6 one for a
  // name it cannot find.
  if (isIPv6Address(host)) {
    throw SocketException(std::string(host) + " is an IPv6 address: only IPv4 addresses and names are taken");
  }
  if (socketUtilThreadPool == nullptr)
    socketUtilThreadPool = new ThreadPoolBase<>("socketUtilThreadPool", 6, ThreadAttr());
  socketUtilThreadPool->runJob(new GetHostByNameJob(request.exchange(), host));
  SockAddr* result;
  try {
    result = request.waitOnResult(timeoutMs);
  } catch (const RequestTimeoutException& e) {
    throw SocketException(e.what());
  }
  addr->sin_addr = result->address.sin_addr;
}

void SocketUtil::destroyLookupPool() {
  AutoMutex held(&socketPoolMutex);
  delete socketUtilThreadPool;
  socketUtilThreadPool = nullptr;
}

std::string SocketUtil::getErrorMessage() { return getErrorMessage(errno); }

std::string SocketUtil::getErrorMessage(int code) {
  char text[kErrorTextSize];
  text[0] = '\0';
  vq_strerror(text, sizeof text, code);
  return text;
}

int SocketUtil::getErrorCode() { return errno; }

void SocketUtil::dumpHex(char* buf, unsigned long& pos, unsigned long size, unsigned long start, unsigned long end,
                         const char* data) {
  static const char kDigits[] = "0123456789abcdef";
  auto put = [&](char c) {
    if (pos + 1 < size) buf[pos++] = c;
  };
  for (unsigned long i = start; i < start + 16; ++i) {
    auto byte = static_cast<unsigned char>(i < end ? data[i] : 0);
    put(i < end ? kDigits[byte >> 4] : ' ');
    put(i < end ? kDigits[byte & 0xf] : ' ');
    put(' ');
  }
  for (int i = 0; i < 3; ++i) put(' ');
  for (unsigned long i = start; i < start + 16; ++i)
    put(i < end ? printChars(static_cast<unsigned char>(data[i])) : ' ');
  if (pos < size) buf[pos] = '\0';
}

}  // namespace com::veloq
