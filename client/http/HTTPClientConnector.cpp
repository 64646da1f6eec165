#include "http/HTTPClientConnector.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <unordered_map>

#include "http/HTTPException.h"
#include "http/HTTPResponse.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketUtil.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPSocket.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq {

namespace {

constexpr unsigned kBufferSize = 131072;

std::atomic<uint64_t> idleLimit{HTTPClientConnector::kMaxIdleMs};
std::atomic<unsigned> answerLimit{0};
std::atomic<HTTPClientConnector::GiveUpCheck> giveUpCheck{nullptr};

// Process-wide, made on first use and never destroyed, since connectors
// may outlive static destruction.
struct Endpoints {
  Mutex connectionLookupMutex{"HTTPClientConnector::connectionLookupMutex"};
  std::unordered_map<HTTPClientConnector::HostPort, HTTPClientConnector::ConnectionCache*,
                     HTTPClientConnector::HostPortHash>
      connectionLookup;
};

Endpoints& endpoints() {
  static Endpoints* const shared = new Endpoints();
  return *shared;
}

void closeAll(std::vector<HTTPClientConnector::Connection*>& connections) {
  for (HTTPClientConnector::Connection* connection : connections) delete connection;
  connections.clear();
}

// An IPv6 address is bracketed, so that its colons are not taken for the
// port's.
std::string hostAndPort(const std::string& host, unsigned short port) {
  const std::string name = host.empty() ? "localhost" : host;
  return (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" + std::to_string(port);
}

// A peer that ends a new connection before any byte of an answer to its
// first request (a read of its end, a reset) is no component that serves
// this client: another program, a TLS server, or a component whose
// allowClient leaves this client out. One that ends a kept connection has
// closed it since its last answer.
// error is the system's reason (a reset), 0 for none (a closed read).
std::string closedUnanswered(const std::string& authority, bool fresh, int error) {
  std::string text = authority + " closed the connection without answering";
  if (fresh) text += ": not a component, or one that refuses this client";
  if (error != 0) text += " (" + SocketUtil::getErrorMessage(error) + ")";
  return text;
}

}  // namespace

uint64_t HTTPClientConnector::maxIdleMs() { return idleLimit.load(); }

void HTTPClientConnector::setMaxIdleMs(uint64_t limit) { idleLimit.store(limit); }

unsigned HTTPClientConnector::answerLimitMs() { return answerLimit.load(); }

void HTTPClientConnector::setAnswerLimitMs(unsigned limit) { answerLimit.store(limit); }

void HTTPClientConnector::setGiveUpCheck(GiveUpCheck check) { giveUpCheck.store(check); }

size_t HTTPClientConnector::HostPortHash::operator()(const HostPort& key) const {
  return std::hash<std::string>()(key.host) * 31 + key.port;
}

HTTPClientConnector::Connection::Connection(const std::string& host, unsigned short port, unsigned timeoutMs)
    : socket(new TCPSocket(host.c_str(), port, timeoutMs)),
      writeBuffer(new SocketWriteBuffer(socket, kBufferSize)),
      readBuffer(new SocketReadBuffer(socket, kBufferSize)),
      authority(hostAndPort(host, port)) {}

HTTPClientConnector::Connection::~Connection() {
  if (!m_failed) {
    try {
      HTTPRequest goodbye;
      goodbye.setURI("/ping");
      goodbye.setHostHeader(authority.c_str());
      goodbye.setHeader("Connection", "close");
      goodbye.write(writeBuffer);
      HTTPResponse(readBuffer).read(kCloseWaitMs);
    } catch (const std::exception&) {
      // The peer went first; it is being closed anyway.
    }
  }
  delete readBuffer;
  delete writeBuffer;
  delete socket;
}

HTTPClientConnector::HTTPClientConnector(const std::string& host, unsigned short port, unsigned timeoutMs)
    : m_host(host), m_port(port), m_timeoutMs(timeoutMs), m_cache(addConnector(host, port)) {}

HTTPClientConnector::~HTTPClientConnector() { removeConnector(m_host, m_port, m_cache); }

HTTPClientConnector::ConnectionCache* HTTPClientConnector::addConnector(const std::string& host,
                                                                        unsigned short port) {
  AutoMutex held(&endpoints().connectionLookupMutex);
  ConnectionCache*& cache = endpoints().connectionLookup[HostPort{host, port}];
  if (cache == nullptr) cache = new ConnectionCache();
  ++cache->refCount;
  return cache;
}

void HTTPClientConnector::removeConnector(const std::string& host, unsigned short port, ConnectionCache* cache) {
  std::unique_ptr<ConnectionCache> last;
  {
    AutoMutex held(&endpoints().connectionLookupMutex);
    auto position = endpoints().connectionLookup.find(HostPort{host, port});
    if (position == endpoints().connectionLookup.end() || position->second != cache) {
      transport::logger->logError("Internal error: Unable to look up HTTPClientConnector");
      return;
    }
    if (--cache->refCount > 0) return;
    last.reset(cache);
    endpoints().connectionLookup.erase(position);
  }
  // The closing exchanges run without the lock.
  closeAll(last->connections);
}

HTTPClientConnector::Connection* HTTPClientConnector::createConnection() const {
  try {
    return new Connection(m_host, m_port, m_timeoutMs != 0 ? m_timeoutMs : answerLimitMs());
  } catch (const SocketException& e) {
    // A peer that takes the connection and resets it at once may do so
    // before this side has seen it made.
    if (e.error() != ECONNRESET) throw;
    throw SocketException(closedUnanswered(hostAndPort(m_host, m_port), true, ECONNRESET), ECONNRESET);
  }
}

HTTPClientConnector::Connection* HTTPClientConnector::getConnection(bool& fresh) const {
  std::vector<Connection*> expired;
  Connection* reusable = nullptr;
  {
    AutoMutex held(&endpoints().connectionLookupMutex);
    std::vector<Connection*>& stack = m_cache->connections;
    const uint64_t now = Platform::sysTime();
    const uint64_t limit = maxIdleMs();
    while (!stack.empty() && reusable == nullptr) {
      Connection* candidate = stack.back();
      stack.pop_back();
      if (now - candidate->returnedAt <= limit) {
        reusable = candidate;
      } else {
        expired.push_back(candidate);
      }
    }
    if (stack.size() <= stack.capacity() / 4) stack.shrink_to_fit();
  }
  closeAll(expired);
  fresh = reusable == nullptr;
  return reusable != nullptr ? reusable : createConnection();
}

void HTTPClientConnector::returnConnection(Connection* connection) const {
  AutoMutex held(&endpoints().connectionLookupMutex);
  connection->returnedAt = Platform::sysTime();
  m_cache->connections.push_back(connection);
}

size_t HTTPClientConnector::idleConnections() const {
  AutoMutex held(&endpoints().connectionLookupMutex);
  return m_cache->connections.size();
}

size_t HTTPClientConnector::endpointCount() {
  AutoMutex held(&endpoints().connectionLookupMutex);
  return endpoints().connectionLookup.size();
}

void HTTPClientConnector::readAnswer(Connection& connection, bool fresh, HTTPResponse& response,
                                     unsigned limitMs) const {
  const GiveUpCheck check = giveUpCheck.load();
  const WaitLimit limit(limitMs);
  auto noAnswer = [&](const std::string& how) {
    return HTTPNoAnswerException(connection.authority + " took the connection but no answer came " + how);
  };
  const std::string inTime = "within " + std::to_string(limitMs) + " ms";
  // Until the first byte, waits in slices so that the check is asked.
  while (check != nullptr && connection.readBuffer->getAvailable() == 0) {
    unsigned long leftMs = 0;
    if (!limit.remaining(leftMs)) throw noAnswer(inTime);
    const unsigned long slice = leftMs == 0 ? kGiveUpPollMs : std::min<unsigned long>(leftMs, kGiveUpPollMs);
    bool readable = true, writable = false;
    try {
      connection.socket->waitForIO(readable, writable, slice, nullptr);
    } catch (const SocketTimeoutException&) {
      readable = false;
    } catch (const SocketException& e) {
      throw HTTPException(e.what());
    }
    if (readable) break;
    if (check()) throw noAnswer("before the wait for it was given up");
  }
  unsigned long leftMs = 0;
  if (!limit.remaining(leftMs)) throw noAnswer(inTime);
  if (connection.readBuffer->getAvailable() == 0) {
    // The first byte tells a peer that ended the connection unanswered
    // from one whose answer broke off or did not come in time.
    try {
      connection.readBuffer->doRead(static_cast<unsigned>(leftMs));
    } catch (const SocketTimeoutException&) {
      throw noAnswer(inTime);
    } catch (const SocketException& e) {
      throw HTTPException(closedUnanswered(connection.authority, fresh, e.error()));
    }
    if (!limit.remaining(leftMs)) throw noAnswer(inTime);
  }
  try {
    response.read(static_cast<unsigned>(leftMs));
  } catch (const HTTPForeignAnswerException&) {
    throw;
  } catch (const HTTPException&) {
    if (limitMs != 0 && !limit.remaining(leftMs)) throw noAnswer(inTime);
    throw;
  }
}

HTTPResponse* HTTPClientConnector::requestResponse(HTTPRequest::MethodType method, const char* uri,
                                                   const char* body) const {
  return requestResponse(method, uri, body, answerLimitMs());
}

HTTPResponse* HTTPClientConnector::requestResponse(HTTPRequest::MethodType method, const char* uri, const char* body,
                                                   unsigned limitMs) const {
  bool fresh = false;
  Connection* connection = nullptr;
  try {
    connection = getConnection(fresh);
  } catch (const SocketException& e) {
    throw HTTPException(e.what());
  }
  for (;;) {
    try {
      HTTPRequest request;
      request.setMethodType(method);
      request.setURI(uri);
      request.setHostHeader(connection->authority.c_str());
      if (body != nullptr) request.setBody(body);
      try {
        request.write(connection->writeBuffer);
      } catch (const HTTPException& e) {
        // A write that the system refuses (a reset) finds the connection
        // ended by the peer; one that timed out has no errno.
        if (e.socketError() == 0) throw;
        throw HTTPException(closedUnanswered(connection->authority, fresh, e.socketError()));
      }
      auto response = std::make_unique<HTTPResponse>(connection->readBuffer);
      readAnswer(*connection, fresh, *response, limitMs);
      if (response->getHeader("connection") == "close") {
        // The component ends this connection after its answer.
        connection->markFailed();
        delete connection;
      } else {
        returnConnection(connection);
      }
      return response.release();
    } catch (const HTTPNoAnswerException&) {
      // The peer may be working on it still: sending it again could do it twice.
      connection->markFailed();
      delete connection;
      throw;
    } catch (const HTTPException&) {
      connection->markFailed();
      delete connection;
      // A reused connection may have been closed by the component since it
      // was last used; only a read-only request may safely go again.
      if (method != HTTPRequest::GET || fresh) throw;
      try {
        connection = createConnection();
      } catch (const SocketException& e) {
        throw HTTPException(e.what());
      }
      fresh = true;
    } catch (...) {
      connection->markFailed();
      delete connection;
      throw;
    }
  }
}

}  // namespace com::veloq
