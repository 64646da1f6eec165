// HTTPConnectionHandler: the process's HTTP server. The dispatcher
// (SocketConnectionDispatcher) runs it for every connection whose first word
// is "GET", "HEAD", "POST", "PUT" or "DELETE", and for one whose first line
// reads as another request line (its request-line handler); it reads
// requests one after
// another, finds the HTTPRequestHandler registered for each URI, writes that
// handler's response and keeps the connection for the next request. A
// browser that prefers text/html gets the page that the answer's stylesheet
// makes of its document, made here (BrowserPage.h).
//
// Lookup: the exact table by the whole URI (query included); failing that,
// only the prefix entry with the greatest key not above the URI, when the
// URI begins with it. An unknown URI answers 404 "Not found" as an error
// document in the form the request's Accept header prefers. A request that
// does not persist (HTTPRequest::persists: a Connection option "close" on
// any of its lines) is answered and its connection closed.
//
// Limits: a connection waits for its next request, without a thread, for
// the dispatcher's keep-alive time; once a request has begun it waits for
// the rest, head and body alike (of a length, of chunks, behind "Expect:
// 100-continue", of any size up to the body limit), without a thread too
// (HTTPRequest::readArrived), a thread reading only what has arrived. The
// whole request must follow within the default network time-out
// (transport::TimeoutHelper) from when it was first found not whole; one
// that does not is answered "408 Request Timeout", the connection closed
// (one warning of a late head and one of a late body between two summaries
// of the coalesced lines, the others counted). A request's memory grows
// only with the bytes that have come: its head within
// RequestFraming::kMaxHeadBytes, its body within the body limit; all the
// requests set aside to wait hold at most the dispatcher's
// maxWaitingRequestBytes together, and one that would take them past it is
// answered "503 Service Unavailable" with "Retry-After: 1" and closed (one
// warning between two summaries, the others counted). A request
// over a size limit
// or with a malformed length or header name (HTTPMessage.h) is answered with
// its status and "Connection: close", and the connection closed; a request
// cut short by its connection closes it unanswered. A head
// whose request line, lines or framing are refused (RequestFraming.h: a
// method not routed here is 405 with Allow when HTTP defines it, 501
// otherwise) is answered so too, and logged as a warning that names the
// fault and the client's address (the first of each fault between two
// summaries, the others counted: a client could repeat it without end); a request framed by both a
// length and chunks is answered and then its connection closed, with the
// same warning. No refused request reaches a request handler. A handler's
// exception other than HTTPException is answered 500 with its text and the
// connection goes on.
//
// Thread safety: registerRequestHandler is called during start-up, before
// the port opens; afterwards the tables are only read. Every other operation
// may be called from any thread. Each request being answered holds the
// respond lock as a reader; shutdownConnections takes it as the writer, so
// it returns only once every answer in progress has been written.
#ifndef VQCLIENT_NET_HTTPCONNECTIONHANDLER_H
#define VQCLIENT_NET_HTTPCONNECTIONHANDLER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "net/SocketConnectionHandler.h"

namespace com::veloq {

class HTTPRequest;
class HTTPRequestHandler;
class SocketConnectionDispatcher;

class HTTPConnectionHandler : public SocketConnectionHandler {
 public:
  // The process's server, made on first use over the dispatcher's singleton.
  static HTTPConnectionHandler* getSingleton();

  // Registers this handler with dispatcher for the HTTP method words, and
  // as its request-line handler. The dispatcher is not kept: stop() frees
  // it, while the handler serves the next one too.
  explicit HTTPConnectionHandler(SocketConnectionDispatcher* dispatcher);
  HTTPConnectionHandler(const HTTPConnectionHandler&) = delete;
  HTTPConnectionHandler& operator=(const HTTPConnectionHandler&) = delete;

  // Enters handler (not owned) for uri (not null) in the prefix table when
  // prefix is set, else in the exact table. The first registration of a
  // text wins.
  void registerRequestHandler(const char* uri, HTTPRequestHandler* handler, bool prefix);
  // The handler that serves uri; null when none.
  HTTPRequestHandler* findRequestHandler(const std::string& uri) const;

  // Answers the connection's requests while they arrive back to back; true
  // (so that the dispatcher holds no thread for it meanwhile) when the
  // connection is kept open and nothing of a next request is read yet, or
  // when the next request's body is on its way (awaitsRest).
  bool handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) override;
  // Until shutdownConnections has begun.
  bool mayWaitIdle() override;
  // When handle() left a request begun and not whole waiting for its rest.
  bool awaitsRest(SocketReadBuffer* readBuffer) override;
  // Forgets the request left waiting, then as the dispatcher's.
  void tidyUp(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) override;
  // Answers 408 (its warning naming the head or the body as late) and
  // drops what has arrived.
  void timedOut(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) override;
  // Reads and answers one request, or, when its rest is on its way, leaves
  // it waiting for the rest (awaitsRest) and comes back to it on the next
  // call; false when the connection is to end.
  bool handleSingleRequest(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket);

  // Adds socket to the connections being served unless shutdown has begun;
  // true when added.
  static bool registerConnection(AbstractSocket* socket);
  static void deregisterConnection(AbstractSocket* socket);
  // Waits for every answer in progress, then closes every HTTP connection,
  // those kept alive between requests too, even one whose answer was just
  // written. From then on a request (one whose head and body have arrived
  // whole) is answered once and its connection closed: by its handler when
  // that answers while stopping (HTTPRequestHandler::answersWhileStopping),
  // else 503 "The server is stopping"; a request not yet whole is closed
  // unanswered.
  static void shutdownConnections();
  // The bytes that the requests waiting for their rest hold now.
  static uint64_t waitingRequestBytes();
  // Whether shutdownConnections has begun. The sockets ask it when a wait
  // times out, and then return quietly.
  static bool isShuttingDown();
  // Sets or clears the flag; only tests clear it, to serve again after a
  // shutdown.
  static void setShuttingDown(bool shuttingDown);

  // Of candidates "text/html", "application/json", "application/xml" and
  // "text/xml", the one request's Accept header prefers, "default" when it
  // lists none of them.
  static std::string negotiateErrorType(const HTTPRequest& request);

 private:
  // The request left waiting for its body on readBuffer's connection; null
  // when none. It is no longer kept.
  static std::unique_ptr<HTTPRequest> takeAwaiting(const SocketReadBuffer* readBuffer);

  std::unordered_map<std::string, HTTPRequestHandler*> m_exact;
  std::map<std::string, HTTPRequestHandler*> m_prefixes;
};

}  // namespace com::veloq

#endif
