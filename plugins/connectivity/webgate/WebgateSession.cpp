/*
 * Stands between the library's HTTP classes and the client's socket, with a buffer on each side.
 * Reads of a request are served from ahead, where aheadAt marks what is taken, and running out of
 * it raises an exception instead of waiting. Answers gather in unsent until writeAnswers or
 * writeAnswersBy passes them to the socket, or write finds them too long to hold. When the
 * connection leaves the worker, takeAhead and takeUnsent empty both buffers so that their bytes
 * can travel with it.
 */
#include "WebgateSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/Socket.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "RequestScanner.h"
#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

Poco::Timespan until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  return Poco::Timespan(left.count() > 0 ? left.count() : 0);
}

// Whether socket has bytes (or its end, or an error) to read within wait.
// The library's Socket::poll opens, fills and closes an epoll set on each
// call: four system calls, on every request, where poll(2) is one.
bool readable(const Poco::Net::Socket& socket, const Poco::Timespan& wait) {
  const poco_socket_t fd = socket.impl()->sockfd();
  if (fd == POCO_INVALID_SOCKET) throw Poco::Net::InvalidSocketException();
  // The deadline is fixed once, so a wait that a signal interrupts resumes with only the time that
  // is left.
  const auto deadline =
      com::veloq::deadlineAfter(std::chrono::steady_clock::now(), std::chrono::microseconds(wait.totalMicroseconds()));
  for (;;) {
    // Rounded up, since 300 microseconds cut down to 0 ms would make poll return at once. The
    // clamp below keeps a passed deadline from becoming a negative time-out, which poll takes as
    // waiting for ever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN | POLLPRI, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX)));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) throw Poco::Net::NetException(std::strerror(errno));
  }
}

}  // namespace

// A block of the connection's bytes read at once.
constexpr size_t kAheadBlock = 4096;

// A given requestsLeft marks a connection carried on from an earlier session: firstRequest is then
// false, and its next request gets no free admission.
WebgateSession::WebgateSession(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                               std::string bytes, std::optional<int> requestsLeft, uint64_t bodyBytes)
    : HTTPServerSession(socket, params),
      ahead(std::move(bytes)),
      bodyBytes(bodyBytes),
      firstRequest(!requestsLeft),
      requestsLeft(requestsLeft ? *requestsLeft : params->getMaxKeepAliveRequests()) {}

bool WebgateSession::awaitRequestAhead(const Poco::Timespan& grace) {
  // Drops the bytes of the request already answered, so that the scanner finds the next one at the
  // start of the buffer.
  ahead.erase(0, aheadAt);
  aheadAt = 0;
  RequestScanner scanner(bodyBytes);
  // One refused from its head goes back to the reader, which refuses it
  // without a worker.
  const auto taken = [&] { return scanner.refusal() == RequestScanner::Refusal::kNone; };
  // A request that is whole already needs no wait, even with a grace of 0.
  if (scanner.ready(ahead)) return taken();
  const auto deadline =
      com::veloq::deadlineAfter(std::chrono::steady_clock::now(), std::chrono::microseconds(grace.totalMicroseconds()));
  try {
    for (;;) {
      if (socket().secure()) {
        // Only what is decrypted already: a read of the socket could wait
        // inside a record. The reader waits for the rest.
        if (socket().available() <= 0) return false;
      } else {
        const Poco::Timespan left = until(deadline);
        if (left.totalMicroseconds() <= 0 || !readable(socket(), left)) return false;
      }
      const size_t at = ahead.size();
      ahead.resize(at + kAheadBlock);
      const int n = HTTPServerSession::read(ahead.data() + at, static_cast<std::streamsize>(kAheadBlock));
      ahead.resize(at + static_cast<size_t>(n > 0 ? n : 0));
      if (n <= 0) return false;
      if (scanner.ready(ahead)) return taken();
    }
  } catch (const Poco::Exception&) {
    // Reset: the reader sees its end.
    return false;
  }
}

std::string WebgateSession::takeAhead() {
  std::string rest = ahead.substr(aheadAt);
  ahead.clear();
  aheadAt = 0;
  return rest;
}

const Poco::Net::SocketAddress& WebgateSession::peerAddress() {
  if (!peer) peer = clientAddress();
  return *peer;
}

const Poco::Net::SocketAddress& WebgateSession::localAddress() {
  if (!local) local = serverAddress();
  return *local;
}

bool WebgateSession::admitRequest() {
  // The first request is always admitted, and a limit of 0 becomes none.
  if (firstRequest) {
    firstRequest = false;
    // With a maximum of 3 the first request leaves 2, the third leaves 0 and a fourth is turned
    // away. With 0 the first leaves -1, which is never 0 and is not lowered further, hence no
    // limit.
    --requestsLeft;
    return true;
  }
  if (requestsLeft == 0 || !getKeepAlive()) return false;
  if (requestsLeft > 0) --requestsLeft;
  return true;
}

bool WebgateSession::awaitBytes(const Poco::Timespan& wait) {
  // Bytes in the buffer have left the socket, so polling it would miss them.
  if (aheadAt < ahead.size()) return true;
  try {
    return readable(socket(), wait);
  } catch (const Poco::Exception&) {
    return false;
  }
}

void WebgateSession::staysAhead() {
  if (aheadAt < ahead.size()) return;
  // Set before the throw because a std::istream may swallow the exception and only turn bad; the
  // flag still tells an overrun from other failures afterwards.
  pastAhead = true;
  throw Poco::Net::MessageException("HTTP request read past the bytes that had arrived");
}

size_t WebgateSession::readLine(std::string& line, size_t limit) {
  line.clear();
  for (;;) {
    staysAhead();
    // No more than would make the line too long: what follows stays unread.
    const size_t scanned = std::min(ahead.size() - aheadAt, limit + 2 - line.size());
    const char* from = ahead.data() + aheadAt;
    const auto* end = static_cast<const char*>(std::memchr(from, '\n', scanned));
    if (end != nullptr) {
      line.append(from, static_cast<size_t>(end - from));
      aheadAt += static_cast<size_t>(end - from) + 1;
      break;
    }
    line.append(from, scanned);
    aheadAt += scanned;
    if (line.size() > limit + 1) return line.size();
  }
  // Counted before the CR is removed: the result exceeds line.size() by 2 for CR LF and by 1 for
  // LF alone, and WebgateRequest::readLine relies on that.
  const size_t read = line.size() + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return read;
}

int WebgateSession::read(char* buffer, std::streamsize length) {
  // An exhausted buffer throws here, so a body cut short is never mistaken for one that ended.
  staysAhead();
  const size_t n = std::min(ahead.size() - aheadAt, static_cast<size_t>(std::max<std::streamsize>(length, 0)));
  std::memcpy(buffer, ahead.data() + aheadAt, n);
  aheadAt += n;
  return static_cast<int>(n);
}

int WebgateSession::write(const char* buffer, std::streamsize length) {
  if (length <= 0) return 0;
  const auto size = static_cast<size_t>(length);
  // Held bytes are reported as written. With 4,000,000 held, 200,000 more would pass the 4,194,304
  // allowed, so both go to the socket, the held ones first to keep the answer in order.
  if (unsent.size() + size <= kMostHeldAnswerBytes) {
    unsent.append(buffer, size);
    return static_cast<int>(length);
  }
  // Too long to hold: what is held, and then this, is written as it comes.
  for (size_t at = 0; at < unsent.size();) {
    const int n = HTTPServerSession::write(unsent.data() + at, static_cast<std::streamsize>(unsent.size() - at));
    if (n <= 0) throw Poco::Net::NetException("HTTP answer could not be written");
    at += static_cast<size_t>(n);
  }
  unsent.clear();
  return HTTPServerSession::write(buffer, length);
}

bool WebgateSession::writeAnswers() {
  if (unsent.empty()) return true;
  size_t at = 0;
  try {
    if (socket().secure()) {
      // TLS bytes must pass through the library to be encrypted, so the plain send below will not
      // do. The copy shares the session's socket, and its blocking mode with it.
      Poco::Net::StreamSocket tls(socket());
      tls.setBlocking(false);
      while (at < unsent.size()) {
        const int n = tls.sendBytes(unsent.data() + at, static_cast<int>(std::min<size_t>(unsent.size() - at, INT_MAX)));
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      tls.setBlocking(true);
    } else {
      const poco_socket_t fd = socket().impl()->sockfd();
      while (at < unsent.size()) {
        // MSG_DONTWAIT makes just this call non-blocking and leaves the socket's mode alone;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, unsent.data() + at, unsent.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          at += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else {
          at = unsent.size();  // gone
        }
      }
    }
  } catch (const Poco::Exception&) {
    at = unsent.size();  // gone
  }
  // If the socket took 400 of 1000 bytes, the other 600 stay for the next call. For a client that
  // is gone everything is dropped, so that callers stop trying.
  unsent.erase(0, at);
  return unsent.empty();
}

bool WebgateSession::writeAnswersBy(std::chrono::steady_clock::time_point deadline) {
  // Writes once before looking at the clock, so even a deadline already past sends what the socket
  // takes at once.
  while (!writeAnswers()) {
    const poco_socket_t fd = socket().impl()->sockfd();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLOUT, 0};
    // An interrupted poll returns -1, not 0, and leads to another try, which the deadline still
    // bounds.
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX))) == 0)
      return false;
  }
  return true;
}

std::string WebgateSession::takeUnsent() {
  std::string rest;
  // The swap surely leaves unsent empty, which a move would not promise.
  rest.swap(unsent);
  return rest;
}

int WebgateSession::readArrived(char* buffer, std::streamsize length) {
  // Buffered bytes arrived earlier and go first. Unlike read, this may go on to the socket without
  // counting as an overrun, and can wait there unless awaitBytes has said that something is ready.
  if (aheadAt < ahead.size()) return read(buffer, length);
  return HTTPServerSession::read(buffer, length);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
