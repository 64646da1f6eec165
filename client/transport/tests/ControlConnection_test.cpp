#include "transport/ControlConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../config/tests/ConfigTestData.h"
#include "message/MessagingException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "threads/Thread.h"
#include "transport/AllowedPeers.h"
#include "transport/Endpoint.h"
#include "transport/MessageTransfer.h"

namespace com::veloq::transport {
namespace {

// Requests wait for pending proxies at most this long.
const bool kShortTimeout = [] {
  setenv("VQ_TIMEOUT_DEFAULT", "2000", 1);
  return true;
}();

using message::MessagingException;
using Strings = std::vector<std::string>;

// The opening form with answers left untranslated, to see exception frames
// as they arrive.
class RawControlConnection : public ControlConnection {
 public:
  using ControlConnection::ControlConnection;

 protected:
  void transformException() override {}
};

// One accepted control connection served on its own thread, as the
// dispatcher would, and the opened connection to it.
class ControlConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ControlConnection::Init(); }

  void SetUp() override {
    ASSERT_TRUE(kShortTimeout);
    listener = std::make_unique<TCPListeningSocket>(0);
    server = std::thread([this] {
      TCPSocket* socket = listener->accept();
      ControlConnectionHandler handler;
      handler.handle(new SocketReadBuffer(socket, 131072), new SocketWriteBuffer(socket, 131072), socket);
    });
  }
  void TearDown() override {
    client.reset();
    if (server.joinable()) server.join();
  }

  void connect() { client = ControlConnection::getConnection("127.0.0.1", listener->getPort(), "test", "client"); }

  // The text of the MessagingException that request name with values ends in.
  std::string failureOf(const char* name, Values& values) {
    ResponseExchangeRequest exchange(new ResponseExchange(name));
    Request request(name, values);
    try {
      client->sendRequest(exchange, request, 10000, false);
    } catch (const MessagingException& e) {
      return e.what();
    }
    return "(answered)";
  }

  std::unique_ptr<TCPListeningSocket> listener;
  std::thread server;
  IntrusivePtr<ControlConnection> client;
};

TEST_F(ControlConnectionTest, IdentityRequestsAreAnswered) {
  connect();
  client->ping();
  const message::ComponentIDTuple ids = client->getComponentIDs();
  EXPECT_EQ(ids.physicalId, message::GetComponentPhysicalID());
  EXPECT_NE(ids.logicalId, client->getLocalIds().logicalId);
  EXPECT_EQ(client->getRemoteIDs(), ids);
  EXPECT_EQ(client->getProcessName(), "");
  EXPECT_TRUE(client->isSender());
  EXPECT_TRUE(client->isReceiver());
  EXPECT_FALSE(client->isStillConnectedSender());
  EXPECT_FALSE(client->isStillConnectedReceiver());
  client->setRemoteReceiverPending(true);
  EXPECT_TRUE(client->isStillConnectedReceiver());
  client->setRemoteReceiverPending(false);
  EXPECT_FALSE(client->isStillConnectedReceiver());
  // Answered normally without proxies.
  client->disconnectSender(true, "test");
  client->disconnectReceiver(false, "test");
}

TEST_F(ControlConnectionTest, UnknownNamesAreRefusedAndTheConnectionStaysOpen) {
  connect();
  for (const char* name : {"foo", "", "send", "sen", "sendAcks", "Ping", "setSingleton"}) {
    SCOPED_TRACE(name);
    Values none;
    EXPECT_EQ(failureOf(name, none), "Request not recognised");
  }
  client->ping();
}

TEST_F(ControlConnectionTest, MissingValuesAndProxiesAreReported) {
  connect();
  {
    Values values;
    values.add(new Value(static_cast<unsigned long>(1)));
    values.add(new Value(static_cast<unsigned int>(2)));
    EXPECT_EQ(failureOf("sendError", values), "Invalid request; expected at least 3 arguments but got 2");
  }
  {
    Values none;
    EXPECT_EQ(failureOf("setSingletonControlConnection", none),
              "Invalid request; expected at least 1 arguments but got 0");
  }
  EXPECT_THROW(client->sendAck(1, false, 0, false), MessagingException);
  EXPECT_THROW(client->requestAck(false, -1, 0), MessagingException);
  {
    // The form that names a number is known and, like the plain one, needs
    // the sender's proxy.
    Values values;
    values.add(new Value(static_cast<unsigned long>(7)));
    EXPECT_EQ(failureOf("requestAck", values), "Not connected");
  }
  {
    Values values;
    values.add(new Value(static_cast<unsigned long>(1)));
    values.add(new Value(false));
    values.add(new Value(static_cast<unsigned long>(0)));
    EXPECT_EQ(failureOf("sendAck", values), "Not connected");
  }
}

TEST_F(ControlConnectionTest, PendingReceiverIsWaitedForOnlyUntilTheTimeout) {
  connect();
  // The peer marks its own receiver pending; the wait must end anyway.
  client->setRemoteReceiverPending(true);
  // Traffic meanwhile, so that neither reader closes the connection as idle
  // (its wait is as long as the request time-out).
  std::atomic<bool> waiting{true};
  std::thread pinger([&] {
    while (waiting.load()) {
      client->ping();
      Thread::sleep(200);
    }
  });
  Values values;
  values.add(new Value(static_cast<unsigned long>(1)));
  values.add(new Value(false));
  values.add(new Value(static_cast<unsigned long>(0)));
  EXPECT_EQ(failureOf("sendAck", values), "Not connected");
  waiting.store(false);
  pinger.join();
}

TEST_F(ControlConnectionTest, DialsToPeersNotAllowedAreRefusedWithMessagingValue) {
  IntrusivePtr<RawControlConnection> raw(new RawControlConnection("127.0.0.1", listener->getPort(), "client"), "raw");
  raw->negotiate(true);
  Values values;
  values.add(ControlConnection::convertFromChannelList({"a"}));
  values.add(new Value(false));
  values.add(new Value("10.1.2.3"));
  values.add(new Value(static_cast<unsigned int>(80)));
  ResponseExchangeRequest exchange(new ResponseExchange("addChannels"));
  Request request("addChannels", values);
  try {
    raw->sendRequest(exchange, request, 10000, false);
    ADD_FAILURE() << "answered";
  } catch (const ResponseException& e) {
    EXPECT_STREQ(e.what(), "Connection to 10.1.2.3:80 not allowed (messaging allowedPeers)");
    ASSERT_EQ(e.getValues().count(), 1u);
    EXPECT_STREQ(e.getValues()[0]->getString(), "Messaging");
  }
  raw.reset();
}

TEST_F(ControlConnectionTest, ConfiguredAllowedPeersAreHonoured) {
  // Loopback is no longer listed, so the peer cannot make this process dial
  // back to the listener.
  tarnwell::connectivity::map_t configuration = testing::yamlMap("messaging:\n  allowedPeers: 10.0.0.0/8\n");
  AllowedPeers::configure(configuration);
  connect();
  Values values;
  values.add(ControlConnection::convertFromChannelList({"a"}));
  values.add(new Value(false));
  values.add(new Value("127.0.0.1"));
  values.add(new Value(static_cast<unsigned int>(listener->getPort())));
  const std::string refused = failureOf("addChannels", values);
  AllowedPeers::reset();
  EXPECT_EQ(refused,
            "Connection to 127.0.0.1:" + std::to_string(listener->getPort()) + " not allowed (messaging allowedPeers)");
}

TEST_F(ControlConnectionTest, CloseEndsBothSides) {
  connect();
  client->close();
  client->waitForClose();
  server.join();
  EXPECT_TRUE(client->isClosed());
}

TEST_F(ControlConnectionTest, ConnectionsRegisterAsSingletonsInBothDirections) {
  connect();
  const message::ComponentIDTuple serverIds = client->getComponentIDs();
  IntrusivePtr<ControlConnection> found = Endpoint::getSingletonControlConnection(serverIds, {}, "test", false);
  EXPECT_EQ(found, client);
  // The accepted side is registered under the client's ids; it cannot be
  // passed on to a third component.
  IntrusivePtr<ControlConnection> accepted = Endpoint::getSingletonControlConnection(client->getLocalIds(), {}, "test", false);
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(accepted->isOpenedHere());
  Values values;
  try {
    ControlConnection::addConnectionParameters(accepted, values);
    ADD_FAILURE() << "accepted connection passed on";
  } catch (const MessagingException& e) {
    EXPECT_STREQ(e.what(), "Cannot pass an incoming connection to a remote component");
  }
  ControlConnection::addConnectionParameters(client, values);
  ASSERT_EQ(values.count(), 3u);
  EXPECT_FALSE(values[0]->getBoolean());
  EXPECT_STREQ(values[1]->getString(), "127.0.0.1");
  EXPECT_EQ(values[2]->getInteger32(), listener->getPort());
  deleteValues(values);
  accepted.reset();
  found.reset();
}

TEST(ControlConnectionChannels, ListsTravelWithATrailingNull) {
  Value* two = ControlConnection::convertFromChannelList({"a", "b"});
  ASSERT_EQ(two->getType(), Value::LIST);
  EXPECT_EQ(two->getElementType(), Value::STRING);
  ASSERT_EQ(two->getValueList().count(), 3u);
  EXPECT_EQ(two->getValueList()[2]->getString(), nullptr);
  EXPECT_EQ(ControlConnection::convertToChannelList(two), (Strings{"a", "b"}));
  delete two;
  Value* none = ControlConnection::convertFromChannelList({});
  EXPECT_EQ(none->getValueList().count(), 0u);
  EXPECT_TRUE(ControlConnection::convertToChannelList(none).empty());
  delete none;
  EXPECT_EQ(ControlConnection::getChannelsString({"x", ""}), "x, all channels");
  EXPECT_EQ(ControlConnection::getChannelsString({}), "");
}

TEST(ControlConnectionChannels, NoViaMeansThisConnection) {
  Values values;
  ControlConnection::addConnectionParameters({}, values);
  ASSERT_EQ(values.count(), 3u);
  EXPECT_TRUE(values[0]->getBoolean());
  EXPECT_EQ(values[1]->getString(), nullptr);
  EXPECT_EQ(values[2]->getInteger32(), 0u);
  deleteValues(values);
}

}  // namespace
}  // namespace com::veloq::transport
