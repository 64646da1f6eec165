// HTTPRequestHandler: the base of every handler of HTTP requests (the
// management handlers, the static resources, the engine's pages). The
// server's connection handler (HTTPConnectionHandler) finds the handler for
// a request's URI and calls handleRequest, which dispatches on the method;
// each method operation that a handler does not serve answers 405, with the
// Allow field that a 405 must carry listing the methods it does serve.
//
// Every operation returns a newly allocated response, never null, which the
// caller writes and deletes. Errors are the handler's to turn into
// responses; an exception that is not an HTTPException is answered 500 with
// its text by the server, an HTTPException ends the connection.
//
// Thread safety: handlers are called from several connections at once and
// must be safe for that.
#ifndef VQCLIENT_HTTP_HTTPREQUESTHANDLER_H
#define VQCLIENT_HTTP_HTTPREQUESTHANDLER_H

#include <string>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace com::veloq {

// 405 "Method Not Allowed", no body, with Allow: allow (the methods the
// resource serves, as "GET, PUT").
class HTTPMethodNotAllowedResponse : public HTTPResponse {
 public:
  explicit HTTPMethodNotAllowedResponse(const std::string& allow) : HTTPResponse(405, "Method Not Allowed") {
    setHeader("Allow", allow);
  }
};

class HTTPRequestHandler {
 public:
  virtual ~HTTPRequestHandler() = default;
  // GET, HEAD, POST, PUT, OPTIONS and DELETE to their operations; any other
  // method answers 405.
  virtual HTTPResponse* handleRequest(HTTPRequest* request);
  // The methods the handler serves, as its 405 answers list them: "GET"
  // unless overridden, since most pages only read; a handler that serves
  // other methods says which.
  virtual std::string allowedMethods() const;
  // Each answers 405 (allowedMethods()) unless overridden.
  virtual HTTPResponse* handleGet(HTTPRequest* request);
  virtual HTTPResponse* handlePut(HTTPRequest* request);
  virtual HTTPResponse* handleDelete(HTTPRequest* request);
  virtual HTTPResponse* handlePost(HTTPRequest* request);
  virtual HTTPResponse* handleHead(HTTPRequest* request);
  virtual HTTPResponse* handleOptions(HTTPRequest* request);
  // Whether the handler still answers request once the server's
  // connections have been shut down for a stop
  // (HTTPConnectionHandler::shutdownConnections): false unless overridden;
  // what no handler answers then is answered 503.
  virtual bool answersWhileStopping(const HTTPRequest& /*request*/) const { return false; }
};

}  // namespace com::veloq

#endif
