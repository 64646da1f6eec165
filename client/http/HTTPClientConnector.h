// HTTPClientConnector: the HTTP client with which a program manages a remote
// component over the component's port. requestResponse sends one request
// and returns the parsed response, whatever its status.
//
// Underneath, the TCP connections to each host and port are kept open and
// shared by every connector to that endpoint, in every thread: an idle
// connection goes back on its endpoint's stack and the most recently
// returned one serves the next request. One that has been idle for more than
// 10000 ms is closed when a request next looks into that stack; nothing
// closes idle connections in the background. A GET on a reused connection
// that turns out to be dead is sent once more on a new connection; other
// methods are never sent twice. A connection whose answer says
// "Connection: close" is not kept. Every request names the endpoint in its
// Host header ("host:port"; "localhost" for an empty host), as an HTTP/1.1
// server requires.
//
// Closing a connection first sends GET /ping with "Connection: close" and
// waits at most 1000 ms for its answer, so the component sees an orderly end.
//
// Time limits: the connector's time-out bounds resolving the host and
// connecting (0: the answer limit, below, bounds them). The process-wide
// answer limit bounds the wait for each answer, from the request's send to
// its last byte; 0, the library's default, waits without limit, and a
// program that must never hang on a peer that takes connections and says
// nothing (a stopped process, another program on the port) sets one. An answer that is not in
// by then fails as HTTPNoAnswerException, naming the endpoint. A program
// may also set a give-up check, asked every kGiveUpPollMs while an answer
// is awaited: once it says true the request fails the same way at once (a
// tool whose component's process has ended stops waiting for it).
//
// Thread safety: any number of threads may use one connector, or several
// connectors to one endpoint, at once; each request has a connection of its
// own. The process-wide mutex "HTTPClientConnector::connectionLookupMutex"
// guards only the endpoint table and the stacks: connecting and closing
// exchanges run outside it, so a slow or dead endpoint delays only its own
// requests.
#ifndef VQCLIENT_HTTP_HTTPCLIENTCONNECTOR_H
#define VQCLIENT_HTTP_HTTPCLIENTCONNECTOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/HTTPRequest.h"

namespace com::veloq {

class HTTPResponse;
class SocketReadBuffer;
class SocketWriteBuffer;
class TCPSocket;

class HTTPClientConnector {
 public:
  // How long a returned connection may stay idle and still be reused.
  static constexpr uint64_t kMaxIdleMs = 10000;
  // The idle limit in force: kMaxIdleMs unless set (tests shorten it).
  static uint64_t maxIdleMs();
  static void setMaxIdleMs(uint64_t limit);
  // How long a closing exchange waits for its answer.
  static constexpr unsigned kCloseWaitMs = 1000;
  // How often a set give-up check is asked while an answer is awaited.
  static constexpr unsigned kGiveUpPollMs = 100;

  // The answer limit in force for every request of the process (0: none).
  static unsigned answerLimitMs();
  static void setAnswerLimitMs(unsigned limit);
  // The give-up check (null: none); called from the requesting thread.
  using GiveUpCheck = bool (*)();
  static void setGiveUpCheck(GiveUpCheck check);

  struct HostPort {
    std::string host;
    unsigned short port;
    bool operator==(const HostPort& other) const { return port == other.port && host == other.host; }
  };
  struct HostPortHash {
    size_t operator()(const HostPort& key) const;
  };

  // One open keep-alive connection.
  class Connection {
   public:
    // Connects within timeoutMs; throws SocketException.
    Connection(const std::string& host, unsigned short port, unsigned timeoutMs);
    // The closing exchange (unless the connection failed), then closes.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The stream is in an unknown state: close without the exchange.
    void markFailed() { m_failed = true; }

    TCPSocket* socket;
    SocketWriteBuffer* writeBuffer;
    SocketReadBuffer* readBuffer;
    // The Host of its requests: the host and port connected to.
    const std::string authority;
    // When the connection last went back to its stack (Platform::sysTime).
    uint64_t returnedAt = 0;

   private:
    bool m_failed = false;
  };

  // The idle connections of one endpoint and the number of connectors that
  // use it; guarded by the lookup mutex.
  struct ConnectionCache {
    int refCount = 0;
    std::vector<Connection*> connections;
  };

  // Attaches to the connections of host and port.
  HTTPClientConnector(const std::string& host, unsigned short port, unsigned timeoutMs);
  // Detaches; the last connector of an endpoint closes its idle connections.
  ~HTTPClientConnector();
  HTTPClientConnector(const HTTPClientConnector&) = delete;
  HTTPClientConnector& operator=(const HTTPClientConnector&) = delete;

  // Sends method uri (with body when not null) and returns the response,
  // which the caller deletes. Throws HTTPException with the socket layer's
  // text when the endpoint cannot be reached or the exchange fails (one
  // naming the endpoint when the peer ends a new connection before any byte
  // of its answer: "<host>:<port> closed the connection without answering:
  // not a component, or one that refuses this client[ (<system error>)]"),
  // HTTPNoAnswerException when the answer limit passes or the give-up check
  // says so first, and HTTPForeignAnswerException when the peer's answer is
  // not HTTP. A request that had no answer is never sent again.
  HTTPResponse* requestResponse(HTTPRequest::MethodType method, const char* uri, const char* body) const;
  // The same with an answer limit of its own (0: none) in place of the
  // process-wide one: a caller that has already waited part of its limit
  // gives this request only what is left.
  HTTPResponse* requestResponse(HTTPRequest::MethodType method, const char* uri, const char* body,
                                unsigned limitMs) const;

  // A new connection to the endpoint; throws SocketException.
  Connection* createConnection() const;
  // The most recently returned connection idle for at most maxIdleMs()
  // (fresh false), or a new one (fresh true); older ones are closed.
  Connection* getConnection(bool& fresh) const;
  // Puts connection back on the endpoint's stack.
  void returnConnection(Connection* connection) const;

  static ConnectionCache* addConnector(const std::string& host, unsigned short port);
  static void removeConnector(const std::string& host, unsigned short port, ConnectionCache* cache);

  // Idle connections of this connector's endpoint.
  size_t idleConnections() const;
  // Endpoints with at least one connector.
  static size_t endpointCount();

 private:
  std::string m_host;
  unsigned short m_port;
  unsigned m_timeoutMs;
  ConnectionCache* m_cache;

  // Reads connection's answer to the request just sent, within limitMs
  // (0: none) and while the give-up check allows; fresh tells whether the
  // connection was made for this request.
  void readAnswer(Connection& connection, bool fresh, HTTPResponse& response, unsigned limitMs) const;
};

}  // namespace com::veloq

#endif
