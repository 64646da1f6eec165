/*
 * Tests how senders are accepted, filed, refused and disconnected through the static functions of
 * MessageReceiverImpl, with recording host callbacks and fake connections. Since that state is
 * shared by the whole process, the fixture resets and initialises it before each test and shuts it
 * down afterwards. The connect helper files a proxy under its pair of ids, and the tests look it
 * up, deliver through it or disconnect it. Outcomes are read from the host callbacks, the requests
 * on the fake control connection and the exception texts.
 */
#include "transport/MessageReceiverImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MessagingTestDoubles.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/OutOfBandSenderImpl.h"

namespace com::veloq::transport {
namespace {

using corba::MessageReceiverImpl;
using message::ComponentIDTuple;
using message::MessagingException;
using namespace testing;

// Turns a MessagingException into its text so that refusals can be compared. Other exception types
// pass through and fail the test, and the marker for success can't be mistaken for an empty
// message.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const MessagingException& e) {
    return e.what();
  }
  return "<no error>";
}

class MessageReceiverImplTest : public ::testing::Test {
 protected:
  MessageReceiverImplTest() {
    // The previous test's destructor shut the library down, and after a shutdown new senders are
    // refused, so the reset has to come before Init.
    MessageReceiverImpl::resetForTesting();
    MessageReceiverImpl::Init(&callbacks, nullptr);
  }
  // Shuts down while callbacks is still alive, because Init was given its address.
  ~MessageReceiverImplTest() override { MessageReceiverImpl::Shutdown(true); }

  ComponentIDTuple connect(ComponentIDTuple ids) {
    // The starting values differ from the expected results (true against false, 9 against 0), so
    // the checks on second, third and startSeq fail if connectSender leaves them untouched. When
    // it throws, the checks are skipped and the exception reaches the caller.
    bool reply = true, second = true, third = true;
    uint64_t startSeq = 9;
    ComponentIDTuple local = MessageReceiverImpl::connectSender(
        ids, IntrusivePtr<ControlConnection>(control.get()), IntrusivePtr<MessageConnection>(messages.get()),
        {"a", "b"}, reply, second, false, third, startSeq, false);
    EXPECT_EQ(reply, callbacks.answerDisconnectWhenSlow);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_EQ(startSeq, 0u);
    return local;
  }

  RecordingCallbacks callbacks;
  IntrusivePtr<FakeControlConnection> control{new FakeControlConnection(), "test"};
  IntrusivePtr<FakeMessageConnection> messages{new FakeMessageConnection(), "test"};
  ComponentIDTuple ids{11, 12};
};

TEST_F(MessageReceiverImplTest, AcceptedSenderIsFiledAndDeliversToTheHostsReceiver) {
  callbacks.answerDisconnectWhenSlow = true;
  EXPECT_EQ(connect(ids), ComponentIDTuple(5, 6));
  EXPECT_NE(MessageReceiverImpl::GetImplementation(), nullptr);
  auto state = callbacks.connected();
  EXPECT_EQ(state.componentIDs, ids);
  EXPECT_EQ(state.channels, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(state.incoming);
  EXPECT_EQ(state.deliveryFlags, 1u);
  IntrusivePtr<MessageSender_Proxy> proxy = MessageReceiverImpl::getSenderProxy(ids);
  ASSERT_TRUE(proxy);
  EXPECT_NE(proxy->getConnectionId(), 0u);
  std::unique_ptr<message::Message> m(eventsMessage(1, 2));
  // Delivers through the fake connection rather than the proxy, so events 1 and 2 reach the host's
  // receiver only if accepting the sender joined the two.
  messages->deliver(m.get(), false);
  EXPECT_EQ(callbacks.receiver.seqs(), (std::vector<uint64_t>{1, 2}));
}

TEST_F(MessageReceiverImplTest, SenderConnectionAndDisconnectionAreAnnouncedOutOfBand) {
  corba::OutOfBandSenderImpl::Init(&callbacks);
  connect(ids);
  EXPECT_TRUE(MessageReceiverImpl::disconnectSenderProxy(ids, 0, true, "bye", false));
  // A second disconnection of the same sender finds nothing and announces nothing.
  EXPECT_EQ(errorOf([&] { MessageReceiverImpl::disconnectSenderProxy(ids, 0, true, "again", false); }),
            "The sender was not already connected to this receiver");
  // The texts are waited for, as they may arrive after the calls return. They print the ids in
  // reverse: 11, 12 appears as "12","11".
  EXPECT_EQ(callbacks.outOfBand.waitForTexts(2),
            (std::vector<std::string>{
                "com.veloq.oob.SenderConnected(\"peerProcess\",\"peer.example:4711\",\"12\",\"11\", {})",
                "com.veloq.oob.SenderDisconnected(\"peerProcess\",\"peer.example:4711\",\"12\",\"11\", {})"}));
  EXPECT_EQ(callbacks.outOfBand.seqs(), (std::vector<uint64_t>{1, 2}));
  corba::OutOfBandSenderImpl::Shutdown(true);
}

TEST_F(MessageReceiverImplTest, RefusedSenderIsNotAnnounced) {
  corba::OutOfBandSenderImpl::Init(&callbacks);
  callbacks.refuseWith("full");
  EXPECT_EQ(errorOf([&] { connect(ids); }), "Client refused connection: full");
  corba::OutOfBandSenderImpl::Shutdown(true);
  EXPECT_TRUE(callbacks.outOfBand.texts().empty());
}

TEST_F(MessageReceiverImplTest, RefusalsNameTheirReason) {
  connect(ids);
  EXPECT_EQ(errorOf([&] { connect(ids); }), "The sender is already connected to this receiver");
  EXPECT_TRUE(MessageReceiverImpl::getSenderProxy(ids));

  callbacks.refuseWith("no room");
  // Differs from the connected sender only in the second id, which makes it a different sender: it
  // gets past the duplicate check and is refused by the host.
  EXPECT_EQ(errorOf([&] { connect(ComponentIDTuple(11, 13)); }), "Client refused connection: no room");
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(ComponentIDTuple(11, 13)));
}

TEST_F(MessageReceiverImplTest, DisconnectChecksTheConnectionId) {
  EXPECT_EQ(errorOf([&] { MessageReceiverImpl::disconnectSenderProxy(ids, 0, true, "x", false); }),
            "The sender was not already connected to this receiver");
  connect(ids);
  uint64_t current = MessageReceiverImpl::getSenderProxy(ids)->getConnectionId();
  // A non-zero id must match the live connection, so current + 1 is rejected and the sender stays
  // connected. The 0 passed next matches whichever connection is current.
  EXPECT_EQ(errorOf([&] { MessageReceiverImpl::disconnectSenderProxy(ids, current + 1, true, "x", false); }),
            "The sender has already re-connected to this receiver");
  EXPECT_TRUE(MessageReceiverImpl::disconnectSenderProxy(ids, 0, true, "bye", true));
  // The last argument, true, shows up as "clean" both in what the host is told and in the request
  // sent to the peer.
  EXPECT_EQ(callbacks.disconnections(), (std::vector<std::string>{"clean bye"}));
  EXPECT_TRUE(control->hasRequest("disconnectReceiver clean bye"));
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(ids));
  // Re-connecting after a disconnection is allowed.
  connect(ids);
}

TEST_F(MessageReceiverImplTest, ConcurrentDisconnectsPerformOneDisconnection) {
  connect(ids);
  std::atomic<int> performed{0};
  auto disconnect = [&] {
    // Caught inside the thread, since an exception leaving a thread's function would end the
    // process. The losing call may either throw or return false; both leave the count at 1.
    try {
      if (MessageReceiverImpl::disconnectSenderProxy(ids, 0, false, "race", false)) ++performed;
    } catch (const MessagingException&) {
      // Came after the other had removed it.
    }
  };
  std::thread a(disconnect);
  std::thread b(disconnect);
  a.join();
  b.join();
  EXPECT_EQ(performed.load(), 1);
  EXPECT_EQ(callbacks.disconnections().size(), 1u);
}

TEST_F(MessageReceiverImplTest, ShutdownDisconnectsEverySenderAndRefusesNewOnes) {
  connect(ids);
  connect(ComponentIDTuple(11, 13));
  MessageReceiverImpl::Shutdown(false);
  EXPECT_EQ(callbacks.disconnections().size(), 0u);  // the host is not told at shutdown
  EXPECT_FALSE(MessageReceiverImpl::getSenderProxy(ids));
  EXPECT_EQ(MessageReceiverImpl::GetImplementation(), nullptr);
  // Both senders were connected over the same fake control connection, so it holds one request for
  // each.
  EXPECT_EQ(control->requests().size(), 2u);
  EXPECT_EQ(errorOf([&] { connect(ComponentIDTuple(11, 14)); }), "Messaging library shutting down");
}

}  // namespace
}  // namespace com::veloq::transport
