// The generic management handlers: a component's GenericComponentManagement
// object served over the embedded HTTP server: "/" (to /info), "/ping",
// "/deepPing", "/shutdown", "/logLevel", "/request" (POX or JSON),
// "/info" and "/info/<category>", "/connections" and
// "/connections/<id>/<kind>" (disconnection), "/resources/" (the embedded
// files) and "/swagger.json".
//
// Answers are negotiated from the request's Accept header between JSON and
// POX where a handler says so; a deep ping that the component refuses for
// now (RefusedForNowException: not ready yet) is answered 503 with its
// Retry-After and its text as plain text; errors are answered as documents, never thrown
// to the server, so the connection stays usable. Requests that change the
// component (PUT /shutdown, /logLevel, /request, /connections/...) first have
// their Host header and the host of their Origin header, when present,
// checked by the component's validateHTTPHostName: a browser page of another
// site reaching the port through a rebound name is refused with 400.
//
// Thread safety: handlers hold no mutable state and serve several
// connections at once; the component does its own locking. Every pointer is
// borrowed: the component and the logging service outlive the server.
#ifndef VQCLIENT_MANAGEMENT_GENERICHTTPHANDLERS_H
#define VQCLIENT_MANAGEMENT_GENERICHTTPHANDLERS_H

#include <string>

#include "http/HTTPRequestHandler.h"
#include "logging/LoggingService.h"
#include "management/GenericComponentManagement.h"

namespace com::veloq {

class HTTPConnectionHandler;
using generic_component::GenericComponentManagement;

// Registers every generic handler with the server, in table order.
void initGenericHTTPHandlers(logging::LoggingService* log, GenericComponentManagement* component);

class HTTPRootHandler : public HTTPRequestHandler {
 public:
  explicit HTTPRootHandler(GenericComponentManagement* component) : component_(component) {}
  HTTPRootHandler(HTTPConnectionHandler* server, GenericComponentManagement* component);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  GenericComponentManagement* component_;
};

class HTTPPingHandler : public HTTPRequestHandler {
 public:
  HTTPPingHandler();
  HTTPPingHandler(HTTPConnectionHandler* server, const char* uri);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  std::string answer_;
};

class HTTPDeepPingHandler : public HTTPRequestHandler {
 public:
  explicit HTTPDeepPingHandler(GenericComponentManagement* component);
  HTTPDeepPingHandler(HTTPConnectionHandler* server, GenericComponentManagement* component);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  GenericComponentManagement* component_;
  std::string answer_;
};

class HTTPSwaggerHandler : public HTTPRequestHandler {
 public:
  explicit HTTPSwaggerHandler(GenericComponentManagement* component) : component_(component) {}
  HTTPSwaggerHandler(HTTPConnectionHandler* server, logging::LoggingService* log,
                     GenericComponentManagement* component);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  GenericComponentManagement* component_;
};

class HTTPShutdownHandler : public HTTPRequestHandler {
 public:
  explicit HTTPShutdownHandler(GenericComponentManagement* component) : component_(component) {}
  HTTPShutdownHandler(HTTPConnectionHandler* server, logging::LoggingService* log,
                      GenericComponentManagement* component);
  HTTPResponse* handlePut(HTTPRequest* request) override;
  std::string allowedMethods() const override { return "PUT"; }
  // A second request during a stop is answered: the stop under way.
  bool answersWhileStopping(const HTTPRequest&) const override { return true; }

 private:
  GenericComponentManagement* component_;
};

class HTTPLogLevelHandler : public HTTPRequestHandler {
 public:
  explicit HTTPLogLevelHandler(GenericComponentManagement* component) : component_(component) {}
  HTTPLogLevelHandler(HTTPConnectionHandler* server, GenericComponentManagement* component);
  HTTPResponse* handleGet(HTTPRequest* request) override;
  HTTPResponse* handlePut(HTTPRequest* request) override;
  std::string allowedMethods() const override { return "GET, PUT"; }

 private:
  GenericComponentManagement* component_;
};

class HTTPDoRequestHandler : public HTTPRequestHandler {
 public:
  explicit HTTPDoRequestHandler(GenericComponentManagement* component) : component_(component) {}
  HTTPDoRequestHandler(HTTPConnectionHandler* server, logging::LoggingService* log,
                       GenericComponentManagement* component);
  HTTPResponse* handlePut(HTTPRequest* request) override;
  std::string allowedMethods() const override { return "PUT"; }

 private:
  GenericComponentManagement* component_;
};

class HTTPCategoryHandler : public HTTPRequestHandler {
 public:
  static inline const std::string uriPrefix = "/info/";

  explicit HTTPCategoryHandler(GenericComponentManagement* component) : component_(component) {}
  // Registers at "/info" and, as a prefix, "/info/".
  HTTPCategoryHandler(HTTPConnectionHandler* server, GenericComponentManagement* component);
  HTTPResponse* handleGet(HTTPRequest* request) override;
  // The process's own facts (GET /info), which a client reads before its
  // request, are answered during a stop too, with "stopping" among them
  // (a deep ping reads it); the categories are not.
  bool answersWhileStopping(const HTTPRequest& request) const override {
    return request.getMethodName() == "GET" && request.getURI() == "/info";
  }

 private:
  GenericComponentManagement* component_;
};

class HTTPGenericConnectionsHandler : public HTTPRequestHandler {
 public:
  explicit HTTPGenericConnectionsHandler(GenericComponentManagement* component) : component_(component) {}
  HTTPGenericConnectionsHandler(HTTPConnectionHandler* server, GenericComponentManagement* component);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  GenericComponentManagement* component_;
};

class HTTPGenericDisconnectHandler : public HTTPRequestHandler {
 public:
  HTTPGenericDisconnectHandler(logging::LoggingService* log, GenericComponentManagement* component)
      : log_(log), component_(component) {}
  HTTPGenericDisconnectHandler(HTTPConnectionHandler* server, logging::LoggingService* log,
                               GenericComponentManagement* component);
  HTTPResponse* handlePut(HTTPRequest* request) override;
  std::string allowedMethods() const override { return "PUT"; }

 private:
  logging::LoggingService* log_;
  GenericComponentManagement* component_;
};

}  // namespace com::veloq

#endif
