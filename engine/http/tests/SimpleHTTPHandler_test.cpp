/*
 * Drives SimpleHTTPHandler with small page functions and checks what it makes of their results:
 * the page's own answer, a 405 for a method without a page, or an error document for a thrown
 * exception. The call helper builds the request, runs the handler and parses the body, so the
 * tests compare status, reason and error properties together. The count of page calls is shared by
 * the tests and has to be reset before it is relied on.
 */
#include "http/SimpleHTTPHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "http/POXReader.h"
#include "logging/LoggingService.h"
#include "testsupport/DebugPageClient.h"
#include "testsupport/LogLineRecorder.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::DebugPageClient;

// The page functions have no object to keep state in, so the count lives here; SetUp zeroes it for
// each test.
int pageCalls = 0;

// The handler's caller owns the returned response; the call helper puts it into a unique_ptr.
HTTPResponse* countingPage(HTTPRequest*) {
  ++pageCalls;
  return new HTTPDebugEmptyResponse();
}
HTTPResponse* refusingPage(HTTPRequest*) { throw ZavuvivivuException("engine says no", "IllegalStateException"); }
// The line break inside the message is deliberate: it shows what becomes of CR and LF on the way
// to the reason.
HTTPResponse* failingPage(HTTPRequest*) { throw std::runtime_error("bad\r\ndocument"); }
HTTPResponse* logicErrorPage(HTTPRequest*) { throw std::logic_error("not ours to map"); }

// The error map is filled only when the body's root is "veloq-exception"; for a page's normal
// answer it stays empty.
struct Call {
  std::unique_ptr<HTTPResponse> response;
  std::map<std::string, std::string> error;
};

// Without a headers argument the permitted Host is sent, so the host check passes. Passing an
// empty map sends no Host at all, which is a case of its own.
Call call(SimpleHTTPHandler& handler, HTTPRequest::MethodType method, const std::map<std::string, std::string>& headers = {
                                                                           {"Host", DebugPageClient::kPermittedHost}}) {
  HTTPRequest request;
  request.setMethodType(method);
  request.setURI("/zavuvivivu/debug/test");
  for (const auto& [name, value] : headers) request.setHeader(name, value);
  Call c;
  c.response.reset(handler.handleRequest(&request));
  // Each body is parsed, a successful page's too, so a page used with this helper has to answer
  // with a readable document.
  POXReader reader(c.response->getBody());
  if (reader.getRoot()->getName() == "veloq-exception") c.error = testsupport::propertiesOf(reader.getRoot());
  return c;
}

class SimpleHTTPHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { pageCalls = 0; }
  DebugPageClient pages;  // registers the pages' logger, permits the test host
};

TEST_F(SimpleHTTPHandlerTest, EachMethodReachesItsOwnPageAndOthersAnswer405WithTheErrorDocument) {
  // The pages are given in the order GET, PUT, DELETE, POST, and a null page means that the method
  // is not served.
  SimpleHTTPHandler onlyPut(nullptr, countingPage, nullptr, nullptr);
  struct Case {
    HTTPRequest::MethodType method;
    unsigned status;
  } cases[] = {{HTTPRequest::GET, 405},    {HTTPRequest::PUT, 200},     {HTTPRequest::DELETE, 405},
               {HTTPRequest::POST, 405},   {HTTPRequest::HEAD, 405},    {HTTPRequest::OPTIONS, 405},
               {HTTPRequest::PATCH, 405}};
  for (const Case& c : cases) {
    Call answer = call(onlyPut, c.method);
    EXPECT_EQ(c.status, answer.response->getStatus()) << HTTPRequest::methodTypeToString(c.method);
    if (c.status == 405) {
      EXPECT_EQ("405", answer.error["statuscode"]);
      EXPECT_EQ("Method Not Allowed", answer.error["statusstring"]);
      EXPECT_EQ("PUT", answer.response->getHeader("Allow"));
    }
  }
  // Seven requests were sent and only the PUT got through to the page.
  EXPECT_EQ(1, pageCalls);
  SimpleHTTPHandler readAndRemove(countingPage, nullptr, countingPage, nullptr);
  // HEAD is not served by way of the GET page: it gets a 405 whose Allow header lists the methods
  // with a page, in constructor order.
  EXPECT_EQ("GET, DELETE", call(readAndRemove, HTTPRequest::HEAD).response->getHeader("Allow"));
  // The error document is written for the debugger's stylesheet, code first.
  const std::string body = call(onlyPut, HTTPRequest::HEAD).response->getBody();
  EXPECT_NE(std::string::npos, body.find("debugger.xslt"));
  EXPECT_LT(body.find("statuscode"), body.find("statusstring"));
}

TEST_F(SimpleHTTPHandlerTest, EngineRefusalsAre403AndOtherRuntimeErrors400) {
  SimpleHTTPHandler refusing(refusingPage, nullptr, nullptr, nullptr);
  Call refused = call(refusing, HTTPRequest::GET);
  EXPECT_EQ(403u, refused.response->getStatus());
  // The reason and the document's "statusstring" carry the same text, the exception's message
  // behind a fixed prefix.
  EXPECT_EQ("Cannot execute request: engine says no", refused.response->getReason());
  EXPECT_EQ("403", refused.error["statuscode"]);
  EXPECT_EQ("Cannot execute request: engine says no", refused.error["statusstring"]);

  SimpleHTTPHandler failing(failingPage, nullptr, nullptr, nullptr);
  Call failed = call(failing, HTTPRequest::GET);
  EXPECT_EQ(400u, failed.response->getStatus());
  // CR and LF are dropped from the message, turning "bad\r\ndocument" into "baddocument". The
  // reason belongs on the HTTP status line, which a line break would end early.
  EXPECT_EQ("Malformed XML: baddocument", failed.response->getReason());
  EXPECT_EQ("Malformed XML: baddocument", failed.error["statusstring"]);

  SimpleHTTPHandler logicError(logicErrorPage, nullptr, nullptr, nullptr);
  // Only runtime errors are turned into answers. A logic_error leaves handleRequest, so no
  // response exists to look at.
  EXPECT_THROW(call(logicError, HTTPRequest::GET), std::logic_error);
}

TEST_F(SimpleHTTPHandlerTest, ChangesNeedTheEnginesOwnHostAndOriginBeforeThePageRuns) {
  SimpleHTTPHandler all(countingPage, countingPage, countingPage, countingPage);
  const std::string own = DebugPageClient::kPermittedHost;
  struct Case {
    HTTPRequest::MethodType method;
    std::map<std::string, std::string> headers;
    bool runs;
  } cases[] = {
      {HTTPRequest::PUT, {{"Host", own}}, true},
      {HTTPRequest::POST, {{"Host", own}, {"Origin", "http://" + own}}, true},
      {HTTPRequest::DELETE, {{"Host", own}, {"Origin", "https://" + own + "/page"}}, true},
      {HTTPRequest::PUT, {{"Host", "evil.example"}}, false},
      {HTTPRequest::POST, {}, false},
      // A foreign page's form carries the engine's Host but its own Origin.
      {HTTPRequest::POST, {{"Host", own}, {"Origin", "http://evil.example"}}, false},
      {HTTPRequest::DELETE, {{"Host", own}, {"Origin", "null"}}, false},
      // Reading pages change nothing: no check.
      {HTTPRequest::GET, {{"Host", "evil.example"}, {"Origin", "http://evil.example"}}, true},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not per case, so the count is zeroed here to make 1 or 0 describe
    // this case alone.
    pageCalls = 0;
    Call answer = call(all, c.method, c.headers);
    // A refused change must leave the count at 0: a 400 sent after the page had run would come too
    // late.
    EXPECT_EQ(c.runs ? 1 : 0, pageCalls) << HTTPRequest::methodTypeToString(c.method);
    if (!c.runs) {
      EXPECT_EQ(400u, answer.response->getStatus());
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
      // The refused host follows the prefix and differs by case.
      EXPECT_EQ(0u, answer.response->getReason().rfind("Malformed XML: Invalid host header: ", 0))
          << answer.response->getReason();
    }
  }
}

// The uri ending in "waitress" still logs at debug, so the wait rule does not require the path
// segment to end after "wait".
TEST_F(SimpleHTTPHandlerTest, ReadsAndWaitsLogAtDebugAndChangesAtInfo) {
  struct Case {
    HTTPRequest::MethodType method;
    const char* uri;
    int level;
  } cases[] = {
      {HTTPRequest::GET, "/zavuvivivu/debug/state", LoggingService::DEBUG},
      {HTTPRequest::GET, "/zavuvivivu/debug/progress/wait", LoggingService::DEBUG},
      {HTTPRequest::PUT, "/zavuvivivu/debug/progress/wait", LoggingService::DEBUG},
      {HTTPRequest::PUT, "/zavuvivivu/debug/progress/waitress", LoggingService::DEBUG},
      {HTTPRequest::PUT, "/zavuvivivu/debug/state", LoggingService::INFO},
      {HTTPRequest::DELETE, "/zavuvivivu/debug/breakpoint", LoggingService::INFO},
  };
  for (const Case& c : cases) {
    testsupport::LogLineRecorder& log = DebugPageClient::log();
    log.clear();
    // No pages are needed: the request is logged even though no page serves it.
    SimpleHTTPHandler handler(nullptr, nullptr, nullptr, nullptr);
    HTTPRequest request;
    request.setMethodType(c.method);
    request.setURI(c.uri);
    request.setHeader("User-Agent", "tester/1");
    std::unique_ptr<HTTPResponse> response(handler.handleRequest(&request));
    const std::string line = std::string("Debug Request, uri: ") + c.uri + ", client: tester/1";
    // Comparing the whole list also fails on a second line at that level.
    EXPECT_EQ(std::vector<std::string>{line}, log.linesAt(c.level)) << c.uri;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
