#include "transport/MessageSender_Proxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MessagingTestDoubles.h"
#include "message/DisconnectionInProgressException.h"
#include "transport/AsynchronousDisconnectorThread.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/OutOfBandSenderImpl.h"

namespace com::veloq::transport {
namespace {

using corba::AsynchronousDisconnectorThread;
using corba::MessageReceiverImpl;
using message::ComponentIDTuple;
using message::Message;
using namespace testing;

// Waits until every asynchronous disconnection started so far has ended.
void waitForAsyncDisconnections() {
  AsynchronousDisconnectorThread::shutdown();
  AsynchronousDisconnectorThread::restart();
}

class MessageSenderProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MessageReceiverImpl::resetForTesting();
    MessageReceiverImpl::Init(callbacks, nullptr);
  }
  static void TearDownTestSuite() { MessageReceiverImpl::Shutdown(true); }

  MessageSenderProxyTest()
      : control(new FakeControlConnection(), "test"),
        messages(new FakeMessageConnection(), "test"),
        proxy(makeProxy(control.get(), &receiver, ids)) {}

  // A proxy over the fixture's message connection that answers on
  // controlConnection and delivers to r.
  IntrusivePtr<MessageSender_Proxy> makeProxy(FakeControlConnection* controlConnection,
                                             message::MessageReceiverInterface* r, ComponentIDTuple& componentIds) {
    return IntrusivePtr<MessageSender_Proxy>(
        new MessageSender_Proxy(IntrusivePtr<ControlConnection>(controlConnection),
                                IntrusivePtr<MessageConnection>(messages.get()), r, componentIds, 30.0f),
        "test");
  }

  void send(Message* message, bool ackRequested = false) {
    std::unique_ptr<Message> owned(message);
    proxy->sendMessageImpl(owned.get(), ackRequested);
  }

  uint64_t lastNakRequest() {
    AutoMutex lock(&proxy->mutex());
    return proxy->lastNakRequestLocked();
  }
  uint64_t lastSent() {
    AutoMutex lock(&proxy->mutex());
    return proxy->lastSentLocked();
  }

  static inline RecordingCallbacks* callbacks = new RecordingCallbacks();
  ComponentIDTuple ids{77, 78};
  RecordingReceiver receiver;
  IntrusivePtr<FakeControlConnection> control;
  IntrusivePtr<FakeMessageConnection> messages;
  IntrusivePtr<MessageSender_Proxy> proxy;
};

std::vector<uint64_t> range(uint64_t first, uint64_t last) {
  std::vector<uint64_t> seqs;
  for (uint64_t s = first; s <= last; ++s) seqs.push_back(s);
  return seqs;
}

// Arrival order -> delivered order and the NAK request left behind.
TEST_F(MessageSenderProxyTest, EventMessagesAreDeliveredInOrderOnce) {
  struct Arrival {
    uint64_t first;
    uint64_t last;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<uint64_t> delivered;
    uint64_t nakRequest;
  };
  const Case cases[] = {
      {"gap filled late", {{1, 10}, {21, 30}, {11, 20}}, range(1, 30), 20},
      {"retransmission overlapping the delivered", {{1, 10}, {5, 15}}, range(1, 15), 0},
      {"piece before a queued message", {{1, 10}, {15, 20}, {12, 18}, {11, 11}}, range(1, 20), 14},
      {"exact duplicate", {{1, 5}, {1, 5}}, range(1, 5), 0},
      {"reversed pair", {{3, 4}, {1, 2}}, range(1, 4), 2},
      {"in-order message covering a queued one", {{1, 3}, {6, 8}, {4, 10}}, range(1, 10), 5},
      {"two gaps", {{7, 7}, {4, 5}, {1, 2}, {3, 3}, {6, 6}}, range(1, 7), 6},
      {"stale message only", {{1, 4}, {2, 3}}, range(1, 4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReceiver caseReceiver;
    ComponentIDTuple caseIds(90, 91);
    IntrusivePtr<MessageSender_Proxy> caseProxy = makeProxy(control.get(), &caseReceiver, caseIds);
    for (const Arrival& a : c.arrivals) {
      std::unique_ptr<Message> m(eventsMessage(a.first, a.last));
      caseProxy->sendMessageImpl(m.get(), false);
    }
    EXPECT_EQ(caseReceiver.seqs(), c.delivered);
    std::vector<uint64_t> seqs = caseReceiver.seqs();
    std::vector<std::string> texts = caseReceiver.texts();
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(texts[i], "e" + std::to_string(seqs[i]));
    AutoMutex lock(&caseProxy->mutex());
    EXPECT_EQ(caseProxy->lastNakRequestLocked(), c.nakRequest);
    EXPECT_EQ(caseProxy->queueLengthLocked(), 0u);
  }
}

TEST_F(MessageSenderProxyTest, GapIsQueuedWithNakRequestUntilFilled) {
  send(eventsMessage(1, 10));
  send(eventsMessage(21, 30));
  EXPECT_EQ(receiver.seqs(), range(1, 10));
  EXPECT_EQ(lastNakRequest(), 20u);
  send(eventsMessage(11, 20));
  EXPECT_EQ(receiver.seqs(), range(1, 30));
  EXPECT_EQ(lastSent(), 30u);
}

TEST_F(MessageSenderProxyTest, PieceFillsOnlyTheHoleBeforeAQueuedMessage) {
  send(eventsMessage(1, 10));
  send(eventsMessage(15, 20));
  send(eventsMessage(12, 18));
  AutoMutex lock(&proxy->mutex());
  EXPECT_EQ(proxy->queueLengthLocked(), 2u);  // 12-14 and 15-20
}

TEST_F(MessageSenderProxyTest, NonEventMessagesAreCollapsedAndDeduplicated) {
  send(eventsMessage(1, 1));
  std::unique_ptr<Message> wide(deleteNameMessage(3, "x"));
  wide->last = 5;  // collapsed to 3
  proxy->sendMessageImpl(wide.get(), false);
  send(deleteNameMessage(3, "x"));  // duplicate of the queued one
  send(deleteNameMessage(1, "x"));  // already delivered
  send(eventsMessage(2, 2));
  EXPECT_EQ(receiver.seqs(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(receiver.texts()[2], "type 3");
}

TEST_F(MessageSenderProxyTest, AcknowledgementRequestsNeverMoveBack) {
  proxy->sendAck(9, false, 0);
  proxy->sendAck(7, false, 0);
  proxy->sendAck(4, true, 2);
  proxy->sendAck(3, true, 1);
  AutoMutex lock(&proxy->mutex());
  EXPECT_EQ(proxy->lastAckRequestLocked(), 9u);
  EXPECT_EQ(proxy->lastNakRequestLocked(), 4u);
  EXPECT_EQ(proxy->lastLowestReplayRequestLocked(), 2u);
}

TEST_F(MessageSenderProxyTest, RequestedAcknowledgementGoesToTheSenderAtOnce) {
  send(eventsMessage(1, 3));
  proxy->sendAck(3, false, 0);
  send(eventsMessage(4, 4), true);
  EXPECT_TRUE(control->hasRequest("ack 3 0"));
}

// A receiver that, like the engine's, asks its sender to acknowledge each
// message once it has handled it.
class AcknowledgingReceiver : public RecordingReceiver {
 public:
  void showMessage(const Message& message, bool ackRequested) override {
    RecordingReceiver::showMessage(message, ackRequested);
    sender->sendAck(message.last, false, 0);
  }
  MessageSender_Proxy* sender = nullptr;
};

// The acknowledgements that went to the sender, in order.
std::vector<std::string> acksOf(FakeControlConnection& control) {
  std::vector<std::string> acks;
  for (const std::string& r : control.requests())
    if (r.rfind("ack ", 0) == 0) acks.push_back(r);
  return acks;
}

// A sender's flush asks for the acknowledgement of its last number: it is
// sent as soon as the receiver acknowledges that number, whether the
// request comes before, after or while out-of-order messages wait, and
// never for a number not yet handled.
TEST_F(MessageSenderProxyTest, AcknowledgementAskedForUpToANumberIsSentOnceItIsHandled) {
  struct Step {
    enum { DELIVER, ASK } what;
    uint64_t first;
    uint64_t last;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> acks;
  };
  const Case cases[] = {
      {"asked before the events arrive",
       {{Step::ASK, 10, 10}, {Step::DELIVER, 1, 5}, {Step::DELIVER, 6, 10}, {Step::DELIVER, 11, 12}},
       {"ack 10 0"}},
      {"asked once they were handled", {{Step::DELIVER, 1, 5}, {Step::ASK, 5, 5}}, {"ack 5 0"}},
      {"asked for an earlier number", {{Step::DELIVER, 1, 8}, {Step::ASK, 3, 3}}, {"ack 8 0"}},
      {"the number waits behind a gap",
       {{Step::DELIVER, 4, 6}, {Step::ASK, 6, 6}, {Step::DELIVER, 1, 3}},
       {"ack 6 0"}},
      {"nothing asked", {{Step::DELIVER, 1, 5}, {Step::DELIVER, 6, 6}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntrusivePtr<FakeControlConnection> caseControl(new FakeControlConnection(), "test");
    AcknowledgingReceiver caseReceiver;
    ComponentIDTuple caseIds(93, 94);
    IntrusivePtr<MessageSender_Proxy> caseProxy = makeProxy(caseControl.get(), &caseReceiver, caseIds);
    caseReceiver.sender = caseProxy.get();
    for (const Step& step : c.steps) {
      if (step.what == Step::ASK) {
        caseProxy->acknowledgeWhenDelivered(step.last);
      } else {
        std::unique_ptr<Message> m(eventsMessage(step.first, step.last));
        caseProxy->sendMessageImpl(m.get(), false);
      }
    }
    EXPECT_EQ(acksOf(*caseControl), c.acks);
  }
}

// A receiver that acknowledges later, on a thread of its own (as the
// engine does for injections): the acknowledgement goes when it comes.
TEST_F(MessageSenderProxyTest, AcknowledgementAskedForGoesWhenALateReceiverGivesIt) {
  proxy->acknowledgeWhenDelivered(5);
  send(eventsMessage(1, 5));
  EXPECT_TRUE(acksOf(*control).empty());
  std::thread([this] { proxy->sendAck(5, false, 0); }).join();
  EXPECT_EQ(acksOf(*control), (std::vector<std::string>{"ack 5 0"}));
}

// Flushing after every batch: each flush is answered by an acknowledgement
// of its own batch, in order, with no acknowledgement timer running.
TEST_F(MessageSenderProxyTest, ManyFlushesInARowAreEachAcknowledged) {
  AcknowledgingReceiver acknowledging;
  ComponentIDTuple flushIds(95, 96);
  IntrusivePtr<MessageSender_Proxy> flushing = makeProxy(control.get(), &acknowledging, flushIds);
  acknowledging.sender = flushing.get();
  std::vector<std::string> expected;
  constexpr uint64_t kBatch = 10;
  for (uint64_t batch = 0; batch < 50; ++batch) {
    const uint64_t last = (batch + 1) * kBatch;
    flushing->acknowledgeWhenDelivered(last);
    std::unique_ptr<Message> m(eventsMessage(last - kBatch + 1, last));
    flushing->sendMessageImpl(m.get(), false);
    expected.push_back("ack " + std::to_string(last) + " 0");
  }
  EXPECT_EQ(acksOf(*control), expected);
}

TEST_F(MessageSenderProxyTest, ToStringListsTheSequenceState) {
  send(eventsMessage(1, 2));
  proxy->sendAck(2, false, 0);
  EXPECT_EQ(proxy->toString(">"),
            ">MessageSender_Proxy: \n>        lastSent=2\n>        lastAckRequest=2\n>        lastAckSent=0\n"
            ">        lastNakRequest=0\n>        lastLowestReplayRequest=0\n>        lastNakSent=0\n");
}

TEST_F(MessageSenderProxyTest, QuiescedProxyDropsQueueAndRefusesRequests) {
  send(eventsMessage(1, 1));
  send(eventsMessage(5, 6));
  proxy->quiesce();
  EXPECT_TRUE(messages->isClosed());
  {
    AutoMutex lock(&proxy->mutex());
    EXPECT_EQ(proxy->queueLengthLocked(), 0u);
  }
  send(eventsMessage(2, 4));
  EXPECT_EQ(receiver.seqs(), range(1, 1));
  EXPECT_THROW(proxy->sendAck(1, false, 0), message::DisconnectionInProgressException);
  size_t before = control->requests().size();
  try {
    proxy->ping();
    FAIL() << "ping succeeded";
  } catch (const message::DisconnectionInProgressException& e) {
    EXPECT_STREQ(e.what(), "Cannot ping, disconnection in progress");
    EXPECT_EQ(e.getLogLevel(), 7);
  }
  EXPECT_EQ(control->requests().size(), before);
}

TEST_F(MessageSenderProxyTest, PingAsksBothConnectionsAndNoticesAForgottenReceiver) {
  proxy->ping();
  EXPECT_EQ(control->requests(), (std::vector<std::string>{"ping", "isStillConnectedReceiver"}));
  control->setStillConnected(false);
  try {
    proxy->ping();
    FAIL() << "ping succeeded";
  } catch (const message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "Not connected any more");
  }
}

class ThrowingReceiver : public RecordingReceiver {
 public:
  void showMessage(const Message& message, bool ackRequested) override {
    if (message.first == 1) throw std::runtime_error("receiver failed");
    RecordingReceiver::showMessage(message, ackRequested);
  }
};

TEST_F(MessageSenderProxyTest, ReceiverExceptionPassesOnAndLeavesNoActivityBehind) {
  ThrowingReceiver failing;
  ComponentIDTuple otherIds(91, 92);
  IntrusivePtr<MessageSender_Proxy> other = makeProxy(control.get(), &failing, otherIds);
  std::unique_ptr<Message> third(eventsMessage(3, 3));
  other->sendMessageImpl(third.get(), false);
  std::unique_ptr<Message> first(eventsMessage(1, 2));
  EXPECT_THROW(other->sendMessageImpl(first.get(), false), std::runtime_error);
  // quiesce() would wait for ever for an activity left counted.
  other->quiesce();
  EXPECT_TRUE(failing.seqs().empty());
}

// Proxies filed with the receiving side, so that asynchronous disconnections
// reach the host callbacks.
class RegisteredSenderProxyTest : public MessageSenderProxyTest {
 protected:
  RegisteredSenderProxyTest() { MessageReceiverImpl::registerConnection(ids, proxy); }
  ~RegisteredSenderProxyTest() override {
    waitForAsyncDisconnections();
    if (MessageReceiverImpl::getSenderProxy(ids)) proxy->disconnect(true, "test over", false);
  }

  // The reasons reported since the test began.
  std::vector<std::string> newDisconnections(size_t n) {
    std::vector<std::string> all = callbacks->waitForDisconnections(before + n);
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }

  size_t before = callbacks->disconnections().size();
};

TEST_F(RegisteredSenderProxyTest, BrokenInjectionRunsDisconnectTheSender) {
  using message::MESSAGETYPE_INJECT_VUZEZEZOVUVER;
  send(fragmentMessage(1, MESSAGETYPE_INJECT_VUZEZEZOVUVER, 5, false));
  send(fragmentMessage(2, MESSAGETYPE_INJECT_VUZEZEZOVUVER, 6, false));
  EXPECT_EQ(newDisconnections(1),
            (std::vector<std::string>{"dirty Got inject fragment with wrong id; got 6, expecting 5"}));
  waitForAsyncDisconnections();
  EXPECT_TRUE(control->hasRequest("disconnectReceiver dirty Got inject fragment with wrong id; got 6, expecting 5"));
  EXPECT_EQ(receiver.seqs(), range(1, 1));
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(ids));
}

TEST_F(RegisteredSenderProxyTest, DeleteInsideAnInjectionDisconnectsNamingTheExpectedType) {
  send(fragmentMessage(1, message::MESSAGETYPE_INJECT_ZIVO, 5, false));
  send(deleteNameMessage(2, "x"));
  EXPECT_EQ(newDisconnections(1),
            (std::vector<std::string>{"dirty Got unexpected message type; expecting ZIvo inject fragment"}));
}

TEST_F(RegisteredSenderProxyTest, WrongTypeInsideAnInjectionIsNamed) {
  send(fragmentMessage(1, message::MESSAGETYPE_INJECT_ZIVO, 5, false));
  send(fragmentMessage(2, message::MESSAGETYPE_INJECT_VIZ, 5, true));
  EXPECT_EQ(newDisconnections(1),
            (std::vector<std::string>{"dirty Got inject fragment with wrong type; got VIZ, expecting ZIvo"}));
}

TEST_F(RegisteredSenderProxyTest, CompleteInjectionRunsAreDelivered) {
  send(fragmentMessage(1, message::MESSAGETYPE_INJECT_VIZ, 5, true));  // one fragment
  send(fragmentMessage(2, message::MESSAGETYPE_INJECT_ZIVO, 6, false));
  send(fragmentMessage(3, message::MESSAGETYPE_INJECT_ZIVO, 6, true));
  send(deleteNameMessage(4, "x"));
  EXPECT_EQ(receiver.seqs(), range(1, 4));
  EXPECT_TRUE(callbacks->disconnections().size() == before);
}

TEST_F(RegisteredSenderProxyTest, FailedChannelRequestDisconnectsOnce) {
  control->setFailRequests(true);
  EXPECT_THROW(proxy->addChannels({"a"}), message::MessagingException);
  EXPECT_THROW(proxy->addChannels({"b"}), message::MessagingException);
  EXPECT_EQ(newDisconnections(1),
            (std::vector<std::string>{"dirty Caught REMOTE exception from addChannels() on remote sender"}));
  waitForAsyncDisconnections();
  EXPECT_EQ(callbacks->disconnections().size(), before + 1);
}

TEST_F(RegisteredSenderProxyTest, LostControlConnectionDisconnectsWithoutTellingThePeer) {
  control->close();
  EXPECT_EQ(newDisconnections(1), (std::vector<std::string>{"dirty Connection closed"}));
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(ids));
  for (const std::string& request : control->requests()) EXPECT_NE(request.rfind("disconnectReceiver", 0), 0u);
}

TEST_F(MessageSenderProxyTest, ConnectClearsAStaleRegistrationAtThePeerFirst) {
  IntrusivePtr<FakeControlConnection> peer(new FakeControlConnection(ComponentIDTuple(300, 301)), "test");
  ComponentIDTuple senderIds;
  IntrusivePtr<MessageSender_Proxy> connected =
      MessageSender_Proxy::connect(IntrusivePtr<ControlConnection>(peer.get()), IntrusivePtr<MessageConnection>(messages.get()),
                                   &receiver, senderIds, {"ch"}, false);
  EXPECT_EQ(senderIds, ComponentIDTuple(77, 78));  // as the message connection reports them
  std::vector<std::string> requests = peer->requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0], "getComponentIDs");
  EXPECT_EQ(requests[1], "isStillConnectedReceiver");
  EXPECT_EQ(requests[2], "disconnectReceiver dirty Inconsistent connection state when about to connect");
  EXPECT_EQ(MessageReceiverImpl::getSenderProxy(senderIds), connected);
  EXPECT_EQ(peer->waitForSenderProxy("test"), connected);
  connected->disconnect(true, "done", false);
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(senderIds));
}

TEST_F(MessageSenderProxyTest, OutgoingConnectionAndItsDisconnectionAreAnnouncedOutOfBand) {
  size_t before = callbacks->outOfBand.texts().size();
  corba::OutOfBandSenderImpl::Init(callbacks);
  IntrusivePtr<FakeControlConnection> peer(new FakeControlConnection(ComponentIDTuple(300, 301)), "test");
  ComponentIDTuple senderIds;
  IntrusivePtr<MessageSender_Proxy> connected =
      MessageSender_Proxy::connect(IntrusivePtr<ControlConnection>(peer.get()), IntrusivePtr<MessageConnection>(messages.get()),
                                   &receiver, senderIds, {"ch"}, false);
  connected->disconnect(true, "done", false);
  std::vector<std::string> texts = callbacks->outOfBand.waitForTexts(before + 2);
  corba::OutOfBandSenderImpl::Shutdown(true);
  EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(before), texts.end()),
            (std::vector<std::string>{
                "com.veloq.oob.SenderConnected(\"peerProcess\",\"peer.example:4711\",\"78\",\"77\", {})",
                "com.veloq.oob.SenderDisconnected(\"peerProcess\",\"peer.example:4711\",\"78\",\"77\", {})"}));
}

}  // namespace
}  // namespace com::veloq::transport
