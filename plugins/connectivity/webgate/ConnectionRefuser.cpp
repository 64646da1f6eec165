/*
 * Answers connections the server will not serve, on one thread of its own, so that no acceptor or
 * worker waits for a refused client. The public calls format their log texts and pass socket,
 * answer and note through hand into incoming, under the mutex; run takes them out, and answer and
 * send write them. Each answered socket then stays in lingering, which only that thread touches,
 * until its client closes, sends too much or runs out of time. What has not been taken from
 * incoming when stop comes is closed without an answer.
 */
#include "ConnectionRefuser.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "LingeringClose.h"
#include "TlsSocketImpl.h"
#include "WebgateRequest.h"
#include "connectivity/sdk/Logger.h"
#include "http/RequestFraming.h"
#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

using Clock = std::chrono::steady_clock;

// hand keeps only a pointer to the answer, so this text, like the others here, is a static that
// outlives every queued refusal.
const std::string& unavailableText() {
  static const std::string text = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: " +
                                  std::to_string(ConnectionRefuser::kRetryAfterSecs) +
                                  "\r\nContent-Length: 0\r\n\r\n";
  return text;
}

// Serves a late body as well as a late head: the two differ in their log lines alone.
const std::string& lateHeadText() {
  static const std::string text = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  return text;
}

const std::string& badRequestText() {
  static const std::string text = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  return text;
}

// A head refused as too long, answered as a worker answers a head it
// refuses: the fault as the reason.
const std::string& headTooLongText(const com::veloq::FramingFault& fault) {
  const auto text = [](const com::veloq::FramingFault* of) {
    return "HTTP/1.1 " + std::to_string(of->status) + " " + of->what +
           "\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n";
  };
  // Both answers are built at the first call, whichever is needed, and kept for hand's pointer.
  static const std::string line = text(com::veloq::RequestFraming::requestLineTooLong());
  static const std::string head = text(com::veloq::RequestFraming::headTooLarge());
  // Compared by address, not by content: a copy of the request line's fault would get the answer
  // for the head.
  return &fault == com::veloq::RequestFraming::requestLineTooLong() ? line : head;
}

// The method (in upper case, as the transport names it) and the path of
// the request line that begins head, for a log line: control bytes cannot
// forge lines.
std::pair<std::string, std::string> methodAndPath(std::string_view head) {
  // Works on a head that was cut anywhere: without a line end the whole head is the line, and
  // without a space the whole line is the method. "get /a?b=1 HTTP/1.1" gives "GET" and "/a".
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  const size_t space = line.find(' ');
  std::string method(line.substr(0, space));
  std::string target;
  if (space != std::string_view::npos) {
    const std::string_view rest = line.substr(space + 1);
    target = std::string(rest.substr(0, rest.find(' ')));
  }
  std::string path = target;
  try {
    // getPath drops the query and decodes percent escapes; a target that does not parse keeps both
    // in the log line.
    path = Poco::URI(target).getPath();
  } catch (const Poco::Exception&) {
    // Shown as sent.
  }
  // Runs after the parsing, since decoding can create control bytes: "/a%0Ab" holds a line feed by
  // now and becomes "/a_b".
  for (std::string* text : {&method, &path}) {
    for (char& c : *text) {
      // Without the cast, a byte from 0x80 up would be negative where char is signed, and be
      // replaced too.
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    }
  }
  Poco::toUpperInPlace(method);
  return {method, path};
}

const std::string& tooLargeText() {
  static const std::string text =
      "HTTP/1.1 413 Request Entity Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  return text;
}

// For paths where the socket may be closed already or its client gone: an exception let out of
// here would end the refuser's thread, and the process with it.
void closeQuietly(Poco::Net::StreamSocket& socket) {
  try {
    socket.close();
  } catch (const Poco::Exception&) {
    // Closed already.
  }
}

// The text that format prints with its arguments.
__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first vsnprintf, which only measures, uses up arguments; the second needs a list of its
  // own.
  va_copy(again, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  // The size passed counts the terminator, which lands on the string's own closing NUL. A format
  // error (negative size) gives an empty text.
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Rounds up so that poll does not wake just before the time and spin: 0.3 ms becomes 1. The caller
// passes now so that all its waits are measured from one instant.
int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

}  // namespace

// Starts no thread: refusals handed over before start wait in incoming until run first takes them.
ConnectionRefuser::ConnectionRefuser(ClientShares& shares, std::chrono::seconds queueTimeout, const Logger& log,
                                     std::function<void()> answered)
    : shares(shares),
      queueTimeout(queueTimeout),
      log(log),
      answered(std::move(answered)),
      shareHeldLines(log.getCategory(),
                     "Refused an HTTP connection with 503 as its address held its share of the server's connections"),
      portFullLines(log.getCategory(),
                    "Refused an HTTP connection with 503 as the server held all the connections it may"),
      queueFullLines(log.getCategory(), "Refused an HTTP connection with 503 as the queue for a worker was full"),
      waitedLines(log.getCategory(),
                  "Refused an HTTP connection with 503 that waited connectionTimeoutSecs for a worker"),
      stoppedLines(log.getCategory(), "Refused an HTTP connection with 503 whose request waited for a worker as the "
                                      "server stopped"),
      lateHeadLines(log.getCategory(),
                    "Answered an HTTP connection with 408 whose request head did not arrive within "
                    "requestHeadTimeoutSecs"),
      lateBodyLines(log.getCategory(),
                    "Answered an HTTP connection with 408 whose request body did not arrive within "
                    "requestBodyTimeoutSecs"),
      overBoundLines(log.getCategory(),
                     "Refused an HTTP connection with 503 as the requests being read held maxBufferedRequestBytes"),
      lateHandshakeLines(log.getCategory(),
                         "Closed an HTTPS connection whose TLS handshake did not end within requestHeadTimeoutSecs"),
      cutBodyLines(log.getCategory(), "Answered an HTTP connection with 400 whose client ended it inside its request body"),
      tooLargeLines(log.getCategory(),
                    "Answered an HTTP connection with 413 whose request head declared a body longer than "
                    "maxRequestBytes"),
      pastAnyLines(log.getCategory(),
                   "Answered an HTTP connection with 400 whose request head declared a length past any taken"),
      unansweredLines(log.getCategory(),
                      "Closed a refused HTTP connection without its answer, which its client did not take") {}

// Destroying a std::thread that is still joinable would terminate the process, so the thread is
// ended here if nobody called stop.
ConnectionRefuser::~ConnectionRefuser() { stop(); }

void ConnectionRefuser::start() {
  thread = std::thread([this] { run(); });
}

void ConnectionRefuser::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex that hand takes: a refusal either is in incoming before this, and run
    // closes it, or is not added at all.
    stopping = true;
  }
  // The thread may be deep in poll: without the wake it would see stopping only when its wait ran
  // out.
  wakeEvent.wake();
  // False when start was never called or an earlier stop has joined already, so stop may be
  // repeated.
  if (thread.joinable()) thread.join();
}

// Must come before stop, after which hand drops what it gets. No queuing time reaches
// time_point::max(), so expire takes back every queued connection, however short its wait.
void ConnectionRefuser::refuseWaiting() {
  for (ClientShares::Waited& waited : shares.expire(Clock::time_point::max())) {
    hand(waited.socket, unavailableText(),
         {&stoppedLines, waited.address,
          printed("Refused an HTTP connection of %s with 503: its request waited for a worker as the server stopped",
                  waited.address.c_str())});
  }
}

// Formats the text on the caller's thread, with the bound that was hit. Any reason but kShareHeld
// and kPortFull is reported as a full queue.
void ConnectionRefuser::refuse(const Poco::Net::StreamSocket& socket, const std::string& address,
                               ClientShares::Admission why) {
  if (why == ClientShares::Admission::kShareHeld) {
    hand(socket, unavailableText(),
         {&shareHeldLines, address,
          printed("Refused an HTTP connection of %s with 503: the address holds its share of the server's "
                  "connections (maxConnectionsPerClient %zu)",
                  address.c_str(), shares.share())});
  } else if (why == ClientShares::Admission::kPortFull) {
    hand(socket, unavailableText(),
         {&portFullLines, address,
          printed("Refused an HTTP connection of %s with 503: the server holds all the %zu connections it may "
                  "(maxOpenConnections)",
                  address.c_str(), shares.bound())});
  } else {
    hand(socket, unavailableText(),
         {&queueFullLines, address,
          printed("Refused an HTTP connection of %s with 503: %zu connections already wait for a worker",
                  address.c_str(), shares.queueBound())});
  }
}

void ConnectionRefuser::timeOut(const Poco::Net::StreamSocket& socket, const std::string& address,
                                std::chrono::seconds headTimeout) {
  hand(socket, lateHeadText(),
       {&lateHeadLines, address,
        printed("Answered an HTTP connection of %s with 408: its request head did not arrive whole within %llds "
                "(requestHeadTimeoutSecs)",
                address.c_str(), static_cast<long long>(headTimeout.count()))});
}

void ConnectionRefuser::bodyLate(const Poco::Net::StreamSocket& socket, const std::string& address,
                                 std::chrono::seconds bodyTimeout) {
  hand(socket, lateHeadText(),
       {&lateBodyLines, address,
        printed("Answered an HTTP connection of %s with 408: its request body did not arrive whole within %llds "
                "(requestBodyTimeoutSecs)",
                address.c_str(), static_cast<long long>(bodyTimeout.count()))});
}

// Uses the 503 with Retry-After: the bound is on what all requests being read hold together, so
// the same request may fit later.
void ConnectionRefuser::overBound(const Poco::Net::StreamSocket& socket, const std::string& address, size_t bound) {
  hand(socket, unavailableText(),
       {&overBoundLines, address,
        printed("Refused an HTTP connection of %s with 503: the requests being read would hold more than %zu bytes "
                "(maxBufferedRequestBytes)",
                address.c_str(), bound)});
}

// Sends no answer, as there is no finished TLS session to carry one. It therefore closes on the
// caller's thread, without hand, and answered is not called.
void ConnectionRefuser::handshakeLate(Poco::Net::StreamSocket& socket, const std::string& address,
                                      std::chrono::seconds headTimeout) {
  if (lateHandshakeLines.admit()) {
    log.log<TRW_LOG_WARN>(
        "Closed an HTTPS connection of %s: its TLS handshake did not end within %llds (requestHeadTimeoutSecs)",
        address.c_str(), static_cast<long long>(headTimeout.count()));
  }
  closeQuietly(socket);
}

// A client that ended only its sending half can still read this answer.
void ConnectionRefuser::bodyCut(const Poco::Net::StreamSocket& socket, const std::string& address) {
  hand(socket, badRequestText(),
       {&cutBodyLines, address,
        printed("Answered an HTTP connection of %s with 400: its client ended it inside its request body",
                address.c_str())});
}

void ConnectionRefuser::tooLarge(const Poco::Net::StreamSocket& socket, const std::string& address,
                                 std::string_view head, uint64_t length, uint64_t limit) {
  // head is only a view of the caller's bytes: what the log needs is copied into the note now, as
  // the thread writes it later.
  const auto [method, path] = methodAndPath(head);
  hand(socket, tooLargeText(),
       {&tooLargeLines, address,
        printed("Response sent for %s request payload that exceeds the maxRequestBytes (%llu) for URI %s.",
                method.c_str(), static_cast<unsigned long long>(limit), path.c_str()),
        printed("Answered an HTTP connection of %s with 413: its request head declared a body of %llu bytes, more "
                "than maxRequestBytes (%llu)",
                address.c_str(), static_cast<unsigned long long>(length), static_cast<unsigned long long>(limit))});
}

void ConnectionRefuser::lengthPastAny(const Poco::Net::StreamSocket& socket, const std::string& address) {
  hand(socket, badRequestText(),
       {&pastAnyLines, address,
        printed("Answered an HTTP connection of %s with 400: its request head declared a Content-Length past any "
                "this server takes (%llu)",
                address.c_str(), static_cast<unsigned long long>(WebgateRequest::kMaxLength))});
}

// Leaves the note without a line of its own, so written logs nothing itself and calls warn
// instead. warn runs on the refuser's thread, and only once the answer has been written.
void ConnectionRefuser::headTooLong(const Poco::Net::StreamSocket& socket, const std::string& address,
                                    const com::veloq::FramingFault& fault, std::function<void()> warn) {
  Note note(nullptr, address);
  note.warn = std::move(warn);
  hand(socket, headTooLongText(fault), std::move(note));
}

void ConnectionRefuser::hand(const Poco::Net::StreamSocket& socket, const std::string& text, Note note) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // After the stop nothing answers it: it closes with the last copy.
    if (!stopping) incoming.push_back({socket, &text, std::move(note)});
  }
  // Woken after the push, so the thread finds the refusal, and outside the lock, so it does not
  // wake just to wait for the mutex.
  wakeEvent.wake();
}

void ConnectionRefuser::written(const Note& note) {
  // Logged before it is counted: a count that has reached it finds it in
  // the log.
  if (note.line != nullptr && note.line->admit()) {
    // Passed as an argument, not as the format: a path in the text may hold a '%'.
    log.log<TRW_LOG_WARN>("%s", note.first.c_str());
    if (!note.second.empty()) log.log<TRW_LOG_WARN>("%s", note.second.c_str());
  }
  if (note.warn) note.warn();
  // Called for each written answer, also when its log line was held back.
  answered();
}

// The counterpart of written for an answer that did not go out: it logs under a line of its own,
// drops the note's texts and does not call answered.
void ConnectionRefuser::unanswered(Poco::Net::StreamSocket& socket, const Note& note) {
  if (unansweredLines.admit()) {
    log.log<TRW_LOG_WARN>(
        "Closed a refused HTTP connection of %s without its answer: its client was gone, or did not take it within "
        "%lld ms",
        note.address.c_str(), static_cast<long long>(kTlsAnswerTime.count()));
  }
  closeQuietly(socket);
}

// Writes the answer and leaves the socket in lingering to be read until the client is done.
// Closing at once with unread bytes of the request would reset the connection, and the client
// could lose the answer. TLS sockets go through send, which may need several tries; plain ones are
// written here.
void ConnectionRefuser::answer(Poco::Net::StreamSocket& socket, const std::string& text, Note note) {
  if (socket.secure()) {
    SSL* tls = TlsSocketImpl::of(socket);
    // Before the handshake has ended no answer can be encrypted, so the connection closes without
    // one and without a log line.
    if (tls == nullptr || SSL_is_init_finished(tls) != 1) {
      closeQuietly(socket);
      return;
    }
    Lingering entry{socket, Clock::now() + kTlsAnswerTime, kLingerBytes, &text, std::move(note)};
    if (!send(entry)) {
      // unsent tells the two failures apart: still set, the answer never went out; null, it was
      // written and counted, and only the shutdown after it failed.
      if (entry.unsent != nullptr) unanswered(socket, entry.note);
      closeQuietly(socket);
      return;
    }
    lingering.push_back(std::move(entry));
    return;
  }
  // A fresh connection's sending queue takes the answer whole. It counts,
  // and is logged, once written: a client that reads it and closes at once
  // may make the shutdown that follows fail.
  const poco_socket_t fd = socket.impl()->sockfd();
  // MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE; MSG_DONTWAIT keeps one
  // client from holding up the thread that answers them all.
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    unanswered(socket, note);
    return;
  }
  written(note);
  // Ends the sending half only: the client sees the end of the answer while its remaining bytes
  // can still be read here.
  if (::shutdown(fd, SHUT_WR) < 0) {
    closeQuietly(socket);
    return;
  }
  // The null text marks the answer as written, so run polls for input; the note is empty as it has
  // been logged already.
  lingering.push_back({socket, Clock::now() + kLingerTime, kLingerBytes, nullptr, {}});
}

// Tries once to write a TLS answer. True keeps the entry: either unsent is still set and run tries
// again when the socket has room, or it is null and the entry lingers. False means the entry is to
// be closed.
bool ConnectionRefuser::send(Lingering& entry) {
  try {
    entry.socket.setBlocking(false);
    const int size = static_cast<int>(entry.unsent->size());
    // Written whole or not at all: OpenSSL is given the same bytes again.
    const int sent = entry.socket.sendBytes(entry.unsent->data(), size);
    if (sent < 0) return true;  // no room yet
    if (sent != size) return false;
  } catch (const Poco::Exception&) {
    return false;  // the client is gone
  }
  // Counted, and logged, once written: a client that reads its answer and
  // closes at once makes the close_notify and the shutdown after it fail.
  entry.unsent = nullptr;
  written(entry.note);
  try {
    entry.socket.shutdownSend();
  } catch (const Poco::Exception&) {
    return false;
  }
  // Until now the time bounded the writing (kTlsAnswerTime); the wait for the client's close
  // starts afresh with the answer sent.
  entry.until = Clock::now() + kLingerTime;
  return true;
}

// Reads and drops what the client still sends; true when the entry is finished. It reads the
// descriptor directly, also under TLS, since bytes that are thrown away need no decrypting.
bool ConnectionRefuser::drain(Lingering& entry) {
  char block[16384];
  const poco_socket_t fd = entry.socket.impl()->sockfd();
  for (;;) {
    const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
    if (n > 0) {
      entry.left -= n;
      // Bounds the bytes as until bounds the time: with 20000 left, a full block leaves 3616, and
      // a second full one ends the entry.
      if (entry.left <= 0) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more for now; else the client closed, or reset.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? false : true;
  }
}

void ConnectionRefuser::sweep() {
  // expire takes only what was queued before this point: with a queueTimeout of 30 s, a connection
  // queued 31 s ago is taken and one queued 29 s ago stays.
  for (ClientShares::Waited& waited : shares.expire(com::veloq::earlierBy(Clock::now(), queueTimeout))) {
    // Calls answer directly rather than hand, as this already runs on the refuser's thread.
    answer(waited.socket, unavailableText(),
           {&waitedLines, waited.address,
            printed("Refused an HTTP connection of %s with 503: it waited %llds (connectionTimeoutSecs) for a worker, "
                    "all of them busy",
                    waited.address.c_str(), static_cast<long long>(queueTimeout.count()))});
  }
}

void ConnectionRefuser::run() {
  std::vector<pollfd> polled;
  std::vector<Refusal> taken;
  Clock::time_point nextSweep = Clock::now() + kSweep;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) break;
      // Swapped so that the lock is not held while clients are written to; taken was cleared in
      // the last turn, so incoming becomes empty.
      taken.swap(incoming);
    }
    for (Refusal& refusal : taken) answer(refusal.socket, *refusal.text, std::move(refusal.note));
    taken.clear();
    Clock::time_point now = Clock::now();
    if (now >= nextSweep) {
      sweep();
      nextSweep = now + kSweep;
    }
    // Even with no client lingering, poll returns in time for the next sweep.
    int wait = millisecondsUntil(nextSweep, now);
    // Slot 0 is the wake event, so lingering[i] is polled[i + 1]: lingering must not change
    // between here and the loop that reads the results.
    polled.assign(1, pollfd{wakeEvent.fd(), POLLIN, 0});
    for (const Lingering& entry : lingering) {
      // An unwritten TLS answer waits for room to send, a written one for the client's bytes or
      // its close.
      const short events = entry.unsent != nullptr ? POLLOUT : POLLIN;
      polled.push_back(pollfd{entry.socket.impl()->sockfd(), events, 0});
      wait = std::min(wait, millisecondsUntil(entry.until, now));
    }
    // A failed or interrupted poll leaves the revents at the 0 they were built with, so the loop
    // below then checks the times alone.
    if (::poll(polled.data(), polled.size(), wait) < 0 && errno != EINTR) {
      log.log<TRW_LOG_ERROR>("HTTP refusals cannot wait for their clients: %s", std::strerror(errno));
    }
    // Otherwise the event would stay readable and each later poll return at once. The refusal
    // behind the wake is already in incoming and is taken in the next turn.
    if (polled[0].revents != 0) wakeEvent.drain();
    now = Clock::now();
    size_t kept = 0;
    for (size_t i = 0; i < lingering.size(); ++i) {
      Lingering& entry = lingering[i];
      bool done = false;
      if (polled[i + 1].revents == 0) {
        done = entry.until <= now;
      } else if (entry.unsent != nullptr) {
        // A send that succeeds has just moved until forward, so the time counts only while the
        // answer is still unwritten.
        done = !send(entry) || (entry.unsent != nullptr && entry.until <= now);
      } else {
        // The time is checked even when bytes arrived: a client that sends a little now and then
        // cannot hold its place.
        done = drain(entry) || entry.until <= now;
      }
      if (done) {
        if (entry.unsent != nullptr) unanswered(entry.socket, entry.note);
        closeQuietly(entry.socket);
      } else {
        // Closes the gaps in place and in order: of four entries with the second done, the third
        // and fourth move down one, kept is 3 and the last slot is erased. The test avoids moving
        // an entry onto itself.
        if (kept != i) lingering[kept] = std::move(entry);
        ++kept;
      }
    }
    lingering.erase(lingering.begin() + static_cast<std::ptrdiff_t>(kept), lingering.end());
  }
  // After a stop nothing lingers any longer, and a TLS answer still unwritten is given up without
  // a log line.
  for (Lingering& entry : lingering) closeQuietly(entry.socket);
  lingering.clear();
  // The servers have stopped: what still waits for a worker gets none.
  for (ClientShares::Waited& waited : shares.expire(Clock::time_point::max())) closeQuietly(waited.socket);
  // stopping is set by now, so hand adds nothing more, and incoming stays empty after this.
  std::lock_guard<std::mutex> lock(mutex);
  for (Refusal& refusal : incoming) closeQuietly(refusal.socket);
  incoming.clear();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
