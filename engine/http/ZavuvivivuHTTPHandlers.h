// The engine's own management pages under "/zavuvivivu" on the HTTP server
// of its port, and initZavuvivivuHTTPHandlers, which registers them (and
// the metrics page, HTTPPrometheusHandler.h) once at start-up.
//
// The handlers are thin: each asks the engine (ZavuvivivuInterface) for a
// snapshot or an action and writes the answer as a management document
// through the Formatter that the request's Accept header chooses: JSON for
// "application/json", POX (with a stylesheet instruction, so a browser
// shows a page) for anything else.
//
//   "/zavuvivivu/profile"      GET  the CPU-profile page
//   "/zavuvivivu/status"       GET  the status figures, then user statuses
//   "/zavuvivivu/types..."     GET  type definitions (ROZ, XML, JSON, page)
//   "/zavuvivivu/info"         GET  types, monitors, contexts, receivers
//   "/zavuvivivu", ".../"      any  301 to "/info"
//   "/zavuvivivu/killMonitor"  PUT  kills the monitor a request map names
//   "/zavuvivivu/ping"         GET  (the generic ping)
//   "/zavuvivivu/appLogging"   GET  the application log files and levels
//
// The root redirect and the kill page check the Host header (and the kill
// page the Origin header's host) with the engine's host check first
// (EnginePageHooks.h): a page of another origin that a local user opens
// cannot kill monitors.
//
// Thread safety: handlers run on several HTTP connections at once; they
// keep no state between requests and rely on the engine's own locking.
// Handler objects live until the process ends.
#ifndef VQENGINE_HTTP_ZAVUVIVIVUHTTPHANDLERS_H
#define VQENGINE_HTTP_ZAVUVIVIVUHTTPHANDLERS_H

#include <string>
#include <vector>

#include "http/HTTPRequestHandler.h"

namespace com::veloq {
class HTTPConnectionHandler;
}
namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuInterface;

// Registers the pages, in order, with the process's HTTP server; logger is
// accepted and not used. Called once, before the port opens.
void initZavuvivivuHTTPHandlers(ZavuvivivuInterface* engine, logging::LoggingService* logger);

// Of candidates, the media type the request's Accept header lists with the
// highest quality above 0 (the earlier on a tie); "default" when none.
std::string negotiateContentType(const HTTPRequest& request, const std::vector<std::string>& candidates);

class HTTPZavuvivivuStatusHandler : public HTTPRequestHandler {
 public:
  HTTPZavuvivivuStatusHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  ZavuvivivuInterface* engine_;
};

class HTTPZavuvivivuTypesHandler : public HTTPRequestHandler {
 public:
  HTTPZavuvivivuTypesHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine);
  HTTPResponse* handleGet(HTTPRequest* request) override;

  // The XML rendering: the declaration, the stylesheet instruction, a line
  // break, then an element "types" (name "veloq-response") holding content
  // unescaped. Throws POXFormatterException naming the failed step.
  static std::string xmlDocument(const std::string& content);

 private:
  ZavuvivivuInterface* engine_;
};

// "/zavuvivivu" and "/zavuvivivu/": every method is redirected to "/info"
// on the host the request names, once the host check accepted it.
class HTTPZavuvivivuHandler : public HTTPRequestHandler {
 public:
  explicit HTTPZavuvivivuHandler(HTTPConnectionHandler* server);
  HTTPResponse* handleRequest(HTTPRequest* request) override;
};

class HTTPZavuvivivuProfileHandler : public HTTPRequestHandler {
 public:
  explicit HTTPZavuvivivuProfileHandler(HTTPConnectionHandler* server);
  HTTPResponse* handleGet(HTTPRequest* request) override;
};

class HTTPZavuvivivuInfoHandler : public HTTPRequestHandler {
 public:
  HTTPZavuvivivuInfoHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  ZavuvivivuInterface* engine_;
};

class HTTPZavuvivivuKillHandler : public HTTPRequestHandler {
 public:
  HTTPZavuvivivuKillHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine);
  // 400 for a refused host, a malformed request or the engine's refusal;
  // the engine is asked only once the request is sound.
  HTTPResponse* handlePut(HTTPRequest* request) override;
  std::string allowedMethods() const override { return "PUT"; }

 private:
  ZavuvivivuInterface* engine_;
};

class HTTPApplicationLoggingHandler : public HTTPRequestHandler {
 public:
  HTTPApplicationLoggingHandler(HTTPConnectionHandler* server, ZavuvivivuInterface* engine);
  HTTPResponse* handleGet(HTTPRequest* request) override;

 private:
  ZavuvivivuInterface* engine_;
};

}  // namespace com::veloq::zavuvivivu

#endif
