#include "HeadReader.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketImpl.h>
#include <openssl/err.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "ConnectionRefuser.h"
#include "TlsContext.h"
#include "TlsSocketImpl.h"
#include "connectivity/sdk/Logger.h"
#include "platform/FreeMemory.h"
#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// What one read takes of a connection's request.
constexpr size_t kBlock = 16384;
// Reads of one connection before the others get their turn.
constexpr int kReadsPerTurn = 4;

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

void closeQuietly(Poco::Net::StreamSocket& socket) {
  try {
    socket.close();
  } catch (const Poco::Exception&) {
    // Closed already.
  }
}

// The bytes held for a connection's request of needed bytes that holds
// capacity: the block doubles, so that a head read in many parts is not
// copied for each.
size_t grownCapacity(size_t capacity, size_t needed) { return std::max(needed, capacity * 2); }

int fdOf(const Poco::Net::StreamSocket& socket) { return static_cast<int>(socket.impl()->sockfd()); }

// A TLS socket is read here without blocking, and by everyone else with.
void setBlocking(Poco::Net::StreamSocket& socket, bool blocking) {
  try {
    socket.setBlocking(blocking);
  } catch (const Poco::Exception&) {
    // Closed already: its next read says so.
  }
}

}  // namespace

HeadReader::HeadReader(ClientShares& shares, ConnectionRefuser& refuser, const Limits& limits, const Logger& log)
    : shares(shares),
      refuser(refuser),
      limits(limits),
      log(log),
      roomLines(log.getCategory(), "Closed the oldest idle HTTP connection to make room for a new client"),
      failedHandshakeLines(log.getCategory(), "The TLS handshake of an HTTPS connection failed"),
      lateRefusalLines(log.getCategory(),
                       "Closed a refused HTTPS connection without its answer: its TLS handshake did not end in time"),
      manyRefusalLines(log.getCategory(),
                       "Closed a refused HTTPS connection without its answer: as many make their handshakes already"),
      untakenAnswerLines(log.getCategory(), "Closed an HTTP connection whose client did not take its answer"),
      handshakes(HandshakePool::threadsForThisMachine(), [this] { wakeEvent.wake(); }) {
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

void HeadReader::watch(const Poco::Net::StreamSocket& socket, const std::string& address, uint16_t port,
                       std::string bytes, Workers& workers, std::chrono::milliseconds wait, Arrival arrival,
                       const Returning* returning, std::string unsent, bool closeAfter) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopping) {
      Entry entry{socket, address, std::move(bytes), &workers, port, com::veloq::deadlineAfter(Clock::now(), wait),
                  RequestScanner(limits.bodyBytes)};
      entry.arrival = arrival;
      entry.unsent = std::move(unsent);
      entry.closeAfter = closeAfter;
      entry.wait = wait;
      const bool answered = returning != nullptr && returning->since != 0;
      entry.idleSince = answered ? returning->since : idleSequence.fetch_add(1) + 1;
      if (answered) entry.idleFrom = returning->at;
      if (comesIdle(entry)) arriving.fetch_add(1);
      incoming.push_back(std::move(entry));
      wakeEvent.wake();
      return;
    }
  }
  Poco::Net::StreamSocket closed(socket);
  closeQuietly(closed);
  shares.leave(socket);
}

void HeadReader::refuse(const Poco::Net::StreamSocket& socket, const std::string& address,
                        ClientShares::Admission why) {
  if (!socket.secure()) {
    refuser.refuse(socket, address, why);
    return;
  }
  size_t ofAddress = 0;
  size_t inAll = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      Poco::Net::StreamSocket closed(socket);
      closeQuietly(closed);
      return;
    }
    size_t& count = refusing[address];
    ofAddress = count;
    inAll = refusingInAll;
    if (count < kRefusedPerAddress && refusingInAll < kRefusedInAll) {
      ++count;
      ++refusingInAll;
      Entry entry{socket,
                  address,
                  std::string(),
                  nullptr,
                  0,
                  Clock::now() + ConnectionRefuser::kTlsAnswerTime,
                  RequestScanner(limits.bodyBytes)};
      entry.refusal = why;
      incoming.push_back(std::move(entry));
      wakeEvent.wake();
      return;
    }
    if (count == 0) refusing.erase(address);
  }
  if (manyRefusalLines.admit()) {
    log.log<TRW_LOG_WARN>(
        "Closed a refused HTTPS connection of %s without its answer: %zu refused connections of its address (%zu "
        "of all) make their TLS handshakes already",
        address.c_str(), ofAddress, inAll);
  }
  Poco::Net::StreamSocket closed(socket);
  closeQuietly(closed);
}

bool HeadReader::await(int fd, Entry& entry, uint32_t events) {
  if (entry.events == events) return true;
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (::epoll_ctl(epollFd, entry.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) < 0) return false;
  entry.events = events;
  return true;
}

bool HeadReader::hold(Entry& entry, const char* data, size_t n) {
  const size_t needed = entry.bytes.size() + n;
  if (needed > entry.bytes.capacity()) {
    const size_t grown = grownCapacity(entry.bytes.capacity(), needed);
    if (heldBytes - entry.counted + grown > limits.heldBytes) return false;
    entry.bytes.reserve(grown);
    heldBytes += entry.bytes.capacity() - entry.counted;
    entry.counted = entry.bytes.capacity();
    peakBytes = std::max(peakBytes, heldBytes);
  }
  entry.bytes.append(data, n);
  return true;
}

size_t HeadReader::shortestRequestHeld() {
  static const std::string kShortest = "GET / HTTP/1.0\r\n\r\n";
  return grownCapacity(std::string().capacity(), kShortest.size());
}

void HeadReader::release(Entry& entry) {
  heldBytes -= entry.counted;
  entry.counted = 0;
  // The heads and bodies of a burst are freed, but the allocator may keep
  // their memory: once they are gone it is given back.
  const size_t large = std::min(kReleaseAfterBytes, limits.heldBytes / 2);
  if (peakBytes >= large && heldBytes <= large / 16) {
    peakBytes = heldBytes;
    com::veloq::releaseFreeMemory();
  }
}

void HeadReader::idles(int fd, Entry& entry, Clock::time_point now) {
  if (entry.idleFrom == Clock::time_point{}) entry.idleFrom = now;
  entry.idleKey = {entry.arrival == Arrival::kKeptAlive ? 1 : 0, entry.idleFrom, entry.idleSince};
  entry.inIdle = idle.emplace(entry.idleKey, fd).second;
  idleCount.store(idle.size(), std::memory_order_relaxed);
}

void HeadReader::leavesIdle(Entry& entry) {
  if (!entry.inIdle) return;
  entry.inIdle = false;
  idle.erase(entry.idleKey);
  idleCount.store(idle.size(), std::memory_order_relaxed);
}

void HeadReader::begins(Entry& entry, Clock::time_point now) {
  leavesIdle(entry);
  if (entry.started) return;
  entry.started = true;
  // A refused connection keeps the time of its answer.
  if (entry.refusal != ClientShares::Admission::kAdmitted) return;
  entry.until = com::veloq::deadlineAfter(now, limits.headTimeout);
}

HeadReader::Room HeadReader::makeRoom(Clock::time_point now) {
  if (shares.held() <= shares.bound()) return Room::kMade;  // one has gone meanwhile
  // Those that have sent nothing since their accept (or their TLS
  // handshake), then the kept-alive ones, each kind the longest silent
  // first: the first of a kind too young to give way is followed by
  // younger ones.
  bool younger = false;
  int fd = -1;
  for (auto at = idle.begin(); fd < 0 && at != idle.end();) {
    const int candidate = at->second;
    Entry& entry = entries.at(candidate);
    char byte;
    if (now - entry.idleFrom < kQuietToGiveWay) {
      younger = true;
      at = idle.lower_bound({std::get<0>(at->first) + 1, Clock::time_point::min(), 0});
    } else if (::recv(candidate, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ||
               (entry.tls != nullptr && (SSL_pending(entry.tls) > 0 || SSL_has_pending(entry.tls) == 1))) {
      // Its bytes have come (not yet read, or held by OpenSSL): it has
      // begun its request.
      ++at;
      begins(entry, now);
    } else {
      fd = candidate;
    }
  }
  if (fd < 0) return younger || arriving.load() > 0 ? Room::kLater : Room::kNone;
  Entry entry = takeOut(fd);
  if (roomLines.admit()) {
    log.log<TRW_LOG_INFO>(
        "Closed the oldest idle HTTP connection (of %s) to make room for a new client: the server holds all the %zu "
        "connections it may (maxOpenConnections)",
        entry.address.c_str(), shares.bound());
  }
  // It ends as at the end of its wait, without an answer.
  closeQuietly(entry.socket);
  shares.leave(entry.socket);
  return Room::kMade;
}

bool HeadReader::comesIdle(const Entry& entry) noexcept {
  return entry.arrival != Arrival::kPastBound && entry.refusal == ClientShares::Admission::kAdmitted &&
         entry.bytes.empty();
}

void HeadReader::roomMade(Clock::time_point now) {
  std::vector<Entry> waiting;
  for (Entry& entry : wanting) {
    // Oldest first: once one waits, so do those after it.
    const Room room = waiting.empty() ? makeRoom(now) : Room::kLater;
    if (room == Room::kMade) {
      add(std::move(entry), now);
    } else if (room == Room::kLater && now < entry.roomUntil) {
      waiting.push_back(std::move(entry));
    } else {
      shares.leave(entry.socket);
      refuse(entry.socket, entry.address, ClientShares::Admission::kPortFull);
    }
  }
  wanting.swap(waiting);
}

void HeadReader::add(Entry entry, Clock::time_point now) {
  const int fd = fdOf(entry.socket);
  if (fd < 0) {
    shares.leave(entry.socket);
    return;
  }
  if (entry.socket.secure()) {
    entry.tls = TlsSocketImpl::of(entry.socket);
    if (entry.tls == nullptr) {
      closeQuietly(entry.socket);
      shares.leave(entry.socket);
      return;
    }
    entry.handshaken = SSL_is_init_finished(entry.tls) == 1;
    setBlocking(entry.socket, false);
  }
  entry.counted = entry.bytes.capacity();
  heldBytes += entry.counted;
  peakBytes = std::max(peakBytes, heldBytes);
  if (!entry.unsent.empty()) {
    // Its next request is read once its client has taken its answers.
    auto [at, added] = entries.insert_or_assign(fd, std::move(entry));
    if (!await(fd, at->second, EPOLLOUT)) {
      drop(fd, true);
      return;
    }
    writeAnswers(fd, now);
    return;
  }
  if (!entry.bytes.empty()) begins(entry, now);
  const bool ready = entry.started && entry.scanner.ready(entry.bytes);
  const bool over = heldBytes > limits.heldBytes;
  auto [at, added] = entries.insert_or_assign(fd, std::move(entry));
  if (!at->second.started && at->second.refusal == ClientShares::Admission::kAdmitted) idles(fd, at->second, now);
  if (over) {
    Entry taken = takeOut(fd);
    shares.leave(taken.socket);
    refuser.overBound(taken.socket, taken.address, limits.heldBytes);
    return;
  }
  if (ready) {
    handOver(fd, now);
    return;
  }
  if (at->second.started && at->second.scanner.headWhole() && !bodyBegins(at->second, now)) {
    drop(fd, true);
    return;
  }
  if (!await(fd, at->second, EPOLLIN | EPOLLRDHUP)) {
    log.log<TRW_LOG_ERROR>("HTTP connection of %s cannot wait for its request: %s", at->second.address.c_str(),
                           std::strerror(errno));
    drop(fd, true);
    return;
  }
  // What OpenSSL decrypted ahead of the last request is read at once.
  if (at->second.tls != nullptr && SSL_pending(at->second.tls) > 0) buffered.push_back(fd);
}

HeadReader::Entry HeadReader::takeOut(int fd) {
  auto found = entries.find(fd);
  Entry entry = std::move(found->second);
  entries.erase(found);
  if (entry.events != 0) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
  if (entry.tls != nullptr) setBlocking(entry.socket, true);
  leavesIdle(entry);
  if (entry.refusal != ClientShares::Admission::kAdmitted) {
    std::lock_guard<std::mutex> lock(mutex);
    auto count = refusing.find(entry.address);
    if (--count->second == 0) refusing.erase(count);
    --refusingInAll;
  }
  release(entry);
  return entry;
}

void HeadReader::drop(int fd, bool close) {
  if (entries.find(fd) == entries.end()) return;
  Entry entry = takeOut(fd);
  if (close) {
    closeQuietly(entry.socket);
    shares.leave(entry.socket);
  }
}

void HeadReader::handOver(int fd, Clock::time_point now) {
  if (entries.find(fd) == entries.end()) return;
  Entry entry = takeOut(fd);
  // A head whose length is refused, or that is too long to read, needs no
  // worker, and its client is not told to send its body.
  switch (entry.scanner.refusal()) {
    case RequestScanner::Refusal::kTooLarge:
      shares.leave(entry.socket);
      refuser.tooLarge(entry.socket, entry.address, entry.bytes, entry.scanner.declaredLength(), limits.bodyBytes - 1);
      return;
    case RequestScanner::Refusal::kLengthPastAny:
      shares.leave(entry.socket);
      refuser.lengthPastAny(entry.socket, entry.address);
      return;
    case RequestScanner::Refusal::kHeadTooLong: {
      // Warned of once its answer has gone out, as the other refusals are:
      // a client gone before it is counted apart, as closed without it.
      std::string client = entry.address;
      if (entry.port != 0) {
        client = Poco::Net::SocketAddress(Poco::Net::IPAddress(entry.address), entry.port).toString();
      }
      shares.leave(entry.socket);
      const com::veloq::FramingFault* fault = entry.scanner.fault();
      refuser.headTooLong(entry.socket, entry.address, *fault,
                          [workers = entry.workers, client, fault] { workers->warnRefused(client, *fault); });
      return;
    }
    case RequestScanner::Refusal::kNone:
      break;
  }
  if (shares.queue(entry.socket, std::move(entry.bytes), now, entry.continued) ==
          ClientShares::Admission::kAdmitted &&
      entry.workers->dispatch(entry.socket)) {
    return;
  }
  shares.leave(entry.socket);
  refuser.refuse(entry.socket, entry.address, ClientShares::Admission::kQueueFull);
}

bool HeadReader::bodyBegins(Entry& entry, Clock::time_point now) {
  if (entry.inBody) return true;
  entry.inBody = true;
  entry.until = com::veloq::deadlineAfter(now, limits.bodyTimeout);
  if (!entry.scanner.expectsContinue()) return true;
  // A fresh answer on a connection whose client waits for it: the sending
  // queue takes it whole.
  const int size = static_cast<int>(sizeof kContinue - 1);
  if (entry.tls != nullptr) {
    ERR_clear_error();
    if (SSL_write(entry.tls, kContinue, size) != size) return false;
  } else if (::send(fdOf(entry.socket), kContinue, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT) != size) {
    return false;
  }
  entry.continued = true;
  return true;
}

void HeadReader::handshake(int fd, Entry& entry) {
  if (TlsContext::keyWorkDone(entry.tls)) {
    // Only the client's Finished is left: made here, without two more
    // hand-overs on the way to its request.
    HandshakePool::Step step{fd, entry.tls, entry.address, entry.until, HandshakePool::Outcome::kFailed, {}};
    HandshakePool::make(step);
    stepEnded(step);
    return;
  }
  // The pool alone touches the connection until its step has ended.
  if (entry.events != 0) {
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    entry.events = 0;
  }
  entry.shaking = true;
  handshakes.submit(fd, entry.tls, entry.address, entry.until);
}

void HeadReader::handshakeLate(int fd) {
  Entry entry = takeOut(fd);
  if (entry.refusal != ClientShares::Admission::kAdmitted) {
    refusalLate(entry);
    return;
  }
  shares.leave(entry.socket);
  refuser.handshakeLate(entry.socket, entry.address, limits.headTimeout);
}

void HeadReader::refusalLate(Entry& entry) {
  // One that sent nothing ends as a silent connection does, without a word.
  if (entry.started && lateRefusalLines.admit()) {
    log.log<TRW_LOG_WARN>(
        "Closed a refused HTTPS connection of %s without its answer: its TLS handshake did not end within %lld ms",
        entry.address.c_str(), static_cast<long long>(ConnectionRefuser::kTlsAnswerTime.count()));
  }
  closeQuietly(entry.socket);
}

void HeadReader::handshakesEnded(uint64_t before) {
  ended.clear();
  handshakes.takeEnded(ended);
  for (HandshakePool::Step& step : ended) {
    if (step.endedAs <= before) lostWakes.fetch_add(1, std::memory_order_relaxed);
    stepEnded(step);
  }
}

void HeadReader::stepEnded(HandshakePool::Step& step) {
  auto found = entries.find(step.fd);
  if (found == entries.end()) return;
  Entry& entry = found->second;
  entry.shaking = false;
  bool waits = false;
  switch (step.outcome) {
    case HandshakePool::Outcome::kDone:
      entry.handshaken = true;
      if (entry.refusal != ClientShares::Admission::kAdmitted) {
        // Its answer can go out now.
        Entry refused = takeOut(step.fd);
        refuser.refuse(refused.socket, refused.address, refused.refusal);
        return;
      }
      // The request may have come with the handshake's last bytes.
      waits = await(step.fd, entry, EPOLLIN | EPOLLRDHUP);
      if (waits) {
        buffered.push_back(step.fd);
        // Until its request's first byte it is as silent as one that has
        // not begun its handshake, and gives way as such.
        entry.idleSince = idleSequence.fetch_add(1) + 1;
        entry.idleFrom = Clock::time_point{};
        idles(step.fd, entry, Clock::now());
      }
      break;
    case HandshakePool::Outcome::kWantRead:
      waits = await(step.fd, entry, EPOLLIN | EPOLLRDHUP);
      break;
    case HandshakePool::Outcome::kWantWrite:
      waits = await(step.fd, entry, EPOLLOUT | EPOLLRDHUP);
      break;
    case HandshakePool::Outcome::kLate:
      handshakeLate(step.fd);
      return;
    case HandshakePool::Outcome::kFailed:
      if (failedHandshakeLines.admit()) {
        log.log<TRW_LOG_WARN>("The TLS handshake of an HTTPS connection of %s failed: %s", entry.address.c_str(),
                              step.cause.c_str());
      }
      break;
  }
  if (!waits) drop(step.fd, true);
}

ssize_t HeadReader::receive(int fd, Entry& entry, char* block, size_t size) {
  if (entry.tls == nullptr) {
    for (;;) {
      const ssize_t n = ::recv(fd, block, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    }
  }
  ERR_clear_error();
  const int n = SSL_read(entry.tls, block, static_cast<int>(size));
  if (n > 0) return n;
  switch (SSL_get_error(entry.tls, n)) {
    case SSL_ERROR_WANT_READ:
      return await(fd, entry, EPOLLIN | EPOLLRDHUP) ? -1 : 0;
    case SSL_ERROR_WANT_WRITE:
      return await(fd, entry, EPOLLOUT | EPOLLRDHUP) ? -1 : 0;
    default:
      return 0;
  }
}

void HeadReader::writeAnswers(int fd, Clock::time_point now) {
  Entry& entry = entries.at(fd);
  // Idle is a client that takes nothing: one that reads on may take its time.
  const size_t before = entry.unsentAt;
  const auto progressed = [&] {
    if (entry.unsentAt != before) entry.until = com::veloq::deadlineAfter(now, entry.wait);
  };
  while (entry.unsentAt < entry.unsent.size()) {
    const char* from = entry.unsent.data() + entry.unsentAt;
    const size_t left = entry.unsent.size() - entry.unsentAt;
    if (entry.tls != nullptr) {
      ERR_clear_error();
      const int n = SSL_write(entry.tls, from, static_cast<int>(std::min<size_t>(left, INT_MAX)));
      if (n > 0) {
        entry.unsentAt += static_cast<size_t>(n);
        continue;
      }
      const int kind = SSL_get_error(entry.tls, n);
      if (kind == SSL_ERROR_WANT_WRITE || kind == SSL_ERROR_WANT_READ) {
        progressed();
        if (!await(fd, entry, kind == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN)) drop(fd, true);
        return;
      }
      drop(fd, true);  // gone
      return;
    }
    const ssize_t n = ::send(fd, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      entry.unsentAt += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      progressed();
      return;  // the socket says when it takes more
    } else if (n >= 0 || errno != EINTR) {
      drop(fd, true);  // gone
      return;
    }
  }
  if (entry.closeAfter) {
    drop(fd, true);
    return;
  }
  Entry taken = takeOut(fd);
  taken.unsent.clear();
  taken.unsentAt = 0;
  taken.until = com::veloq::deadlineAfter(now, taken.wait);
  add(std::move(taken), now);
}

void HeadReader::readFrom(int fd, Clock::time_point now) {
  auto found = entries.find(fd);
  if (found == entries.end()) return;
  Entry& entry = found->second;
  if (entry.shaking) return;
  if (!entry.unsent.empty()) {
    writeAnswers(fd, now);
    return;
  }
  if (entry.tls != nullptr && !entry.handshaken) {
    // A client gone before its first byte made no handshake to fail.
    char byte;
    const ssize_t peeked = entry.started ? 1 : ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (peeked <= 0) {
      drop(fd, true);
      return;
    }
    // The handshake's bytes are the request's first.
    begins(entry, now);
    handshake(fd, entry);
    return;
  }
  char block[kBlock];
  for (int turn = 0; turn < kReadsPerTurn; ++turn) {
    const ssize_t n = receive(fd, entry, block, sizeof block);
    if (n < 0) return;
    if (n == 0) {
      // The client closed, or reset: a head begun and not ended gets no
      // answer; a body cut short is told why it was not taken, should its
      // client still read.
      if (!entry.inBody) {
        drop(fd, true);
        return;
      }
      Entry taken = takeOut(fd);
      shares.leave(taken.socket);
      refuser.bodyCut(taken.socket, taken.address);
      return;
    }
    begins(entry, now);
    if (!hold(entry, block, static_cast<size_t>(n))) {
      Entry taken = takeOut(fd);
      shares.leave(taken.socket);
      refuser.overBound(taken.socket, taken.address, limits.heldBytes);
      return;
    }
    if (entry.scanner.ready(entry.bytes)) {
      handOver(fd, now);
      return;
    }
    if (entry.scanner.headWhole() && !bodyBegins(entry, now)) {
      drop(fd, true);
      return;
    }
    if (entry.tls == nullptr && static_cast<size_t>(n) < sizeof block) return;
  }
  // What OpenSSL holds decrypted announces no event: it is read next turn.
  if (entry.tls != nullptr && SSL_pending(entry.tls) > 0) buffered.push_back(fd);
}

void HeadReader::sweep(Clock::time_point now) {
  std::vector<int> late;
  for (const auto& [fd, entry] : entries) {
    // One on the pool ends late there.
    if (entry.until <= now && !entry.shaking) late.push_back(fd);
  }
  for (int fd : late) {
    Entry entry = takeOut(fd);
    if (!entry.unsent.empty()) {
      if (untakenAnswerLines.admit()) {
        log.log<TRW_LOG_WARN>(
            "Closed an HTTP connection of %s whose client did not take its answer within %llds (keepAliveTimeSecs)",
            entry.address.c_str(), static_cast<long long>(entry.wait.count() / 1000));
      }
      closeQuietly(entry.socket);
      shares.leave(entry.socket);
      continue;
    }
    if (entry.refusal != ClientShares::Admission::kAdmitted) {
      refusalLate(entry);
      continue;
    }
    if (!entry.started) {
      // Nothing came: it ends as an idle connection does, without an answer.
      closeQuietly(entry.socket);
      shares.leave(entry.socket);
      continue;
    }
    shares.leave(entry.socket);
    if (!entry.handshaken) {
      // Nothing can answer a connection without its TLS.
      refuser.handshakeLate(entry.socket, entry.address, limits.headTimeout);
    } else if (entry.inBody) {
      refuser.bodyLate(entry.socket, entry.address, limits.bodyTimeout);
    } else {
      refuser.timeOut(entry.socket, entry.address, limits.headTimeout);
    }
  }
}

void HeadReader::run() {
  ::pthread_setname_np(::pthread_self(), "HTTP heads");
  std::vector<epoll_event> events(256);
  std::vector<Entry> taken;
  std::vector<int> again;
  Clock::time_point nextSweep = Clock::now() + kSweep;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) break;
      taken.swap(incoming);
    }
    Clock::time_point now = Clock::now();
    // Those past the bound are taken up once the others are: an idle one
    // handed over with them may give way.
    const auto toBeIdle = static_cast<size_t>(std::count_if(taken.begin(), taken.end(), comesIdle));
    for (Entry& entry : taken) {
      if (entry.arrival == Arrival::kPastBound) {
        entry.roomUntil = now + kRoomWait;
        wanting.push_back(std::move(entry));
      } else {
        add(std::move(entry), now);
      }
    }
    taken.clear();
    // Counted as idle now, or begun.
    arriving.fetch_sub(toBeIdle);
    if (!wanting.empty()) roomMade(now);
    if (now >= nextSweep) {
      sweep(now);
      nextSweep = now + kSweep;
    }
    const auto wait = buffered.empty() ? std::chrono::ceil<std::chrono::milliseconds>(nextSweep - now).count() : 0;
    const uint64_t endedBefore = handshakes.endedSoFar();
    const int ready = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(wait > 0 ? wait : 0));
    if (ready < 0 && errno != EINTR) {
      log.log<TRW_LOG_ERROR>("HTTP connections cannot wait for their requests: %s", std::strerror(errno));
    }
    now = Clock::now();
    // The wake is drained before the ended steps are taken: a step that
    // ends after the taking wakes the next wait.
    bool woken = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == wakeEvent.fd()) woken = true;
    }
    if (woken) wakeEvent.drain();
    handshakesEnded(woken ? 0 : endedBefore);
    again.swap(buffered);
    for (int fd : again) readFrom(fd, now);
    again.clear();
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd != wakeEvent.fd()) readFrom(fd, now);
    }
  }
  // No step of a handshake is made any more: every connection is the
  // thread's own.
  handshakes.stop();
  std::vector<int> open;
  for (const auto& [fd, entry] : entries) open.push_back(fd);
  for (int fd : open) drop(fd, true);
  for (Entry& entry : wanting) {
    closeQuietly(entry.socket);
    shares.leave(entry.socket);
  }
  wanting.clear();
  std::lock_guard<std::mutex> lock(mutex);
  for (Entry& entry : incoming) {
    if (comesIdle(entry)) arriving.fetch_sub(1);
    closeQuietly(entry.socket);
    shares.leave(entry.socket);
  }
  incoming.clear();
}

bool AdmissionFilter::accept(const Poco::Net::StreamSocket& socket) {
  // The address of the accept (ListeningSocket): one that reset at once is
  // admitted or refused, and counted, as any other.
  const Poco::Net::SocketAddress peer = socket.peerAddress();
  const std::string address = peer.host().toString();
  const uint16_t port = peer.port();
  ClientShares::Admission why = shares.admit(address, socket);
  HeadReader::Arrival arrival = HeadReader::Arrival::kNew;
  // Past the bound an idle connection gives way, if the reader holds one.
  if (why == ClientShares::Admission::kPortFull && reader.idleHeld()) {
    why = shares.admit(address, socket, true);
    arrival = HeadReader::Arrival::kPastBound;
  }
  if (why != ClientShares::Admission::kAdmitted) {
    reader.refuse(socket, address, why);
    return false;
  }
  try {
    Poco::Net::StreamSocket(socket).setNoDelay(true);
  } catch (const Poco::Exception&) {
    // Gone already: the reader sees its end.
  }
  reader.watch(socket, address, port, std::string(), workers, wait, arrival);
  return false;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
