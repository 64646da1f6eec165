#include "transport/MessageSenderImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MessagingTestDoubles.h"
#include "threads/AutoMutex.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/OutOfBandSenderImpl.h"

namespace com::veloq::transport {
namespace {

using corba::MessageSenderImpl;
using message::ComponentIDTuple;
using message::MessagingException;
using namespace testing;

std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const MessagingException& e) {
    return e.what();
  }
  return "<no error>";
}

class MessageSenderImplTest : public ::testing::Test {
 protected:
  MessageSenderImplTest() {
    MessageSenderImpl::resetForTesting();
    MessageSenderImpl::Init(&callbacks, nullptr);
  }
  ~MessageSenderImplTest() override { MessageSenderImpl::Shutdown(true); }

  ComponentIDTuple connect(ComponentIDTuple ids, bool disconnectWhenSlow = false) {
    bool out = true;
    ComponentIDTuple local = MessageSenderImpl::connectReceiver(
        ids, IntrusivePtr<ControlConnection>(control.get()), IntrusivePtr<MessageConnection>(messages.get()), {"c"},
        disconnectWhenSlow, false, out, false, 0);
    EXPECT_FALSE(out);
    return local;
  }

  uint64_t connectionNumber(ComponentIDTuple ids) {
    IntrusivePtr<MessageReceiver_Proxy> proxy = MessageSenderImpl::getLockedReceiverProxy(ids);
    if (!proxy) return 0;
    uint64_t number = proxy->getConnectionId();
    proxy->mutex().unlock();
    return number;
  }

  RecordingCallbacks callbacks;
  IntrusivePtr<FakeControlConnection> control{new FakeControlConnection(), "test"};
  IntrusivePtr<FakeMessageConnection> messages{new FakeMessageConnection(), "test"};
  ComponentIDTuple ids{21, 22};
};

TEST_F(MessageSenderImplTest, AcceptedReceiverIsFiledWithItsRequest) {
  EXPECT_EQ(connect(ids, true), ComponentIDTuple(5, 6));
  auto state = callbacks.connected();
  EXPECT_EQ(state.componentIDs, ids);
  EXPECT_EQ(state.channels, (std::vector<std::string>{"c"}));
  EXPECT_TRUE(state.disconnectWhenSlow);
  EXPECT_TRUE(state.incoming);
  EXPECT_NE(connectionNumber(ids), 0u);
  EXPECT_TRUE(control->getReceiverProxy("test"));
  EXPECT_NE(MessageSenderImpl::GetImplementation(), nullptr);
}

TEST_F(MessageSenderImplTest, RefusalsNameTheirReason) {
  connect(ids);
  uint64_t first = connectionNumber(ids);
  EXPECT_EQ(errorOf([&] { connect(ids); }), "The receiver is already connected to this sender");
  EXPECT_EQ(connectionNumber(ids), first);
  callbacks.refuseWith("full");
  EXPECT_EQ(errorOf([&] { connect(ComponentIDTuple(21, 23)); }), "Client refused connection: full");
  EXPECT_EQ(connectionNumber(ComponentIDTuple(21, 23)), 0u);
}

TEST_F(MessageSenderImplTest, DisconnectChecksTheConnectionNumber) {
  EXPECT_EQ(errorOf([&] { MessageSenderImpl::disconnectReceiverProxy(ids, 0, true, "x", false); }),
            "The receiver was not already connected to this sender");
  connect(ids);
  uint64_t current = connectionNumber(ids);
  EXPECT_EQ(errorOf([&] { MessageSenderImpl::disconnectReceiverProxy(ids, current + 1, true, "x", false); }),
            "The receiver has already re-connected to this sender");
  EXPECT_FALSE(MessageSenderImpl::removeReceiverProxy(ids, current + 1));
  EXPECT_TRUE(MessageSenderImpl::disconnectReceiverProxy(ids, 0, true, "bye", false));
  EXPECT_EQ(callbacks.disconnections(), (std::vector<std::string>{"clean bye"}));
  EXPECT_EQ(connectionNumber(ids), 0u);
  EXPECT_FALSE(control->getReceiverProxy("test"));
  EXPECT_TRUE(messages->isClosed());
}

TEST_F(MessageSenderImplTest, ConcurrentDisconnectsPerformOneDisconnection) {
  connect(ids);
  std::atomic<int> performed{0};
  auto disconnect = [&] {
    try {
      if (MessageSenderImpl::disconnectReceiverProxy(ids, 0, false, "race", false)) ++performed;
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

TEST_F(MessageSenderImplTest, ReceiverConnectionAndDisconnectionAreAnnouncedOutOfBand) {
  corba::OutOfBandSenderImpl::Init(&callbacks);
  connect(ids);
  MessageSenderImpl::disconnectReceiverProxy(ids, 0, true, "bye", false);
  EXPECT_EQ(callbacks.outOfBand.waitForTexts(2),
            (std::vector<std::string>{
                "com.veloq.oob.ReceiverConnected(\"peerProcess\",\"peer.example:4711\",\"22\",\"21\", {})",
                "com.veloq.oob.ReceiverDisconnected(\"peerProcess\",\"peer.example:4711\",\"22\",\"21\", {})"}));
  EXPECT_EQ(callbacks.outOfBand.seqs(), (std::vector<uint64_t>{1, 2}));
  corba::OutOfBandSenderImpl::Shutdown(true);
}

TEST_F(MessageSenderImplTest, RefusedReceiverIsNotAnnounced) {
  corba::OutOfBandSenderImpl::Init(&callbacks);
  callbacks.refuseWith("full");
  EXPECT_EQ(errorOf([&] { connect(ids); }), "Client refused connection: full");
  corba::OutOfBandSenderImpl::Shutdown(true);
  EXPECT_TRUE(callbacks.outOfBand.texts().empty());
}

TEST_F(MessageSenderImplTest, ShutdownAnnouncesEachReceiverItDisconnects) {
  corba::OutOfBandSenderImpl::Init(&callbacks);
  connect(ids);
  MessageSenderImpl::Shutdown(true);
  std::vector<std::string> texts = callbacks.outOfBand.waitForTexts(2);
  corba::OutOfBandSenderImpl::Shutdown(true);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "com.veloq.oob.ReceiverDisconnected(\"peerProcess\",\"peer.example:4711\",\"22\",\"21\", {})");
}

TEST_F(MessageSenderImplTest, ShutdownDisconnectsEveryReceiverAndRefusesNewOnes) {
  connect(ids);
  connect(ComponentIDTuple(21, 23));
  MessageSenderImpl::Shutdown(true);
  EXPECT_EQ(connectionNumber(ids), 0u);
  EXPECT_EQ(MessageSenderImpl::GetImplementation(), nullptr);
  EXPECT_EQ(errorOf([&] { connect(ComponentIDTuple(21, 24)); }), "Messaging library shutting down");
}

}  // namespace
}  // namespace com::veloq::transport
