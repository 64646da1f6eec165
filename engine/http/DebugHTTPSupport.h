// What the debugger's and the code pages share: the module logger
// ("veloq.debughandler"), the small response classes, the debug error
// document, the single-property answers and request, the redirect to a
// directory, and the splitting of page paths and context addresses.
//
// Every page is a plain function from a request (borrowed) to a newly
// allocated response (the caller's). Success documents are POX written with
// the stylesheet "debugger.xslt" inside a response made for
// "transform.xslt"; error answers carry the debug error document, a
// "veloq-exception" map holding "statuscode" and "statusstring".
//
// Thread safety: every function may run on several connection threads at
// once; the module logger is replaced only by initDebugHTTPHandlers, during
// start-up, before the port opens.
#ifndef VQENGINE_HTTP_DEBUGHTTPSUPPORT_H
#define VQENGINE_HTTP_DEBUGHTTPSUPPORT_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"

namespace com::veloq {

class POXFormatter;
class POXReader;

namespace logging {
class CustomLogger;
class TreeLoggingService;
}  // namespace logging

// 408 "Timeout".
class HTTPTimeout : public HTTPResponse {
 public:
  HTTPTimeout() : HTTPResponse(408, "Timeout") {}
};

// 422 with the page's reason.
class HTTPUnprocessableEntity : public HTTPResponse {
 public:
  explicit HTTPUnprocessableEntity(const std::string& reason) : HTTPResponse(422, reason) {}
};

// 404 "Not Found".
class HTTPNotFound : public HTTPResponse {
 public:
  HTTPNotFound() : HTTPResponse(404, "Not Found") {}
};

// 403 "Forbidden".
class HTTPForbidden : public HTTPResponse {
 public:
  HTTPForbidden() : HTTPResponse(403, "Forbidden") {}
};

// 501 "Method Not Implemented".
class HTTPNotImplementedResponse : public HTTPResponse {
 public:
  HTTPNotImplementedResponse() : HTTPResponse(501, "Method Not Implemented") {}
};

}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

// A page of the debugger's route table.
using PageFunction = HTTPResponse* (*)(HTTPRequest* request);

// The stylesheet of the pages' documents.
inline constexpr const char* kDebuggerStylesheet = "debugger.xslt";

// A request document is a map with another name than "veloq-request".
class RequestReaderException : public std::runtime_error {
 public:
  explicit RequestReaderException(const std::string& message) : std::runtime_error(message) {}
};

// The pages' logger: the category "veloq.debughandler" of the process's
// logging tree until initDebugHTTPHandlers installs one over its service.
logging::CustomLogger& debugLogger();
// Makes the module logger for "veloq.debughandler" over service (empty
// prefix), freeing the earlier one.
void installDebugLogger(logging::TreeLoggingService* service);

// 200 "OK" with an empty "veloq-response" map written for "debugger.xslt".
class HTTPDebugEmptyResponse : public HTTPResponse {
 public:
  HTTPDebugEmptyResponse();
};

// Replaces response's body by the debug error document of its status and
// reason; returns response.
HTTPResponse* setDebugErrorResponse(HTTPResponse* response);

// A new 200 response whose body is a "veloq-response" map holding name = value.
HTTPResponse* createSinglePropertyResponse(const char* name, const char* value);

// Writes a page's success document: body writes into the "veloq-response"
// map of a new 200 response, whose body the document becomes.
template <typename Body>
HTTPResponse* documentResponse(Body body);
// The same, body writing the whole document, its root included.
template <typename Body>
HTTPResponse* poxResponse(Body body);

// The checks of a request document ("Expecting a \"map\" root element" as
// POXReaderException, "Expecting element named veloq-request" as
// RequestReaderException) and the text of its required property name.
std::string getSinglePropertyRequest(POXReader& reader, const char* name);

// 301 to the request's URI with "/" appended, at the request's Host, which
// must be one the engine permits (std::runtime_error otherwise); with the
// debug error document.
HTTPResponse* redirectToDirectory(HTTPRequest* request);
// The same to path.
HTTPResponse* redirectTo(HTTPRequest* request, const std::string& path);

// Appends the pieces of text between occurrences of separator, empty ones
// included; empty text gives one empty piece.
void split(const std::string& text, std::vector<std::string>& out, const char* separator);
// Splits what follows prefix in the request's URI at every "/" into out.
void getURIComponents(HTTPRequest* request, const char* prefix, std::vector<std::string>& out);
// A context address: "name", "name:NAME" or "id:ID" into (id text, name
// text); any other "word:rest" gives both empty (the stopped context).
std::pair<std::string, std::string> parseContextName(const std::string& text);

}  // namespace com::veloq::zavuvivivu

#include "http/POXFormatter.h"

namespace com::veloq::zavuvivivu {

template <typename Body>
HTTPResponse* poxResponse(Body body) {
  auto* response = new HTTPResponse(HTTPResponse::DEFAULT_STYLESHEET);
  try {
    POXFormatter formatter(kDebuggerStylesheet);
    body(formatter);
    response->setBody(formatter.getString());
  } catch (...) {
    delete response;
    throw;
  }
  return response;
}

template <typename Body>
HTTPResponse* documentResponse(Body body) {
  return poxResponse([&](POXFormatter& formatter) {
    formatter.startMap("veloq-response");
    body(formatter);
    formatter.endMap();
  });
}

}  // namespace com::veloq::zavuvivivu

#endif
