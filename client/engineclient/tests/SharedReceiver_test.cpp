// Event consumers of an engine connection, fed by a fake engine that sends
// its scripted events to every receiver that connects.
#include "engineclient/SharedReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngineProcess.h"
#include "engineclient/EngineException.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/Platform.h"
#include "transport/ControlConnection.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu::corba {
namespace {

using testsupport::FakeEngineProcess;
using testsupport::FakeEngineScript;

// Starts the engine library once before the first test and shuts it down after the last, so the
// tests share one initialised library and none of them may shut it down itself.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { engine::engineInit("sharedReceiverTest"); }
  void TearDown() override { engine::engineShutdown(); }
};
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. The test framework takes ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Keeps every batch it is given; a disconnectable consumer also counts the
// disconnections it was told of.
class RecordingConsumer : public event::DisconnectableEventConsumer {
 public:
  // The array ends with a null pointer and carries no count. Each call becomes one batch, even if
  // its channel was seen before, which lets a test tell how the events were split up and not just
  // which ones came.
  void sendEvents(const event::Event* const* events) override {
    std::vector<std::string> batch;
    for (; *events != nullptr; ++events) batch.push_back(std::string((*events)->getChannel()) + ":" + (*events)->getText());
    std::lock_guard<std::mutex> lock(m);
    batches.push_back(batch);
    changed.notify_all();
  }
  void disconnect(const char* reason) override {
    std::lock_guard<std::mutex> lock(m);
    ++disconnects;
    lastReason = reason;
    changed.notify_all();
  }
  // The events so far, once at least n have come or after 10 s.
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    // The predicate is checked before the first wait, so events that arrived earlier are not
    // missed. After a timeout the events so far are still returned, and the caller's comparison
    // shows what is lacking.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return count() >= n; });
    std::vector<std::string> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
  bool waitForDisconnect() {
    std::unique_lock<std::mutex> lock(m);
    // Gives the predicate's value at the end: false means that 10 s passed without a
    // disconnection.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return disconnects > 0; });
  }
  // Takes no lock because waitFor calls it with m already held; locking the non-recursive mutex
  // again here would deadlock. Any other caller must hold m as well.
  size_t count() const {
    size_t n = 0;
    for (const auto& b : batches) n += b.size();
    return n;
  }

  // Guards batches, disconnects and lastReason, which the library's calls change while the test
  // thread reads them. A test that looks at these fields directly has to lock it too.
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> batches;
  int disconnects = 0;
  std::string lastReason;
};

// Disconnects at the end of the scope, also when a failed ASSERT leaves the test early. The tests
// declare it after the fake engine, so it is destroyed first and the engine object still exists
// while the connection closes.
struct Connection {
  explicit Connection(engine::EngineManagement* m) : management(m) {}
  ~Connection() { engine::disconnectFromEngine(management); }
  engine::EngineManagement* operator->() const { return management; }
  engine::EngineManagement* management;
};

// Sets the events alone; everything else in the script keeps its default. The pairs are channel
// first, then text.
FakeEngineScript sending(std::vector<std::pair<std::string, std::string>> events) {
  FakeEngineScript script;
  script.events = std::move(events);
  return script;
}

// Compares whole lines. "addChannels A" therefore does not count as "addChannels ", which is how a
// test can tell an empty channel list from a named one.
bool has(const std::vector<std::string>& records, const std::string& line) {
  for (const std::string& r : records)
    if (r == line) return true;
  return false;
}

using Texts = std::vector<std::string>;

TEST(SharedReceiver, ConsumerGetsItsChannelsEventsAndTheEngineIsAcknowledged) {
  FakeEngineProcess engine(sending({{"A", "a1"}, {"A", "a2"}, {"B", "b1"}, {"A", "a3"}}));
  Connection connection(engine::connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  RecordingConsumer consumer;
  // The list ends with a null pointer, so this subscribes to the single channel A.
  const char* channels[] = {"A", nullptr};
  event::EventSupplier* supplier = connection->connectEventConsumer(&consumer, channels, false);
  EXPECT_EQ(consumer.waitFor(3), (Texts{"A:a1", "A:a2", "A:a3"}));
  // The engine's numbering counts all four events: a1 is 1, a2 is 2, b1 is 3 and a3 is 4. The
  // consumer got three of them, yet the acknowledgement must say 4, or the engine would take the
  // last event as still outstanding.
  auto records = engine.waitForRecord("ack 4");
  EXPECT_TRUE(has(records, "ack 4")) << "acknowledged past the event filtered out";
  EXPECT_TRUE(has(records, "removeAllChannels"));
  EXPECT_TRUE(has(records, "addChannels A"));
  // The supplier goes while the consumer still exists, because the consumer, declared later than
  // the connection, is destroyed before it.
  event::deleteEventSupplier(supplier);
  EXPECT_TRUE(has(engine.waitForRecord("receiver disconnected"), "receiver disconnected"))
      << "the last consumer closes the receiving connection";
}

TEST(SharedReceiver, RunsOfOneChannelReachTheConsumerAsSeparateDeliveries) {
  FakeEngineProcess engine(sending({{"A", "a1"}, {"A", "a2"}, {"B", "b1"}, {"A", "a3"}}));
  Connection connection(engine::connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  RecordingConsumer consumer;
  event::EventSupplier* supplier = connection->connectEventConsumer(&consumer, nullptr, false);
  EXPECT_EQ(consumer.waitFor(4), (Texts{"A:a1", "A:a2", "B:b1", "A:a3"}));
  {
    // Held just for this block, so that m is free again when the supplier is deleted and a late
    // call to the consumer can still take it.
    std::lock_guard<std::mutex> lock(consumer.m);
    // The runs are a1 with a2, then b1, then a3, which makes three deliveries. The last A event
    // does not join the first two, as that would put it ahead of b1.
    ASSERT_EQ(consumer.batches.size(), 3u);
    EXPECT_EQ(consumer.batches[0].size(), 2u);
  }
  EXPECT_TRUE(has(engine.waitForRecord("addChannels "), "addChannels ")) << "a null list subscribes to the default";
  event::deleteEventSupplier(supplier);
}

TEST(SharedReceiver, SuppliersHaveConsecutiveIdsAndTheNextConsumerAfterTheLastMakesANewConnection) {
  FakeEngineProcess engine(sending({{"A", "a1"}}));
  Connection connection(engine::connectToEngine("127.0.0.1", engine.port(), false, nullptr));
  RecordingConsumer first, second;
  event::EventSupplier* a = connection->connectEventConsumer(&first, nullptr, false);
  event::EventSupplier* b = connection->connectEventConsumer(&second, nullptr, false);
  // The ids are not asked of the general supplier interface but of the concrete type; the casts
  // also check that the connection hands out that type.
  auto* sa = dynamic_cast<MessagingEventSupplier*>(a);
  auto* sb = dynamic_cast<MessagingEventSupplier*>(b);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->getComponentIDs().logicalId, sa->getComponentIDs().logicalId + 1);
  // Makes sure that the shared connection is up and delivering before the first supplier is taken
  // off it.
  first.waitFor(1);
  a->disconnect();
  a->disconnect();  // a second disconnection returns at once
  // Disconnecting does not free the supplier, so it still has to be deleted.
  event::deleteEventSupplier(a);
  // Removes the last consumer, and with it the receiving connection, which the first removal had
  // to leave open for this one.
  event::deleteEventSupplier(b);
  // Waits until the fake has seen the close; otherwise the third consumer could arrive while the
  // old connection was still going down.
  engine.waitForRecord("receiver disconnected");
  RecordingConsumer third;
  event::EventSupplier* c = connection->connectEventConsumer(&third, nullptr, false);
  // The fake sends its script once for each receiver that connects, so getting a1 here shows that
  // a new connection was made. On the old one the event had already been sent.
  EXPECT_EQ(third.waitFor(1), (Texts{"A:a1"})) << "a fresh connection and demultiplexer";
  event::deleteEventSupplier(c);
}

TEST(SharedReceiver, EngineGoingAwayTellsADisconnectableConsumerOnce) {
  auto engine = std::make_unique<FakeEngineProcess>(sending({{"A", "a1"}}));
  Connection connection(engine::connectToEngine("127.0.0.1", engine->port(), false, nullptr));
  RecordingConsumer consumer;
  event::EventSupplier* supplier = connection->connectEventConsumer(&consumer, nullptr, false);
  // The engine must not be killed before the connection has delivered something, or the test would
  // exercise a failed connect and not a lost one.
  consumer.waitFor(1);
  engine->kill();
  ASSERT_TRUE(consumer.waitForDisconnect());
  supplier->disconnect();  // returns: the engine's disconnection has ended
  event::deleteEventSupplier(supplier);
  std::lock_guard<std::mutex> lock(consumer.m);
  // Still one after the explicit disconnect and the deletion: neither of them may report the loss
  // a second time.
  EXPECT_EQ(consumer.disconnects, 1);
}

TEST(SharedReceiver, ReceiveOnlyConnectionAcceptsConsumers) {
  FakeEngineProcess engine(sending({{"A", "a1"}}));
  Connection receiveOnly(engine::connectToEngineReceiveOnly("127.0.0.1", engine.port(), nullptr));
  RecordingConsumer consumer;
  // The third argument is left to its default here, unlike in the other tests.
  event::EventSupplier* supplier = receiveOnly->connectEventConsumer(&consumer, nullptr);
  EXPECT_EQ(consumer.waitFor(1), (Texts{"A:a1"}));
  event::deleteEventSupplier(supplier);
}

TEST(SharedReceiver, MonitorOnlyConnectionRefusesConsumers) {
  FakeEngineProcess engine{FakeEngineScript{}};
  Connection monitor(engine::connectToEngineMonitorOnly("127.0.0.1", engine.port(), nullptr));
  RecordingConsumer consumer;
  try {
    monitor->connectEventConsumer(&consumer, nullptr, false);
    // Reached only if the call returned without throwing, which is the failure this test looks
    // for.
    ADD_FAILURE() << "accepted";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Cannot connect receiver over a monitor-only Engine connection");
  }
}

// A receiver attached with a callback: keeps the events it is shown (and
// their message numbers) and counts the engine's disconnections.
class CallbackReceiver : public message::MessageReceiverInterface, public message::ConnectionCallbackInterface {
 public:
  // A message without an event sequence is passed over: it adds no events, leaves last as it was
  // and wakes no waiter.
  void showMessage(const message::Message& message, bool) override {
    const message::EventSeq* seq = message.getEventSeq();
    std::lock_guard<std::mutex> lock(m);
    if (seq == nullptr) return;
    for (unsigned i = 0; i < seq->count; ++i) {
      events.push_back(std::string(seq->events[i].channel.c_str()) + ":" + seq->events[i].text.c_str());
    }
    last = message.last;
    changed.notify_all();
  }
  // This form hands over the message, so it is deleted after showMessage has copied what it needs.
  void transferMessage(message::Message* message, bool flag) override {
    showMessage(*message, flag);
    delete message;
  }
  message::ComponentIDTuple getComponentIDs() const override { return {Platform::generateUniqueId(), 9001}; }

  message::MessageReceiverInterface* senderConnected(IntrusivePtr<message::MessageSenderRemoteInterface>,
                                                     ConnectedState&) override {
    return nullptr;
  }
  message::MessageSenderInterface* receiverConnected(IntrusivePtr<message::MessageReceiverRemoteInterface>,
                                                     ConnectedState&) override {
    return nullptr;
  }
  // Copies the reason while the state is at hand and counts the call, so a test can tell one
  // notice from several.
  void senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>, DisconnectedState& state) override {
    std::lock_guard<std::mutex> lock(m);
    ++disconnects;
    reason = state.reason;
    changed.notify_all();
  }
  void receiverDisconnected(IntrusivePtr<message::MessageReceiverRemoteInterface>, DisconnectedState&) override {}
  message::MessageReceiverInterface* connectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>) override {
    return nullptr;
  }
  void disconnectOutOfBandSender(IntrusivePtr<message::MessageSenderRemoteInterface>, bool) override {}

  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= n; });
    return events;
  }
  bool waitForDisconnect() {
    std::unique_lock<std::mutex> lock(m);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return disconnects > 0; });
  }

  // Guards the events, last, disconnects and reason. The waiting methods take it themselves; a
  // test locks it to read a field directly.
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::string> events;
  uint64_t last = 0;
  int disconnects = 0;
  std::string reason;
};

// Gives the tests below the control connection that SharedReceiver::connect asks for, so they can
// drive a shared receiver directly without going through an EngineManagement.
IntrusivePtr<transport::ControlConnection> controlTo(const FakeEngineProcess& engine) {
  return transport::ControlConnection::getConnection("127.0.0.1", engine.port(), "SharedReceiverTest", "test");
}

TEST(SharedReceiver, AReceiverWithACallbackGetsItsChannelsAcknowledgesAndItsDetachingCloses) {
  FakeEngineProcess engine(sending({{"A", "a1"}, {"B", "b1"}, {"A", "a2"}}));
  IntrusivePtr<SharedReceiver> shared(new SharedReceiver(), "test");
  CallbackReceiver receiver;
  // The same object is passed twice, once as the receiver of messages and once as the callback
  // told of disconnections.
  shared->connect(controlTo(engine), &receiver, &receiver, {"A"}, false);
  EXPECT_EQ(receiver.waitFor(2), (Texts{"A:a1", "A:a2"}));
  uint64_t last;
  {
    // The number is copied out in a short block so that m is not held during sendAck and the later
    // calls, which may lead back into the receiver.
    std::lock_guard<std::mutex> lock(receiver.m);
    last = receiver.last;
  }
  // The receiver saw two events, but its last number must be 3, since b1 took number 2 on the
  // engine's side. Acknowledging a count of events seen would give 2 and fall short.
  shared->sendAck(&receiver, last, false, 0);
  EXPECT_TRUE(has(engine.waitForRecord("ack 3"), "ack 3")) << "acknowledged past the event filtered out";
  EXPECT_TRUE(has(engine.records(), "addChannels A"));
  // This was the sole receiver attached, so its leaving closes the connection to the engine as
  // well.
  shared->disconnectMessageReceiver(&receiver);
  EXPECT_TRUE(has(engine.waitForRecord("receiver disconnected"), "receiver disconnected"));
  EXPECT_FALSE(shared->isConnected());
  std::lock_guard<std::mutex> lock(receiver.m);
  EXPECT_EQ(receiver.disconnects, 0) << "detaching is not the engine going away";
}

TEST(SharedReceiver, TheEngineGoingAwayTellsAnAttachedReceiversCallbackOnce) {
  auto engine = std::make_unique<FakeEngineProcess>(sending({{"A", "a1"}}));
  IntrusivePtr<SharedReceiver> shared(new SharedReceiver(), "test");
  CallbackReceiver receiver;
  shared->connect(controlTo(*engine), &receiver, &receiver, {}, false);
  // Waits for a first event so that the kill hits an established connection.
  receiver.waitFor(1);
  engine->kill();
  ASSERT_TRUE(receiver.waitForDisconnect());
  std::lock_guard<std::mutex> lock(receiver.m);
  EXPECT_EQ(receiver.disconnects, 1);
}

// An engine sender that connected first: records what the shared receiver
// asks of it.
class ConnectedSender : public message::MessageSenderRemoteInterface {
 public:
  // The calls a test cares about are noted in order as text; the remaining methods do nothing or
  // give fixed answers.
  void sendAck(unsigned long sequence, bool, unsigned long) override { calls.push_back("ack " + std::to_string(sequence)); }
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>& channels) override {
    // Notes how many channels were asked for, not their names.
    calls.push_back("addChannels " + std::to_string(channels.size()));
  }
  void removeChannels(const std::vector<std::string>&) override { calls.push_back("removeChannels"); }
  void removeAllChannels() override { calls.push_back("removeAllChannels"); }
  message::ComponentIDTuple getComponentIDs() const override { return {61, 62}; }
  std::string getRemoteAddress() const override { return "127.0.0.1:1"; }
  void disconnectFromRemote(bool, const char*, bool) override {}
  std::string getRemoteProcessName() const override { return "engine"; }
  std::string getRemoteHost() const override { return "127.0.0.1"; }
  int getRemotePort() const override { return 1; }
  // Noted here but not in disconnectFromRemote, so a "disconnect" line shows which of the two was
  // used.
  void disconnect() override { calls.push_back("disconnect"); }
  void setReceiverCallback(message::MessageReceiverInterface*) override {}
  IntrusivePtr<RefCountedObject> getReceiverCallbackImpl() const override { return nullptr; }

  std::vector<std::string> calls;
};

// Takes pairs of channel and text, whereas EventMessage wants the text first, hence the swapped
// members in the loop. The sequence's count serves as the next free slot and ends as the number of
// events: three pairs leave it at 3.
message::Message eventsOn(std::vector<std::pair<const char*, const char*>> events) {
  auto* seq = new message::EventSeq(0, static_cast<unsigned>(events.size()), true);
  for (const auto& e : events) seq->events[seq->count++] = message::EventMessage(e.second, e.first);
  return message::Message(1, seq);
}

TEST(SharedReceiver, AReceiverForAnAlreadyConnectedSenderTakesEveryVisibleChannelWithoutAskingTheSender) {
  IntrusivePtr<message::MessageSenderRemoteInterface> sender(new ConnectedSender(), "test");
  // The reference stays valid to the end of the test because sender keeps its own hold on the
  // object, even after the shared receiver has let go of it.
  auto& calls = static_cast<ConnectedSender&>(*sender).calls;
  CallbackReceiver receiver;
  // The empty list stands for every visible channel. Nothing may be sent to the sender for it,
  // which the empty call list below confirms.
  IntrusivePtr<SharedReceiver> shared = SharedReceiver::connected(sender, &receiver, {}, &receiver);
  EXPECT_TRUE(shared->isConnected());
  EXPECT_TRUE(calls.empty()) << "the sender came with its own subscription";
  // The hidden event stands between the two visible ones, so if it were let through it would
  // appear before B:b1 and spoil the comparison; it could not slip in unnoticed after the wait had
  // ended.
  shared->showMessage(eventsOn({{"A", "a1"}, {"com.veloq.input.A", "x"}, {"B", "b1"}}), false);
  EXPECT_EQ(receiver.waitFor(2), (Texts{"A:a1", "B:b1"})) << "hidden input copies are not among every channel";
  shared->disconnectMessageReceiver(&receiver);
  EXPECT_FALSE(shared->isConnected()) << "nothing attached: the connection closes";
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was
  // recorded.
  ASSERT_FALSE(calls.empty());
  // Looks at the last call alone, which leaves room for others, such as acknowledgements, before
  // the closing one.
  EXPECT_EQ(calls.back(), "disconnect");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::corba
