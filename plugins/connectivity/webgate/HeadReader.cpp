#include "HeadReader.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketImpl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ConnectionRefuser.h"
#include "connectivity/sdk/Logger.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// What one read takes of a connection's head.
constexpr size_t kBlock = 16384;
// Reads of one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;

void closeQuietly(Poco::Net::StreamSocket& socket) {
  try {
    socket.close();
  } catch (const Poco::Exception&) {
    // Closed already.
  }
}

int fdOf(const Poco::Net::StreamSocket& socket) { return static_cast<int>(socket.impl()->sockfd()); }

}  // namespace

HeadReader::HeadReader(ClientShares& shares, ConnectionRefuser& refuser, std::chrono::seconds headTimeout,
                       const Logger& log)
    : shares(shares), refuser(refuser), headLimit(headTimeout), log(log) {
  epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wakeEvent.fd();
  if (epollFd < 0 || ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeEvent.fd(), &event) < 0) {
    const std::string reason = std::strerror(errno);
    if (epollFd >= 0) ::close(epollFd);
    throw std::runtime_error("HTTPServer manager cannot wait for its clients: " + reason);
  }
}

HeadReader::~HeadReader() {
  stop();
  ::close(epollFd);
}

void HeadReader::start() {
  thread = std::thread([this] { run(); });
}

void HeadReader::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wakeEvent.wake();
  if (thread.joinable()) thread.join();
}

void HeadReader::watch(const Poco::Net::StreamSocket& socket, const std::string& address, std::string bytes,
                       Workers& workers, std::chrono::milliseconds wait) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopping) {
      incoming.push_back({socket, address, std::move(bytes), &workers, Clock::now() + wait, HeadScanner{}});
      wakeEvent.wake();
      return;
    }
  }
  Poco::Net::StreamSocket closed(socket);
  closeQuietly(closed);
  shares.leave(socket);
}

void HeadReader::add(Entry entry, Clock::time_point now) {
  const int fd = fdOf(entry.socket);
  if (fd < 0) {
    shares.leave(entry.socket);
    return;
  }
  if (!entry.bytes.empty()) {
    entry.started = true;
    entry.until = now + headLimit;
  }
  const bool ready = entry.started && entry.scanner.ready(entry.bytes);
  auto [at, added] = entries.insert_or_assign(fd, std::move(entry));
  if (ready) {
    handOver(fd, now);
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) < 0) {
    log.log<TRW_LOG_ERROR>("HTTP connection of %s cannot wait for its request: %s", at->second.address.c_str(),
                           std::strerror(errno));
    Poco::Net::StreamSocket socket = at->second.socket;
    entries.erase(at);
    closeQuietly(socket);
    shares.leave(socket);
  }
}

void HeadReader::drop(int fd, bool close) {
  auto found = entries.find(fd);
  if (found == entries.end()) return;
  ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
  Poco::Net::StreamSocket socket = found->second.socket;
  entries.erase(found);
  if (close) {
    closeQuietly(socket);
    shares.leave(socket);
  }
}

void HeadReader::handOver(int fd, Clock::time_point now) {
  auto found = entries.find(fd);
  if (found == entries.end()) return;
  ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
  Entry entry = std::move(found->second);
  entries.erase(found);
  if (shares.queue(entry.socket, std::move(entry.bytes), now) == ClientShares::Admission::kAdmitted) {
    entry.workers->dispatch(entry.socket);
    return;
  }
  shares.leave(entry.socket);
  refuser.refuse(entry.socket, entry.address, ClientShares::Admission::kQueueFull);
}

void HeadReader::readFrom(int fd, Clock::time_point now) {
  auto found = entries.find(fd);
  if (found == entries.end()) return;
  Entry& entry = found->second;
  // Its worker reads it through the TLS layer, bounded by the head time-out.
  if (entry.socket.secure()) {
    entry.started = true;
    handOver(fd, now);
    return;
  }
  char block[kBlock];
  for (int turn = 0; turn < kReadsPerTurn; ++turn) {
    const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
    if (n > 0) {
      if (!entry.started) {
        entry.started = true;
        entry.until = now + headLimit;
      }
      entry.bytes.append(block, static_cast<size_t>(n));
      if (entry.scanner.ready(entry.bytes)) {
        handOver(fd, now);
        return;
      }
      if (static_cast<size_t>(n) < sizeof block) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The client closed, or reset: a head begun and not ended gets no answer.
    drop(fd, true);
    return;
  }
}

void HeadReader::sweep(Clock::time_point now) {
  std::vector<int> late;
  for (const auto& [fd, entry] : entries) {
    if (entry.until <= now) late.push_back(fd);
  }
  for (int fd : late) {
    auto found = entries.find(fd);
    if (!found->second.started) {
      // Nothing came: it ends as an idle connection does, without an answer.
      drop(fd, true);
      continue;
    }
    Poco::Net::StreamSocket socket = found->second.socket;
    const std::string address = found->second.address;
    drop(fd, false);
    shares.leave(socket);
    refuser.timeOut(socket, address, headLimit);
  }
  shares.cutLateHeads(now);
}

void HeadReader::run() {
  std::vector<epoll_event> events(256);
  std::vector<Entry> taken;
  Clock::time_point nextSweep = Clock::now() + kSweep;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) break;
      taken.swap(incoming);
    }
    Clock::time_point now = Clock::now();
    for (Entry& entry : taken) add(std::move(entry), now);
    taken.clear();
    if (now >= nextSweep) {
      sweep(now);
      nextSweep = now + kSweep;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextSweep - now).count();
    const int ready = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(wait > 0 ? wait : 0));
    if (ready < 0 && errno != EINTR) {
      log.log<TRW_LOG_ERROR>("HTTP connections cannot wait for their requests: %s", std::strerror(errno));
    }
    now = Clock::now();
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wakeEvent.fd()) {
        wakeEvent.drain();
        continue;
      }
      readFrom(fd, now);
    }
  }
  std::vector<int> open;
  for (const auto& [fd, entry] : entries) open.push_back(fd);
  for (int fd : open) drop(fd, true);
  std::lock_guard<std::mutex> lock(mutex);
  for (Entry& entry : incoming) {
    closeQuietly(entry.socket);
    shares.leave(entry.socket);
  }
  incoming.clear();
}

bool AdmissionFilter::accept(const Poco::Net::StreamSocket& socket) {
  std::string address;
  try {
    address = socket.peerAddress().host().toString();
  } catch (const Poco::Exception&) {
    return false;  // gone before it was admitted
  }
  const ClientShares::Admission why = shares.admit(address, socket);
  if (why != ClientShares::Admission::kAdmitted) {
    refuser.refuse(socket, address, why);
    return false;
  }
  try {
    Poco::Net::StreamSocket(socket).setNoDelay(true);
  } catch (const Poco::Exception&) {
    // Gone already: the reader sees its end.
  }
  reader.watch(socket, address, std::string(), workers, wait);
  return false;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
