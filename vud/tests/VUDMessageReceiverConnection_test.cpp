// Receiving connections: pausing, the paused-event queue and its bound,
// acknowledgements, delivery to the engine client layer and the registry.
#include "VUDMessageReceiverConnection.h"

#include <gtest/gtest.h>

#include <memory>

#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "message/StringMessage.h"
#include "support/AdapterTestSupport.h"
#include "testsupport/ChildProcess.h"
#include "vqiaf/vq_EngineConnections.h"
#include "vqiaf/vq_hlec.h"

namespace {

using vqiaf_test::eventsMessage;
using vqiaf_test::RecordingSender;

// Places a receiving connection between a sender that records acknowledgements and a mapper that
// records delivered events. The connection starts out paused, so tests that want direct delivery
// call resume first.
class ReceiverConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vq_threadInit();  // as the adapter program does at start-up
    ASSERT_TRUE(vq_hlecInit(&hlec_, com::veloq::zavuvivivu::testsupport::freePort(), "/x/cfg.xml", nullptr, "A",
                            mapper_.handle()));
    sender_ = com::veloq::IntrusivePtr<RecordingSender>(new RecordingSender());
    connection_ = VUDMessageReceiverConnection::senderConnected(
        VUDMessageReceiverConnection::SenderPtr(sender_.get()), {}, false, false, false);
  }
  void TearDown() override {
    // The fixture's reference to the connection is dropped before the engine client is destroyed.
    connection_.reset();
    vq_hlecDestroy(&hlec_);
  }
  // Shows a message of n events named prefix0.. numbered from first.
  void show(uint64_t first, int n, const std::string& prefix = "e") {
    std::vector<std::string> texts;
    // The number in each text equals the event's sequence number: show(4, 2) sends e4 and e5 and
    // is acknowledged as 5, or first + n - 1.
    for (int i = 0; i < n; ++i) texts.push_back(prefix + std::to_string(first + i));
    // The message is destroyed when show returns, so a paused connection must keep what it needs
    // from the events itself.
    std::unique_ptr<com::veloq::message::Message> m(eventsMessage(first, texts));
    connection_->showMessage(*m, false);
  }

  vqiaf_test::CapturedLog log_;
  HighLevelEngineClient hlec_{};
  vqiaf_test::RecordingMapper mapper_;
  com::veloq::IntrusivePtr<RecordingSender> sender_;
  VUDMessageReceiverConnection::ptr_t connection_;
};

TEST_F(ReceiverConnectionTest, APausedConnectionAcknowledgesCountsAndOnResumeDeliversInOrder) {
  ASSERT_TRUE(connection_->isPaused());
  // The counter is static and shared by all connections, so only the difference can be checked.
  const uint64_t before = VUDMessageReceiverConnection::numReceived();
  show(1, 3);
  show(4, 2);
  // Each message gets one acknowledgement, carrying the number of its last event, even though
  // nothing has been delivered yet.
  EXPECT_EQ(sender_->acks(), (std::vector<unsigned long>{3, 5}));
  EXPECT_EQ(VUDMessageReceiverConnection::numReceived() - before, 5u);
  EXPECT_EQ(mapper_.count(), 0u);
  // The queued events are delivered before resume returns, as the mapper is inspected without
  // waiting.
  connection_->resume();
  EXPECT_EQ(mapper_.texts(), (std::vector<std::string>{"e1", "e2", "e3", "e4", "e5"}));
  // Each event reached the mapper with a timestamp set of its own.
  EXPECT_EQ(mapper_.stampSets(), 5);
  show(6, 1);
  EXPECT_EQ(mapper_.count(), 6u);
}

TEST_F(ReceiverConnectionTest, TheQueuesStorageIsGivenBackOnlyWhenItGrewPast32) {
  struct Case {
    int events;
    // 20 events leave a capacity of 32, which is kept for the next pause; 40 events need more than
    // 32, so that storage is released and the capacity drops to 0.
    size_t capacityAfter;
  } cases[] = {{20, 32}, {40, 0}};
  for (const Case& c : cases) {
    // The previous round ended with resume, so the connection has to be paused again or nothing
    // would be queued.
    connection_->pause();
    show(1, c.events);
    EXPECT_GE(connection_->queueCapacity(), static_cast<size_t>(c.events));
    connection_->resume();
    EXPECT_EQ(connection_->queuedEvents(), 0u);
    EXPECT_EQ(connection_->queueCapacity(), c.capacityAfter) << c.events;
  }
}

TEST_F(ReceiverConnectionTest, PastTheBoundAcknowledgingStopsWithOneWarningUntilResume) {
  constexpr int kPerMessage = 1000;
  // The bound is 100000 events, so this makes 102 messages: the 100th fills the queue exactly and
  // is acknowledged, the 101st passes the bound and causes the warning, and the 102nd adds no
  // second warning.
  const int messages = static_cast<int>(VUDMessageReceiverConnection::kMaxPausedEvents / kPerMessage) + 2;
  for (int i = 0; i < messages; ++i) show(1 + static_cast<uint64_t>(i) * kPerMessage, kPerMessage);
  const std::vector<unsigned long> acks = sender_->acks();
  // Acknowledged up to the message that took the queue past the bound.
  ASSERT_EQ(acks.size(), VUDMessageReceiverConnection::kMaxPausedEvents / kPerMessage);
  EXPECT_EQ(acks.back(), VUDMessageReceiverConnection::kMaxPausedEvents);
  EXPECT_EQ(log_.count("paused with 101000 events queued: no longer acknowledging"), 1) << log_.text();
  connection_->resume();
  // Events past the bound are queued although they are not acknowledged, so all 102000 arrive.
  EXPECT_EQ(mapper_.count(), static_cast<size_t>(messages) * kPerMessage);
  // Resuming also sends the acknowledgement that was held back, up to 102000; the next message is
  // then acknowledged as usual with 102001.
  EXPECT_EQ(sender_->acks().back(), static_cast<unsigned long>(messages) * kPerMessage);
  show(1 + static_cast<uint64_t>(messages) * kPerMessage, 1);
  EXPECT_EQ(sender_->acks().back(), static_cast<unsigned long>(messages) * kPerMessage + 1);
}

TEST_F(ReceiverConnectionTest, OtherMessageTypesAreAcknowledgedAndIgnored) {
  connection_->resume();
  // The message carries no event, but its number 9 still has to be acknowledged, just as for
  // events.
  com::veloq::message::Message deletion(9, com::veloq::message::MESSAGETYPE_DELETE_NAME,
                                        new com::veloq::message::StringMessage("x"));
  connection_->showMessage(deletion, false);
  EXPECT_EQ(sender_->acks(), (std::vector<unsigned long>{9}));
  EXPECT_EQ(mapper_.count(), 0u);
}

TEST_F(ReceiverConnectionTest, AnEventThatFailsIsLoggedAndTheRestAreDelivered) {
  connection_->resume();
  // The recording mapper fails on the text "bad". The failure is confined to that event, and the
  // acknowledgement of 3 covers the whole message, including the event that failed.
  std::unique_ptr<com::veloq::message::Message> m(eventsMessage(1, {"a", "bad", "b"}));
  connection_->showMessage(*m, false);
  EXPECT_EQ(mapper_.texts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(log_.has("Caught exception processing event: boom"));
  EXPECT_EQ(sender_->acks(), (std::vector<unsigned long>{3}));
}

TEST_F(ReceiverConnectionTest, TheStatusLeavesOutTheOutOfBandConnectionAndADisconnectedSenderLeaves) {
  VUDConnectionStatus status{};
  VQ_IMRC_GetStatus(&status);
  EXPECT_EQ(status.numReceivers, 1u);  // this test's connection; the out-of-band one is not counted
  // senderDisconnected is passed only the sender, so the sender is first given its reference to
  // the connection.
  sender_->receiverCallback = com::veloq::IntrusivePtr<com::veloq::RefCountedObject>(connection_.get());
  VUDMessageReceiverConnection::senderDisconnected(sender_.get());
  // Without this the sender would hold the connection until the fixture is destroyed, after the
  // engine client has gone.
  sender_->receiverCallback.reset();
  EXPECT_FALSE(connection_->isConnected());
  VQ_IMRC_GetStatus(&status);
  // The connection object still exists here, so the count follows the connected state and not the
  // object's lifetime.
  EXPECT_EQ(status.numReceivers, 0u);
}

TEST_F(ReceiverConnectionTest, TheManagementReportListsConnectedSendersAndDisconnectionFindsThem) {
  com::veloq::generic_component::GenericComponentConnectionSetImplementation set;
  VUDMessageReceiverConnection::populateConnectionsMap(&set);
  bool listed = false;
  // Searches by name because the position in the report, and what else it lists, is not fixed.
  for (int i = 0; i < set.nSenders(); ++i) listed = listed || std::string(set.getSender(i)->getName()) == "recording sender";
  EXPECT_TRUE(listed);
  // The pair (3, 4) identifies the recording sender and is found; (8, 8) matches no sender, and
  // the result is false.
  EXPECT_TRUE(VUDMessageReceiverConnection::senderDisconnect(com::veloq::message::ComponentIDTuple(3, 4), true, "x"));
  EXPECT_FALSE(VUDMessageReceiverConnection::senderDisconnect(com::veloq::message::ComponentIDTuple(8, 8), false, "y"));
}

TEST(VUDMessageReceiverConnection, TheIdentityIsHostPortAndEachChannel) {
  char* two[] = {const_cast<char*>("a"), const_cast<char*>("b"), nullptr};
  // An empty channel name is still a channel and adds its comma, giving "h:15903,", whereas a null
  // list adds nothing.
  char* wildcard[] = {const_cast<char*>(""), nullptr};
  struct Case {
    char** channels;
    const char* identity;
  } cases[] = {{two, "h:15903,a,b"}, {wildcard, "h:15903,"}, {nullptr, "h:15903"}};
  for (const Case& c : cases) {
    ReceiveEngineSpec spec{const_cast<char*>("h"), 15903, 0, 0, c.channels};
    // Built from a specification alone, with no sender, the connection is paused and not
    // connected.
    const VUDMessageReceiverConnection::ptr_t connection(new VUDMessageReceiverConnection(&spec));
    EXPECT_EQ(connection->stringForm(), c.identity);
    EXPECT_TRUE(connection->isPaused());
    EXPECT_FALSE(connection->isConnected());
  }
}

}  // namespace
