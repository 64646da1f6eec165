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
#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu::corba {
namespace {

using testsupport::FakeEngineProcess;
using testsupport::FakeEngineScript;

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { engine::engineInit("sharedReceiverTest"); }
  void TearDown() override { engine::engineShutdown(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Keeps every batch it is given; a disconnectable consumer also counts the
// disconnections it was told of.
class RecordingConsumer : public event::DisconnectableEventConsumer {
 public:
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
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return count() >= n; });
    std::vector<std::string> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
  bool waitForDisconnect() {
    std::unique_lock<std::mutex> lock(m);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return disconnects > 0; });
  }
  size_t count() const {
    size_t n = 0;
    for (const auto& b : batches) n += b.size();
    return n;
  }

  std::mutex m;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> batches;
  int disconnects = 0;
  std::string lastReason;
};

struct Connection {
  explicit Connection(engine::EngineManagement* m) : management(m) {}
  ~Connection() { engine::disconnectFromEngine(management); }
  engine::EngineManagement* operator->() const { return management; }
  engine::EngineManagement* management;
};

FakeEngineScript sending(std::vector<std::pair<std::string, std::string>> events) {
  FakeEngineScript script;
  script.events = std::move(events);
  return script;
}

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
  const char* channels[] = {"A", nullptr};
  event::EventSupplier* supplier = connection->connectEventConsumer(&consumer, channels, false);
  EXPECT_EQ(consumer.waitFor(3), (Texts{"A:a1", "A:a2", "A:a3"}));
  auto records = engine.waitForRecord("ack 4");
  EXPECT_TRUE(has(records, "ack 4")) << "acknowledged past the event filtered out";
  EXPECT_TRUE(has(records, "removeAllChannels"));
  EXPECT_TRUE(has(records, "addChannels A"));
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
    std::lock_guard<std::mutex> lock(consumer.m);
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
  auto* sa = dynamic_cast<MessagingEventSupplier*>(a);
  auto* sb = dynamic_cast<MessagingEventSupplier*>(b);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->getComponentIDs().logicalId, sa->getComponentIDs().logicalId + 1);
  first.waitFor(1);
  a->disconnect();
  a->disconnect();  // a second disconnection returns at once
  event::deleteEventSupplier(a);
  event::deleteEventSupplier(b);
  engine.waitForRecord("receiver disconnected");
  RecordingConsumer third;
  event::EventSupplier* c = connection->connectEventConsumer(&third, nullptr, false);
  EXPECT_EQ(third.waitFor(1), (Texts{"A:a1"})) << "a fresh connection and demultiplexer";
  event::deleteEventSupplier(c);
}

TEST(SharedReceiver, EngineGoingAwayTellsADisconnectableConsumerOnce) {
  auto engine = std::make_unique<FakeEngineProcess>(sending({{"A", "a1"}}));
  Connection connection(engine::connectToEngine("127.0.0.1", engine->port(), false, nullptr));
  RecordingConsumer consumer;
  event::EventSupplier* supplier = connection->connectEventConsumer(&consumer, nullptr, false);
  consumer.waitFor(1);
  engine->kill();
  ASSERT_TRUE(consumer.waitForDisconnect());
  supplier->disconnect();  // returns: the engine's disconnection has ended
  event::deleteEventSupplier(supplier);
  std::lock_guard<std::mutex> lock(consumer.m);
  EXPECT_EQ(consumer.disconnects, 1);
}

TEST(SharedReceiver, ReceiveOnlyConnectionAcceptsConsumers) {
  FakeEngineProcess engine(sending({{"A", "a1"}}));
  Connection receiveOnly(engine::connectToEngineReceiveOnly("127.0.0.1", engine.port(), nullptr));
  RecordingConsumer consumer;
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
    ADD_FAILURE() << "accepted";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Cannot connect receiver over a monitor-only Engine connection");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::corba
