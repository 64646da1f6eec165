/*
 * Checks that handleRequest() passes a request to the handler method for its type, and that
 * methods a subclass does not override answer "Method Not Allowed".
 */
#include "http/HTTPRequestHandler.h"

#include <gtest/gtest.h>

#include <utility>

namespace com::veloq {
namespace {

// Answers GET and PUT only.
class GetPutHandler : public HTTPRequestHandler {
 public:
  // The reason phrase names the method that ran, which is what the test compares.
  HTTPResponse* handleGet(HTTPRequest*) override { return new HTTPResponse(200, "get"); }
  HTTPResponse* handlePut(HTTPRequest*) override { return new HTTPResponse(200, "put"); }
};

TEST(HTTPRequestHandlerTest, DispatchesOnTheMethod) {
  GetPutHandler handler;
  const std::pair<HTTPRequest::MethodType, const char*> cases[] = {
      {HTTPRequest::GET, "get"},
      {HTTPRequest::PUT, "put"},
      {HTTPRequest::POST, "Method Not Allowed"},
      {HTTPRequest::DELETE, "Method Not Allowed"},
      {HTTPRequest::HEAD, "Method Not Allowed"},
      {HTTPRequest::OPTIONS, "Method Not Allowed"},
      {HTTPRequest::TRACE, "Method Not Allowed"},
      {HTTPRequest::INVALID, "Method Not Allowed"},
  };
  for (const auto& [method, reason] : cases) {
    HTTPRequest request;
    request.setMethodType(method);
    HTTPResponse* response = handler.handleRequest(&request);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->getReason(), reason) << method;
    // The handler allocates the response and the caller owns it, so each round frees its own.
    delete response;
  }
}

}  // namespace
}  // namespace com::veloq
