/*
 * Picks one of four page functions by request method and runs it inside a common frame of logging,
 * host check and error mapping. The choice is made in handleRequest, while genericHandler does the
 * rest, so a null page and an unlisted method end in the same 405 answer.
 */
#include "http/SimpleHTTPHandler.h"

#include <cstring>
#include <utility>
#include <stdexcept>
#include <string>

#include "http/HTTPResponses.h"
#include "http/EnginePageHooks.h"
#include "logging/CustomLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

// An array rather than a pointer, so sizeof gives its length plus the closing zero; the prefix
// test compares 31 characters.
constexpr const char kWaitPrefix[] = "/zavuvivivu/debug/progress/wait";


HTTPResponse* failure(unsigned status, const char* prefix, const std::exception& error) {
  // what() may be null in principle, and building a string from null is undefined.
  const char* text = error.what();
  return setDebugErrorResponse(
      new HTTPExceptionResponse(status, std::string(prefix) + (text != nullptr ? text : ""), "text/xml"));
}

bool changesEngine(HTTPRequest::MethodType method) {
  return method == HTTPRequest::PUT || method == HTTPRequest::POST || method == HTTPRequest::DELETE;
}

}  // namespace

std::string SimpleHTTPHandler::allowedMethods() const {
  const std::pair<PageFunction, const char*> pages[] = {{get_, "GET"}, {put_, "PUT"}, {delete_, "DELETE"}, {post_, "POST"}};
  std::string allow;
  // The separator precedes each name but the first: with only get_ and delete_ set the result is
  // "GET, DELETE".
  for (const auto& [page, method] : pages)
    if (page != nullptr) allow += (allow.empty() ? "" : ", ") + std::string(method);
  return allow;
}

HTTPResponse* SimpleHTTPHandler::methodNotAllowed() const {
  return setDebugErrorResponse(new HTTPMethodNotAllowedResponse(allowedMethods()));
}

HTTPResponse* SimpleHTTPHandler::handleRequest(HTTPRequest* request) {
  const HTTPRequest::MethodType method = request->getMethodType();
  const std::string& uri = request->getURI();
  // Waits are polled, so they log as quietly as the reading pages.
  const bool quiet = method == HTTPRequest::GET || uri.compare(0, sizeof kWaitPrefix - 1, kWaitPrefix) == 0;
  debugLogger().callLogger(quiet ? LoggingService::DEBUG : LoggingService::INFO,
                           "Debug Request, uri: %s, client: %s", uri, request->getHeader("User-Agent"));
  switch (method) {
    case HTTPRequest::GET:
      return genericHandler(get_, request);
    case HTTPRequest::PUT:
      return genericHandler(put_, request);
    case HTTPRequest::DELETE:
      return genericHandler(delete_, request);
    case HTTPRequest::POST:
      return genericHandler(post_, request);
    default:
      return methodNotAllowed();
  }
}

HTTPResponse* SimpleHTTPHandler::genericHandler(PageFunction fn, HTTPRequest* request) {
  if (fn == nullptr) return methodNotAllowed();
  try {
    // Inside the try block, so a refused host is answered as "Malformed XML: Invalid host header:
    // ..." with 400.
    if (changesEngine(request->getMethodType())) checkRequestHosts(*request);
    return fn(request);
  } catch (const ZavuvivivuException& error) {
    // Must stay ahead of the std::runtime_error clause, which would otherwise take these too and
    // answer 400.
    return failure(403, "Cannot execute request: ", error);
  } catch (const std::runtime_error& error) {
    return failure(400, "Malformed XML: ", error);
  }
}

}  // namespace com::veloq::zavuvivivu
