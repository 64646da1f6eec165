#include "net/HTTPConnectionHandler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "http/BrowserPage.h"
#include "http/HTTPException.h"
#include "http/HTTPRequest.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponses.h"
#include "http/RequestFraming.h"
#include "logging/CoalescedLine.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/AbstractSocket.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPSocket.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq {

namespace {

constexpr int kTrace = 8;
constexpr int kDebug = 7;
// The methods whose connections the dispatcher routes here.
constexpr const char* kServedMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE"};

// Class-wide state, made on first use and never destroyed: connection
// threads may still use it while the process ends.
struct ServerState {
  Mutex connectionsMutex{"HTTPConnectionHandler::connectionsMutex"};
  // Guarded by connectionsMutex.
  std::unordered_set<AbstractSocket*> connections;
  bool shuttingDown = false;
  MultiReaderSingleWriter respondLock{"HTTPConnectionHandler::httpRespondRWLock"};
  FramingWarnings framingLines{"net.http"};
  logging::CoalescedLine lateHeadLines{"net.http",
                                       "HTTP request answered 408: its head did not arrive within the time-out"};
  logging::CoalescedLine lateBodyLines{"net.http",
                                       "HTTP request answered 408: its body did not arrive within the time-out"};
  logging::CoalescedLine overBudgetLines{
      "net.http", "HTTP request refused with 503: the requests waiting for their rest held maxWaitingRequestBytes"};
  // The requests begun and not yet whole, by their connection's read
  // buffer, with the bytes each held when it was set aside, and their sum;
  // guarded by connectionsMutex.
  struct Awaiting {
    std::unique_ptr<HTTPRequest> request;
    uint64_t held;
  };
  std::unordered_map<const SocketReadBuffer*, Awaiting> awaiting;
  uint64_t awaitingBytes = 0;
};

ServerState& state() {
  static ServerState* const shared = new ServerState();
  return *shared;
}

std::once_flag singletonMade;
HTTPConnectionHandler* singleton = nullptr;

// Holds the respond lock as a reader for one answer.
class RespondingGuard {
 public:
  RespondingGuard() { state().respondLock.readLock(false, false); }
  ~RespondingGuard() { state().respondLock.readUnlock(); }
  RespondingGuard(const RespondingGuard&) = delete;
  RespondingGuard& operator=(const RespondingGuard&) = delete;
};

// Keeps a socket in the connection set while one call serves it.
class ConnectionRegistration {
 public:
  explicit ConnectionRegistration(AbstractSocket* socket)
      : m_socket(socket), m_registered(HTTPConnectionHandler::registerConnection(socket)) {}
  ~ConnectionRegistration() {
    if (m_registered) HTTPConnectionHandler::deregisterConnection(m_socket);
  }
  ConnectionRegistration(const ConnectionRegistration&) = delete;
  ConnectionRegistration& operator=(const ConnectionRegistration&) = delete;
  bool registered() const { return m_registered; }

 private:
  AbstractSocket* m_socket;
  bool m_registered;
};

std::string peerHost(AbstractSocket* socket) {
  try {
    return socket->getRemoteHost();
  } catch (const SocketException&) {
    return "unknown";
  }
}

int peerPort(AbstractSocket* socket) {
  try {
    return socket->getRemotePort();
  } catch (const SocketException&) {
    return 0;
  }
}

// One warning of each fault (null: of a request framed by both a length and
// chunks) between two summaries, the others counted.
void warnFraming(AbstractSocket* socket, const FramingFault* fault, const std::string& what) {
  if (!state().framingLines.admit(fault)) return;
  transport::logger->logWarn("HTTP request from %s:%d %s", peerHost(socket).c_str(), peerPort(socket), what.c_str());
}

// Ends the sending side after a refusal (its answer is whole: the client,
// told so, closes at once rather than wait for the server to), then reads
// and drops what the client still sends, until it ends, pauses for
// kQuietMs, or a bound is reached: a socket closed with bytes unread resets
// the connection, and a client still sending the rest of its request (a
// long head, a body) would lose the answer on its way.
void drainBeforeClose(AbstractSocket* socket) {
  if (auto* tcp = dynamic_cast<TCPSocket*>(socket)) tcp->shutdownSend();
  constexpr unsigned kQuietMs = 200;
  constexpr size_t kMaxBytes = 16 * 1048576;
  constexpr auto kMaxTime = std::chrono::seconds(2);
  const auto until = std::chrono::steady_clock::now() + kMaxTime;
  std::array<char, 65536> scratch;
  try {
    for (size_t drained = 0; drained < kMaxBytes && std::chrono::steady_clock::now() < until;) {
      unsigned length = static_cast<unsigned>(scratch.size());
      socket->readBytes(scratch.data(), length, kQuietMs);
      if (length == 0) return;
      drained += length;
    }
  } catch (const SocketException&) {
    // Quiet, ended or gone: nothing is left to drop.
  }
}

// The most of a late request that is dropped before its connection closes.
constexpr long kLateRequestDropLimit = 1048576;

unsigned requestTimeout() {
  const long timeout = transport::TimeoutHelper::getTimeoutInMillis(transport::TimeoutHelper::TIMEOUT_DEFAULT);
  return timeout > 0 ? static_cast<unsigned>(timeout) : 0;
}

template <typename Message>
std::string traceText(const Message& message) {
  std::ostringstream text;
  text << message;
  return text.str();
}

}  // namespace

HTTPConnectionHandler* HTTPConnectionHandler::getSingleton() {
  std::call_once(singletonMade, [] { singleton = new HTTPConnectionHandler(SocketConnectionDispatcher::getSingleton()); });
  return singleton;
}

HTTPConnectionHandler::HTTPConnectionHandler(SocketConnectionDispatcher* dispatcher) {
  for (const char* method : kServedMethods) dispatcher->registerHandler(method, this);
  dispatcher->registerRequestLineHandler(this);
}

void HTTPConnectionHandler::registerRequestHandler(const char* uri, HTTPRequestHandler* handler, bool prefix) {
  if (prefix) {
    m_prefixes.emplace(uri, handler);
  } else {
    m_exact.emplace(uri, handler);
  }
}

HTTPRequestHandler* HTTPConnectionHandler::findRequestHandler(const std::string& uri) const {
  auto exact = m_exact.find(uri);
  if (exact != m_exact.end()) return exact->second;
  // Only the floor entry is tried.
  auto above = m_prefixes.upper_bound(uri);
  if (above == m_prefixes.begin()) return nullptr;
  auto floor = std::prev(above);
  return uri.compare(0, floor->first.size(), floor->first) == 0 ? floor->second : nullptr;
}

bool HTTPConnectionHandler::handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                   AbstractSocket* socket) {
  ConnectionRegistration registration(socket);
  try {
    // Once the connections are shut down a new one gets one answer (a
    // handler's that answers while stopping, or a 503) and is closed.
    if (!registration.registered()) {
      handleSingleRequest(readBuffer, writeBuffer, socket);
      takeAwaiting(readBuffer);
      return false;
    }
    // Back for room to write its answer: its next request waits for that.
    if (writeBuffer->holds() && (!writeBuffer->writeHeld() || readBuffer->getAvailable() == 0)) return true;
    for (;;) {
      if (!handleSingleRequest(readBuffer, writeBuffer, socket) || isShuttingDown()) break;
      // The dispatcher watches for room to write what the socket did not take.
      if (!writeBuffer->writeHeld()) return true;
      if (readBuffer->getAvailable() == 0 || awaitsRest(readBuffer)) return true;
    }
    // The last answer goes as far as the socket takes it.
    if (writeBuffer->holds()) writeBuffer->writeHeld();
  } catch (const HTTPException&) {
    // The connection failed or a handler gave up on it: it ends unanswered.
  } catch (const std::exception& e) {
    transport::logger->logWarn("HTTP connection from %s:%d ended: %s", peerHost(socket).c_str(), peerPort(socket),
                               e.what());
  }
  takeAwaiting(readBuffer);
  return false;
}

// Read under the dispatcher's lock, which closeIdle takes after the flag is
// set: a connection left idle either parks before closeIdle looks, and is
// closed by it, or sees the flag here.
bool HTTPConnectionHandler::mayWaitIdle() { return !isShuttingDown(); }

bool HTTPConnectionHandler::awaitsRest(SocketReadBuffer* readBuffer) {
  AutoMutex held(&state().connectionsMutex);
  return state().awaiting.count(readBuffer) != 0;
}

void HTTPConnectionHandler::tidyUp(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                   AbstractSocket* socket) {
  takeAwaiting(readBuffer);
  SocketConnectionHandler::tidyUp(readBuffer, writeBuffer, socket);
}

std::unique_ptr<HTTPRequest> HTTPConnectionHandler::takeAwaiting(const SocketReadBuffer* readBuffer) {
  AutoMutex held(&state().connectionsMutex);
  auto found = state().awaiting.find(readBuffer);
  if (found == state().awaiting.end()) return nullptr;
  std::unique_ptr<HTTPRequest> request = std::move(found->second.request);
  state().awaitingBytes -= found->second.held;
  state().awaiting.erase(found);
  return request;
}

void HTTPConnectionHandler::timedOut(SocketReadBuffer* readBuffer, SocketWriteBuffer*, AbstractSocket* socket) {
  static const std::string answer = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  bool headRead = false;
  {
    AutoMutex held(&state().connectionsMutex);
    auto found = state().awaiting.find(readBuffer);
    headRead = found != state().awaiting.end() && found->second.request->headRead();
  }
  if ((headRead ? state().lateBodyLines : state().lateHeadLines).admit())
    transport::logger->logWarn("HTTP request from %s:%d answered 408: its %s did not arrive within %u ms",
                               peerHost(socket).c_str(), peerPort(socket), headRead ? "body" : "head",
                               requestTimeout());
  unsigned length = static_cast<unsigned>(answer.size());
  try {
    socket->writeBytesNoBlock(answer.data(), length, 0);
  } catch (const SocketException&) {
    return;  // the client went first
  }
  // What it sent is dropped, so that closing does not reset the answer away.
  if (auto* tcp = dynamic_cast<TCPSocket*>(socket)) {
    tcp->shutdownSend();
    tcp->discardArrived(kLateRequestDropLimit);
  }
}

bool HTTPConnectionHandler::handleSingleRequest(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                                AbstractSocket* socket) {
  // A request begun and not yet whole comes back as far as it was read.
  std::unique_ptr<HTTPRequest> owned = takeAwaiting(readBuffer);
  if (owned == nullptr) owned = std::make_unique<HTTPRequest>(readBuffer, peerHost(socket), peerPort(socket));
  HTTPRequest& request = *owned;
  try {
    // What has not arrived of a request holds no thread: the dispatcher
    // comes back once more of it has, or answers it at its deadline.
    if (!request.readArrived()) {
      // What all requests set aside hold together is bounded: past it one
      // more is refused, to come again later.
      const uint64_t held = request.heldBytes();
      const uint64_t limit = SocketConnectionDispatcher::activeMaxWaitingRequestBytes();
      uint64_t heldByAll = 0;
      {
        AutoMutex guard(&state().connectionsMutex);
        heldByAll = state().awaitingBytes;
        if (heldByAll + held <= limit) {
          state().awaitingBytes += held;
          state().awaiting[readBuffer] = {std::move(owned), held};
          return true;
        }
      }
      if (state().overBudgetLines.admit())
        transport::logger->logWarn(
            "HTTP request from %s:%d refused with 503: it holds %llu bytes, and the requests waiting for their rest "
            "hold %llu of at most %llu (maxWaitingRequestBytes)",
            peerHost(socket).c_str(), peerPort(socket), static_cast<unsigned long long>(held),
            static_cast<unsigned long long>(heldByAll), static_cast<unsigned long long>(limit));
      throw HTTPException("Too many requests waiting for their rest", 503);
    }
    // Only the methods routed here are served; a line that the dispatcher
    // handed over for its form names another, and is refused.
    if (SocketConnectionDispatcher::findHandler(request.getMethodName().c_str()) != this) {
      const FramingFault& fault = *RequestFraming::unservedMethod(request.getMethodName());
      throw HTTPFramingException(fault, fault.what, static_cast<unsigned>(fault.status));
    }
  } catch (const HTTPException& e) {
    if (e.status() == 0) return false;
    if (const auto* framing = dynamic_cast<const HTTPFramingException*>(&e))
      warnFraming(socket, &framing->fault(), std::string("refused: ") + e.what());
    // Refused for a reason the client can act on; what follows in the stream
    // cannot be trusted, so the connection ends after the answer.
    try {
      HTTPExceptionResponse refusal(e.status(), e.what(), negotiateErrorType(request));
      refusal.setHeader("Connection", "close");
      if (e.status() == 405) refusal.setHeader("Allow", "GET, HEAD, POST, PUT, DELETE");
      if (e.status() == 503) refusal.setHeader("Retry-After", "1");
      refusal.write(writeBuffer);
      drainBeforeClose(socket);
    } catch (const HTTPException&) {
      // the client went first
    }
    socket->close("HTTP request refused");
    return false;
  }

  RespondingGuard responding;
  logging::TreeLoggingService* log = transport::logger;
  if (log->isEnabled(kTrace)) log->logItem(kTrace, "Got HTTP request: %s", traceText(request).c_str());

  std::unique_ptr<HTTPResponse> response;
  HTTPRequestHandler* handler = findRequestHandler(request.getURI());
  const bool stopping = isShuttingDown();
  if (stopping && (handler == nullptr || !handler->answersWhileStopping(request))) {
    // What the server no longer serves is told so, rather than left to a
    // closed connection that the client cannot tell from a fault.
    response = std::make_unique<HTTPExceptionResponse>(503, "The server is stopping", negotiateErrorType(request));
  } else if (handler != nullptr) {
    try {
      response.reset(handler->handleRequest(&request));
    } catch (const HTTPException&) {
      throw;
    } catch (const std::exception& e) {
      log->logWarn("HTTP request handler for %s failed: %s", request.getURI().c_str(), e.what());
      response = std::make_unique<HTTPExceptionResponse>(500, e.what(), negotiateErrorType(request));
    } catch (...) {
      log->logWarn("HTTP request handler for %s failed", request.getURI().c_str());
      response = std::make_unique<HTTPExceptionResponse>(500, "Unknown error", negotiateErrorType(request));
    }
    if (response == nullptr)
      response = std::make_unique<HTTPExceptionResponse>(500, "No response", negotiateErrorType(request));
    if (log->isEnabled(kTrace))
      log->logItem(kTrace, "Sending HTTP response to %s: %s", request.getURI().c_str(), traceText(*response).c_str());
  } else {
    if (log->isEnabled(kDebug)) log->logItem(kDebug, "Unknown URI in HTTP request: %s", request.getURI().c_str());
    response = std::make_unique<HTTPExceptionResponse>(404, "Not found", negotiateErrorType(request));
  }
  // A browser gets the page its stylesheet makes of the document.
  BrowserPage::answer(request, *response);
  const bool persists = request.persists() && !request.closeAfter() && !stopping;
  if (!persists) response->setHeader("Connection", "close");
  // A kept-alive connection's answer waits for its client without a thread.
  // What the socket takes at once goes out while the stop still waits for
  // this answer (responding): an answer that began the stop reaches its
  // client before the stop closes the connections.
  if (persists) writeBuffer->holdWrites();
  response->write(writeBuffer);
  if (persists) writeBuffer->writeHeld();

  if (stopping) {
    drainBeforeClose(socket);
    socket->close("HTTP request answered while stopping");
    return false;
  }

  if (request.closeAfter()) {
    warnFraming(socket, nullptr, "with both Content-Length and Transfer-Encoding: read by its chunks, answered, and its "
                        "connection closed");
    socket->close("HTTP request framed by both Content-Length and chunks");
    return false;
  }

  if (!persists) {
    socket->close("HTTP request not kept alive");
    return false;
  }
  return true;
}

std::string HTTPConnectionHandler::negotiateErrorType(const HTTPRequest& request) {
  static const std::array<const char*, 4> candidates = {"text/html", "application/json", "application/xml",
                                                        "text/xml"};
  std::string chosen = "default";
  double quality = 0;
  HTTPRequest::Accepts(request).checkCandidates(candidates, chosen, quality);
  return chosen;
}

bool HTTPConnectionHandler::registerConnection(AbstractSocket* socket) {
  AutoMutex held(&state().connectionsMutex);
  if (state().shuttingDown) return false;
  state().connections.insert(socket);
  return true;
}

void HTTPConnectionHandler::deregisterConnection(AbstractSocket* socket) {
  AutoMutex held(&state().connectionsMutex);
  state().connections.erase(socket);
}

void HTTPConnectionHandler::shutdownConnections() {
  state().respondLock.writeLock(0);
  {
    AutoMutex held(&state().connectionsMutex);
    state().shuttingDown = true;
    for (AbstractSocket* socket : state().connections) socket->close("Shutdown connections");
    state().connections.clear();
  }
  // Kept-alive connections between requests wait in the dispatcher, outside
  // the set.
  SocketConnectionDispatcher::closeIdle(
      [](SocketConnectionHandler* handler) { return dynamic_cast<HTTPConnectionHandler*>(handler) != nullptr; },
      "Shutdown connections");
  state().respondLock.writeUnlock();
}

uint64_t HTTPConnectionHandler::waitingRequestBytes() {
  AutoMutex held(&state().connectionsMutex);
  return state().awaitingBytes;
}

bool HTTPConnectionHandler::isShuttingDown() {
  AutoMutex held(&state().connectionsMutex);
  return state().shuttingDown;
}

void HTTPConnectionHandler::setShuttingDown(bool shuttingDown) {
  AutoMutex held(&state().connectionsMutex);
  state().shuttingDown = shuttingDown;
}

}  // namespace com::veloq
