#include "net/ReadinessPoller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/SocketException.h"
#include "net/TCPSocket.h"

namespace com::veloq {

namespace {

// The key of the wake-up descriptor; socket keys are counted from 1.
constexpr uint64_t kWakeUpKey = 0;
constexpr int kEventsPerWait = 256;

}  // namespace

ReadinessPoller::ReadinessPoller() {
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll != -1) m_wakeUp = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeUpKey;
  if (m_epoll == -1 || m_wakeUp == -1 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeUp, &event) != 0) {
    const std::string error = std::strerror(errno);
    if (m_wakeUp != -1) ::close(m_wakeUp);
    if (m_epoll != -1) ::close(m_epoll);
    throw SocketException("Unable to create connection poller: " + error);
  }
}

ReadinessPoller::~ReadinessPoller() {
  ::close(m_wakeUp);
  ::close(m_epoll);
}

bool ReadinessPoller::add(TCPSocket* socket, uint64_t key) { return socket->watchReadable(m_epoll, key); }

bool ReadinessPoller::addWriter(TCPSocket* socket, uint64_t key) { return socket->watchWritable(m_epoll, key); }

void ReadinessPoller::remove(TCPSocket* socket) { socket->unwatch(m_epoll); }

void ReadinessPoller::wait(std::vector<uint64_t>& ready, int timeoutMs) {
  epoll_event events[kEventsPerWait];
  const int count = ::epoll_wait(m_epoll, events, kEventsPerWait, timeoutMs);
  for (int i = 0; i < count; ++i) {
    if (events[i].data.u64 != kWakeUpKey) {
      ready.push_back(events[i].data.u64);
      continue;
    }
    uint64_t posted = 0;
    while (::read(m_wakeUp, &posted, sizeof posted) > 0) {
    }
  }
}

void ReadinessPoller::wake() {
  const uint64_t one = 1;
  // A full counter already wakes the waiter.
  [[maybe_unused]] ssize_t written = ::write(m_wakeUp, &one, sizeof one);
}

}  // namespace com::veloq
