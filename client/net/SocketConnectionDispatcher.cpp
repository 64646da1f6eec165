#include "net/SocketConnectionDispatcher.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/ConfigFileEntries.h"
#include "config/ConfigurationSources.h"
#include "config/EnvironmentNumber.h"
#include "http/RequestFraming.h"
#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "logging/CoalescedLine.h"
#include "logging/CoalescedLineSet.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/HostPort.h"
#include "net/OwnListeners.h"
#include "net/PendingConnections.h"
#include "net/ReadinessPoller.h"
#include "platform/WholeNumber.h"
#include "net/SocketException.h"
#include "net/ShownBytes.h"
#include "net/SocketUtil.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "platform/DescriptorShare.h"
#include "platform/FreeMemory.h"
#include "threads/AutoMutex.h"
#include "threads/Deadline.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "threads/ThreadPoolBase.h"
#include "transport/Endpoint.h"
#include "transport/ShutdownHook.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::get;
using tarnwell::connectivity::list_t;

SocketConnectionDispatcher* SocketConnectionDispatcher::singleton = nullptr;
logging::LoggingService* SocketConnectionDispatcher::logger = nullptr;
std::vector<transport::CIDR> SocketConnectionDispatcher::allowCIDRs;
std::vector<sockaddr_in> SocketConnectionDispatcher::bindAddresses;

namespace {

constexpr unsigned long kResolveTimeoutMs = 10000;
// The default connection limit is the port's part of the descriptors, at
// most kMostDefaultConnections.
constexpr uint32_t kMostDefaultConnections = 1024;
constexpr size_t kDescriptorParts = 8;
constexpr size_t kFewestDefaultConnections = 16;
constexpr uint32_t kDefaultMaxPendingPerAddress = 256;
constexpr uint32_t kDefaultKeepAliveSecs = 10;
constexpr uint32_t kDefaultMaxWaitingRequestBytes = 64 * 1024 * 1024;
// A refused connection, answered, is kept this long (or until its client
// closes, or sends this much) so that its answer is not lost in a reset;
// at most kMostLingering are kept at once, the others closed after their
// answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr long kLingerBytes = 65536;
constexpr size_t kMostLingering = 256;
constexpr unsigned kBufferSize = 131072;
constexpr unsigned long kTokenLimit = 64;
constexpr int kMaxIdleWorkers = 6;
constexpr size_t kWorkerStack = 1048576;
constexpr unsigned long kAcceptPauseMs = 1000;
// The pause after an accept that found no descriptor free.
constexpr unsigned long kDescriptorPauseMs = 100;
// A burst: at least this many live connections at once. It has ended when
// no more than an eighth of its peak are left.
constexpr size_t kBurstConnections = 64;
constexpr size_t kBurstEndDivisor = 8;

std::mutex singletonMutex;

// Written before start, read afterwards without a lock.
std::unordered_map<std::string, SocketConnectionHandler*> handlerLookup;
SocketConnectionHandler* requestLineHandler = nullptr;
// Set by configuration or setMaxConnections; 0 while neither has set it.
uint32_t configuredMaxConnections = 0;
// Set by configuration or setMaxPendingPerAddress; 0 while neither has set it.
uint32_t configuredMaxPendingPerAddress = 0;
// Set by configuration or their setters; 0 while neither has set them.
uint32_t configuredMaxConnectionsPerAddress = 0;
uint32_t configuredKeepAliveSecs = 0;
uint32_t configuredMaxWaitingRequestBytes = 0;
// The bind addresses and client ranges that configuration gave and that
// could not be used, as given; named again at the start, where their effect
// (another address listened on, clients refused) begins.
std::vector<std::string> unusableBindAddresses;
std::vector<std::string> unreadableAllowClients;

// A refused client is written in full the first time since the last summary
// of its address, and counted after that: a client retrying in a loop would
// otherwise write a line per attempt. Never destroyed, as the dispatcher's
// other process-wide state.
logging::CoalescedLineSet& disallowedLines() {
  static logging::CoalescedLineSet* const lines =
      new logging::CoalescedLineSet("net.dispatcher", 64, "Connection attempts from further disallowed client addresses");
  return *lines;
}
// The lines of the port's refusals, each written in full the first time
// since the last summary and counted after that: a flood of clients would
// otherwise write a line each. Never destroyed.
struct RefusalLines {
  logging::CoalescedLine portFull{"net.dispatcher",
                                  "Too many connections, refusing client with 503: every connection had spoken"};
  logging::CoalescedLine shareHeld{
      "net.dispatcher", "Too many connections, refusing client with 503: its address held its share of connections"};
  logging::CoalescedLine pendingOfAddress{
      "net.dispatcher",
      "Unable to find connection type for client: closed, too many connections from its address waiting for their "
      "first token"};
  logging::CoalescedLine pendingOfPort{
      "net.dispatcher", "Unable to find connection type for client: closed as the oldest waiting for its first token"};
  logging::CoalescedLine silent{"net.dispatcher",
                                "Unable to find connection type for client: nothing arrived within the time-out"};
  logging::CoalescedLine unfinished{
      "net.dispatcher", "Unable to find connection type for client: its first word did not arrive within the time-out"};
  logging::CoalescedLine unknownType{"net.dispatcher", "Unable to find handler for connection type of a client"};
  logging::CoalescedLine unreadType{"net.dispatcher",
                                    "Unable to find connection type for client: its first bytes named none"};
  logging::CoalescedLine idleClosed{"net.dispatcher",
                                    "Closed the oldest idle kept-alive connection to make room for a new client"};
  logging::CoalescedLine noDescriptor{"net.dispatcher",
                                      "Unable to accept a connection for want of descriptors"};
  logging::CoalescedLine noMemory{"net.dispatcher", "Unable to accept a connection for want of memory"};
  logging::CoalescedLine gone{"net.dispatcher", "A client ended its connection before it was accepted"};
  logging::CoalescedLine untaken{"net.dispatcher", "Closed a connection whose client did not take its answer"};
};

RefusalLines& refusalLines() {
  static RefusalLines* const lines = new RefusalLines;
  return *lines;
}

// The limits of the running accept loop, fixed by start.
uint32_t activeMaxConnections = kMostDefaultConnections;
uint32_t activeMaxPendingPerAddress = kDefaultMaxPendingPerAddress;
uint32_t activeMaxConnectionsPerAddress = kMostDefaultConnections;
uint32_t activeKeepAliveSecs = kDefaultKeepAliveSecs;
std::atomic<uint32_t> activeMaxWaitingRequestBytesValue{kDefaultMaxWaitingRequestBytes};

TCPListeningSocket* serverSocket = nullptr;
std::atomic<unsigned short> listeningPort{0};
ThreadPoolBase<>* pool = nullptr;
std::atomic<bool> shuttingDown{false};
Semaphore shutdownSignal(0);

// Never destroyed: a process may exit with connections open, and their
// threads then close their sockets while the static destructors run.
Mutex& liveSocketsMutex = *new Mutex("SocketConnectionDispatcher::liveSocketsMutex");
// Guarded by liveSocketsMutex. The live connections with their client's
// address, and their number by address. The pending connections are live
// ones that have not sent their first token, the idle ones live ones that
// their handler left waiting for their next bytes; a live connection closed
// to make room leaves them at once, before its thread has finished with it.
std::unordered_map<AbstractSocket*, uint32_t>& liveSockets = *new std::unordered_map<AbstractSocket*, uint32_t>;
std::unordered_map<uint32_t, size_t>& liveByAddress = *new std::unordered_map<uint32_t, size_t>;
PendingConnections& pendingSockets = *new PendingConnections;
PendingConnections& idleSockets = *new PendingConnections;

// Until when the connections whose handler left them waiting for the rest
// of a request may wait: from the first time they were left so.
std::unordered_map<const AbstractSocket*, std::chrono::steady_clock::time_point>& restDeadlines =
    *new std::unordered_map<const AbstractSocket*, std::chrono::steady_clock::time_point>;

void addLiveLocked(AbstractSocket* socket, uint32_t address) {
  if (liveSockets.emplace(socket, address).second) ++liveByAddress[address];
}

void eraseLiveLocked(const AbstractSocket* socket) {
  auto live = liveSockets.find(const_cast<AbstractSocket*>(socket));
  if (live == liveSockets.end()) return;
  auto count = liveByAddress.find(live->second);
  if (--count->second == 0) liveByAddress.erase(count);
  liveSockets.erase(live);
  restDeadlines.erase(socket);
}

void clearLiveLocked() {
  restDeadlines.clear();
  liveSockets.clear();
  liveByAddress.clear();
  pendingSockets.clear();
  idleSockets.clear();
}

// The live connections of address that have spoken.
size_t spokenLocked(uint32_t address) {
  auto count = liveByAddress.find(address);
  return count == liveByAddress.end() ? 0 : count->second - pendingSockets.count(address);
}

using Clock = std::chrono::steady_clock;

// Whether the first bytes of readBuffer read as an HTTP request line: an
// empty line, or a line of printable bytes, blanks and tabs whose last
// word begins "HTTP/", or more such bytes than any request line the HTTP
// server takes (which it refuses as too long). A connection of another
// protocol sends a control byte (its frames) or a line of another form.
bool beginsRequestLine(SocketReadBuffer* readBuffer, unsigned timeout) {
  static const std::string controls = [] {
    std::string bytes;
    for (char c = 1; c < 0x20; ++c)
      if (c != '\t') bytes += c;
    return bytes + '\x7f';
  }();
  constexpr unsigned long kLineLimit = RequestFraming::kMaxRequestLine + 1;
  char* peeked = nullptr;
  try {
    peeked = readBuffer->peek(controls.c_str(), kLineLimit, timeout);
  } catch (const SocketException&) {
    return static_cast<unsigned long>(readBuffer->getAvailable()) >= kLineLimit;
  }
  const std::string line(peeked);
  std::free(peeked);
  // A NUL ends the copy early, and is no line end.
  const int end = readBuffer->byteAt(line.size());
  if (end != '\r' && end != '\n') return false;
  const size_t blank = line.find_last_of(" \t");
  return line.empty() || (blank != std::string::npos && line.compare(blank + 1, 5, "HTTP/") == 0);
}

// Whether c, a byte of a first token, is one that no text holds: a control
// byte (but the tab) or DEL.
bool isControlByte(int c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7f; }

// The first bytes of readBuffer when they are of another protocol and end
// no token: a control byte comes before any blank or line end, and neither
// one of those nor the token's limit has come yet (so a peek would wait for
// them in vain). Else empty.
std::string unendedBytesOfNoProtocol(const SocketReadBuffer* readBuffer) {
  std::string bytes;
  bool control = false;
  for (unsigned long i = 0; i < kTokenLimit - 1; ++i) {
    const int c = readBuffer->byteAt(i);
    if (c < 0) break;
    if (c == ' ' || c == '\r' || c == '\n') return {};
    control = control || isControlByte(c);
    bytes += static_cast<char>(c);
  }
  return control && bytes.size() < kTokenLimit - 1 ? bytes : std::string();
}

// Whether the bytes that readBuffer holds decide where their connection
// goes without waiting for more: a control byte before any token end, a
// first token ended (or too long for one) that a handler takes, or else a
// line end, a control byte or more bytes than a request line holds, which
// decide whether they begin a request line (beginsRequestLine).
bool firstBytesDecide(SocketReadBuffer* readBuffer) {
  const unsigned long buffered = static_cast<unsigned long>(readBuffer->getAvailable());
  std::string token;
  bool ended = false;
  bool control = false;
  for (unsigned long i = 0; i < buffered && i < kTokenLimit - 1 && !ended; ++i) {
    const int c = readBuffer->byteAt(i);
    ended = c == ' ' || c == '\r' || c == '\n';
    if (!ended) token += static_cast<char>(c);
    control = control || (!ended && isControlByte(c));
  }
  // A control byte ends no word a handler takes, nor any request line.
  if (!ended && control) return true;
  if (!ended && buffered < kTokenLimit - 1) return false;
  if (requestLineHandler == nullptr || (ended && handlerLookup.count(token) != 0)) return true;
  constexpr unsigned long kLineLimit = RequestFraming::kMaxRequestLine + 1;
  if (buffered >= kLineLimit) return true;
  for (unsigned long i = 0; i < buffered; ++i) {
    const int c = readBuffer->byteAt(i);
    if ((c > 0 && c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

// A connection that waits for its client's bytes without a thread: a live
// one, pending for its first token (no handler, no buffers yet), waiting
// for the rest of its first token (no handler, partial), left idle by its
// handler, or left waiting for the rest of a request (partial); or a
// refused one, no longer live, whose answer has gone and whose client's
// bytes are dropped until it closes (lingering).
struct Waiting {
  TCPSocket* socket;
  SocketConnectionHandler* handler;
  SocketReadBuffer* readBuffer;
  SocketWriteBuffer* writeBuffer;
  Clock::time_point deadline;
  bool lingering = false;
  long left = kLingerBytes;
  bool partial = false;
  // Waits for room to write its handler's answer, not for bytes.
  bool writing = false;
};

// The waiting connections, watched by the poller thread of the running
// dispatcher; guarded by liveSocketsMutex (the poller's own calls need no
// lock). Every waiting connection is live, and every pending one waits: a
// connection leaves pending when the poller hands it to a thread.
ReadinessPoller* poller = nullptr;
std::unordered_map<uint64_t, Waiting>& waiting = *new std::unordered_map<uint64_t, Waiting>;
std::unordered_map<const AbstractSocket*, uint64_t>& waitingKeys = *new std::unordered_map<const AbstractSocket*, uint64_t>;
std::set<std::pair<Clock::time_point, uint64_t>>& waitingDeadlines = *new std::set<std::pair<Clock::time_point, uint64_t>>;
uint64_t lastWaitingKey = 0;
// The lingering connections; guarded by liveSocketsMutex.
size_t lingeringCount = 0;
// The most live connections since the last burst ended; guarded by
// liveSocketsMutex.
size_t burstPeak = 0;
// When the poller thread next looks at the deadlines on its own.
Clock::time_point pollerWakesAt = Clock::time_point::max();

// Until when a new connection may wait for its first token, and one left
// waiting for the rest of a request for that rest: the default network
// time-out; max() for none. One that its handler left idle waits for the
// keep-alive time.
Clock::time_point networkDeadline() {
  const long timeout = transport::TimeoutHelper::getTimeoutInMillis(transport::TimeoutHelper::TIMEOUT_DEFAULT);
  return timeout > 0 ? deadlineAfter(Clock::now(), std::chrono::milliseconds(timeout)) : Clock::time_point::max();
}

// Starts watching connection; false when its socket is closed. Under
// liveSocketsMutex.
bool startWaitingLocked(const Waiting& connection) {
  const uint64_t key = ++lastWaitingKey;
  if (!(connection.writing ? poller->addWriter(connection.socket, key) : poller->add(connection.socket, key)))
    return false;
  if (connection.handler != nullptr && !connection.partial) {
    auto live = liveSockets.find(connection.socket);
    if (live != liveSockets.end()) idleSockets.add(connection.socket, live->second);
  }
  waiting.emplace(key, connection);
  waitingKeys.emplace(connection.socket, key);
  waitingDeadlines.emplace(connection.deadline, key);
  if (connection.deadline < pollerWakesAt) poller->wake();
  return true;
}

// Stops watching the connection of key and returns it. Under
// liveSocketsMutex; key must be waiting.
Waiting stopWaitingLocked(std::unordered_map<uint64_t, Waiting>::iterator position) {
  const Waiting connection = position->second;
  poller->remove(connection.socket);
  idleSockets.remove(connection.socket);
  waitingKeys.erase(connection.socket);
  waitingDeadlines.erase({connection.deadline, position->first});
  waiting.erase(position);
  return connection;
}

// Stops watching socket, when it waits. Under liveSocketsMutex.
void stopWaitingLocked(const AbstractSocket* socket) {
  auto key = waitingKeys.find(socket);
  if (key != waitingKeys.end()) stopWaitingLocked(waiting.find(key->second));
}

// Watches a connection whose first bytes have begun and not yet decided
// its handler, until the rest arrives or the deadline of its first wait;
// false when it is stopping or closed, and is for the caller to let go of.
bool waitForFirstBytes(TCPSocket* socket, SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer) {
  AutoMutex lock(&liveSocketsMutex);
  if (shuttingDown.load() || liveSockets.count(socket) == 0) return false;
  const Clock::time_point deadline = restDeadlines.try_emplace(socket, networkDeadline()).first->second;
  return startWaitingLocked(Waiting{socket, nullptr, readBuffer, writeBuffer, deadline, false, kLingerBytes, true});
}

void dispatcherShutdownHook() {
  transport::Endpoint::shutdownConnections();
  SocketConnectionDispatcher::getSingleton();
  SocketConnectionDispatcher::stop();
}

std::string dottedAddress(TCPSocket* socket) {
  try {
    return socket->getRemoteHost();
  } catch (const SocketException&) {
    return "unknown";
  }
}

// What an HTTP client is told when the port refuses it: the cause in a
// line of its own, for a tool to show its user.
std::string unavailableText(const std::string& cause) {
  const std::string body = cause + "\n";
  return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\nContent-Type: text/plain; "
         "charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers socket, which is no longer live, 503 for cause, and keeps it
// lingering until its client closes; false when it could not be answered
// or kept, and is for the caller to close. Under liveSocketsMutex.
bool refuseLocked(TCPSocket* socket, const std::string& cause) {
  const std::string text = unavailableText(cause);
  unsigned length = static_cast<unsigned>(text.size());
  try {
    // A connection that has been sent nothing takes the answer whole.
    socket->writeBytesNoBlock(text.data(), length, 0);
  } catch (const SocketException&) {
    return false;
  }
  if (length != text.size() || !socket->shutdownSend() || lingeringCount >= kMostLingering) return false;
  if (!startWaitingLocked(Waiting{socket, nullptr, nullptr, nullptr, Clock::now() + kLingerTime, true})) return false;
  ++lingeringCount;
  return true;
}

// Connections closed to make room for a new one, to be let go of once the
// lock is gone: pending ones with the line of why, idle ones through their
// handler.
struct Room {
  struct Pending {
    TCPSocket* socket;  // null once answered: only the line is left
    std::string host;
    int port;
    bool named;  // the first of its line since the last summary
    const char* reason;
  };
  struct Idle {
    Waiting connection;
    bool named;
  };
  std::vector<Pending> pending;
  std::vector<Idle> idle;
};

// While full() holds, answers 503 and closes the oldest pending connection
// that oldest() gives (null: none left), for reason, and adds it to room.
// One whose first bytes have arrived only waits for the poller to hand it
// to a thread: it has spoken, and stops counting as pending instead. Under
// liveSocketsMutex.
template <typename Full, typename Oldest>
void makeRoomLocked(Full full, Oldest oldest, logging::CoalescedLine& line, const char* reason, Room& room) {
  while (full()) {
    TCPSocket* candidate = oldest();
    if (candidate == nullptr) return;
    if (candidate->hasBytesWaiting()) {
      pendingSockets.remove(candidate);
      continue;
    }
    stopWaitingLocked(candidate);
    eraseLiveLocked(candidate);
    pendingSockets.remove(candidate);
    // Counted before its answer goes: whoever sees the answer sees the count.
    room.pending.push_back({candidate, dottedAddress(candidate), candidate->getRemotePort(), line.admit(), reason});
    if (refuseLocked(candidate, reason)) room.pending.back().socket = nullptr;
  }
}

// While full() holds, closes the oldest idle connection that oldest() gives
// (null: none left) and adds it to room. One whose next bytes have arrived
// is about to be served and stops counting as idle instead. Under
// liveSocketsMutex.
template <typename Full, typename Oldest>
void closeIdleLocked(Full full, Oldest oldest, Room& room) {
  while (full()) {
    TCPSocket* candidate = oldest();
    if (candidate == nullptr) return;
    auto key = waitingKeys.find(candidate);
    if (key == waitingKeys.end() || candidate->hasBytesWaiting()) {
      idleSockets.remove(candidate);
      continue;
    }
    const Waiting connection = stopWaitingLocked(waiting.find(key->second));
    candidate->close("Too many connections, closing the oldest idle kept-alive connection");
    eraseLiveLocked(candidate);
    room.idle.push_back({connection, refusalLines().idleClosed.admit()});
  }
}

// What happens to a connection that no handler keeps: forgotten, closed and
// freed with its buffers.
void releaseSocket(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) {
  SocketConnectionDispatcher::finishedWithSocket(socket);
  delete socket;
  delete readBuffer;
  delete writeBuffer;
}

// What the first bytes of a connection of no known type look like, for
// its warning: a TLS handshake (an https:// client), binary or text.
std::string firstBytesKind(const SocketReadBuffer* readBuffer) {
  if (readBuffer->byteAt(0) == 0x16 && readBuffer->byteAt(1) == 0x03)
    return "a TLS handshake (a client of https:// or another TLS protocol)";
  for (unsigned long i = 0; i < kTokenLimit; ++i) {
    const int c = readBuffer->byteAt(i);
    if (c < 0) break;
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return "binary";
  }
  return "text";
}

// The bytes of readBuffer's first word as they came, NULs included (the
// peeked copy of it ends at the first NUL): up to its first blank or line
// end, within the token limit.
std::string firstWord(const SocketReadBuffer* readBuffer) {
  std::string word;
  for (unsigned long i = 0; i < kTokenLimit - 1; ++i) {
    const int c = readBuffer->byteAt(i);
    if (c < 0 || c == ' ' || c == '\r' || c == '\n') break;
    word += static_cast<char>(c);
  }
  return word;
}

// The warning of a connection that ended before its first token was read.
void warnWithoutType(logging::LoggingService* log, const std::string& host, int port, const char* why) {
  if (log == nullptr) return;
  log->logWarn(
      "Unable to find connection type for client from %s:%d [ expected HTTP request or Veloq client connection ]: %s",
      host.c_str(), port, why);
}

// Ends a pending connection that was closed to make room.
void releaseClosedPending(TCPSocket* socket, logging::LoggingService* log) {
  try {
    socket->throwClosed();
  } catch (const SocketException& e) {
    warnWithoutType(log, dottedAddress(socket), socket->getRemotePort(), e.what());
  }
  releaseSocket(nullptr, nullptr, socket);
}

// Lets go of what making room closed, once the lock is gone: the first
// closing of each kind since the last summary is named, the others counted.
void releaseRoom(Room& room, logging::LoggingService* log) {
  for (Room::Pending& closed : room.pending) {
    if (log != nullptr && closed.named) {
      const std::string why = std::string("Closed locally: ") + closed.reason + "; answered 503";
      warnWithoutType(log, closed.host, closed.port, why.c_str());
    }
    if (closed.socket != nullptr) {
      closed.socket->close(closed.reason);
      releaseSocket(nullptr, nullptr, closed.socket);
    }
  }
  for (const Room::Idle& closed : room.idle) {
    const Waiting& connection = closed.connection;
    if (log != nullptr && closed.named)
      log->logInfo("Closed the oldest idle kept-alive connection (of %s) to make room for a new client",
                   dottedAddress(connection.socket).c_str());
    connection.handler->tidyUp(connection.readBuffer, connection.writeBuffer, connection.socket);
  }
}

// Lets go of a lingering connection that is done with.
void releaseLingering(TCPSocket* socket) { delete socket; }

bool admitsEveryClient() {
  for (const transport::CIDR& range : SocketConnectionDispatcher::getAllowCIDRs())
    if (range.mask() == 0) return true;
  return false;
}

// An entry as the start names it: quoted, with the file that set it.
std::string namedEntry(const char* text, const std::string& file) {
  return "\"" + std::string(text) + "\"" + (file.empty() ? "" : " in " + file);
}

std::string joinedList(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& entry : entries) list += (list.empty() ? "" : ", ") + entry;
  return list;
}

// The addresses among listenOn that are no address of this host, dotted
// ("10.9.9.9, 10.9.9.8"): a bind to any port of them is refused so.
std::string addressesNotOfThisHost(const std::vector<sockaddr_in>& listenOn) {
  std::string found;
  for (sockaddr_in address : listenOn) {
    address.sin_port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const bool refused =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRNOTAVAIL;
    ::close(fd);
    if (!refused) continue;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    found += (found.empty() ? "" : ", ") + std::string(text);
  }
  return found;
}

// What the settings that could not be used come to, now that the port
// opens: a start that listens elsewhere than asked, or refuses every client,
// says which settings made it so.
void warnOfUnusableSettings(const std::vector<sockaddr_in>& configured, logging::LoggingService* log) {
  if (log == nullptr) return;
  if (!unusableBindAddresses.empty()) {
    log->logWarn("server bindAddress %s could not be used: listening on %s instead",
                 joinedList(unusableBindAddresses).c_str(),
                 configured.empty() ? "127.0.0.1 (the default)" : "the other bind addresses only");
  }
  if (!unreadableAllowClients.empty()) {
    const bool noneReadable = SocketConnectionDispatcher::getAllowCIDRs().size() == unreadableAllowClients.size();
    log->logWarn("server allowClient %s could not be read: %s", joinedList(unreadableAllowClients).c_str(),
                 noneReadable ? "every client is refused, 127.0.0.1 included"
                              : "the entry admits no client; the other entries apply");
  }
}

// A per-address bound above the port's own cannot take effect: said at the
// start, naming both. A pending bound is its default unless configured,
// and the default may pass a small port.
void warnOfLimitsWithoutEffect(uint32_t connections, uint32_t pendingPerAddress, uint32_t connectionsPerAddress,
                               bool pendingConfigured, logging::LoggingService* log) {
  if (log == nullptr) return;
  if (connectionsPerAddress > connections) {
    log->logWarn(
        "server maxConnectionsPerAddress %u is above maxConnections %u: one address may hold every connection of the "
        "port",
        connectionsPerAddress, connections);
  }
  if (pendingConfigured && pendingPerAddress > connections) {
    log->logWarn("server maxPendingPerAddress %u is above maxConnections %u: the port holds at most %u connections",
                 pendingPerAddress, connections, connections);
  }
}

// A bind address that names a port of its own listens there, not on the
// port the server was given (-p, or the configuration's): said at the start,
// so that a tool pointed at the given port is not refused without a word.
void warnOfOwnPort(const sockaddr_in& address, unsigned short port, logging::LoggingService* log) {
  const unsigned short own = ntohs(address.sin_port);
  if (log == nullptr || port == 0 || own == port) return;
  char dotted[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
  log->logWarn("server bindAddress %s:%u%s names a port of its own: the management port listens on %u there, not on "
               "the port %u the server was given (-p)",
               dotted, static_cast<unsigned>(own), ConfigurationSources::process().inFile("server/bindAddress").c_str(),
               static_cast<unsigned>(own), static_cast<unsigned>(port));
}

// Listening beyond the loopback interface while admitting every client
// opens the component to anyone on the network: say so.
void warnIfExposed(const std::vector<sockaddr_in>& listenOn, logging::LoggingService* log) {
  if (log == nullptr || !admitsEveryClient()) return;
  for (const sockaddr_in& address : listenOn) {
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    log->logWarn(
        "Listening on %s:%u beyond the loopback interface and admitting every client: anyone who reaches this port "
        "can manage this component; restrict the clients with allowClient",
        dotted, static_cast<unsigned>(ntohs(address.sin_port)));
  }
}

bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

const char* typeName(const data_t& value) {
  unsigned type = value.type();
  return type < std::size(data_t::type_names) ? data_t::type_names[type] : "Unknown";
}

// The texts of a "<key>" setting of the server section: one string or a
// list of strings. Throws the setting's type error for anything else.
std::vector<std::string> stringOrListOfStrings(const data_t& value, const char* key) {
  const std::string error = std::string("server configuration ") + key + " must be a string or a list of string not ";
  if (isString(value)) return {get<const char*>(value)};
  if (value.type() != trw_list) throw std::runtime_error(error + typeName(value));
  std::vector<std::string> texts;
  for (const data_t& element : get<list_t>(value)) {
    if (!isString(element)) throw std::runtime_error(error + "a list of " + typeName(element));
    texts.emplace_back(get<const char*>(element));
  }
  return texts;
}

// The limit that the server section's "<key>" (a positive integer, or its
// decimal text read whole) sets, removing the key; 0 when the key is
// absent. Throws "server configuration <key> must be a positive integer,
// not <value>" (or, for an integer past the bound, "must be at most
// 4294967295, not <value>") and the file that set it.
uint32_t configuredLimit(tarnwell::connectivity::map_t& server, const char* key) {
  auto limit = server.find(data_t(key));
  if (limit == server.end()) return 0;
  const data_t& value = limit->second;
  std::optional<long long> number;
  WholeFit fit = WholeFit::kNoInteger;
  std::string shown;
  if (value.type() == trw_integer) {
    const int64_t held = get<int64_t>(value);
    fit = held < 1 ? WholeFit::kBelow : held > UINT_MAX ? WholeFit::kAbove : WholeFit::kWithin;
    number = held;
    shown = std::to_string(held);
  } else if (isString(value)) {
    const char* text = get<const char*>(value);
    number = wholeInteger(text, 1, UINT_MAX);
    fit = wholeIntegerFit(text, 1, UINT_MAX);
    shown = std::string("\"") + text + "\"";
  } else {
    shown = std::string("a ") + typeName(value);
  }
  if (fit != WholeFit::kWithin) {
    // A positive value past the bound is told the bound, not that it is
    // no positive integer.
    const char* what =
        fit == WholeFit::kAbove ? " must be at most 4294967295, not " : " must be a positive integer, not ";
    const std::string path = std::string("server/") + key;
    throw std::runtime_error(std::string("server configuration ") + key + what + shown +
                             ConfigurationSources::process().inFile(path));
  }
  server.erase(limit);
  return static_cast<uint32_t>(*number);
}

// The limit of the environment variable name (a positive integer, read
// whole as the server section's are), else fallback.
uint32_t limitFromEnvironment(const char* name, uint32_t fallback) {
  return static_cast<uint32_t>(positiveFromEnvironment(name, UINT32_MAX, fallback).value_or(fallback));
}

// Applies the "<key>" setting of the server section through apply and
// removes it; nothing when the key is absent.
void applySetting(tarnwell::connectivity::map_t& server, const char* key,
                  void (*apply)(const char*, const std::string&)) {
  auto position = server.find(data_t(key));
  if (position == server.end()) return;
  const std::string file = ConfigurationSources::process().fileOf(std::string("server/") + key);
  for (const std::string& text : stringOrListOfStrings(position->second, key)) apply(text.c_str(), file);
  server.erase(position);
}

}  // namespace

SocketConnectionDispatcher::SocketConnectionDispatcher() = default;

SocketConnectionDispatcher* SocketConnectionDispatcher::getSingleton() {
  std::lock_guard<std::mutex> held(singletonMutex);
  if (singleton == nullptr) {
    logger = transport::logger;
    singleton = new SocketConnectionDispatcher();
    singleton->incrRefCount("SocketConnectionDispatcher::singleton");
  }
  return singleton;
}

void SocketConnectionDispatcher::configure(VQ_ConfigFile* file, map_t& configuration) {
  forEachConfigFileEntry(file, "Server", [](const char* entry) {
    if (const char* address = configFileEntryValue(entry, "BindAddress")) {
      configureBindAddr(address);
    } else if (const char* range = configFileEntryValue(entry, "AllowClient")) {
      configureAllowCIDRs(range);
    }
  });

  auto section = configuration.find(data_t("server"));
  if (section == configuration.end()) return;
  map_t& server = section->second.apply_visitor(
      tarnwell::connectivity::details::MapExtractor("Configuration error: server must be a map not %s"));
  applySetting(server, "bindAddress", configureBindAddr);
  applySetting(server, "allowClient", configureAllowCIDRs);
  if (uint32_t limit = configuredLimit(server, "maxConnections")) configuredMaxConnections = limit;
  if (uint32_t limit = configuredLimit(server, "maxPendingPerAddress")) configuredMaxPendingPerAddress = limit;
  if (uint32_t limit = configuredLimit(server, "maxConnectionsPerAddress")) configuredMaxConnectionsPerAddress = limit;
  if (uint32_t limit = configuredLimit(server, "keepAliveTimeSecs")) configuredKeepAliveSecs = limit;
  if (uint32_t limit = configuredLimit(server, "maxWaitingRequestBytes")) configuredMaxWaitingRequestBytes = limit;
}

void SocketConnectionDispatcher::configureBindAddr(const char* text, const std::string& file) {
  if (text[0] == '\0') return;
  // The port is read whole, and an address this port cannot listen on is
  // named as written, with why.
  std::string why;
  std::optional<HostPort> read = readHostPort(text, why);
  if (read && read->host.empty()) {
    why = "it names no host";
    read.reset();
  } else if (read && read->ipv6) {
    why = "it is an IPv6 address, and this port listens on IPv4 addresses only";
    read.reset();
  }
  if (!read) {
    if (logger != nullptr) logger->logWarn("Unable to use bind address %s: %s", text, why.c_str());
    unusableBindAddresses.push_back(namedEntry(text, file));
    return;
  }
  const std::string& host = read->host;
  const in_port_t port = read->port ? htons(*read->port) : 0;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = port;
  unsigned int numeric = 0;
  if (TCPSocket::stringToAddress(host.c_str(), numeric)) {
    address.sin_addr.s_addr = numeric;
  } else {
    try {
      SocketUtil::getHostByNameWithTimeout(&address, host.c_str(), kResolveTimeoutMs);
    } catch (const SocketException& e) {
      if (logger != nullptr) logger->logWarn("Unable to resolve address %s: %s", host.c_str(), e.what());
      unusableBindAddresses.push_back(namedEntry(text, file));
      return;
    }
  }
  bindAddresses.push_back(address);
}

void SocketConnectionDispatcher::configureAllowCIDRs(const char* text, const std::string& file) {
  try {
    allowCIDRs.emplace_back(text);
  } catch (const SocketException& e) {
    allowCIDRs.emplace_back(false);
    unreadableAllowClients.push_back(namedEntry(text, file));
    if (logger != nullptr) logger->logWarn("Unable to parse AllowClient entry in config file: %s", e.what());
  }
}

void SocketConnectionDispatcher::allowLocalOnly() {
  bindAddresses.clear();
  allowCIDRs.clear();
  unusableBindAddresses.clear();
  unreadableAllowClients.clear();
  allowCIDRs.emplace_back("127.0.0.1");
}

const std::vector<sockaddr_in>& SocketConnectionDispatcher::getBindAddresses() { return bindAddresses; }

const std::vector<transport::CIDR>& SocketConnectionDispatcher::getAllowCIDRs() { return allowCIDRs; }

bool SocketConnectionDispatcher::isAllowedClient(uint32_t address) {
  if (allowCIDRs.empty()) return true;
  for (const transport::CIDR& range : allowCIDRs) {
    if (range.match(address)) return true;
  }
  return false;
}

void SocketConnectionDispatcher::resetConfiguration() {
  bindAddresses.clear();
  allowCIDRs.clear();
  unusableBindAddresses.clear();
  unreadableAllowClients.clear();
  configuredMaxConnections = 0;
  configuredMaxPendingPerAddress = 0;
  configuredMaxConnectionsPerAddress = 0;
  configuredKeepAliveSecs = 0;
  configuredMaxWaitingRequestBytes = 0;
}

void SocketConnectionDispatcher::setMaxConnections(uint32_t limit) { configuredMaxConnections = limit; }

uint32_t SocketConnectionDispatcher::defaultMaxConnections() {
  return static_cast<uint32_t>(
      std::min<size_t>(kMostDefaultConnections, descriptorShare(kDescriptorParts, kFewestDefaultConnections)));
}

uint32_t SocketConnectionDispatcher::getMaxConnections() {
  if (configuredMaxConnections != 0) return configuredMaxConnections;
  return limitFromEnvironment("VQ_MAX_CONNECTIONS", defaultMaxConnections());
}

void SocketConnectionDispatcher::setMaxPendingPerAddress(uint32_t limit) { configuredMaxPendingPerAddress = limit; }

uint32_t SocketConnectionDispatcher::getMaxPendingPerAddress() {
  if (configuredMaxPendingPerAddress != 0) return configuredMaxPendingPerAddress;
  return limitFromEnvironment("VQ_MAX_PENDING_PER_ADDRESS", kDefaultMaxPendingPerAddress);
}

void SocketConnectionDispatcher::setMaxConnectionsPerAddress(uint32_t limit) {
  configuredMaxConnectionsPerAddress = limit;
}

uint32_t SocketConnectionDispatcher::getMaxConnectionsPerAddress() {
  if (configuredMaxConnectionsPerAddress != 0) return configuredMaxConnectionsPerAddress;
  return limitFromEnvironment("VQ_MAX_CONNECTIONS_PER_ADDRESS", std::max<uint32_t>(getMaxConnections() - 1, 1));
}

void SocketConnectionDispatcher::setKeepAliveTimeSecs(uint32_t seconds) { configuredKeepAliveSecs = seconds; }

uint32_t SocketConnectionDispatcher::getKeepAliveTimeSecs() {
  if (configuredKeepAliveSecs != 0) return configuredKeepAliveSecs;
  return limitFromEnvironment("VQ_KEEP_ALIVE_TIME_SECS", kDefaultKeepAliveSecs);
}

void SocketConnectionDispatcher::setMaxWaitingRequestBytes(uint32_t bytes) { configuredMaxWaitingRequestBytes = bytes; }

uint32_t SocketConnectionDispatcher::getMaxWaitingRequestBytes() {
  if (configuredMaxWaitingRequestBytes != 0) return configuredMaxWaitingRequestBytes;
  return limitFromEnvironment("VQ_MAX_WAITING_REQUEST_BYTES", kDefaultMaxWaitingRequestBytes);
}

uint32_t SocketConnectionDispatcher::activeMaxWaitingRequestBytes() { return activeMaxWaitingRequestBytesValue.load(); }

void SocketConnectionDispatcher::registerHandler(const char* token, SocketConnectionHandler* handler) {
  handlerLookup.emplace(token, handler);
}

void SocketConnectionDispatcher::registerRequestLineHandler(SocketConnectionHandler* handler) {
  if (requestLineHandler == nullptr) requestLineHandler = handler;
}

void SocketConnectionDispatcher::forgetRequestLineHandler() { requestLineHandler = nullptr; }

SocketConnectionHandler* SocketConnectionDispatcher::findHandler(const char* token) {
  auto position = handlerLookup.find(token);
  return position != handlerLookup.end() ? position->second : nullptr;
}

// ---------------------------------------------------------------------------
// Serving the port

// Serves a connection whose bytes have arrived, on a pool thread.
class SocketConnectionDispatcher::SocketConnectionJob : public Job {
 public:
  SocketConnectionJob(SocketConnectionDispatcher* dispatcher, const Waiting& connection)
      : m_dispatcher(dispatcher, "SocketConnectionJob"),
        m_socket(connection.socket),
        m_handler(connection.handler),
        m_readBuffer(connection.readBuffer),
        m_writeBuffer(connection.writeBuffer) {}
  // A stopping pool drops the jobs queued behind its stop (the poller hands
  // over the connections that stopping closed, as they turn readable): the
  // connection is then let go as the poller lets go of those that wait.
  ~SocketConnectionJob() override {
    if (m_ran) return;
    if (m_handler != nullptr) {
      m_handler->tidyUp(m_readBuffer, m_writeBuffer, m_socket);
    } else {
      delete m_readBuffer;
      delete m_writeBuffer;
      releaseClosedPending(m_socket, logger);
    }
  }
  void runJob() override {
    m_ran = true;
    if (m_handler == nullptr) {
      m_dispatcher->serve(m_socket, m_readBuffer, m_writeBuffer);
    } else {
      m_dispatcher->resume(m_handler, m_readBuffer, m_writeBuffer, m_socket);
    }
  }
  const char* jobName() override { return "SocketConnectionJob"; }

 private:
  IntrusivePtr<SocketConnectionDispatcher> m_dispatcher;
  TCPSocket* m_socket;
  SocketConnectionHandler* m_handler;
  SocketReadBuffer* m_readBuffer;
  SocketWriteBuffer* m_writeBuffer;
  bool m_ran = false;
};

// The poller thread of a running dispatcher.
class SocketConnectionDispatcher::PollerJob : public Job {
 public:
  explicit PollerJob(SocketConnectionDispatcher* dispatcher) : m_dispatcher(dispatcher, "PollerJob") {}
  void runJob() override { m_dispatcher->poll(); }
  const char* jobName() override { return "SocketConnectionPoller"; }

 private:
  IntrusivePtr<SocketConnectionDispatcher> m_dispatcher;
};

void SocketConnectionHandler::tidyUp(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                     AbstractSocket* socket) {
  releaseSocket(readBuffer, writeBuffer, socket);
}

void SocketConnectionDispatcher::start(unsigned short port) {
  // A second listener would leak the first and run two accept loops.
  if (serverSocket != nullptr) throw SocketException("SocketConnectionDispatcher is already listening");
  if (pool == nullptr) pool = new ThreadPoolBase<>("ConnectionDispatcherPool", kMaxIdleWorkers, kWorkerStack);
  if (poller == nullptr) poller = new ReadinessPoller();
  shuttingDown.store(false);
  warnOfUnusableSettings(bindAddresses, logger);
  if (allowCIDRs.empty()) allowCIDRs.emplace_back(true);
  if (bindAddresses.empty()) {
    if (port == 0) throw SocketException("Port number must be between 1 and 65535");
  } else {
    for (sockaddr_in& address : bindAddresses) {
      if (address.sin_port != 0) {
        warnOfOwnPort(address, port, logger);
        continue;
      }
      if (port == 0) throw SocketException("Port number must be between 1 and 65535");
      address.sin_port = htons(port);
    }
  }
  // Unless told otherwise the port is reachable from this host only: it has
  // no authentication, and whoever reaches it can inject code or shut down.
  std::vector<sockaddr_in> listenOn = bindAddresses;
  if (listenOn.empty()) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(port);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listenOn.push_back(loopback);
  }
  try {
    serverSocket = new TCPListeningSocket(listenOn);
  } catch (const SocketException& e) {
    if (logger != nullptr) {
      // The socket's text names no port; and the holder may be this very
      // process, when one of its own chains listens there.
      const unsigned short wanted = ntohs(listenOn.front().sin_port);
      // A bind address that is not this host's is no matter of the port.
      const std::string notHere = e.error() == EADDRNOTAVAIL ? addressesNotOfThisHost(listenOn) : "";
      const std::string why =
          !notHere.empty() ? " (server bindAddress " + notHere +
                                 ConfigurationSources::process().inFile("server/bindAddress") +
                                 " is no address of this host)"
          : thisProcessListensOn(wanted)
              ? " (this process already listens there: a connectivity chain of its own took the port)"
              : "";
      logger->logItem(logging::LoggingService::ERROR, "SocketConnectionDispatcher: Cannot listen on port %u: %s%s",
                      static_cast<unsigned>(wanted), e.what(), why.c_str());
      if (notHere.empty()) {
        logger->logItem(logging::LoggingService::ERROR,
                        "SocketConnectionDispatcher: Hint: Check that the listener port specified is not already in use");
      }
    }
    throw;
  }
  warnIfExposed(listenOn, logger);
  activeMaxConnections = getMaxConnections();
  activeMaxPendingPerAddress = getMaxPendingPerAddress();
  activeMaxConnectionsPerAddress = getMaxConnectionsPerAddress();
  warnOfLimitsWithoutEffect(activeMaxConnections, activeMaxPendingPerAddress, activeMaxConnectionsPerAddress,
                            configuredMaxPendingPerAddress != 0 || std::getenv("VQ_MAX_PENDING_PER_ADDRESS") != nullptr,
                            logger);
  activeKeepAliveSecs = getKeepAliveTimeSecs();
  activeMaxWaitingRequestBytesValue.store(getMaxWaitingRequestBytes());
  listeningPort.store(serverSocket->getPort());
  pool->runJob(this);
  pool->runJob(new PollerJob(this));
  engine::addShutdownHook(dispatcherShutdownHook);
}

unsigned short SocketConnectionDispatcher::getListeningPort() { return listeningPort.load(); }

void SocketConnectionDispatcher::runJob() {
  for (;;) {
    TCPSocket* socket = nullptr;
    try {
      socket = serverSocket->accept();
    } catch (const SocketGoneException& e) {
      // The client's end of its own connection: the next one is taken at
      // once, so that resetting clients never keep the others out.
      if (logger != nullptr && refusalLines().gone.admit())
        logger->logInfo("A client ended its connection before it was accepted: %s", e.what());
      continue;
    } catch (const SocketException& e) {
      if (shuttingDown.load()) {
        shutdownSignal.post();
        return;
      }
      if (e.error() == ENOBUFS || e.error() == ENOMEM) {
        if (logger != nullptr && refusalLines().noMemory.admit())
          logger->logWarn("Unable to accept a connection for want of memory: %s; trying again every %lu ms", e.what(),
                          kDescriptorPauseMs);
        Thread::sleep(kDescriptorPauseMs);
        continue;
      }
      if (e.error() == EMFILE || e.error() == ENFILE) {
        // The connection waits in the listening queue until a descriptor is
        // free; trying again at once would only spin.
        if (logger != nullptr && refusalLines().noDescriptor.admit())
          logger->logWarn(
              "Unable to accept a connection for want of descriptors: %s (the process may open %zu, RLIMIT_NOFILE; "
              "the port holds %zu of its %u connections, maxConnections); trying again every %lu ms",
              e.what(), descriptorLimit(), liveSocketCount(), activeMaxConnections, kDescriptorPauseMs);
        Thread::sleep(kDescriptorPauseMs);
        continue;
      }
      if (logger != nullptr)
        logger->logItem(logging::LoggingService::CRIT, "Error accepting socket: %s. Pausing listening for new connections",
                        e.what());
      Thread::sleep(kAcceptPauseMs);
      continue;
    }
    if (!isAllowedClient(socket->getRemoteAddress())) {
      const std::string address = dottedAddress(socket);
      if (logger != nullptr && disallowedLines().admit("Connection attempt from disallowed client address " + address))
        logger->logWarn("Connection attempt from disallowed client address %s. Disconnecting", address.c_str());
      delete socket;
      continue;
    }
    admit(socket);
  }
}

void SocketConnectionDispatcher::admit(TCPSocket* socket) {
  // Past the limits a client is refused, with an answer, rather than given
  // one more descriptor or thread. Connections that wait give way first,
  // oldest first, so that silent or idle ones never keep out a client that
  // speaks: those that have not spoken yet (which would wait out the
  // first-token time-out) first, then those left idle between requests.
  // One address may hold only so many that have not spoken, and only its
  // share of those that have; a full port closes the oldest of all.
  AutoMutex lock(&liveSocketsMutex);
  const uint32_t address = socket->getRemoteAddress();
  RefusalLines& lines = refusalLines();
  Room room;
  makeRoomLocked([&] { return pendingSockets.count(address) >= activeMaxPendingPerAddress; },
                 [&] { return pendingSockets.oldest(address); }, lines.pendingOfAddress,
                 "Too many connections from this address waiting for their first token", room);
  closeIdleLocked([&] { return spokenLocked(address) >= activeMaxConnectionsPerAddress; },
                  [&] { return idleSockets.oldest(address); }, room);
  const bool shareHeld = spokenLocked(address) >= activeMaxConnectionsPerAddress;
  if (!shareHeld) {
    makeRoomLocked([] { return liveSockets.size() >= activeMaxConnections; }, [] { return pendingSockets.oldest(); },
                   lines.pendingOfPort, "Too many connections, closing the oldest waiting for its first token", room);
    closeIdleLocked([] { return liveSockets.size() >= activeMaxConnections; }, [] { return idleSockets.oldest(); },
                    room);
  }
  const bool refused = shareHeld || liveSockets.size() >= activeMaxConnections;
  // Until it speaks the connection needs no thread: the poller watches it
  // and hands it to one once its first bytes arrive.
  bool watched = false;
  if (!refused) {
    addLiveLocked(socket, address);
    watched = startWaitingLocked(Waiting{socket, nullptr, nullptr, nullptr, networkDeadline()});
    if (watched) {
      pendingSockets.add(socket, address);
      burstPeak = std::max(burstPeak, liveSockets.size());
    } else {
      eraseLiveLocked(socket);
    }
  }
  const std::string host = refused ? dottedAddress(socket) : std::string();
  const std::string cause =
      !refused ? std::string()
      : shareHeld
          ? "its address holds its share of " + std::to_string(activeMaxConnectionsPerAddress) +
                " connections that have spoken (maxConnectionsPerAddress), none of them idle"
          : "every one of the port's " + std::to_string(activeMaxConnections) +
                " connections (maxConnections) has spoken, none of them idle";
  // Counted before the answer goes: whoever sees the answer sees the count.
  const bool named = refused && (shareHeld ? lines.shareHeld : lines.portFull).admit();
  const bool answered = refused && refuseLocked(socket, cause);
  lock.release();
  releaseRoom(room, logger);
  if (named && logger != nullptr)
    logger->logWarn("Too many connections, refusing client %s with 503: %s", host.c_str(), cause.c_str());
  // Once lingering the poller owns it, and may have let go of it already.
  if (!watched && !answered) delete socket;
}

void SocketConnectionDispatcher::poll() {
  std::vector<uint64_t> ready;
  std::vector<Waiting> handOver;
  std::vector<Waiting> expired;
  std::vector<Waiting> stopped;
  std::vector<TCPSocket*> doneLingering;
  bool stopping = false;
  for (;;) {
    {
      AutoMutex lock(&liveSocketsMutex);
      for (uint64_t key : ready) {
        auto position = waiting.find(key);
        // Closed to make room since the wait reported it.
        if (position == waiting.end()) continue;
        Waiting connection = stopWaitingLocked(position);
        if (connection.lingering) {
          // Its client's bytes are dropped until it closes, or sends too
          // much.
          const long dropped = connection.socket->discardArrived(connection.left);
          connection.left -= dropped;
          if (dropped < 0 || connection.left <= 0 || !startWaitingLocked(connection)) {
            --lingeringCount;
            doneLingering.push_back(connection.socket);
          }
          continue;
        }
        pendingSockets.remove(connection.socket);
        handOver.push_back(connection);
      }
      const Clock::time_point now = Clock::now();
      while (!waitingDeadlines.empty() && waitingDeadlines.begin()->first <= now) {
        const Waiting connection = stopWaitingLocked(waiting.find(waitingDeadlines.begin()->second));
        if (connection.lingering) {
          --lingeringCount;
          doneLingering.push_back(connection.socket);
          continue;
        }
        eraseLiveLocked(connection.socket);
        pendingSockets.remove(connection.socket);
        expired.push_back(connection);
      }
      // Read once under the lock: a connection left idle after this sees it
      // and is tidied up by its own thread.
      stopping = shuttingDown.load();
      if (stopping) {
        while (!waiting.empty()) {
          const Waiting connection = stopWaitingLocked(waiting.begin());
          if (connection.lingering) {
            --lingeringCount;
            doneLingering.push_back(connection.socket);
            continue;
          }
          connection.socket->close("Dispatcher stop");
          eraseLiveLocked(connection.socket);
          pendingSockets.remove(connection.socket);
          stopped.push_back(connection);
        }
      }
      pollerWakesAt = waitingDeadlines.empty() ? Clock::time_point::max() : waitingDeadlines.begin()->first;
    }
    for (const Waiting& connection : handOver) pool->runJob(new SocketConnectionJob(this, connection));
    for (const Waiting& connection : expired) {
      if (connection.writing && logger != nullptr && refusalLines().untaken.admit()) {
        logger->logWarn("Closed a connection of %s whose client did not take its answer within %u s (keepAliveTimeSecs)",
                        dottedAddress(connection.socket).c_str(), activeKeepAliveSecs);
      }
      if (connection.handler != nullptr) {
        if (connection.partial)
          connection.handler->timedOut(connection.readBuffer, connection.writeBuffer, connection.socket);
        connection.handler->tidyUp(connection.readBuffer, connection.writeBuffer, connection.socket);
      } else if (connection.readBuffer != nullptr) {
        // A first word begun and not ended: as a head that did not come
        // whole, when an HTTP server takes such lines.
        if (requestLineHandler != nullptr) {
          requestLineHandler->timedOut(connection.readBuffer, connection.writeBuffer, connection.socket);
        } else if (refusalLines().unfinished.admit()) {
          char* dump = connection.readBuffer->dumpBytesLine(kTokenLimit);
          const std::string why = std::string("Unable to find trigger character within timeout. Read bytes: ") + dump;
          std::free(dump);
          warnWithoutType(logger, dottedAddress(connection.socket), connection.socket->getRemotePort(), why.c_str());
        }
        releaseSocket(connection.readBuffer, connection.writeBuffer, connection.socket);
      } else {
        // The text the first-token read gives when its time runs out.
        if (refusalLines().silent.admit())
          warnWithoutType(logger, dottedAddress(connection.socket), connection.socket->getRemotePort(),
                          "Unable to find trigger character within timeout. No bytes were read.");
        releaseSocket(nullptr, nullptr, connection.socket);
      }
    }
    for (const Waiting& connection : stopped) {
      if (connection.handler != nullptr) {
        connection.handler->tidyUp(connection.readBuffer, connection.writeBuffer, connection.socket);
      } else {
        delete connection.readBuffer;
        delete connection.writeBuffer;
        releaseClosedPending(connection.socket, logger);
      }
    }
    for (TCPSocket* socket : doneLingering) releaseLingering(socket);
    doneLingering.clear();
    handOver.clear();
    expired.clear();
    ready.clear();
    if (stopping) return;
    int timeoutMs = -1;
    if (pollerWakesAt != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(pollerWakesAt - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
    }
    poller->wait(ready, timeoutMs);
  }
}

void SocketConnectionDispatcher::serve(TCPSocket* socket, SocketReadBuffer* readBuffer,
                                       SocketWriteBuffer* writeBuffer) {
  if (readBuffer == nullptr) {
    readBuffer = new SocketReadBuffer(socket, kBufferSize);
    writeBuffer = new SocketWriteBuffer(socket, kBufferSize);
  }
  const std::string host = dottedAddress(socket);
  const int port = socket->getRemotePort();
  // First bytes that do not yet say where the connection goes (a first
  // word trickled in, a line of no known word not yet ended) are waited for
  // without a thread, within the network time-out of when they began. An
  // end of the connection is named by the peek below.
  try {
    while (!firstBytesDecide(readBuffer)) {
      const int before = readBuffer->getAvailable();
      readBuffer->takeArrived();
      if (readBuffer->getAvailable() != before) continue;
      if (!waitForFirstBytes(socket, readBuffer, writeBuffer)) releaseSocket(readBuffer, writeBuffer, socket);
      return;
    }
  } catch (const SocketException&) {
  }
  const long timeout = transport::TimeoutHelper::getTimeoutInMillis(transport::TimeoutHelper::TIMEOUT_DEFAULT);
  const unsigned wait = static_cast<unsigned>(timeout > 0 ? timeout : 0);
  char* token = nullptr;
  std::string failure;
  // Bytes of another protocol that end no token are its first word as they
  // stand: no blank or line end need be waited for.
  const std::string unended = unendedBytesOfNoProtocol(readBuffer);
  try {
    // The blank must lie within the first kTokenLimit bytes. A line end
    // ends the token too: an HTTP request line without a blank is then
    // refused by the HTTP server at once, not left waiting for a blank.
    if (unended.empty()) token = readBuffer->peek(" \r\n", kTokenLimit - 1, wait);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  SocketConnectionHandler* handler = token != nullptr ? findHandler(token) : nullptr;
  // A word too long for a token fills the limit; one that timed out or met
  // the connection's end is no request line either, nor are bytes of
  // another protocol.
  const bool mayBeLine =
      unended.empty() &&
      (token != nullptr || static_cast<unsigned long>(readBuffer->getAvailable()) >= kTokenLimit - 1);
  if (handler == nullptr && requestLineHandler != nullptr && mayBeLine && beginsRequestLine(readBuffer, wait))
    handler = requestLineHandler;
  if (handler == nullptr) {
    // A client of another protocol (a browser sent to https://) may try
    // again and again: the first of a summary period is written, the
    // others counted.
    if (token == nullptr && unended.empty()) {
      if (refusalLines().unreadType.admit()) {
        const std::string why = readBuffer->getAvailable() > 0
                                    ? failure + "; its first bytes are " + firstBytesKind(readBuffer)
                                    : failure;
        warnWithoutType(logger, host, port, why.c_str());
      }
    } else if (refusalLines().unknownType.admit() && logger != nullptr) {
      logger->logWarn(
          "Unable to find handler for connection type %s [ client connection from %s:%d, is this an Veloq client of "
          "the correct version? ]: its first bytes are %s",
          shownBytes(token != nullptr ? firstWord(readBuffer) : unended).c_str(), host.c_str(), port,
          firstBytesKind(readBuffer).c_str());
    }
    std::free(token);
    releaseSocket(readBuffer, writeBuffer, socket);
    return;
  }
  std::free(token);
  resume(handler, readBuffer, writeBuffer, socket);
}

void SocketConnectionDispatcher::resume(SocketConnectionHandler* handler, SocketReadBuffer* readBuffer,
                                        SocketWriteBuffer* writeBuffer, TCPSocket* socket) {
  // Read before the hand-over: a handler may pass the socket on to an
  // object of its own, which frees it when it pleases.
  const std::string host = dottedAddress(socket);
  const int port = socket->getRemotePort();
  bool idle = false;
  try {
    idle = handler->handle(readBuffer, writeBuffer, socket);
  } catch (const std::exception& e) {
    if (logger != nullptr)
      logger->logWarn("Connection from %s:%d ended with an error: %s", host.c_str(), port, e.what());
    releaseSocket(readBuffer, writeBuffer, socket);
    return;
  } catch (...) {
    if (logger != nullptr) logger->logWarn("Connection from %s:%d ended with an unknown error", host.c_str(), port);
    releaseSocket(readBuffer, writeBuffer, socket);
    return;
  }
  if (idle) {
    // Stopping closed it, or it waits for its next bytes without a thread:
    // idle for the keep-alive time, or for the rest of its request within
    // the network time-out from when it was first left so.
    AutoMutex lock(&liveSocketsMutex);
    if (!shuttingDown.load() && liveSockets.count(socket) != 0 && handler->mayWaitIdle()) {
      const bool partial = handler->awaitsRest(readBuffer);
      Clock::time_point deadline = deadlineAfter(Clock::now(), std::chrono::seconds(activeKeepAliveSecs));
      if (partial) {
        deadline = restDeadlines.try_emplace(socket, networkDeadline()).first->second;
      } else {
        restDeadlines.erase(socket);
      }
      if (startWaitingLocked(Waiting{socket, handler, readBuffer, writeBuffer, deadline, false, kLingerBytes, partial,
                                     writeBuffer->holds()}))
        return;
    }
  }
  handler->tidyUp(readBuffer, writeBuffer, socket);
}

void SocketConnectionDispatcher::finishedWithSocket(AbstractSocket* socket) {
  bool burstEnded = false;
  {
    AutoMutex lock(&liveSocketsMutex);
    eraseLiveLocked(socket);
    pendingSockets.remove(socket);
    stopWaitingLocked(socket);
    if (burstPeak >= kBurstConnections && liveSockets.size() <= burstPeak / kBurstEndDivisor) {
      burstPeak = liveSockets.size();
      burstEnded = true;
    }
  }
  // What a burst's connections took (their buffers above all) stays with the
  // allocator for reuse otherwise, long after the burst.
  if (burstEnded) releaseFreeMemory();
}

void SocketConnectionDispatcher::closeIdle(bool (*whose)(SocketConnectionHandler*), const std::string& reason) {
  std::vector<Waiting> closed;
  {
    AutoMutex lock(&liveSocketsMutex);
    for (auto position = waiting.begin(); position != waiting.end();) {
      auto next = std::next(position);
      if (position->second.handler != nullptr && whose(position->second.handler)) {
        const Waiting connection = stopWaitingLocked(position);
        connection.socket->close(reason);
        eraseLiveLocked(connection.socket);
        closed.push_back(connection);
      }
      position = next;
    }
  }
  for (const Waiting& connection : closed)
    connection.handler->tidyUp(connection.readBuffer, connection.writeBuffer, connection.socket);
}

size_t SocketConnectionDispatcher::liveSocketCount() {
  AutoMutex lock(&liveSocketsMutex);
  return liveSockets.size();
}

size_t SocketConnectionDispatcher::idleSocketCount() {
  AutoMutex lock(&liveSocketsMutex);
  return idleSockets.size();
}

void SocketConnectionDispatcher::stop() {
  shuttingDown.store(true);
  if (serverSocket != nullptr) {
    serverSocket->cancel();
    shutdownSignal.wait();
    delete serverSocket;
    serverSocket = nullptr;
    listeningPort.store(0);
  }
  {
    AutoMutex lock(&liveSocketsMutex);
    for (const auto& [socket, address] : liveSockets) socket->close("Dispatcher stop");
    clearLiveLocked();
    // The poller frees the connections that wait, and ends.
    if (poller != nullptr) poller->wake();
  }
  delete pool;
  pool = nullptr;
  delete poller;
  poller = nullptr;
  std::lock_guard<std::mutex> held(singletonMutex);
  if (singleton != nullptr) {
    singleton->decrRefCount("SocketConnectionDispatcher::singleton");
    singleton = nullptr;
  }
}

}  // namespace com::veloq
