/*
 * Implements method dispatch and its default answers. handleRequest picks an operation by a
 * virtual call, so a subclass that overrides just one of them still gets its requests through this
 * switch. The defaults take their Allow text from the virtual allowedMethods, so overriding that
 * one function changes the list in each 405 produced here.
 */
#include "http/HTTPRequestHandler.h"

namespace com::veloq {

HTTPResponse* HTTPRequestHandler::handleRequest(HTTPRequest* request) {
  switch (request->getMethodType()) {
    case HTTPRequest::GET: return handleGet(request);
    case HTTPRequest::HEAD: return handleHead(request);
    case HTTPRequest::POST: return handlePost(request);
    case HTTPRequest::PUT: return handlePut(request);
    case HTTPRequest::OPTIONS: return handleOptions(request);
    case HTTPRequest::DELETE: return handleDelete(request);
    // Ownership of the new response passes to the caller, as with the operations above.
    default: return new HTTPMethodNotAllowedResponse(allowedMethods());
  }
}

std::string HTTPRequestHandler::allowedMethods() const { return "GET"; }

HTTPResponse* HTTPRequestHandler::handleGet(HTTPRequest*) { return new HTTPMethodNotAllowedResponse(allowedMethods()); }
HTTPResponse* HTTPRequestHandler::handlePut(HTTPRequest*) { return new HTTPMethodNotAllowedResponse(allowedMethods()); }
HTTPResponse* HTTPRequestHandler::handleDelete(HTTPRequest*) { return new HTTPMethodNotAllowedResponse(allowedMethods()); }
HTTPResponse* HTTPRequestHandler::handlePost(HTTPRequest*) { return new HTTPMethodNotAllowedResponse(allowedMethods()); }
HTTPResponse* HTTPRequestHandler::handleHead(HTTPRequest*) { return new HTTPMethodNotAllowedResponse(allowedMethods()); }
HTTPResponse* HTTPRequestHandler::handleOptions(HTTPRequest*) { return new HTTPMethodNotAllowedResponse(allowedMethods()); }

}  // namespace com::veloq
