/*
 * Tests the process-wide register of connected receivers: accepting and refusing them, looking
 * them up, disconnecting them and announcing both events out of band. Most tests use fake
 * connections, with callbacks that record what the client is told and can refuse a receiver. The
 * last two run over a real loopback connection whose far end does not read, to compare dropping a
 * slow receiver with a clean disconnection. The register is static, so the fixture resets and
 * initialises it before each test and shuts it down afterwards.
 */
#include "transport/MessageSenderImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MessagingTestDoubles.h"
#include "message/EventSeq.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "threads/AutoMutex.h"
#include "transport/AsynchronousDisconnectorThread.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/OutOfBandSenderImpl.h"

namespace com::veloq::transport {
namespace {

using corba::MessageSenderImpl;
using message::ComponentIDTuple;
using message::MessagingException;
using namespace testing;

// Gives the text of a MessagingException, or "<no error>" if none was thrown. Other exception
// types pass through and fail the test.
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
  // The reset has to come before Init: the preceding test ended with Shutdown, after which new
  // receivers are refused.
  MessageSenderImplTest() {
    MessageSenderImpl::resetForTesting();
    MessageSenderImpl::Init(&callbacks, nullptr);
  }
  // The callbacks member outlives this body, so disconnections made during the shutdown can still
  // be reported to it.
  ~MessageSenderImplTest() override { MessageSenderImpl::Shutdown(true); }

  // Registers a receiver on channel c, over the fake message connection unless another is given,
  // and returns the local IDs. The flag starts as true so that the check proves the call cleared
  // it; a refusal throws before that check is reached.
  ComponentIDTuple connect(ComponentIDTuple ids, bool disconnectWhenSlow = false,
                           const IntrusivePtr<MessageConnection>& connection = IntrusivePtr<MessageConnection>()) {
    bool out = true;
    ComponentIDTuple local = MessageSenderImpl::connectReceiver(
        ids, IntrusivePtr<ControlConnection>(control.get()),
        connection ? connection : IntrusivePtr<MessageConnection>(messages.get()), {"c"}, disconnectWhenSlow, false,
        out, false, 0);
    EXPECT_FALSE(out);
    return local;
  }

  // Returns 0 if the receiver is not registered. The lookup hands the proxy back with its mutex
  // locked, so it must be unlocked here or the next user of the proxy would block.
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

// A second connection under the same IDs must not replace the first, hence the comparison of
// connection numbers. A receiver refused by the client leaves no entry behind.
TEST_F(MessageSenderImplTest, RefusalsNameTheirReason) {
  connect(ids);
  uint64_t first = connectionNumber(ids);
  EXPECT_EQ(errorOf([&] { connect(ids); }), "The receiver is already connected to this sender");
  EXPECT_EQ(connectionNumber(ids), first);
  callbacks.refuseWith("full");
  EXPECT_EQ(errorOf([&] { connect(ComponentIDTuple(21, 23)); }), "Client refused connection: full");
  EXPECT_EQ(connectionNumber(ComponentIDTuple(21, 23)), 0u);
}

// The number protects a newer connection from a request meant for an older one. 0 matches
// whichever connection is current, while current + 1 is rejected: disconnectReceiverProxy throws
// and removeReceiverProxy returns false.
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
  // The losing thread may find the disconnection under way and get false, or find the receiver
  // gone and get an exception. Either is fine as long as exactly one call returns true.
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
  // The announcements are waited for rather than read at once. The component IDs (21, 22) appear
  // in reverse order in the text, as "22","21".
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
  // Shut down before the check, so that an announcement cannot arrive after the list was found
  // empty.
  corba::OutOfBandSenderImpl::Shutdown(true);
  EXPECT_TRUE(callbacks.outOfBand.texts().empty());
}

TEST_F(MessageSenderImplTest, ShutdownAnnouncesEachReceiverItDisconnects) {
  corba::OutOfBandSenderImpl::Init(&callbacks);
  connect(ids);
  // The messaging side goes first, while the out-of-band sender is still there to carry the
  // announcement. The fixture's destructor calls Shutdown again, so a repeated call has to be
  // harmless.
  MessageSenderImpl::Shutdown(true);
  std::vector<std::string> texts = callbacks.outOfBand.waitForTexts(2);
  corba::OutOfBandSenderImpl::Shutdown(true);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "com.veloq.oob.ReceiverDisconnected(\"peerProcess\",\"peer.example:4711\",\"22\",\"21\", {})");
}

// Once shut down, the register is empty, has no implementation to hand out and turns away new
// receivers with a reason of its own.
TEST_F(MessageSenderImplTest, ShutdownDisconnectsEveryReceiverAndRefusesNewOnes) {
  connect(ids);
  connect(ComponentIDTuple(21, 23));
  MessageSenderImpl::Shutdown(true);
  EXPECT_EQ(connectionNumber(ids), 0u);
  EXPECT_EQ(MessageSenderImpl::GetImplementation(), nullptr);
  EXPECT_EQ(errorOf([&] { connect(ComponentIDTuple(21, 24)); }), "Messaging library shutting down");
}

// A receiver over a real loopback message connection whose far end reads
// nothing until the test starts its reader, so that what is sent to it
// fills the kernel's buffers and then the connection's backlog.
class SlowReceiverDisconnectTest : public MessageSenderImplTest {
 protected:
  // The connection is opened on a second thread while this one accepts it. Only the near end
  // negotiates and starts; the far end does so later, in the test that reads.
  SlowReceiverDisconnectTest() {
    std::thread connector([&] {
      opened.reset(new MessageConnection("127.0.0.1", listener.getPort(), control->getLocalIds()), "test");
    });
    TCPSocket* accepted = listener.accept();
    connector.join();
    peer.reset(new RecordingMessageConnection(accepted), "test");
    opened->negotiate(true);
    opened->start();
    opened->switchToMessaging();
    connect(ids, true, opened);
    // The lookup returns the proxy locked. The tests keep the reference but not the lock, which
    // the sending calls need for themselves.
    proxy = MessageSenderImpl::getLockedReceiverProxy(ids);
    proxy->mutex().unlock();
  }
  // Runs before the base destructor, so the connection is already abandoned when Shutdown deals
  // with a receiver that is still registered.
  ~SlowReceiverDisconnectTest() override {
    proxy.reset();
    opened->abandon();
    peer->close();
  }

  // Sends 60,000-byte events without blocking, with the slow test out of
  // reach and a 64 KiB backlog limit, until the backlog refuses one (the
  // slow test cannot); the number of the refused event.
  uint64_t fillBacklog() {
    proxy->setMaximumOutstanding(true, 100000.0, true, uint64_t{1} << 40);
    // Must follow setMaximumOutstanding, which sets the connection's buffer limit to twice the
    // byte limit, here 2^41, and would overwrite the 64 KiB.
    opened->setBufferedWriteLimit(65536);
    auto* events = new message::EventSeq(1, 1, true);
    events->events[0].text.set(std::string(60000, 'x').c_str());
    Message big(1, events);
    // One message is reused with a new number each time. The bound ends the loop after about 600
    // MB if the backlog never fills; the result is then 0, which the callers assert against.
    for (uint64_t seq = 1; seq <= 10000; ++seq) {
      big.first = big.last = seq;
      if (proxy->sendNonBlocking(big, false) == -1) return seq;
    }
    return 0;
  }

  // Port 0 lets the system pick a free port, which the connector then asks for.
  TCPListeningSocket listener{0};
  IntrusivePtr<RecordingMessageConnection> peer;
  IntrusivePtr<MessageConnection> opened;
  IntrusivePtr<MessageReceiver_Proxy> proxy;
};

// The disconnection of a receiver that is too slow must not wait for it to
// read a backlog it is not reading: its connection is dropped at once, the
// thread doing it is not held for the request time-out.
TEST_F(SlowReceiverDisconnectTest, ASlowReceiverWithAFullBacklogIsDroppedAtOnce) {
  // The time check at the end means something only if the request time-out is well above its 5
  // seconds.
  ASSERT_EQ(opened->getRequestTimeout(), 30000);
  const uint64_t refused = fillBacklog();
  ASSERT_NE(refused, 0u);
  // Unacknowledged messages past a small byte window make it slow; each
  // counts as passed though the full backlog refuses it.
  proxy->setMaximumOutstanding(true, 100000.0, true, 800);
  // Continues from the refused number. The limit of 100 messages turns a receiver that never
  // becomes slow into a failed assertion instead of an endless loop.
  uint64_t seq = refused;
  while (!proxy->isSlow() && seq < refused + 100) {
    std::unique_ptr<Message> small(eventsMessage(seq, seq));
    EXPECT_EQ(proxy->showMessageFlushing(*small, false, true, false), 0);
    ++seq;
  }
  ASSERT_TRUE(proxy->isSlow());
  const auto start = std::chrono::steady_clock::now();
  // Prepared after the clock has started, so the measured time covers this call and the
  // disconnector's work up to the end of its shutdown.
  std::unique_ptr<Message> next(eventsMessage(seq, seq));
  EXPECT_EQ(proxy->showMessageFlushing(*next, false, true, false), 0);  // starts the disconnection
  // Returns once the disconnector has finished.
  corba::AsynchronousDisconnectorThread::shutdown();
  const auto took = std::chrono::steady_clock::now() - start;
  corba::AsynchronousDisconnectorThread::restart();
  EXPECT_LT(took, std::chrono::seconds(5)) << "against a request time-out of 30 s";
  std::vector<std::string> reasons = callbacks.disconnections();
  ASSERT_EQ(reasons.size(), 1u);
  // Finding the text at position 0 makes this a prefix test; the details in the parentheses are
  // not compared.
  EXPECT_EQ(reasons[0].rfind("dirty The receiver has been disconnected as it is too slow (", 0), 0u) << reasons[0];
  EXPECT_TRUE(opened->isClosed());
  // Nothing may remain queued on the closed connection: the backlog was discarded, not delivered.
  EXPECT_EQ(opened->getBufferedBytes(), 0u);
  EXPECT_EQ(connectionNumber(ids), 0u);
}

// A clean disconnection is no dropping: the receiver, reading, gets every
// message accepted for it before its connection ends.
TEST_F(SlowReceiverDisconnectTest, ACleanDisconnectionDeliversTheFullBacklogFirst) {
  const uint64_t refused = fillBacklog();
  ASSERT_NE(refused, 0u);
  // The far end finally negotiates and reads, on its own thread, so that the backlog can drain
  // while the disconnection is in progress.
  std::thread reader([&] {
    peer->negotiate(false);
    peer->readAll();
  });
  EXPECT_TRUE(MessageSenderImpl::disconnectReceiverProxy(ids, 0, true, "bye", false));
  reader.join();
  // The deliveries are read after the join. The first number missing from the run must be the
  // refused one: had event 40 been refused, 1 to 39 must all have arrived.
  EXPECT_EQ(nextAfterContiguous(peer->deliveries), refused) << ::testing::PrintToString(peer->deliveries);
  EXPECT_EQ(callbacks.disconnections(), (std::vector<std::string>{"clean bye"}));
}

}  // namespace
}  // namespace com::veloq::transport
