#include "transport/MessageConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message/EventSeq.h"
#include "message/InvalidRequestException.h"
#include "message/Message.h"
#include "message/MessagingException.h"
#include "message/Value.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "transport/Endpoint.h"
#include "transport/Request.h"
#include "transport/WouldBlockException.h"
#include "MessagingTestDoubles.h"

namespace com::veloq::transport {
namespace {

using message::Message;
using testing::Delivery;
using testing::eventsMessage;

// An accepted connection that records each delivered batch, with the
// connect requests at hand. Its reader runs on the test's thread.
class RecordingConnection : public testing::RecordingMessageConnection {
 public:
  using RecordingMessageConnection::RecordingMessageConnection;
  Response* handle(const char* name, std::vector<Value*> values) {
    Values v;
    for (Value* value : values) v.add(value);
    Request request(name, v);
    bool switchAfter = false;
    return handleRequest(&request, switchAfter);
  }
  std::string requestError(const char* name, std::vector<Value*> values) {
    try {
      delete handle(name, std::move(values));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  template <typename E>
  void translateRequestError(const E& e) {
    try {
      throw e;
    } catch (...) {
      transformRequestException();
    }
  }
};

// A connected pair over loopback: a raw client socket and the accepted
// message connection.
class MessageConnectionTest : public ::testing::Test {
 protected:
  MessageConnectionTest() {
    std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), 10000)); });
    TCPSocket* accepted = listener.accept();
    connector.join();
    server.reset(new RecordingConnection(accepted), "test");
  }

  // The magic, a blank and a switch frame: what a connecting peer sends
  // before its messages.
  static std::string handshake() {
    std::string bytes = std::string(MessageConnection::messageConnectionMagic) + " ";
    const unsigned char frame[14] = {0, 0, 0, 10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    return bytes + std::string(reinterpret_cast<const char*>(frame), sizeof frame);
  }

  static std::string frames(const Message& message, bool flag = false) {
    unsigned size = 4;
    unsigned firstEnd = 0;
    message.write(nullptr, size, flag, firstEnd);
    std::vector<unsigned char> buffer(size);
    unsigned position = 4;
    message.write(buffer.data(), position, flag, firstEnd);
    uint32_t length = firstEnd - 4;
    buffer[0] = static_cast<unsigned char>(length >> 24);
    buffer[1] = static_cast<unsigned char>(length >> 16);
    buffer[2] = static_cast<unsigned char>(length >> 8);
    buffer[3] = static_cast<unsigned char>(length);
    return std::string(reinterpret_cast<const char*>(buffer.data()), size);
  }

  static std::string events(uint64_t first, uint64_t last, bool flag = false) {
    std::unique_ptr<Message> m(eventsMessage(first, last));
    return frames(*m, flag);
  }

  static std::string lengthOnly(uint32_t length) {
    const char bytes[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                           static_cast<char>(length >> 8), static_cast<char>(length)};
    return std::string(bytes, 4);
  }

  // Writes bytes while nobody reads, so that they are all buffered when the
  // reader starts; then reads until the connection ends (the client's close,
  // or the reader's own decision).
  void sendAndRead(const std::string& bytes, bool closeClient = true) {
    client->writeBytes(bytes.data(), static_cast<unsigned>(bytes.size()), 10000);
    if (closeClient) client->close("test done");
    server->negotiate(false);
    server->readAll();
  }

  TCPListeningSocket listener{0};
  std::unique_ptr<TCPSocket> client;
  IntrusivePtr<RecordingConnection> server;
};

struct BatchCase {
  const char* name;
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // event frames first..last, in order
  std::vector<Delivery> expected;
};

class MessageConnectionBatchTest : public MessageConnectionTest,
                                   public ::testing::WithParamInterface<BatchCase> {};

TEST_P(MessageConnectionBatchTest, BufferedFramesAreMergedUntilTheyCannotJoin) {
  std::string bytes = handshake();
  for (auto [first, last] : GetParam().runs) bytes += events(first, last);
  sendAndRead(bytes);
  EXPECT_EQ(server->deliveries, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, MessageConnectionBatchTest,
    ::testing::Values(BatchCase{"TenConsecutive", {{5, 14}}, {{5, 14, 0, false}}},
                      BatchCase{"SentSeparately", {{5, 6}, {7, 9}, {10, 14}}, {{5, 14, 0, false}}},
                      BatchCase{"Gap", {{5, 6}, {8, 8}}, {{5, 6, 0, false}, {8, 8, 0, false}}},
                      BatchCase{"MoreThanOneBatch", {{1, 1001}}, {{1, 1000, 0, false}, {1001, 1001, 0, false}}}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST_F(MessageConnectionTest, KeepAliveBetweenFramesIsSkipped) {
  sendAndRead(handshake() + events(1, 2) + lengthOnly(0) + events(3, 3));
  EXPECT_EQ(server->deliveries, (std::vector<Delivery>{{1, 3, 0, false}}));
}

TEST_F(MessageConnectionTest, FlagByteAsksForFlushOfItsBatch) {
  std::unique_ptr<Message> deletion(testing::deleteNameMessage(4, "m"));
  sendAndRead(handshake() + events(1, 3, true) + frames(*deletion));
  EXPECT_EQ(server->deliveries,
            (std::vector<Delivery>{{1, 3, 0, true}, {4, 4, message::MESSAGETYPE_DELETE_NAME, false}}));
}

TEST_F(MessageConnectionTest, CloseFrameEndsTheConnectionWithoutDelivery) {
  Message closing(message::MESSAGETYPE_CONNECTION_CLOSE);
  // The client stays open: the close frame alone ends the reader.
  sendAndRead(handshake() + events(1, 2) + frames(closing), false);
  EXPECT_EQ(server->deliveries, (std::vector<Delivery>{{1, 2, 0, false}}));
  EXPECT_TRUE(server->isClosed());
}

TEST_F(MessageConnectionTest, OversizedFrameDropsTheConnection) {
  // The client stays open and sends nothing more: only the length ends it.
  sendAndRead(handshake() + events(1, 2) + lengthOnly(134217729) + "xxxx", false);
  EXPECT_EQ(server->deliveries, (std::vector<Delivery>{{1, 2, 0, false}}));
  EXPECT_TRUE(server->isClosed());
}

TEST_F(MessageConnectionTest, FrameTooShortForItsHeaderDropsTheConnection) {
  sendAndRead(handshake() + events(1, 1) + lengthOnly(5) + "12345", false);
  EXPECT_EQ(server->deliveries, (std::vector<Delivery>{{1, 1, 0, false}}));
  EXPECT_TRUE(server->isClosed());
}

TEST_F(MessageConnectionTest, PeerThatStopsMidFrameLosesOnlyItsConnection) {
  // A length promising 100 MB followed by a few bytes: the reader does not
  // set aside the promised block and ends when the peer goes.
  sendAndRead(handshake() + events(1, 1) + lengthOnly(100000000) + "abc");
  EXPECT_EQ(server->deliveries, (std::vector<Delivery>{{1, 1, 0, false}}));
  EXPECT_TRUE(server->isClosed());
}

TEST_F(MessageConnectionTest, UnknownRequestsAreNotRecognised) {
  EXPECT_EQ(server->requestError("foo", {}), "Request not recognised");
  EXPECT_EQ(server->requestError(nullptr, {}), "Request not recognised");
  EXPECT_EQ(server->requestError("", {}), "Request not recognised");
}

struct CountCase {
  const char* request;
  unsigned given;
  unsigned expected;
};

TEST_F(MessageConnectionTest, RequestsWithTooFewValuesNameTheCountNeeded) {
  const CountCase cases[] = {{"connectReceiver", 9, 10}, {"connectSender", 6, 7}, {"setSingletonMessageConnection", 1, 2}};
  for (const CountCase& c : cases) {
    std::vector<Value*> values;
    for (unsigned i = 0; i < c.given; ++i) values.push_back(new Value(true));
    EXPECT_EQ(server->requestError(c.request, values),
              InvalidRequestException(static_cast<int>(c.expected), static_cast<int>(c.given)).what())
        << c.request;
  }
}

TEST_F(MessageConnectionTest, GetComponentIdsAnswersTheConnectionsIds) {
  std::unique_ptr<Response> response(server->handle("getComponentIDs", {}));
  ASSERT_EQ(response->getValues().count(), 2u);
  EXPECT_EQ(response->getValues()[0]->getInteger64(), 0u);
  EXPECT_EQ(response->getValues()[1]->getInteger64(), 0u);
}

TEST_F(MessageConnectionTest, SingletonRequestWithTwoValuesRegistersUnderTheOtherFlag) {
  message::ComponentIDTuple ids(4242, 4242);
  std::unique_ptr<Response> response(
      server->handle("setSingletonMessageConnection", {new Value(true), new Value(4242ul)}));
  EXPECT_EQ(response->getValues().count(), 0u);
  // Flag true lands in the registry's slot for false, logical id = physical id.
  IntrusivePtr<MessageConnection> found =
      Endpoint::getSingletonMessageConnection(false, ids, IntrusivePtr<MessageConnection>(), "test");
  EXPECT_EQ(found.get(), server.get());
  EXPECT_FALSE(Endpoint::getSingletonMessageConnection(true, ids, IntrusivePtr<MessageConnection>(), "test"));
  Endpoint::setMessageConnection(false, ids, IntrusivePtr<MessageConnection>(), IntrusivePtr<MessageConnection>());
}

TEST_F(MessageConnectionTest, CloseRequestClosesTheConnection) {
  std::unique_ptr<Response> response(server->handle("close", {}));
  EXPECT_EQ(response->getValues().count(), 0u);
  server->waitForClose();
  EXPECT_TRUE(server->isClosed());
}

TEST_F(MessageConnectionTest, MessagingErrorsOfHandlersAreAnsweredAsMessagingExceptions) {
  try {
    server->translateRequestError(message::MessagingException("no control connection"));
    FAIL() << "not translated";
  } catch (const ResponseException& e) {
    EXPECT_STREQ(e.what(), "no control connection");
    ASSERT_EQ(e.getValues().count(), 1u);
    EXPECT_STREQ(e.getValues()[0]->getString(), "MessagingException");
  }
  EXPECT_THROW(server->translateRequestError(std::runtime_error("other")), std::runtime_error);
}

// A message connection that this process opens, talking to the accepted
// one over loopback.
class ConnectedPairTest : public ::testing::Test {
 protected:
  ConnectedPairTest() {
    std::thread connector([&] {
      opened.reset(new MessageConnection("127.0.0.1", listener.getPort(), message::ComponentIDTuple(7, 8)), "test");
    });
    TCPSocket* accepted = listener.accept();
    connector.join();
    server.reset(new RecordingConnection(accepted), "test");
    opened->negotiate(true);
    opened->start();
  }

  // Switches to messaging with a 64 KiB backlog limit and sends 60,000-byte
  // events without blocking to a peer that reads nothing, until a send is
  // refused; the refusal's text (empty when none came) and, in last, the
  // number of the last event sent.
  std::string fillBacklogUntilRefused(uint64_t& last) {
    opened->switchToMessaging();
    opened->setBufferedWriteLimit(65536);
    auto* events = new message::EventSeq(1, 1, true);
    events->events[0].text.set(std::string(60000, 'x').c_str());
    Message big(1, events);
    for (int i = 0; i < 10000; ++i) {
      last = big.first = big.last = static_cast<uint64_t>(i + 1);
      try {
        opened->sendMessage(big, false, true, false);
      } catch (const WouldBlockException& e) {
        return e.what();
      }
    }
    return "";
  }

  TCPListeningSocket listener{0};
  IntrusivePtr<MessageConnection> opened;
  IntrusivePtr<RecordingConnection> server;
};

TEST_F(ConnectedPairTest, SwitchedConnectionCarriesMessagesAndClosesInOrder) {
  std::thread reader([&] {
    server->negotiate(false);
    server->readAll();
  });
  EXPECT_EQ(opened->getComponentIDs(), message::ComponentIDTuple(0, 0));
  // The peer files its end as the singleton for this side's ids, under the
  // other flag.
  opened->setSingletonMessageConnection(true);
  message::ComponentIDTuple ids(7, 8);
  EXPECT_EQ(Endpoint::getSingletonMessageConnection(false, ids, IntrusivePtr<MessageConnection>(), "test").get(),
            server.get());
  opened->switchToMessaging();
  std::unique_ptr<Message> first(eventsMessage(1, 3));
  std::unique_ptr<Message> second(eventsMessage(4, 4));
  opened->sendMessage(*first, false, false, true);
  opened->sendMessage(*second, true, true, true);
  opened->close();  // a close frame, then waits until both sides have ended
  reader.join();
  // Emptying the slot closes what it held.
  Endpoint::setMessageConnection(false, ids, IntrusivePtr<MessageConnection>(), IntrusivePtr<MessageConnection>());
  EXPECT_TRUE(opened->isClosed());
  ASSERT_FALSE(server->deliveries.empty());
  EXPECT_EQ(server->deliveries.back().last, 4u);
  EXPECT_TRUE(server->deliveries.back().flush);
  EXPECT_THROW(opened->sendMessage(*first, false, true, true), message::MessagingException);
}

TEST_F(ConnectedPairTest, SlowPeerFirstFillsTheBacklogThenRefusesNonBlockingSends) {
  // The accepted side never reads: the kernel's buffers fill, then the
  // background writer's backlog.
  uint64_t last = 0;
  EXPECT_EQ(fillBacklogUntilRefused(last), "Would block while sending message");
  // Quiescing releases the backlog accounting, and closing ends the writer.
  opened->quiesce();
  EXPECT_EQ(opened->getBufferedBytes(), 0u);
  server->close();
  opened->close();
}

// What the backlog holds was accepted: a close waits behind it (bounded by
// the request time-out) instead of dropping it.
TEST_F(ConnectedPairTest, AClosePastAFullBacklogDeliversEveryAcceptedMessageFirst) {
  uint64_t refused = 0;
  ASSERT_FALSE(fillBacklogUntilRefused(refused).empty());
  std::thread reader([&] {
    server->negotiate(false);
    server->readAll();
  });
  opened->close();
  reader.join();
  // The reader joins frames it finds waiting into one delivery: every
  // accepted message, in order, and nothing past the refused one.
  EXPECT_EQ(testing::nextAfterContiguous(server->deliveries), refused) << ::testing::PrintToString(server->deliveries);
}

// A peer being dropped is not waited for: abandoning returns at once past a
// full backlog, which is discarded, so the peer never gets all that was
// accepted.
TEST_F(ConnectedPairTest, AnAbandonedConnectionEndsAtOnceAndDiscardsItsBacklog) {
  uint64_t refused = 0;
  ASSERT_FALSE(fillBacklogUntilRefused(refused).empty());
  const auto start = std::chrono::steady_clock::now();
  opened->abandon();
  opened->waitForClose();  // the reader ends with the socket
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(5)) << "against a request time-out of " << opened->getRequestTimeout() << " ms";
  EXPECT_EQ(opened->getBufferedBytes(), 0u);
  server->negotiate(false);
  server->readAll();
  ASSERT_FALSE(server->deliveries.empty());
  EXPECT_LT(server->deliveries.back().last + 1, refused);
}

// Bytes a sender held back belong to messages already accepted: writing
// them out neither waits for nor is refused by a backlog above the limit.
TEST_F(ConnectedPairTest, HeldBackBytesAreWrittenOutAboveTheBacklogLimitWithoutWaiting) {
  uint64_t last = 0;
  ASSERT_FALSE(fillBacklogUntilRefused(last).empty());
  std::unique_ptr<Message> held(eventsMessage(last + 1, last + 2));
  opened->sendMessage(*held, false, false, true);  // fits the pending bytes: nothing written yet
  // The peer still reads nothing: a write that waited for the backlog would
  // never return. The held bytes join the backlog behind what it holds.
  opened->flushPending();
  // Nothing else may write them now: the peer gets them only if the
  // background writer has them.
  opened->quiesce();
  std::thread reader([&] {
    server->negotiate(false);
    server->readAll();
  });
  EXPECT_TRUE(server->waitForDelivered(last + 2));
  server->close();
  reader.join();
  opened->close();
}

TEST(MessageConnectionStandInTest, SendOnAConnectionThatNeverSwitchedFailsOnceQuiesced) {
  IntrusivePtr<testing::FakeMessageConnection> connection(new testing::FakeMessageConnection(), "test");
  std::unique_ptr<Message> m(eventsMessage(1, 1));
  std::thread quiescer([&] { connection->quiesce(); });
  try {
    connection->MessageConnection::sendMessage(*m, false, true, true);
    FAIL() << "sent";
  } catch (const message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "Cannot send message as connection is closed");
  }
  quiescer.join();
}

}  // namespace
}  // namespace com::veloq::transport
