#include "net/HTTPConnectionHandler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../http/tests/FramingCases.h"
#include "../../http/tests/HTTPTestServer.h"
#include "SocketTestLog.h"
#include "http/HTTPException.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponses.h"
#include "logging/CoalescedLine.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/SocketConnectionDispatcher.h"
#include "testsupport/ports/LoopbackClients.h"
#include "threads/Thread.h"

namespace com::veloq {
namespace {

using testing::HTTPTestServer;
using testing::RawHTTPClient;

// A short default network time-out, set before anything reads it, so that a
// stalled request ends within the test. "At once" is measured against two
// thirds of it: a loaded machine still answers well within that, a wait for
// the time-out never does.
constexpr int kTimeoutMs = 3000;
constexpr std::chrono::milliseconds kAtOnce(kTimeoutMs * 2 / 3);
const bool shortTimeout = [] {
  setenv("VQ_TIMEOUT_DEFAULT", std::to_string(kTimeoutMs).c_str(), 1);
  return true;
}();

// The bytes of a request as a line of the test's output.
std::string shown(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return text;
}

// The warnings logged of requests from this host refused for fault.
long refusalWarnings(const testing::CapturingLogger& log, const std::string& fault) {
  const std::vector<std::string> lines = log.lines();
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("WARN HTTP request from 127.0.0.1:", 0) == 0 && line.find(" refused: " + fault) != std::string::npos;
  });
}

// Answers GET with the body "<name> <uri>".
class NamedHandler : public HTTPRequestHandler {
 public:
  explicit NamedHandler(std::string name) : m_name(std::move(name)) {}
  HTTPResponse* handleGet(HTTPRequest* request) override {
    auto* response = new HTTPResponse();
    response->setBody((m_name + " " + request->getURI()).c_str());
    return response;
  }

 private:
  std::string m_name;
};

// A handler that still answers once the connections are shut down, as the
// stop request's does.
class StoppingHandler : public NamedHandler {
 public:
  StoppingHandler() : NamedHandler("stopping") {}
  bool answersWhileStopping(const HTTPRequest&) const override { return true; }
};

// Begins the shutdown of the connections on a thread of its own, as the
// stop request's handler begins the stop, and answers.
class StopBeginningHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleGet(HTTPRequest*) override {
    m_stopper = std::thread([] { HTTPConnectionHandler::shutdownConnections(); });
    auto* response = new HTTPResponse();
    response->setBody("the stop has begun");
    return response;
  }
  void joinStopper() {
    if (m_stopper.joinable()) m_stopper.join();
  }

 private:
  std::thread m_stopper;
};

// Answers POST with its body.
class EchoHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handlePost(HTTPRequest* request) override {
    auto* response = new HTTPResponse();
    response->setBodyBytes(request->getBody(), static_cast<uint32_t>(request->getBodyLength()));
    return response;
  }
};

// Fails in the way the URI names.
class FailingHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleRequest(HTTPRequest* request) override {
    // As the management requests answer a name they do not know.
    const std::string type = "/fail/type/";
    if (request->getURI().rfind(type, 0) == 0)
      throw std::runtime_error("Unknown request type \"" + request->getURI().substr(type.size()) + "\"");
    if (request->getURI() == "/fail/runtime") throw std::runtime_error("broken <handler>");
    if (request->getURI() == "/fail/http") throw HTTPException("gave up");
    if (request->getURI() == "/fail/other") throw 42;
    return nullptr;
  }
};

// Holds its answer until released, so that a test can act while a request
// is inside its handler.
class GateHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleGet(HTTPRequest*) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
    auto* response = new HTTPResponse();
    response->setBody("through the gate");
    return response;
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_entered; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_entered = false;
  bool m_open = false;
};

// Holds every request inside it until released, so that a test can keep
// connections busy; counts those it holds.
class HoldingHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleGet(HTTPRequest*) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_held;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released; });
    --m_held;
    m_changed.notify_all();
    auto* response = new HTTPResponse();
    response->setBody("held");
    return response;
  }
  // Whether count requests are held within 10 s.
  bool holds(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held >= count; });
  }
  // Lets every request through, waits until none is held, and holds the
  // next ones again.
  void release() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held == 0; });
    m_released = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_held = 0;
  bool m_released = false;
};

// Keeps the body of every request it answers, as an application would act
// on each one.
class RecordingHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleRequest(HTTPRequest* request) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bodies.emplace_back(request->getBody(), request->getBodyLength());
    }
    auto* response = new HTTPResponse();
    response->setBody("recorded");
    return response;
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> bodies;
    bodies.swap(m_bodies);
    return bodies;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_bodies;
};

// Answers with a body far longer than what the sockets between the port
// and a client that reads nothing hold.
class LongAnswerHandler : public HTTPRequestHandler {
 public:
  HTTPResponse* handleRequest(HTTPRequest*) override {
    auto* response = new HTTPResponse();
    response->setBody(std::string(65536, 'l').c_str());
    return response;
  }
};

NamedHandler pingHandler("ping");
NamedHandler secondPing("second");
NamedHandler aHandler("a");
NamedHandler abHandler("ab");
NamedHandler resources("resources");
FailingHandler failing;
EchoHandler echo;
GateHandler gate;
HoldingHandler holding;
RecordingHandler recording;
LongAnswerHandler longAnswer;
StoppingHandler stoppingHandler;
StopBeginningHandler stopBeginning;

// The process's HTTP server with its tables filled once, as at start-up.
HTTPConnectionHandler* server() {
  static HTTPConnectionHandler* const http = [] {
    HTTPConnectionHandler* handler = HTTPConnectionHandler::getSingleton();
    handler->registerRequestHandler("/ping", &pingHandler, false);
    handler->registerRequestHandler("/ping", &secondPing, false);
    handler->registerRequestHandler("/a/", &aHandler, true);
    handler->registerRequestHandler("/a/b/", &abHandler, true);
    handler->registerRequestHandler("/resources/", &resources, true);
    handler->registerRequestHandler("/fail/", &failing, true);
    handler->registerRequestHandler("/gate", &gate, false);
    handler->registerRequestHandler("/hold", &holding, false);
    handler->registerRequestHandler("/echo", &echo, false);
    handler->registerRequestHandler("/request", &recording, false);
    handler->registerRequestHandler("/long", &longAnswer, false);
    handler->registerRequestHandler("/stopping", &stoppingHandler, false);
    handler->registerRequestHandler("/begin-stop", &stopBeginning, false);
    return handler;
  }();
  return http;
}

class HTTPConnectionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Warnings are what these tests read. At TRACE every socket read and
    // write is logged as a hex dump: the dumps of a megabyte request, made
    // on both ends, hold its reading past the short time-out in a
    // sanitizer build on a busy machine, and it is then dropped unanswered.
    transport::logger->lock().writeLock(0);
    transport::logger->setThresholdLocked(logging::LoggingService::DEBUG);
    transport::logger->lock().writeUnlock();
    SocketConnectionDispatcher::resetConfiguration();
    // Each test's refusals begin a summary period of their own.
    logging::CoalescedLine::summariseAll();
    server();
    serving = std::make_unique<HTTPTestServer>();
  }
  void TearDown() override { serving.reset(); }

  static std::string get(const std::string& uri, const std::string& headers = "") {
    return "GET " + uri + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
  }

  testing::CapturingLogger& log = testing::processLogCapture();
  std::unique_ptr<HTTPTestServer> serving;
};

TEST_F(HTTPConnectionHandlerTest, LookupIsExactThenOnlyTheFloorPrefix) {
  const std::pair<const char*, HTTPRequestHandler*> cases[] = {
      {"/ping", &pingHandler},          {"/ping?x=1", nullptr},         {"/ping/", nullptr},
      {"/a/0", &aHandler},              {"/a/", &aHandler},             {"/a/b/c", &abHandler},
      // The floor entry /a/b/ is not their prefix, and /a/ is not tried.
      {"/a/c", nullptr},                {"/a/x", nullptr},
      {"/resources/jquery.js", &resources}, {"/resources", nullptr},      {"", nullptr},
      {"/", nullptr},
  };
  for (const auto& [uri, handler] : cases) EXPECT_EQ(server()->findRequestHandler(uri), handler) << uri;
  EXPECT_EQ(SocketConnectionDispatcher::getSingleton()->findHandler("GET"), server());
  for (const char* method : {"HEAD", "POST", "PUT", "DELETE"})
    EXPECT_EQ(SocketConnectionDispatcher::getSingleton()->findHandler(method), server()) << method;
  EXPECT_EQ(SocketConnectionDispatcher::getSingleton()->findHandler("OPTIONS"), nullptr);
}

TEST_F(HTTPConnectionHandlerTest, KnownURIIsAnsweredByItsFirstHandler) {
  RawHTTPClient client(serving->port());
  auto response = client.exchange(get("/ping"));
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_STREQ(response->getBody(), "ping /ping");
  EXPECT_EQ(response->getHeader("server"), HTTPRequest::productBanner());
}

TEST_F(HTTPConnectionHandlerTest, UnknownURIIs404ShapedByAccept) {
  struct Case {
    const char* headers;
    const char* contentType;
    const char* bodyStart;
  };
  const Case cases[] = {
      {"", "text/xml; charset=utf-8", "<?xml"},
      {"Accept: application/json\r\n", "application/json", "{\"veloqErrorMessage\":\"Not found\"}"},
      // A browser gets the error document made a page by its stylesheet.
      {"Accept: text/html,application/json;q=0.9\r\n", "text/html; charset=utf-8", "<!DOCTYPE html"},
      {"Accept: text/xml;q=0.1,application/json;q=0.2\r\n", "application/json", "{"},
      {"Accept: */*\r\n", "text/xml; charset=utf-8", "<?xml"},
  };
  RawHTTPClient client(serving->port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    auto response = client.exchange(get("/ping?x=1", c.headers));
    EXPECT_EQ(response->getStatus(), 404u);
    EXPECT_EQ(response->getReason(), "Not found");
    EXPECT_EQ(response->getHeader("content-type"), c.contentType);
    EXPECT_EQ(std::string(response->getBody()).rfind(c.bodyStart, 0), 0u) << response->getBody();
  }
  auto pox = client.exchange(get("/nothing"));
  EXPECT_NE(std::string(pox->getBody()).find("<prop name=\"message\">Not found</prop>"), std::string::npos);
}

TEST_F(HTTPConnectionHandlerTest, UnservedMethodIs405AndTheConnectionStays) {
  RawHTTPClient client(serving->port());
  auto refused = client.exchange("PUT /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_EQ(refused->getStatus(), 405u);
  EXPECT_EQ(refused->getReason(), "Method Not Allowed");
  EXPECT_EQ(refused->getBodyLength(), 0u);
  auto next = client.exchange(get("/ping"));
  EXPECT_EQ(next->getStatus(), 200u);
}

TEST_F(HTTPConnectionHandlerTest, PipelinedRequestsAreAnsweredInOrder) {
  RawHTTPClient client(serving->port());
  client.send(get("/ping") + get("/a/1") + "HEAD /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + get("/a/b/2"));
  EXPECT_STREQ(client.response()->getBody(), "ping /ping");
  EXPECT_STREQ(client.response()->getBody(), "a /a/1");
  EXPECT_EQ(client.response()->getStatus(), 405u);
  EXPECT_STREQ(client.response()->getBody(), "ab /a/b/2");
}

// A connection is kept for the next request unless the client's Connection
// options name "close", or its request is HTTP/1.0 without "keep-alive": an
// HTTP/1.0 client reads the answer to the connection's end.
TEST_F(HTTPConnectionHandlerTest, EachRequestKeepsOrEndsItsConnectionAsItsVersionAndConnectionOptionsSay) {
  struct Case {
    const char* head;
    bool ends;
  };
  const Case cases[] = {
      {"GET /ping HTTP/1.1\r\nHost: x\r\n", false},
      {"GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n", true},
      {"GET /ping HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n", true},
      {"GET /ping HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, close\r\n", true},
      {"GET /ping HTTP/1.0\r\n", true},
      {"GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n", false},
      {"GET /ping HTTP/1.0\r\nConnection: Keep-Alive\r\n", false},
  };
  for (const Case& c : cases) {
    RawHTTPClient client(serving->port());
    client.send(std::string(c.head) + "\r\n" + get("/ping"));
    auto first = client.response();
    EXPECT_EQ(first->getStatus(), 200u) << shown(c.head);
    if (c.ends) {
      EXPECT_EQ(first->getHeader("connection"), "close") << shown(c.head);
      EXPECT_TRUE(client.closedByServer()) << shown(c.head);
    } else {
      EXPECT_EQ(client.response()->getStatus(), 200u) << shown(c.head);
    }
  }
}

TEST_F(HTTPConnectionHandlerTest, HandlerFailureIs500AndTheConnectionGoesOn) {
  RawHTTPClient client(serving->port());
  auto pox = client.exchange(get("/fail/runtime"));
  EXPECT_EQ(pox->getStatus(), 500u);
  EXPECT_EQ(pox->getReason(), "broken <handler>");
  EXPECT_NE(std::string(pox->getBody()).find("broken &lt;handler&gt;"), std::string::npos);
  auto json = client.exchange(get("/fail/runtime", "Accept: application/json\r\n"));
  EXPECT_STREQ(json->getBody(), "{\"veloqErrorMessage\":\"broken <handler>\"}");
  EXPECT_EQ(client.exchange(get("/fail/other"))->getReason(), "Unknown error");
  EXPECT_EQ(client.exchange(get("/fail/null"))->getStatus(), 500u);
  EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
  EXPECT_TRUE(testing::anyLineStartsWith(log, "WARN HTTP request handler for /fail/runtime failed: broken <handler>"));
}

TEST_F(HTTPConnectionHandlerTest, HTTPExceptionFromAHandlerEndsTheConnectionUnanswered) {
  RawHTTPClient client(serving->port());
  client.send(get("/fail/http"));
  EXPECT_TRUE(client.closedByServer());
}

// Every connection that ends, however it ends, leaves the live set: nothing
// of it is kept.
TEST_F(HTTPConnectionHandlerTest, EndedConnectionsLeaveNothingBehind) {
  const std::vector<std::string> endings = {
      get("/fail/http"),
      get("/ping", "Connection: close\r\n"),
      "GET /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n",
      "GET /ping HTTP/1.1\r\nHost: x\r\nNo colon\r\n\r\n",
      "GET /ping\r\n",
  };
  for (const std::string& ending : endings) {
    RawHTTPClient client(serving->port());
    client.send(ending);
    EXPECT_TRUE(client.closedByServer()) << ending;
  }
  {
    RawHTTPClient client(serving->port());
    client.exchange(get("/fail/runtime"));
  }
  for (int i = 0; i < 500 && SocketConnectionDispatcher::liveSocketCount() != 0; ++i) Thread::sleep(10);
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 0u);
}

TEST_F(HTTPConnectionHandlerTest, RefusedRequestsAreAnsweredWithTheirStatusThenClosed) {
  struct Case {
    std::string bytes;
    unsigned status;
    const char* reason;
  };
  const std::string header = "X-Big: " + std::string(200000, 'h') + "\r\n";
  std::string manyHeaders;
  for (int i = 0; i < 6; ++i) manyHeaders += header;
  const Case cases[] = {
      {"PUT /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 104857601\r\n\r\n", 413,
       "Content-Length 104857601 exceeds the limit of 104857600 bytes"},
      {"PUT /ping HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400,
       "Content-Length that is not one decimal number"},
      {"PUT /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", 400,
       "Content-Length that is not one decimal number"},
      {"GET /ping HTTP/1.1\r\nHost: x\r\nBad Name: v\r\n\r\n", 400, "malformed header field name"},
      {"GET /ping HTTP/1.1\r\nHost: x\r\n" + manyHeaders + "\r\n", 431, "Request header fields too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    RawHTTPClient client(serving->port());
    client.send(c.bytes);
    auto response = client.response();
    EXPECT_EQ(response->getStatus(), c.status);
    EXPECT_EQ(response->getReason(), c.reason);
    EXPECT_EQ(response->getHeader("connection"), "close");
    EXPECT_TRUE(client.closedByServer());
  }
}

// A refusal's answer is whole, so the connection's end is sent with it: a
// client that goes on sending (the rest of a request) sees the end before
// its next few bytes, and a client that waits for the end to close does
// not wait out the server's drain of what it sends.
TEST_F(HTTPConnectionHandlerTest, ARefusedRequestsConnectionEndsWithItsAnswer) {
  RawHTTPClient client(serving->port());
  client.send("BREW /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  auto response = client.response();
  EXPECT_EQ(response->getStatus(), 501u);
  EXPECT_EQ(response->getHeader("connection"), "close");
  constexpr int kMostBytes = 50;
  int sent = 0;
  bool ended = false;
  while (!ended && sent < kMostBytes) {
    ended = client.closedByServer(20);
    if (ended) break;
    try {
      client.send("x");
    } catch (const SocketException&) {
      ended = true;
    }
    ++sent;
  }
  EXPECT_TRUE(ended) << "not ended after " << sent << " more bytes";
  EXPECT_LE(sent, 2) << "bytes sent after the answer before its end";
}

// Malformed framing is refused with a status at once, never taken for the
// end of a body or left to the time-out.
TEST_F(HTTPConnectionHandlerTest, MalformedChunksVersionsAndRequestLinesAreAnsweredAtOnce) {
  const std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string bytes;
    unsigned status;
    std::string body;  // of a 200
  };
  const Case cases[] = {
      {chunked + "zz\r\nab\r\n0\r\n\r\n", 400, ""},
      {chunked + "-1\r\nab\r\n0\r\n\r\n", 400, ""},
      {chunked + "8000000000000000\r\nab\r\n0\r\n\r\n", 400, ""},
      {chunked + "2\nab\r\n0\r\n\r\n", 400, ""},
      {chunked + "2\r\nab\r\n1;x=y\r\nc\r\n0\r\n\r\n", 200, "abc"},
      {"GET /ping HTTP/9.9\r\n\r\n", 505, ""},
      // No blank, and the client waits for the answer.
      {"GET\r\n", 400, ""},
      // Lines that end in LF alone: refused as each ends, not waited past.
      {"GET /ping HTTP/1.1\nHost: x\n\n", 400, ""},
      {chunked + "2\r\nab\r\n0\n\n", 400, ""},
      {chunked + "2;a=b\nX\r\nab\r\n0\r\n\r\n", 400, ""},
      // Another method's request line: answered, never dropped unanswered.
      {"FOO /ping HTTP/1.1\r\nHost: x\r\n\r\n", 501, ""},
      {"\r\nGET /ping HTTP/1.1\r\nHost: x\r\n\r\n", 200, "ping /ping"},
      // A head too long to read is answered, with all of it still coming.
      {"GET /" + std::string(1 << 20, 't') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, ""},
      {"GET /ping HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2 << 20, 'h') + "\r\n\r\n", 431, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    RawHTTPClient client(serving->port());
    const auto start = std::chrono::steady_clock::now();
    client.send(c.bytes);
    auto response = client.response();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(response->getStatus(), c.status);
    if (c.status == 400 && c.bytes.rfind(chunked, 0) == 0) {
      EXPECT_EQ(response->getReason(), "bad chunk");
    }
    if (c.status == 200) {
      EXPECT_EQ(std::string(response->getBody(), response->getBodyLength()), c.body);
    }
    // Well before the network time-out that a wait would run into.
    EXPECT_LT(took, kAtOnce);
    std::printf("%s: answered %u in %lld ms\n", shown(c.bytes.substr(0, 80)).c_str(), response->getStatus(),
                static_cast<long long>(took.count()));
  }
}

// A first line that names no connection type of the port ends the
// connection as soon as its line end arrives.
TEST_F(HTTPConnectionHandlerTest, AFirstLineWithoutABlankOrATypeIsDroppedAtOnce) {
  RawHTTPClient client(serving->port());
  const auto start = std::chrono::steady_clock::now();
  client.send("GET/ping\r\n");
  EXPECT_TRUE(client.closedByServer(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
  EXPECT_TRUE(testing::anyLineStartsWith(log, "WARN Unable to find handler for connection type GET/ping"));
}

TEST_F(HTTPConnectionHandlerTest, AStatusLineEchoesAtMost200CharactersOfARequestType) {
  RawHTTPClient client(serving->port());
  auto refused = client.exchange(get("/fail/type/" + std::string(5000, 't')));
  EXPECT_EQ(refused->getStatus(), 500u);
  EXPECT_EQ(refused->getReason(), "Unknown request type \"" + std::string(200 - 22, 't'));
  EXPECT_LE(refused->getReason().size(), HTTPResponse::kMaxReasonLength);
  // The document still names the whole type.
  EXPECT_NE(std::string(refused->getBody()).find(std::string(5000, 't')), std::string::npos);
  EXPECT_EQ(client.exchange(get("/fail/type/short"))->getReason(), "Unknown request type \"short\"");
}

TEST_F(HTTPConnectionHandlerTest, AStartedRequestMustCompleteWithinTheTimeout) {
  RawHTTPClient stalled(serving->port());
  stalled.send("GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stalled.closedByServer(10000));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, kAtOnce);
  EXPECT_LT(waited, std::chrono::milliseconds(kTimeoutMs * 5));

  // So must the rest of a request line.
  RawHTTPClient halfLine(serving->port());
  halfLine.send("GET /pi");
  EXPECT_TRUE(halfLine.closedByServer(10000));

  // A body that trickles in, each byte within the time-out, is still cut off.
  RawHTTPClient trickling(serving->port());
  trickling.send("PUT /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
  bool closed = false;
  for (int i = 0; i < kTimeoutMs / 50 && !closed; ++i) {
    try {
      trickling.send("x");
    } catch (const SocketException&) {
      closed = true;
    }
    closed = closed || trickling.closedByServer(100);
  }
  EXPECT_TRUE(closed);
}

TEST_F(HTTPConnectionHandlerTest, AClientThatSaysNothingIsDroppedAfterTheTimeout) {
  RawHTTPClient silent(serving->port());
  EXPECT_TRUE(silent.closedByServer(10000));
  EXPECT_TRUE(testing::anyLineStartsWith(log, "WARN Unable to find connection type for client from 127.0.0.1:"));
}

// Silent connections of many addresses that wait out the time-out write one
// line, the others counted.
TEST_F(HTTPConnectionHandlerTest, SilentConnectionsThatTimeOutAreWrittenOnceAndCounted) {
  logging::CoalescedLine::summariseAll();
  log.clear();
  std::vector<std::unique_ptr<zavuvivivu::testsupport::RawConnection>> silent;
  for (const std::string& from : zavuvivivu::testsupport::loopbackAddresses(9, 5))
    silent.push_back(std::make_unique<zavuvivivu::testsupport::RawConnection>(serving->port(), from.c_str()));
  for (auto& connection : silent) EXPECT_TRUE(connection->closedByServer(std::chrono::milliseconds(kTimeoutMs * 3)));
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("Unable to find trigger character within timeout") != std::string::npos;
                          }),
            1);
  logging::CoalescedLine::summariseAll();
  EXPECT_TRUE(testing::anyLineStartsWith(log, "WARN <net.dispatcher> Unable to find connection type for client: "
                                              "nothing arrived within the time-out: 4 more since the last summary"))
      << log.lines().size();
}

TEST_F(HTTPConnectionHandlerTest, AnIdleKeptConnectionOutlivesTheRequestTimeout) {
  RawHTTPClient client(serving->port());
  EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
  EXPECT_FALSE(client.closedByServer(kTimeoutMs + 1000)) << "longer than the default network time-out";
  EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
}

TEST_F(HTTPConnectionHandlerTest, AnIdleKeptConnectionIsClosedAfterTheKeepAliveTime) {
  serving.reset();
  SocketConnectionDispatcher::setKeepAliveTimeSecs(1);
  serving = std::make_unique<HTTPTestServer>();
  RawHTTPClient client(serving->port());
  EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
  // Each request begins the keep-alive time afresh.
  EXPECT_FALSE(client.closedByServer(500));
  EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
  const auto idleFrom = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.closedByServer(kTimeoutMs));
  EXPECT_GE(std::chrono::steady_clock::now() - idleFrom, std::chrono::milliseconds(900));
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 0u);
}

// The longest keep-alive times the port takes (larger ones are refused,
// naming the bound) keep an idle connection for practical purposes for
// ever, never wrapped round to a deadline that ends it at once.
TEST_F(HTTPConnectionHandlerTest, TheLongestKeepAliveTimesKeepAnIdleConnection) {
  for (const uint32_t seconds : {2147483648u, 4294967295u}) {
    SCOPED_TRACE(seconds);
    serving.reset();
    SocketConnectionDispatcher::setKeepAliveTimeSecs(seconds);
    serving = std::make_unique<HTTPTestServer>();
    RawHTTPClient client(serving->port());
    EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
    EXPECT_FALSE(client.closedByServer(1500));
    EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
  }
}

TEST_F(HTTPConnectionHandlerTest, ShutdownWaitsForTheAnswerInProgressThenClosesEverything) {
  RawHTTPClient waiting(serving->port());
  RawHTTPClient idle(serving->port());
  EXPECT_EQ(idle.exchange(get("/ping"))->getStatus(), 200u);
  waiting.send(get("/gate"));
  gate.waitEntered();

  std::atomic<bool> shutDown{false};
  std::thread stopper([&] {
    HTTPConnectionHandler::shutdownConnections();
    shutDown = true;
  });
  Thread::sleep(200);
  EXPECT_FALSE(shutDown.load()) << "an answer is still being made";
  gate.open();
  stopper.join();
  EXPECT_TRUE(HTTPConnectionHandler::isShuttingDown());
  EXPECT_STREQ(waiting.response()->getBody(), "through the gate");
  EXPECT_TRUE(waiting.closedByServer());
  EXPECT_TRUE(idle.closedByServer());

  // A connection made since gets one answer and is closed: 503 for what no
  // longer serves, its handler's answer from one that answers while
  // stopping.
  RawHTTPClient late(serving->port());
  late.send(get("/ping"));
  std::unique_ptr<HTTPResponse> refused = late.response();
  EXPECT_EQ(refused->getStatus(), 503u);
  EXPECT_NE(std::string(refused->getBody()).find("The server is stopping"), std::string::npos) << refused->getBody();
  EXPECT_EQ(refused->getHeader("Connection"), "close");
  EXPECT_TRUE(late.closedByServer());
  RawHTTPClient stopping(serving->port());
  stopping.send(get("/stopping"));
  std::unique_ptr<HTTPResponse> answered = stopping.response();
  EXPECT_EQ(answered->getStatus(), 200u);
  EXPECT_STREQ(answered->getBody(), "stopping /stopping");
  EXPECT_TRUE(stopping.closedByServer());
  HTTPConnectionHandler::setShuttingDown(false);
}

// The answer to a kept-alive request whose handler begins the shutdown
// reaches its client: the shutdown waits for the answers being made, and
// what the socket takes of this one goes out while it is being made.
TEST_F(HTTPConnectionHandlerTest, AnAnswerThatBeginsTheShutdownReachesItsClient) {
  constexpr int kTries = 100;
  int lost = 0;
  for (int i = 0; i < kTries; ++i) {
    RawHTTPClient client(serving->port());
    client.send(get("/begin-stop"));
    try {
      if (std::string(client.response()->getBody()) != "the stop has begun") ++lost;
    } catch (const std::exception&) {
      ++lost;  // closed without its answer
    }
    stopBeginning.joinStopper();
    HTTPConnectionHandler::setShuttingDown(false);
  }
  EXPECT_EQ(lost, 0) << "of " << kTries;
}

// Shuts the HTTP server down in the moment after it has answered a request
// and left the connection idle, before the dispatcher watches it: the
// moment a shutdown on another thread may hit.
class ShutdownAfterTheAnswer : public HTTPConnectionHandler {
 public:
  ShutdownAfterTheAnswer() : HTTPConnectionHandler(SocketConnectionDispatcher::getSingleton()) {}
  bool handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) override {
    const bool idle = HTTPConnectionHandler::handle(readBuffer, writeBuffer, socket);
    if (idle) shutdownConnections();
    return idle;
  }
};

TEST_F(HTTPConnectionHandlerTest, AConnectionLeftIdleAsTheShutdownBeginsIsClosedToo) {
  // Its own method word: the process's server has the real ones.
  static ShutdownAfterTheAnswer* const racing = [] {
    auto* handler = new ShutdownAfterTheAnswer();
    SocketConnectionDispatcher::getSingleton()->registerHandler("PATCH", handler);
    return handler;
  }();
  ASSERT_EQ(SocketConnectionDispatcher::getSingleton()->findHandler("PATCH"), racing);
  RawHTTPClient client(serving->port());
  EXPECT_EQ(client.exchange("PATCH /nowhere HTTP/1.1\r\nHost: x\r\n\r\n")->getStatus(), 404u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (SocketConnectionDispatcher::liveSocketCount() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(SocketConnectionDispatcher::liveSocketCount(), 0u) << "the kept connection outlived the shutdown";
  // Only now: while the flag is set, this process's client reads end
  // quietly, as if closed, when their wait runs out.
  HTTPConnectionHandler::setShuttingDown(false);
  EXPECT_TRUE(client.closedByServer(5000));
}

TEST_F(HTTPConnectionHandlerTest, ManyClientsAtOnce) {
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      RawHTTPClient client(serving->port());
      for (int i = 0; i < 50; ++i)
        if (client.exchange(get("/ping"))->getStatus() == 200) ++answered;
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered.load(), 400);
}

// A request that carries a whole second request where another reader of
// its head (a proxy in front) would frame it otherwise is refused with the
// fault as its reason, its connection closed and the second request never
// read; one warning names each fault and the client, and no more follow
// while the same fault comes again.
TEST_F(HTTPConnectionHandlerTest, HeadsThatAProxyCouldFrameOtherwiseAreRefusedAndNothingBehindThemIsServed) {
  const std::string event = "Probe(\"first\",1)";
  const std::string smuggled = "PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: 19\r\n\r\nProbe(\"smuggled\",1)";
  const std::vector<testing::FramingCase> cases = testing::framingCases("PUT", "/request", event.size());
  for (const testing::FramingCase& c : cases) {
    SCOPED_TRACE(shown(c.head));
    RawHTTPClient client(serving->port());
    client.send(c.head + "\r\n" + event + smuggled);
    auto response = client.response();
    EXPECT_EQ(response->getStatus(), static_cast<unsigned>(c.status));
    EXPECT_EQ(response->getReason(), c.fault);
    EXPECT_EQ(response->getHeader("connection"), "close");
    EXPECT_TRUE(client.closedByServer());
  }
  std::vector<std::string> warnings;
  for (const std::string& line : log.lines())
    if (line.rfind("WARN HTTP request from ", 0) == 0) warnings.push_back(line);
  std::set<std::string> faults;
  for (const testing::FramingCase& c : cases) faults.insert(c.fault);
  EXPECT_EQ(warnings.size(), faults.size());
  for (const std::string& fault : faults) {
    const auto named = std::count_if(warnings.begin(), warnings.end(), [&](const std::string& line) {
      return line.rfind("WARN HTTP request from 127.0.0.1:", 0) == 0 &&
             line.find(" refused: " + fault) != std::string::npos;
    });
    EXPECT_EQ(named, 1) << fault;
  }
  // The server goes on, and the one request the application sees is the
  // next sound one.
  RawHTTPClient next(serving->port());
  EXPECT_EQ(next.exchange(smuggled)->getStatus(), 200u);
  EXPECT_EQ(recording.taken(), std::vector<std::string>{"Probe(\"smuggled\",1)"});
}

// Chunks that another reader could end elsewhere are refused "bad chunk",
// and neither their event nor the request behind them is served.
TEST_F(HTTPConnectionHandlerTest, ChunkedBodiesFramedUnsoundlyAreRefusedAndNothingBehindThemIsServed) {
  const std::string event = "Probe(\"first\",1)";
  const std::string smuggled = "PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: 19\r\n\r\nProbe(\"smuggled\",1)";
  for (const std::string& body : testing::badChunks(event)) {
    SCOPED_TRACE(shown(body));
    RawHTTPClient client(serving->port());
    client.send(testing::chunkedHead("PUT", "/request") + "\r\n" + body + smuggled);
    auto response = client.response();
    EXPECT_EQ(response->getStatus(), 400u);
    EXPECT_EQ(response->getReason(), "bad chunk");
    EXPECT_EQ(response->getHeader("connection"), "close");
    EXPECT_TRUE(client.closedByServer());
  }
  EXPECT_EQ(recording.taken(), std::vector<std::string>{});
  EXPECT_EQ(refusalWarnings(log, "bad chunk"), 1);
}

// A Connection option "close" on any line, in any case, or an HTTP/1.0
// request without "keep-alive", ends the connection after its answer: the
// request behind it is never read.
TEST_F(HTTPConnectionHandlerTest, ARequestWhoseConnectionOptionsSayCloseIsAnsweredAndNothingAfterItIsRead) {
  const std::string event = "Probe(\"first\",1)";
  const std::string smuggled = "PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: 19\r\n\r\nProbe(\"smuggled\",1)";
  const std::vector<std::string> heads = testing::closingHeads("PUT", "/request", event.size());
  for (const std::string& head : heads) {
    SCOPED_TRACE(shown(head));
    RawHTTPClient client(serving->port());
    client.send(head + "\r\n" + event + smuggled);
    auto response = client.response();
    EXPECT_EQ(response->getStatus(), 200u);
    EXPECT_EQ(response->getHeader("connection"), "close");
    EXPECT_TRUE(client.closedByServer());
  }
  EXPECT_EQ(recording.taken(), std::vector<std::string>(heads.size(), event));
}

// The methods the port does not serve reach no handler: one that HTTP
// defines is 405 with the methods served, another 501, each answered and
// named in a warning.
TEST_F(HTTPConnectionHandlerTest, RequestLinesOfMethodsNotServedAreAnsweredAndReachNoHandler) {
  struct Case {
    std::string line;
    unsigned status;
    const char* reason;
  };
  const Case cases[] = {
      {"FOO /request HTTP/1.1", 501, "unknown method"},
      {"post /request HTTP/1.1", 501, "unknown method"},
      {"Get /request HTTP/1.1", 501, "unknown method"},
      {"OPTIONS * HTTP/1.1", 405, "method not allowed"},
      {"OPTIONS /request HTTP/1.1", 405, "method not allowed"},
      {"CONNECT x:443 HTTP/1.1", 405, "method not allowed"},
      {"TRACE /request HTTP/1.1", 405, "method not allowed"},
  };
  const std::string event = "Probe(\"first\",1)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RawHTTPClient client(serving->port());
    client.send(c.line + "\r\nHost: x\r\nContent-Length: " + std::to_string(event.size()) + "\r\n\r\n" + event +
                get("/request"));
    auto response = client.response();
    EXPECT_EQ(response->getStatus(), c.status);
    EXPECT_EQ(response->getReason(), c.reason);
    EXPECT_EQ(response->getHeader("allow"), c.status == 405 ? "GET, HEAD, POST, PUT, DELETE" : "");
    EXPECT_TRUE(client.closedByServer());
  }
  EXPECT_EQ(recording.taken(), std::vector<std::string>{});
  for (const char* fault : {"unknown method", "method not allowed"}) EXPECT_EQ(refusalWarnings(log, fault), 1) << fault;
}

// A client that repeats a refused request costs one line per summary, and
// every repeat is counted in it: a method not served, a head without Host,
// lengths that differ, bad chunks.
TEST_F(HTTPConnectionHandlerTest, RepeatedRefusalsOfEachFaultAreCountedInTheSummary) {
  struct Case {
    std::string request;
    const char* fault;
  };
  const Case cases[] = {
      {"foo /request HTTP/1.1\r\nHost: x\r\n\r\n", "unknown method"},
      {"GET /request HTTP/1.1\r\n\r\n", "HTTP/1.1 request without Host"},
      {"PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy",
       "Content-Length values that differ"},
      {testing::chunkedHead("PUT", "/request") + "\r\nzz\r\nProbe\r\n0\r\n\r\n", "bad chunk"},
  };
  constexpr int kRepeats = 25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    logging::CoalescedLine::summariseAll();
    log.clear();
    for (int i = 0; i < kRepeats; ++i) {
      RawHTTPClient client(serving->port());
      client.send(c.request);
      EXPECT_EQ(client.response()->getReason(), c.fault);
      EXPECT_TRUE(client.closedByServer());
    }
    EXPECT_EQ(refusalWarnings(log, c.fault), 1);
    logging::CoalescedLine::summariseAll();
    EXPECT_TRUE(testing::anyLineStartsWith(log, std::string("WARN <net.http> HTTP request refused: ") + c.fault + ": " +
                                                    std::to_string(kRepeats - 1) + " more since the last summary"))
        << log.lines().size() << " lines";
  }
  EXPECT_EQ(recording.taken(), std::vector<std::string>{});
}

// An empty line before a request line is skipped, at a connection's start
// and between requests.
TEST_F(HTTPConnectionHandlerTest, EmptyLinesBeforeARequestLineAreSkipped) {
  RawHTTPClient client(serving->port());
  client.send("\r\n" + get("/ping") + "\r\n\r\n" + get("/a/1"));
  EXPECT_STREQ(client.response()->getBody(), "ping /ping");
  EXPECT_STREQ(client.response()->getBody(), "a /a/1");
  EXPECT_EQ(client.exchange(get("/ping"))->getStatus(), 200u);
}

// Read by its chunks, as the transfer coding overrides the length; then
// nothing more is read from the connection.
TEST_F(HTTPConnectionHandlerTest, ARequestWithBothALengthAndChunksIsAnsweredAndItsConnectionClosed) {
  RawHTTPClient client(serving->port());
  client.send("PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
              "a\r\nProbe(\"fir\r\n6\r\nst\",1)\r\n0\r\n\r\n"
              "PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: 19\r\n\r\nProbe(\"smuggled\",1)");
  auto response = client.response();
  EXPECT_EQ(response->getStatus(), 200u);
  EXPECT_EQ(response->getHeader("connection"), "close");
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(recording.taken(), std::vector<std::string>{"Probe(\"first\",1)"});
  EXPECT_TRUE(testing::anyLineStartsWith(log, "WARN HTTP request from 127.0.0.1:"));
}

// What is framed soundly keeps working: requests sent together are each
// answered in order, and a long kept-alive connection serves every one.
TEST_F(HTTPConnectionHandlerTest, SoundlyFramedRequestsAreEachServedInOrder) {
  const auto put = [](const std::string& body) {
    return "PUT /request HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  RawHTTPClient client(serving->port());
  client.send(put("a") + put("b") + "PUT /request HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "1;x=y\r\nc\r\n0\r\nX-Trailer: t\r\n\r\n");
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(client.response()->getBody(), "recorded") << i;
  EXPECT_EQ(recording.taken(), (std::vector<std::string>{"a", "b", "c"}));
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back(std::to_string(i));
    ASSERT_EQ(client.exchange(put(expected.back()))->getStatus(), 200u) << i;
  }
  EXPECT_EQ(recording.taken(), expected);
  EXPECT_FALSE(testing::anyLineStartsWith(log, "WARN HTTP request from "));
}

// The room a full port or a busy address makes for a new client: idle
// kept-alive connections give way first, the address's own when it holds
// its share of connections that have spoken; a client that still finds no
// room is answered 503 with Retry-After, never closed unanswered.
using zavuvivivu::testsupport::RawConnection;

struct RoomCase {
  const char* name;
  uint32_t maxConnections;
  uint32_t maxConnectionsPerAddress;
  std::vector<const char*> idle;  // kept alive after one request, oldest first
  std::vector<const char*> busy;  // inside a handler
  const char* newcomer;
  int status;
  size_t idleClosed;  // the oldest idle ones closed for the newcomer
};

void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.name; }

// The status of the response at the start of text; 0 for none.
int statusOf(const std::string& text) {
  return text.rfind("HTTP/1.1 ", 0) == 0 && text.size() >= 12 ? std::stoi(text.substr(9, 3)) : 0;
}

const std::string kPing = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds within = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RoomTest : public HTTPConnectionHandlerTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(RoomTest, ANewClientIsServedOrAnswered) {
  const RoomCase& c = GetParam();
  serving.reset();
  SocketConnectionDispatcher::setMaxConnections(c.maxConnections);
  SocketConnectionDispatcher::setMaxConnectionsPerAddress(c.maxConnectionsPerAddress);
  serving = std::make_unique<HTTPTestServer>();
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (const char* from : c.idle) {
    idle.push_back(std::make_unique<RawConnection>(serving->port(), from));
    ASSERT_TRUE(idle.back()->send(kPing));
    ASSERT_EQ(statusOf(idle.back()->receive("\r\n\r\n")), 200) << from;
    ASSERT_TRUE(eventually([&] { return SocketConnectionDispatcher::idleSocketCount() == idle.size(); }));
  }
  std::vector<std::unique_ptr<RawConnection>> busy;
  for (const char* from : c.busy) {
    busy.push_back(std::make_unique<RawConnection>(serving->port(), from));
    ASSERT_TRUE(busy.back()->send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(holding.holds(static_cast<int>(busy.size())));
  }
  RawConnection newcomer(serving->port(), c.newcomer);
  ASSERT_TRUE(newcomer.connected());
  newcomer.send(kPing);
  const std::string answer = newcomer.receive("\r\n\r\n");
  EXPECT_EQ(statusOf(answer), c.status) << shown(answer);
  if (c.status == 503) {
    EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << shown(answer);
    EXPECT_TRUE(newcomer.closedByServer());
  }
  for (size_t i = 0; i < c.idle.size(); ++i) {
    if (i < c.idleClosed) {
      EXPECT_TRUE(idle[i]->closedByServer()) << "idle connection " << i;
    } else {
      EXPECT_FALSE(idle[i]->closedByServer(std::chrono::milliseconds(200))) << "idle connection " << i;
    }
  }
  holding.release();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RoomTest,
    ::testing::Values(
        RoomCase{"IdleGiveWayOnAFullPort", 4, 4, {"127.1.0.1", "127.1.0.2", "127.1.0.3", "127.1.0.4"}, {}, "127.2.0.1",
                 200, 1},
        RoomCase{"TheAddressOwnIdleGiveWayToItsShare", 8, 2, {"127.1.0.1", "127.1.0.1"}, {}, "127.1.0.1", 200, 1},
        RoomCase{"ABusyAddressHoldsItsShare", 8, 2, {}, {"127.1.0.1", "127.1.0.1"}, "127.1.0.1", 503, 0},
        RoomCase{"AnotherAddressBesideABusyOne", 8, 2, {}, {"127.1.0.1", "127.1.0.1"}, "127.2.0.1", 200, 0},
        RoomCase{"ABusyPortRefuses", 2, 2, {}, {"127.1.0.1", "127.1.0.2"}, "127.2.0.1", 503, 0},
        RoomCase{"ABusyPortClosesItsIdleOne", 2, 2, {"127.1.0.3"}, {"127.1.0.1"}, "127.2.0.1", 200, 1}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

size_t linesWith(const testing::CapturingLogger& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A flood of refused clients writes one line with its cause, the others
// counted in the summary; so does a flood of silent connections closed to
// make room.
TEST_F(HTTPConnectionHandlerTest, RefusalsAreWrittenOnceWithTheirCauseAndCounted) {
  logging::CoalescedLine::summariseAll();
  serving.reset();
  SocketConnectionDispatcher::setMaxConnections(1);
  serving = std::make_unique<HTTPTestServer>();
  log.clear();
  RawConnection busy(serving->port(), "127.3.0.1");
  ASSERT_TRUE(busy.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(holding.holds(1));
  for (const std::string& from : zavuvivivu::testsupport::loopbackAddresses(4, 5)) {
    RawConnection refused(serving->port(), from.c_str());
    EXPECT_EQ(statusOf(refused.receive("\r\n\r\n")), 503) << from;
  }
  holding.release();
  EXPECT_EQ(linesWith(log, "Too many connections, refusing client"), 1u);
  EXPECT_EQ(linesWith(log, "WARN Too many connections, refusing client 127.4.0.1 with 503: every one of the port's 1 "
                           "connections (maxConnections) has spoken"),
            1u);
  logging::CoalescedLine::summariseAll();
  EXPECT_EQ(linesWith(log, "Too many connections, refusing client with 503: every connection had spoken: 4 more since "
                           "the last summary"),
            1u);

  // Silent connections: the first closes the idle one, each later one the
  // oldest silent one, answered.
  ASSERT_TRUE(eventually([] { return SocketConnectionDispatcher::idleSocketCount() == 1; }));
  log.clear();
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (const std::string& from : zavuvivivu::testsupport::loopbackAddresses(5, 6)) {
    silent.push_back(std::make_unique<RawConnection>(serving->port(), from.c_str()));
    ASSERT_TRUE(eventually([&] { return SocketConnectionDispatcher::liveSocketCount() == 1; }));
  }
  for (size_t i = 0; i + 1 < silent.size(); ++i) EXPECT_EQ(statusOf(silent[i]->receive("\r\n\r\n")), 503) << i;
  EXPECT_EQ(linesWith(log, "Unable to find connection type"), 1u);
  logging::CoalescedLine::summariseAll();
  EXPECT_EQ(linesWith(log, "Unable to find connection type for client: closed as the oldest waiting for its first "
                           "token: 4 more since the last summary"),
            1u);
}

// The threads of this process now, one entry each in /proc/self/task.
long threadCount() {
  long threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) threads += entry.is_directory();
  return threads;
}

// Bodies that trickle or stall, from many addresses, wait for their rest
// without a thread each: one whose rest comes is served, the others are
// answered 408 at the time-out.
TEST_F(HTTPConnectionHandlerTest, SlowBodiesOfManyAddressesHoldNoThreadEachAndAreAnswered408AtTheirDeadline) {
  constexpr int kSlow = 200;
  ASSERT_GE(zavuvivivu::testsupport::raiseDescriptorLimit(2 * kSlow + 256), static_cast<rlim_t>(2 * kSlow + 256));
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n";
  const long before = threadCount();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (const std::string& from : zavuvivivu::testsupport::loopbackAddresses(7, kSlow)) {
    slow.push_back(std::make_unique<RawConnection>(serving->port(), from.c_str()));
    ASSERT_TRUE(slow.back()->send(head + "ab")) << from;
  }
  RawConnection completed(serving->port(), "127.8.0.1");
  ASSERT_TRUE(completed.send(head + "ab"));
  ASSERT_TRUE(eventually([] { return SocketConnectionDispatcher::liveSocketCount() == kSlow + 1; }));
  // Each took a thread to read its head, briefly: well within the time-out
  // they are back with the pool, or gone.
  EXPECT_TRUE(eventually([&] { return threadCount() < before + 16; }, std::chrono::milliseconds(kTimeoutMs / 2)))
      << "threads: " << threadCount() << ", before: " << before;
  ASSERT_TRUE(completed.send("cdefghij"));
  const std::string served = completed.receive("abcdefghij");
  EXPECT_EQ(statusOf(served), 200) << shown(served);
  const auto from = std::chrono::steady_clock::now();
  for (size_t i = 0; i < slow.size(); ++i) {
    const std::string answer = slow[i]->receive("\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 408 Request Timeout") << i << ": " << shown(answer);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(kTimeoutMs + 2000));
  EXPECT_EQ(linesWith(log, "answered 408: its body did not arrive within"), 1u);
}

// Requests of every kind that stall part-way, from many addresses, wait for
// their rest without a thread each: heads stalled in their method, their
// request line or a field line, chunked
// bodies stalled in a chunk, bodies behind "Expect: 100-continue", and
// bodies of which more than a read buffer has come. A normal request from
// another address is served at once beside them; one of each kind whose
// rest comes is served whole; the others are answered 408 at the time-out,
// one warning for the late heads and one for the late bodies.
TEST_F(HTTPConnectionHandlerTest, StalledHeadsAndBodiesOfEveryKindHoldNoThreadEachAndAreAnswered408AtTheirDeadline) {
  struct Kind {
    const char* name;
    std::string begun;  // sent, and then nothing
    std::string rest;   // what makes it whole
    std::string body;   // what the echo answers once whole
  };
  const std::string large(300000, 'L');
  const std::vector<Kind> kinds = {
      {"head stalled in a field line", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nX-Slow: sl",
       "ow\r\n\r\nhi", "hi"},
      {"head stalled in its method", "PO", "ST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", "hi"},
      {"head stalled in its request line", "POST /echo HTTP/1.1", "\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", "hi"},
      {"chunked body stalled in a chunk",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "cde\r\n3;x=1\r\nfgh\r\n0\r\n\r\n",
       "abcdefgh"},
      {"chunked body stalled in a size line", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1",
       "0\r\n" + std::string(16, 'c') + "\r\n0\r\nX-Trailer: t\r\n\r\n", std::string(16, 'c')},
      {"body behind Expect: 100-continue",
       "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n", "0123456789",
       "0123456789"},
      {"body of which more than a read buffer has come",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n" + large.substr(0, 200000),
       large.substr(200000), large},
  };
  constexpr int kEach = 30;
  const int slowCount = kEach * static_cast<int>(kinds.size());
  log.clear();
  ASSERT_GE(zavuvivivu::testsupport::raiseDescriptorLimit(2 * slowCount + 256),
            static_cast<rlim_t>(2 * slowCount + 256));
  const long before = threadCount();
  const std::vector<std::string> addresses = zavuvivivu::testsupport::loopbackAddresses(10, slowCount);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (size_t i = 0; i < addresses.size(); ++i) {
    slow.push_back(std::make_unique<RawConnection>(serving->port(), addresses[i].c_str()));
    ASSERT_TRUE(slow.back()->send(kinds[i % kinds.size()].begun)) << addresses[i];
  }
  std::vector<std::unique_ptr<RawConnection>> completing;
  for (const Kind& kind : kinds) {
    completing.push_back(std::make_unique<RawConnection>(serving->port(), "127.11.0.1"));
    ASSERT_TRUE(completing.back()->send(kind.begun)) << kind.name;
  }
  ASSERT_TRUE(eventually([&] {
    return SocketConnectionDispatcher::liveSocketCount() == static_cast<size_t>(slowCount) + kinds.size();
  }));
  // Each took a thread to read what it sent, briefly: well within the
  // time-out they are back with the pool, or gone.
  EXPECT_TRUE(eventually([&] { return threadCount() < before + 16; }, std::chrono::milliseconds(kTimeoutMs / 2)))
      << "threads: " << threadCount() << ", before: " << before;
  {
    RawConnection normal(serving->port(), "127.12.0.1");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(normal.send(kPing));
    EXPECT_EQ(statusOf(normal.receive("\r\n\r\n")), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kAtOnce);
  }
  for (size_t k = 0; k < kinds.size(); ++k) {
    ASSERT_TRUE(completing[k]->send(kinds[k].rest)) << kinds[k].name;
    const std::string served = completing[k]->receive(kinds[k].body);
    EXPECT_EQ(statusOf(served), 200) << kinds[k].name << ": " << shown(served.substr(0, 200));
    EXPECT_NE(served.find("\r\n\r\n" + kinds[k].body), std::string::npos) << kinds[k].name;
  }
  const auto from = std::chrono::steady_clock::now();
  for (size_t i = 0; i < slow.size(); ++i) {
    const std::string answer = slow[i]->receive("\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 408 Request Timeout")
        << kinds[i % kinds.size()].name << ": " << shown(answer);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(kTimeoutMs + 2000));
  EXPECT_EQ(linesWith(log, "answered 408: its head did not arrive within"), 1u);
  EXPECT_EQ(linesWith(log, "answered 408: its body did not arrive within"), 1u);
}

// The requests set aside to wait for their rest hold at most
// maxWaitingRequestBytes together: one more past it is answered 503 with
// Retry-After at once, one line written and the others counted, and what a
// request held is given back once it is whole.
TEST_F(HTTPConnectionHandlerTest, RequestsWaitingForTheirRestHoldAtMostTheirBoundTogether) {
  serving.reset();
  SocketConnectionDispatcher::setMaxWaitingRequestBytes(250000);
  serving = std::make_unique<HTTPTestServer>();
  log.clear();
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 150000\r\n\r\n";
  const std::string first(100000, 'b');
  const std::string rest(50000, 'e');
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (const char* from : {"127.13.0.1", "127.13.0.2"}) {
    waiting.push_back(std::make_unique<RawConnection>(serving->port(), from));
    ASSERT_TRUE(waiting.back()->send(head + first)) << from;
  }
  ASSERT_TRUE(eventually([] { return HTTPConnectionHandler::waitingRequestBytes() >= 200000; }));
  for (const std::string& from : zavuvivivu::testsupport::loopbackAddresses(14, 5)) {
    RawConnection refused(serving->port(), from.c_str());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(refused.send(head + first)) << from;
    const std::string answer = refused.receive("\r\n\r\n");
    EXPECT_EQ(statusOf(answer), 503) << from << ": " << shown(answer.substr(0, 200));
    EXPECT_NE(answer.find("retry-after: 1\r\n"), std::string::npos) << shown(answer.substr(0, 200));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kAtOnce);
  }
  EXPECT_EQ(linesWith(log, "refused with 503: it holds"), 1u);
  EXPECT_EQ(linesWith(log, "(maxWaitingRequestBytes)"), 1u);
  // Once a waiting request is whole, what it held is given back: another
  // finds room.
  ASSERT_TRUE(waiting[0]->send(rest));
  EXPECT_EQ(statusOf(waiting[0]->receive(first + rest)), 200);
  RawConnection later(serving->port(), "127.13.0.3");
  ASSERT_TRUE(later.send(head + first));
  ASSERT_TRUE(eventually([] { return HTTPConnectionHandler::waitingRequestBytes() >= 200000; }));
  ASSERT_TRUE(later.send(rest));
  EXPECT_EQ(statusOf(later.receive(first + rest)), 200);
  logging::CoalescedLine::summariseAll();
  EXPECT_EQ(linesWith(log, "the requests waiting for their rest held maxWaitingRequestBytes: 4 more since the last "
                           "summary"),
            1u);
}

// Clients that pipeline requests and never read their answers hold no
// thread each: each connection holds its answer, waits for its client to
// take it without a thread, and is closed, counted, once it has waited the
// keep-alive time; a client of another address is served meanwhile.
TEST_F(HTTPConnectionHandlerTest, ClientsThatNeverReadTheirAnswersHoldNoThreadEach) {
  constexpr size_t kClients = 40;
  serving.reset();
  SocketConnectionDispatcher::setKeepAliveTimeSecs(3);
  serving = std::make_unique<HTTPTestServer>();
  const long before = threadCount();
  std::string requests;
  for (int i = 0; i < 200; ++i) requests += get("/long");
  std::vector<int> silent;
  for (size_t i = 0; i < kClients; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
    const int small = 4096;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    const std::string from = "127.0.12." + std::to_string(i + 1);
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(serving->port());
    port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&port), sizeof port), 0);
    ::send(fd, requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  // Every one of them still open, and their answers waiting without a thread.
  EXPECT_TRUE(eventually([&] {
    return SocketConnectionDispatcher::liveSocketCount() == kClients && threadCount() < before + 16;
  })) << "threads: " << threadCount() << ", before: " << before;
  RawHTTPClient normal(serving->port());
  EXPECT_EQ(normal.exchange(get("/ping"))->getStatus(), 200u);
  // Each closed at the keep-alive time: the first written, the others counted.
  const auto closed = [&] {
    logging::CoalescedLine::summariseAll();
    size_t count = linesWith(log, "Closed a connection of 127.0.12.");
    for (const std::string& line : log.lines()) {
      const std::string summary = "Closed a connection whose client did not take its answer: ";
      const size_t at = line.find(summary);
      if (at != std::string::npos) count += std::stoul(line.substr(at + summary.size()));
    }
    return count;
  };
  EXPECT_TRUE(eventually([&] { return closed() >= kClients; }));
  EXPECT_EQ(closed(), kClients);
  for (int fd : silent) ::close(fd);
}

}  // namespace
}  // namespace com::veloq
