/*
 * Drives the remote proxy over loopback TCP, against the embedded server with the generic handlers
 * and against a small peer that records raw requests. In RemoteComponentTest a call runs from the
 * proxy through the socket and a handler to one shared TestComponentManagement, and the tests look
 * at both ends. That component and the server outlive each test, so tests set or restore the state
 * they depend on, while the proxy is new each time. The remaining tests cover a port nobody
 * listens on and the release of objects that are not proxies.
 */
#include "management/GenericComponentManagementImplementation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../http/tests/HTTPTestServer.h"
#include "../../threads/tests/ProcessLogCapture.h"
#include "TestComponentManagement.h"
#include "http/POXFormatter.h"
#include "http/POXReader.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPSocket.h"
#include "management/GenericHTTPHandlers.h"
#include "management/Management.h"
#include "net/TCPListeningSocket.h"
#include "testsupport/ports/FreePort.h"

namespace com::veloq::generic_component {
namespace {

using com::veloq::testing::HTTPTestServer;
using testing::TestComponentManagement;

// A peer that answers every request on one connection with a
// "veloq-response" map holding the props "response" and "logLevel" (a name
// this side does not know), and records what it got,
// so that a test sees the bytes the proxy sends.
class RecordingPeer {
 public:
  // Port 0 lets the system choose a free port, which port() then reports.
  RecordingPeer() : listener_(0), thread_([this] { serve(); }) {}
  ~RecordingPeer() {
    // Cancelling comes first so that a thread still waiting in accept() can end; the join then
    // keeps the members alive until the thread is done with them.
    listener_.cancel();
    thread_.join();
  }
  unsigned short port() { return listener_.getPort(); }
  // Returns a copy made under the lock, because serve() may still be appending.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> held(mutex_);
    return requests_;
  }

 private:
  // Serves a single connection. The loop is left only by an exception, such as a failed read once
  // the proxy has closed its side, so the empty catch is the normal end of the thread.
  void serve() {
    try {
      std::unique_ptr<TCPSocket> socket(listener_.accept());
      SocketReadBuffer reader(socket.get(), 131072);
      SocketWriteBuffer writer(socket.get(), 131072);
      for (;;) {
        HTTPRequest request(&reader, "", 0);
        request.read(5000);
        {
          std::lock_guard<std::mutex> held(mutex_);
          // Stored before the answer is written, so a caller that has its answer finds its request
          // in the list. Method, URI and body are joined by spaces, which leaves a trailing space
          // when there is no body.
          requests_.push_back(std::string(HTTPRequest::methodTypeToString(request.getMethodType())) + " " +
                              request.getURI() + " " + request.getBody());
        }
        POXFormatter f("transform.xslt");
        f.startMap("veloq-response");
        f.appendProperty("response", "recorded");
        f.appendProperty("logLevel", "VERBOSE");
        f.endMap();
        HTTPResponse response;
        response.setBody(f.getString());
        response.write(&writer);
      }
    } catch (const std::exception&) {
    }
  }

  // Members are built in this order and the thread starts using the others at once, so thread_ has
  // to stay last.
  TCPListeningSocket listener_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// One component served for the whole program, and a proxy to it.
class RemoteComponentTest : public ::testing::Test {
 protected:
  // The XML library is initialised before several threads parse documents, and the handlers are
  // registered before the server starts, so no request can arrive ahead of them.
  static void SetUpTestSuite() {
    management::InitManagement();
    component = new TestComponentManagement();
    initGenericHTTPHandlers(&component->log, component);
    server = new HTTPTestServer();
  }
  // The component is not deleted, because the registered handlers keep borrowing it.
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // A test may leave its connection closed or refused, so each one gets its own. Clearing the
    // allowed hosts undoes what an earlier test may have set.
    proxy.reset(connectToGenericComponentWithTimeout("127.0.0.1", server->port(), 5000));
    component->allowedHosts.clear();
  }
  // The proxy has to go back through the library's release function, so the unique_ptr gives it up
  // instead of deleting it.
  void TearDown() override { disconnectFromGenericComponent(proxy.release()); }

  // Gives the message of the management exception that the call throws, or "(no error)".
  // Exceptions of other types escape and fail the test.
  static std::string failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const GenericComponentManagementException& e) {
      return e.what();
    }
    return "(no error)";
  }

  static inline TestComponentManagement* component = nullptr;
  static inline HTTPTestServer* server = nullptr;
  std::unique_ptr<GenericComponentManagement> proxy;
};

TEST_F(RemoteComponentTest, IdentityGetters) {
  proxy->ping();
  EXPECT_TRUE(proxy->deepPing());
  EXPECT_STREQ(proxy->getName(), "engine1");
  EXPECT_STREQ(proxy->getType(), "zavuvivivu");
  EXPECT_STREQ(proxy->getComponentVersion(), "10.11.1");
  EXPECT_STREQ(proxy->getProductVersion(), "10.11.1");
  EXPECT_STREQ(proxy->getBuildNumber(), "rel-77");
  EXPECT_STREQ(proxy->getBuildPlatform(), "amd64-rhel8");
  EXPECT_EQ(proxy->getPID(), getpid());
  EXPECT_EQ(proxy->getPort(), 15903);
  EXPECT_EQ(proxy->getPhysicalId(), 41u);
  EXPECT_EQ(proxy->getLogicalId(), 42u);
  EXPECT_GT(proxy->getVMemory(), 1.0);  // MiB
  EXPECT_GT(proxy->getPMemory(), 0.0);
  EXPECT_LT(proxy->getUptime(), 600000u);
  EXPECT_FALSE(proxy->getHostname().empty());
  EXPECT_NE(proxy->getUsername(), nullptr);
  EXPECT_EQ(proxy->getCurrentDirectory()[0], '/');
  // The component's null must arrive as a null, not as an empty text.
  EXPECT_EQ(proxy->getZavuvivivu(), nullptr);
  // Our choice: an equal value reuses the copy the proxy keeps.
  EXPECT_EQ(proxy->getName(), proxy->getName());
}

// The deep ping asks the component's own health page: a component not
// ready yet is refused for now, with its reason and pause.
TEST_F(RemoteComponentTest, ADeepPingOfAComponentNotReadyYetIsRefusedForNow) {
  component->starting = true;
  try {
    proxy->deepPing();
    ADD_FAILURE() << "the deep ping of a starting component succeeded";
  } catch (const RefusedForNowException& e) {
    // The message joins the component's own reason with the pause, and the same pause is available
    // as a number, so a caller need not parse the text.
    EXPECT_NE(std::string(e.what()).find("refused this client for now: still starting; it asks to be tried again "
                                         "after 2 s"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(e.retryAfterSeconds(), 2u);
  }
  // Resets the shared component; the ping that follows also shows that the same proxy still works
  // after a refusal.
  component->starting = false;
  EXPECT_TRUE(proxy->deepPing());
}

TEST_F(RemoteComponentTest, LogLevel) {
  proxy->setLogLevel(LOGLEVEL_DEBUG);
  // Read from the component itself, so a proxy that merely remembered the level would not pass.
  EXPECT_EQ(component->level.load(), LOGLEVEL_DEBUG);
  EXPECT_EQ(proxy->getLogLevel(), LOGLEVEL_DEBUG);
  EXPECT_EQ(failure([&] { proxy->setLogLevel(LOGLEVEL_UNKNOWN); }), "Unrecognized log level: UNKNOWN");
  component->level = LOGLEVEL_INFO;
}

TEST_F(RemoteComponentTest, Requests) {
  // The test component joins the type and the arguments with a bar. The third argument has no
  // effect: the source recorded on the component's side is the address of the connection.
  EXPECT_EQ(proxy->doRequest("cpuProfile", {"on"}, "ignored"), "cpuProfile|on");
  {
    // The server's threads write these fields, so the test takes the component's mutex to read
    // them.
    std::lock_guard<std::mutex> held(component->mutex);
    EXPECT_EQ(component->lastSource, "Source:127.0.0.1");
  }
  EXPECT_EQ(failure([&] { proxy->doRequest("fail", {}, ""); }), "request failed");
  EXPECT_EQ(proxy->shutdown("tests done"), "");
  std::lock_guard<std::mutex> held(component->mutex);
  // The reason arrives with a prefix that ends in ") request: ", so only the tail is compared.
  EXPECT_NE(component->shutdownReason.find(") request: tests done"), std::string::npos);
}

// A stop request that comes while a stop is under way is answered with
// what the component says of it. From the stop's first moment, while the
// server's connections still serve, GET /info says the component is
// stopping and a deep ping fails; once the connections are shut down for
// the stop, the stop request and GET /info are still answered, and what
// else is asked is answered 503.
TEST_F(RemoteComponentTest, AStopRequestDuringAStopIsAnsweredAndADeepPingFails) {
  EXPECT_FALSE(proxy->isStopping());
  EXPECT_TRUE(proxy->deepPing());
  {
    std::lock_guard<std::mutex> held(component->mutex);
    component->stoppingNote = "the server is already stopping (first)";
  }
  // Set after the note, so a stop request that sees the component stopping also finds the text to
  // answer with.
  component->stopping = true;
  EXPECT_TRUE(proxy->isStopping());
  // A stopping component makes the deep ping return false, whereas one that is still starting
  // makes it throw.
  EXPECT_FALSE(proxy->deepPing());
  EXPECT_EQ(proxy->shutdown("again"), "the server is already stopping (first)");
  // Closes the open connections, the fixture's proxy included. Each check from here on opens its
  // own connection, so none relies on one staying open during a stop.
  HTTPConnectionHandler::shutdownConnections();
  std::unique_ptr<GenericComponentManagement> late(
      connectToGenericComponentWithTimeout("127.0.0.1", server->port(), 5000));
  EXPECT_EQ(late->shutdown("once more"), "the server is already stopping (first)");
  std::unique_ptr<GenericComponentManagement> pinging(
      connectToGenericComponentWithTimeout("127.0.0.1", server->port(), 5000));
  EXPECT_FALSE(pinging->deepPing());
  std::unique_ptr<GenericComponentManagement> asking(
      connectToGenericComponentWithTimeout("127.0.0.1", server->port(), 5000));
  EXPECT_NE(failure([&] { asking->doRequest("cpuProfile", {"on"}, ""); }).find("The server is stopping"),
            std::string::npos);
  // The shutting-down state belongs to the server, not to this test. Left on, it would have later
  // tests answered 503.
  HTTPConnectionHandler::setShuttingDown(false);
  component->stopping = false;
  // These proxies were made outside the fixture, so the test itself has to hand them to the
  // release function.
  disconnectFromGenericComponent(late.release());
  disconnectFromGenericComponent(pinging.release());
  disconnectFromGenericComponent(asking.release());
  std::lock_guard<std::mutex> held(component->mutex);
  component->stoppingNote.clear();
  EXPECT_NE(component->shutdownReason.find(") request: once more"), std::string::npos);
}

TEST(RemoteComponent, RequestDocuments) {
  RecordingPeer peer;
  std::unique_ptr<GenericComponentManagement> proxy(connectToGenericComponent("127.0.0.1", peer.port()));
  EXPECT_EQ(proxy->doRequest("cpuProfile", {"on"}, "not sent"), "recorded");
  // The peer answers "VERBOSE", a name this side does not know; that reads as LOGLEVEL_UNKNOWN and
  // does not throw.
  EXPECT_EQ(proxy->getLogLevel(), LOGLEVEL_UNKNOWN);
  // An answer without "success" is no success but a reading failure.
  try {
    proxy->disconnectSenderByComponentId(ComponentIDTuple(5, 7), "why");
    FAIL();
  } catch (const GenericComponentManagementException& e) {
    EXPECT_STREQ(e.what(), "XML parsing exception: map does not contain key \"success\"");
  }
  // Closing the proxy ends the peer's read, so the peer's destructor can join its thread.
  disconnectFromGenericComponent(proxy.release());
  const std::string head =
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"/resources/transform.xslt\"?>";
  std::vector<std::string> requests = peer.requests();
  // An assertion, because the indexes below would run past a shorter list.
  ASSERT_GE(requests.size(), 4u);
  // The test never asks for this one: the proxy reads /info before it sends its first command.
  EXPECT_EQ(requests[0], "GET /info ");
  // The type comes first in the list and the arguments follow. The source text "not sent" appears
  // nowhere in the document.
  EXPECT_EQ(requests[1], "PUT /request " + head +
                             "<map name=\"veloq-request\"><list name=\"request\"><prop name=\"type\">cpuProfile</prop>"
                             "<prop name=\"arg\">on</prop></list></map>");
  EXPECT_EQ(requests[2], "GET /logLevel ");
  // The id (5, 7) becomes the path part 5:7, followed by the kind of connection; only the reason
  // travels in the body.
  EXPECT_EQ(requests[3], "PUT /connections/5:7/sender/ " + head +
                             "<map name=\"veloq-request\"><prop name=\"reason\">why</prop></map>");
}

TEST_F(RemoteComponentTest, Information) {
  // The release function serves as the deleter, so the set is given back even when an expectation
  // fails.
  std::unique_ptr<GenericComponentInfo, void (*)(GenericComponentInfo*)> envp(proxy->getInfo("envp", false),
                                                                             deleteGenericComponentInfo);
  EXPECT_STREQ(envp->getName(), "envp");
  EXPECT_STREQ(envp->getData()[0]->getName(), "HOME");
  EXPECT_STREQ(envp->getData()[1]->getValue(), "********");  // the server always redacts
  EXPECT_EQ(envp->getData()[2], nullptr);
  EXPECT_EQ(failure([&] { proxy->getInfo("nonexistent", true); }), "Unimplemented category: nonexistent");
  // Our choice: the identity set, which the server answers as a map.
  std::unique_ptr<GenericComponentInfo, void (*)(GenericComponentInfo*)> identity(proxy->getInfo("", true),
                                                                                 deleteGenericComponentInfo);
  int n = 0;
  bool port = false;
  for (auto** tuple = identity->getData(); *tuple != nullptr; ++tuple, ++n) {
    if (std::string((*tuple)->getName()) == "port") port = std::string((*tuple)->getValue()) == "15903";
  }
  // 17 is the number of tuples that fillInfo() produces, so the whole identity set crosses the
  // connection.
  EXPECT_EQ(n, 17);
  EXPECT_TRUE(port);
  // Even without a definition the caller gets an ordinary text and no exception, as it does from a
  // local component.
  EXPECT_EQ(proxy->getSwaggerDescription("anything"), "Error, no swagger definition found\n");
}

TEST_F(RemoteComponentTest, Connections) {
  std::unique_ptr<GenericComponentConnectionSet> set(proxy->getConnections());
  ASSERT_EQ(set->nSenders(), 2);
  EXPECT_STREQ(set->getSender(0)->getName(), "early");  // sorted by the server
  EXPECT_STREQ(set->getSender(1)->getRemoteHost(), "10.0.0.1");
  EXPECT_EQ(set->getSender(1)->getRemotePort(), 4000);
  ASSERT_EQ(set->nReceivers(), 1);
  EXPECT_STREQ(set->getReceiver(0)->getChannels()[0], "orders");

  // True means that the component found and dropped the connection. An id that nobody has, as
  // below, throws with the component's message and does not return false.
  EXPECT_TRUE(proxy->disconnectSenderByComponentId(ComponentIDTuple(5, 7), "gone"));
  {
    std::lock_guard<std::mutex> held(component->mutex);
    EXPECT_EQ(component->disconnected, "sender 5:7 gone");
  }
  EXPECT_TRUE(proxy->disconnectReceiverByComponentId(ComponentIDTuple(5, 8), "gone"));
  EXPECT_EQ(failure([&] { proxy->disconnectSenderByComponentId(ComponentIDTuple(6, 1), "x"); }),
            "No component with that ID connected");
}

// Our client names the host and port it connected to, as HTTP/1.1 asks, so
// its changes pass the component's check exactly when that name is
// permitted.
TEST_F(RemoteComponentTest, RefusedHostReachesTheCaller) {
  // The Host header carries the port as well, so the bare address in the allowed list would not
  // match.
  const std::string named = "127.0.0.1:" + std::to_string(server->port());
  component->allowedHosts = {"only-this"};
  component->level = LOGLEVEL_INFO;
  EXPECT_EQ(failure([&] { proxy->setLogLevel(LOGLEVEL_WARN); }), "Invalid host header: " + named);
  // The host is checked before the change is made, so a refused request leaves the level as it
  // was.
  EXPECT_EQ(component->level.load(), LOGLEVEL_INFO);
  component->allowedHosts = {"only-this", named};
  proxy->setLogLevel(LOGLEVEL_WARN);
  EXPECT_EQ(component->level.load(), LOGLEVEL_WARN);
}

// Four threads make 20 rounds each on one shared proxy, so 4 * 20 = 80 rounds must succeed. An
// answer handed to the wrong caller would lose a count.
TEST_F(RemoteComponentTest, ConcurrentCalls) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (std::string(proxy->getName()) == "engine1" && proxy->getPort() == 15903) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 80);
}

TEST(RemoteComponent, NothingListening) {
  unsigned short port = zavuvivivu::testsupport::freePort();
  try {
    // The failure must come from connecting itself, not from the first call on a proxy.
    connectToGenericComponentWithTimeout("127.0.0.1", port, 2000);
    FAIL();
  } catch (const GenericComponentManagementException& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to connect to "), std::string::npos) << e.what();
  }
}

TEST(RemoteComponent, DisconnectRefusesOtherObjects) {
  com::veloq::testing::CapturingLogger& log = com::veloq::testing::processLogCapture();
  // Implements the same interface but did not come from the connect function. It lives on the
  // stack, so it must be logged and left alone; the null pointer brings the second warning.
  TestComponentManagement local;
  disconnectFromGenericComponent(&local);
  disconnectFromGenericComponent(nullptr);
  std::vector<std::string> lines = log.lines();
  const std::string warning =
      "WARN disconnectFromGenericComponent: asked to disconnect a GenericComponentManagement not returned by "
      "connectToGenericComponent()";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 2) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace com::veloq::generic_component
