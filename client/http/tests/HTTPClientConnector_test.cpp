/*
 * Drives HTTPClientConnector over real loopback connections against a server started inside the
 * test process. A recording handler notes the client port of the requests it gets, and since a
 * connection keeps its port, equal ports show reuse and different ports a new connection.
 * Connectors to one host and port share a pool of idle connections, and that pool, the idle time,
 * the answer limit and the give-up check are static, so a test that changes them has to put them
 * back. The fixture starts a new server for each test and stops it after the test's own connectors
 * are gone, while their closing requests can still be answered.
 */
#include "http/HTTPClientConnector.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTTPTestServer.h"
#include "http/HTTPException.h"
#include "http/HTTPRequestHandler.h"
#include "http/HTTPResponse.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "testsupport/ports/FreePort.h"

namespace com::veloq {
namespace {

using testing::HTTPTestServer;

// A small body limit, set before anything reads it.
const bool smallBodies = [] {
  // The last argument makes setenv replace a value inherited from the environment, so the
  // 1500-byte body sent further down is over the limit whatever the shell exports.
  setenv("VQ_HTTP_MAX_BODY", "1000", 1);
  return true;
}();

// Records, for every request, the client port it came from (one per
// connection) and its Connection header; answers with the request's body.
class RecordingHandler : public HTTPRequestHandler {
 public:
  struct Seen {
    int port;
    std::string uri;
    std::string connection;
  };
  HTTPResponse* handleRequest(HTTPRequest* request) override {
    {
      // Several client threads can have requests under way at once, and the test's thread reads
      // the list through seen(), so it is touched only under the lock.
      std::lock_guard<std::mutex> lock(m_mutex);
      // The entry is made before the answer exists. A test that holds its answer can therefore
      // look at the list at once, without waiting.
      m_seen.push_back({request->getRemotePort(), request->getURI(), request->getHeader("connection")});
    }
    auto* response = new HTTPResponse();
    // The body is passed on as a C string, so the echo ends at the first NUL byte; the tests send
    // plain text only.
    response->setBody(std::string(request->getBody(), request->getBodyLength()).c_str());
    return response;
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers loop over it without holding the lock.
    return m_seen;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<Seen> m_seen;
};

// Lives at namespace scope because its address is registered with a singleton that outlasts the
// single fixture.
RecordingHandler recorder;

class HTTPClientConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the handlers belong to a process-wide singleton; the static
    // local registers them once.
    static const bool registered = [] {
      HTTPConnectionHandler* http = HTTPConnectionHandler::getSingleton();
      http->registerRequestHandler("/ping", &recorder, false);
      http->registerRequestHandler("/data", &recorder, false);
      return true;
    }();
    (void)registered;
    // Entries left by the previous test have to go first, or portsOf() and goodbyes() would count
    // them.
    recorder.clear();
    SocketConnectionDispatcher::resetConfiguration();
    serving = std::make_unique<HTTPTestServer>();
  }
  // Runs after the test body has returned, so connectors local to the body have already closed
  // their connections against a live server. The idle time is static and would otherwise carry
  // over into the next test.
  void TearDown() override {
    serving.reset();
    HTTPClientConnector::setMaxIdleMs(HTTPClientConnector::kMaxIdleMs);
  }

  // requestResponse() returns a raw pointer that the caller owns. Wrapping it here lets a test
  // drop an answer it does not need by ignoring the result.
  std::unique_ptr<HTTPResponse> request(const HTTPClientConnector& connector, HTTPRequest::MethodType method,
                                        const char* uri, const char* body = nullptr) {
    return std::unique_ptr<HTTPResponse>(connector.requestResponse(method, uri, body));
  }

  // The client ports of the requests for uri, in order.
  static std::vector<int> portsOf(const std::string& uri) {
    std::vector<int> ports;
    // A request marked Connection: close is a connector's farewell, not a test's request, so it is
    // left out of the ports compared for reuse.
    for (const auto& seen : recorder.seen())
      if (seen.uri == uri && seen.connection != "close") ports.push_back(seen.port);
    return ports;
  }

  // Every closing exchange seen so far, as client ports.
  static std::vector<int> goodbyes() {
    std::vector<int> ports;
    for (const auto& seen : recorder.seen())
      if (seen.uri == "/ping" && seen.connection == "close") ports.push_back(seen.port);
    return ports;
  }

  std::unique_ptr<HTTPTestServer> serving;
};

TEST_F(HTTPClientConnectorTest, RequestsGoOutAndAnswersComeBack) {
  HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
  auto answer = request(connector, HTTPRequest::PUT, "/data", "<x/>");
  EXPECT_EQ(answer->getStatus(), 200u);
  EXPECT_STREQ(answer->getBody(), "<x/>");
  // No handler is registered for this path, so the 404 comes from the server itself. The
  // connection survives it: both requests ran one after the other on the single connection counted
  // below.
  auto missing = request(connector, HTTPRequest::GET, "/none");
  EXPECT_EQ(missing->getStatus(), 404u) << "any status is returned to the caller";
  EXPECT_EQ(connector.idleConnections(), 1u);
}

TEST_F(HTTPClientConnectorTest, ConnectorsOfOneEndpointShareItsConnections) {
  // The count covers the whole process, so it is compared with its earlier value and not with a
  // fixed number.
  const size_t endpointsBefore = HTTPClientConnector::endpointCount();
  auto first = std::make_unique<HTTPClientConnector>("127.0.0.1", serving->port(), 5000);
  HTTPClientConnector second("127.0.0.1", serving->port(), 5000);
  EXPECT_EQ(HTTPClientConnector::endpointCount(), endpointsBefore + 1);
  request(*first, HTTPRequest::GET, "/data");
  request(second, HTTPRequest::GET, "/data");
  const std::vector<int> ports = portsOf("/data");
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0], ports[1]) << "the second connector reused the first one's connection";
  // Ending one of the two connectors must leave the shared pool alone; the idle connection is
  // still seen through the other.
  first.reset();
  EXPECT_EQ(second.idleConnections(), 1u) << "the endpoint lives while a connector does";
}

TEST_F(HTTPClientConnectorTest, ConnectionsAreTakenLastInFirstOut) {
  HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
  // An out parameter: getConnection() sets it to true for a newly opened connection and to false
  // for one taken from the idle pool.
  bool fresh = false;
  HTTPClientConnector::Connection* a = connector.getConnection(fresh);
  EXPECT_TRUE(fresh);
  HTTPClientConnector::Connection* b = connector.getConnection(fresh);
  EXPECT_TRUE(fresh);
  // Idle connections form a stack. With a returned first and b second, b comes out first, and a
  // follows.
  connector.returnConnection(a);
  connector.returnConnection(b);
  EXPECT_EQ(connector.getConnection(fresh), b);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(connector.getConnection(fresh), a);
  connector.returnConnection(a);
  connector.returnConnection(b);
}

TEST_F(HTTPClientConnectorTest, ADeadReusedConnectionIsRetriedForGETOnly) {
  HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
  // Leaves one idle connection in the pool, which the shutdown below then closes from the server's
  // end.
  request(connector, HTTPRequest::GET, "/data");
  // The component closes its HTTP connections; the idle one is now dead.
  HTTPConnectionHandler::shutdownConnections();
  // Ends the shutting-down state, so that the same server goes on to answer the requests that
  // follow.
  HTTPConnectionHandler::setShuttingDown(false);
  auto again = request(connector, HTTPRequest::GET, "/data");
  EXPECT_EQ(again->getStatus(), 200u);
  const std::vector<int> ports = portsOf("/data");
  ASSERT_EQ(ports.size(), 2u);
  // The GET failed on the dead connection before reaching the handler, then went out again on a
  // new one; hence two entries in all, with different ports.
  EXPECT_NE(ports[0], ports[1]);

  HTTPConnectionHandler::shutdownConnections();
  HTTPConnectionHandler::setShuttingDown(false);
  try {
    // The connector cannot know whether a PUT was carried out before the connection broke, so it
    // reports the failure and leaves repeating it to the caller.
    request(connector, HTTPRequest::PUT, "/data", "x");
    ADD_FAILURE() << "a PUT on a dead connection succeeded";
  } catch (const HTTPException& e) {
    // The component did answer this connection before: it closed it since.
    EXPECT_EQ(std::string(e.what()), "127.0.0.1:" + std::to_string(serving->port()) +
                                         " closed the connection without answering");
  }
  EXPECT_EQ(portsOf("/data").size(), 2u) << "the PUT was not sent again";
  EXPECT_EQ(connector.idleConnections(), 0u) << "a broken connection is not kept";
  // The failure costs one request only: the pool is empty, so this PUT opens a new connection and
  // succeeds.
  EXPECT_EQ(request(connector, HTTPRequest::PUT, "/data", "y")->getStatus(), 200u);
}

TEST_F(HTTPClientConnectorTest, AConnectionTheComponentClosesIsNotKept) {
  HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
  // 1500 bytes against the limit of 1000 set at the top of the file, so the server refuses the
  // body with 413.
  const std::string tooLarge(1500, 'x');
  auto refused = request(connector, HTTPRequest::PUT, "/data", tooLarge.c_str());
  EXPECT_EQ(refused->getStatus(), 413u);
  EXPECT_EQ(refused->getHeader("connection"), "close");
  EXPECT_EQ(connector.idleConnections(), 0u);
  EXPECT_EQ(request(connector, HTTPRequest::PUT, "/data", "fits")->getStatus(), 200u);
}

TEST_F(HTTPClientConnectorTest, AnExpiredConnectionSaysGoodbyeAndIsReplaced) {
  HTTPClientConnector::setMaxIdleMs(200);
  HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
  request(connector, HTTPRequest::GET, "/data");
  // 400 ms idle is twice the 200 ms allowed. The connection is found expired when the next request
  // wants it, and is then replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  request(connector, HTTPRequest::GET, "/data");
  const std::vector<int> ports = portsOf("/data");
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_EQ(goodbyes(), std::vector<int>{ports[0]}) << "GET /ping with Connection close on the old connection";
}

TEST_F(HTTPClientConnectorTest, NothingListeningIsAnHTTPExceptionWithTheConnectError) {
  const unsigned short closedPort = zavuvivivu::testsupport::freePort();
  HTTPClientConnector connector("127.0.0.1", closedPort, 2000);
  try {
    request(connector, HTTPRequest::GET, "/ping");
    ADD_FAILURE() << "connected";
  } catch (const HTTPException& e) {
    // rfind() from position 0 can match only at the start, so this checks the prefix and leaves
    // the system's error text open.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to connect to ", 0), 0u) << e.what();
  }
  EXPECT_EQ(connector.idleConnections(), 0u);
}

TEST_F(HTTPClientConnectorTest, TheLastConnectorClosesTheEndpoint) {
  const size_t endpointsBefore = HTTPClientConnector::endpointCount();
  {
    HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
    bool fresh = false;
    HTTPClientConnector::Connection* a = connector.getConnection(fresh);
    HTTPClientConnector::Connection* b = connector.getConnection(fresh);
    // Both connections have to be idle when the scope ends, since the test expects one goodbye for
    // each.
    connector.returnConnection(a);
    connector.returnConnection(b);
  }
  EXPECT_EQ(HTTPClientConnector::endpointCount(), endpointsBefore);
  EXPECT_EQ(goodbyes().size(), 2u);
  HTTPClientConnector later("127.0.0.1", serving->port(), 5000);
  EXPECT_EQ(later.idleConnections(), 0u);
}

// Answers one request on each connection, then falls silent without closing.
class SilentAfterOneAnswer {
 public:
  SilentAfterOneAnswer() : m_listener(0), m_thread([this] { serve(); }) {}
  ~SilentAfterOneAnswer() {
    // Cancelling makes the blocked accept() throw, which ends serve(). Without it, join() would
    // wait for ever.
    m_listener.cancel();
    m_thread.join();
  }
  unsigned short port() { return m_listener.getPort(); }

 private:
  void serve() {
    // Keeps the accepted sockets open until the thread ends. If they were destroyed after the
    // answer, the client would see a closed connection and not a silent one.
    std::vector<std::unique_ptr<TCPSocket>> held;
    try {
      for (;;) {
        held.emplace_back(m_listener.accept());
        SocketReadBuffer reader(held.back().get(), 4096);
        // Reads up to the empty line that ends the request head. A body is not read, so only
        // requests without one suit this server.
        while (!reader.getCRLFLine(4096, 5000).empty()) {
        }
        const char answer[] = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n";
        // One less than the array's size, to leave out the terminating NUL.
        held.back()->writeBytes(answer, sizeof answer - 1, 5000);
      }
    } catch (const std::exception&) {
      // cancelled
    }
  }
  // Declared before m_thread because members are built in this order, and the thread calls
  // accept() on the listener as soon as it starts.
  TCPListeningSocket m_listener;
  std::thread m_thread;
};

TEST_F(HTTPClientConnectorTest, ASilentEndpointDelaysOnlyItself) {
  SilentAfterOneAnswer silent;
  HTTPClientConnector::setMaxIdleMs(100);
  auto stuck = std::make_unique<HTTPClientConnector>("127.0.0.1", silent.port(), 5000);
  request(*stuck, HTTPRequest::GET, "/ping");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Replacing the expired connection waits for its unanswered goodbye ...
  std::atomic<bool> replaced{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread slow([&] {
    request(*stuck, HTTPRequest::GET, "/ping");
    replaced = true;
  });
  // Gives the other thread time to get into its wait for the goodbye, so that the request below
  // really runs alongside it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // ... while requests to another endpoint go on meanwhile.
  HTTPClientConnector healthy("127.0.0.1", serving->port(), 5000);
  const auto other = std::chrono::steady_clock::now();
  EXPECT_EQ(request(healthy, HTTPRequest::GET, "/data")->getStatus(), 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - other, std::chrono::milliseconds(500));
  // Still false, so the healthy endpoint was served during the wait and not after it.
  EXPECT_FALSE(replaced.load());
  slow.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900)) << "the goodbye waits for its answer";
  EXPECT_LT(waited, std::chrono::milliseconds(5000)) << "but not for ever";
  HTTPClientConnector::setMaxIdleMs(0);
  stuck.reset();
}

// askGivenUp() takes no argument, so the flag it reports has to live outside the test.
std::atomic<bool> givenUp{false};
bool askGivenUp() { return givenUp.load(); }

// A port that takes connections (its listening socket's backlog does) and
// never answers: the answer limit ends each request, naming the endpoint,
// and so does the give-up check, sooner; a request that had no answer is
// not sent again.
TEST_F(HTTPClientConnectorTest, ARequestWithoutAnAnswerEndsAtTheAnswerLimitOrWhenGivenUp) {
  TCPListeningSocket silent(0);
  const std::string endpoint = "127.0.0.1:" + std::to_string(silent.getPort());
  HTTPClientConnector connector("127.0.0.1", silent.getPort(), 5000);
  HTTPClientConnector::setAnswerLimitMs(300);
  auto start = std::chrono::steady_clock::now();
  try {
    request(connector, HTTPRequest::GET, "/ping");
    ADD_FAILURE() << "answered";
  } catch (const HTTPNoAnswerException& e) {
    EXPECT_EQ(std::string(e.what()), endpoint + " took the connection but no answer came within 300 ms");
  }
  // 10 ms of slack below the 300 ms limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000)) << "sent once only";

  // Without a limit, the check alone ends the wait (the process waited for
  // has ended, say).
  HTTPClientConnector::setAnswerLimitMs(0);
  HTTPClientConnector::setGiveUpCheck(&askGivenUp);
  // Set before the request, so the wait can end as soon as the check is asked.
  givenUp = true;
  start = std::chrono::steady_clock::now();
  try {
    request(connector, HTTPRequest::PUT, "/data", "x");
    ADD_FAILURE() << "answered";
  } catch (const HTTPNoAnswerException& e) {
    EXPECT_EQ(std::string(e.what()), endpoint + " took the connection but no answer came before the wait for it was given up");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  HTTPClientConnector::setGiveUpCheck(nullptr);
  givenUp = false;

  // A component that answers is not hurried by either.
  HTTPClientConnector::setAnswerLimitMs(5000);
  HTTPClientConnector::setGiveUpCheck(&askGivenUp);
  HTTPClientConnector healthy("127.0.0.1", serving->port(), 5000);
  EXPECT_EQ(request(healthy, HTTPRequest::PUT, "/data", "abc")->getBody(), std::string("abc"));
  // TearDown restores only the idle time; the check and the limit are cleared here, or they would
  // act on later tests.
  HTTPClientConnector::setGiveUpCheck(nullptr);
  HTTPClientConnector::setAnswerLimitMs(0);
}

TEST_F(HTTPClientConnectorTest, ManyThreadsShareTheConnections) {
  HTTPClientConnector connector("127.0.0.1", serving->port(), 5000);
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is copied because the loop changes it while the threads run; the rest outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      HTTPClientConnector own("127.0.0.1", serving->port(), 5000);
      for (int i = 0; i < 40; ++i) {
        // Even rounds use the shared connector and odd ones the thread's own. Both name the same
        // endpoint, so all six threads draw on one pool.
        const HTTPClientConnector& use = i % 2 == 0 ? connector : own;
        // Each body is unique, for instance "3/17", so an answer delivered to the wrong request
        // would be noticed.
        const std::string body = std::to_string(t) + "/" + std::to_string(i);
        std::unique_ptr<HTTPResponse> answer(use.requestResponse(HTTPRequest::PUT, "/data", body.c_str()));
        if (answer->getBody() == body) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 6 threads times 40 requests. As a thread has one request under way at a time, no more than 6
  // connections are needed at once.
  EXPECT_EQ(answered.load(), 240);
  EXPECT_LE(connector.idleConnections(), 6u);
}

}  // namespace
}  // namespace com::veloq
