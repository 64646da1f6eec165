#include "message/MessageBatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiver_Blocking.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"

namespace com::veloq::message {
namespace {

struct Delivery {
  bool transferred;  // transferMessage rather than showMessage
  MessageType type;
  uint64_t first, last, count;
  bool operator==(const Delivery&) const = default;
};

class RecordingReceiver : public MessageReceiverInterface {
 public:
  explicit RecordingReceiver(ComponentIDTuple ids = {}) : ids(ids) {}

  void showMessage(const Message& m, bool) override { record(false, m); }
  void transferMessage(Message* m, bool) override {
    record(true, *m);
    delete m;
  }
  ComponentIDTuple getComponentIDs() const override { return ids; }

  // Waits for n deliveries in all and returns them.
  std::vector<Delivery> waitFor(unsigned n) {
    for (; waited < n; ++waited) arrived.wait();
    AutoMutex held(&mutex);
    return deliveries;
  }

  // Waits until a delivery ending at last has arrived and returns them all.
  std::vector<Delivery> waitUntilLast(uint64_t last) {
    for (;;) {
      {
        AutoMutex held(&mutex);
        if (!deliveries.empty() && deliveries.back().last >= last) return deliveries;
      }
      arrived.wait();
    }
  }

 private:
  void record(bool transferred, const Message& m) {
    {
      AutoMutex held(&mutex);
      uint64_t count = m.type == SEND_EVENTS ? m.getEventSeq()->count : 0;
      deliveries.push_back({transferred, m.type, m.first, m.last, count});
    }
    arrived.post();
  }

  ComponentIDTuple ids;
  Mutex mutex{"RecordingReceiver"};
  std::vector<Delivery> deliveries;
  Semaphore arrived{0};
  unsigned waited = 0;
};

// A receiver whose producers block until unblock(), as a slow remote
// receiver's proxy does.
class SlowReceiver : public RecordingReceiver, public MessageReceiver_Blocking {
 public:
  bool slow = true;
  Semaphore entered{0};

  void setMaximumOutstanding(bool, double) override {}
  void blockIfSlow(const Message&) override {
    entered.post();
    released.wait();
  }
  bool isSlow() override { return slow; }
  void unblock() override { released.post(); }
  void showMessageNB(const Message& m, bool flag) override { showMessage(m, flag); }
  bool transferMessageNB(Message* m, bool flag) override {
    transferMessage(m, flag);
    return true;
  }

 private:
  Semaphore released{0};
};

// A receiver that holds each delivery of a DELETE_ALL message until the test
// lets it go; events pass at once.
class GatedReceiver : public MessageReceiverInterface {
 public:
  Semaphore entered{0};

  void open() { gate.post(); }
  void showMessage(const Message& m, bool) override { hold(m); }
  void transferMessage(Message* m, bool) override {
    hold(*m);
    delete m;
  }
  ComponentIDTuple getComponentIDs() const override { return {}; }

 private:
  void hold(const Message& m) {
    if (m.type != MESSAGETYPE_DELETE_ALL) return;
    entered.post();
    gate.wait();
  }

  Semaphore gate{0};
};

Message* events(uint64_t first, unsigned n) {
  auto* seq = new EventSeq(n, n, true);
  for (unsigned i = 0; i < n; ++i) seq->events[i] = EventMessage("e()", "");
  return new Message(first, seq);
}

IntrusivePtr<MessageBatcher> makeBatcher(MessageReceiverInterface* downstream) {
  return IntrusivePtr<MessageBatcher>(new MessageBatcher(downstream, nullptr, 1000, 0, true));
}

TEST(MessageBatcher, ConsecutiveEventsTravelAsOneBatchAndOtherMessagesSplitThem) {
  RecordingReceiver receiver;
  auto batcher = makeBatcher(&receiver);
  // Queued before the thread runs, so it takes them in one go.
  ASSERT_TRUE(batcher->transferMessageNB(events(1, 2), false, false, false));
  ASSERT_TRUE(batcher->transferMessageNB(events(3, 1), false, false, false));
  ASSERT_TRUE(batcher->transferMessageNB(events(4, 3), false, false, false));
  ASSERT_TRUE(batcher->transferMessageNB(new Message(7, MESSAGETYPE_DELETE_ALL), false, false, false));
  ASSERT_TRUE(batcher->transferMessageNB(events(8, 2), false, false, false));
  batcher->start();
  std::vector<Delivery> expected = {
      {false, SEND_EVENTS, 1, 6, 6}, {true, MESSAGETYPE_DELETE_ALL, 7, 7, 0}, {false, SEND_EVENTS, 8, 9, 2}};
  EXPECT_EQ(receiver.waitFor(3), expected);

  // A single message is handed over as it is.
  ASSERT_TRUE(batcher->transferMessageNB(events(10, 1), false, true, false));
  EXPECT_EQ(receiver.waitFor(4).back(), (Delivery{true, SEND_EVENTS, 10, 10, 1}));
  batcher->stop();
  batcher->stop();
}

TEST(MessageBatcher, ResendBypassesTheQueue) {
  RecordingReceiver receiver;
  auto batcher = makeBatcher(&receiver);
  ASSERT_TRUE(batcher->transferMessageNB(events(5, 2), false, false, false));
  ASSERT_TRUE(batcher->transferMessageNB(events(3, 1), false, false, false));
  // Reached the receiver though the thread has not started.
  EXPECT_EQ(receiver.waitFor(1), (std::vector<Delivery>{{true, SEND_EVENTS, 3, 3, 1}}));
  batcher->start();
  EXPECT_EQ(receiver.waitFor(2).back(), (Delivery{true, SEND_EVENTS, 5, 6, 2}));
  batcher->stop();
}

TEST(MessageBatcher, EventLimitRefusesUnforcedHandOversUnlessEmpty) {
  RecordingReceiver receiver;
  auto batcher = makeBatcher(&receiver);
  auto* big = new Message(1, MESSAGETYPE_DELETE_ALL);
  big->last = MessageBatcher::MAX_QUEUED_EVENTS + 1;  // counts as that many events
  ASSERT_TRUE(batcher->transferMessageNB(big, false, false, false));
  EXPECT_FALSE(batcher->transferMessageNB(events(60000, 1), false, false, false));
  EXPECT_TRUE(batcher->transferMessageNB(events(60001, 1), false, false, true));
  // Never started: the destructor deletes what is queued.
}

TEST(MessageBatcher, BlockedProducerIsWokenByTheDeliveryThatFreesRoom) {
  GatedReceiver receiver;
  // A room wait of an hour: a producer goes on within the test only if the
  // delivery that freed room wakes it.
  constexpr unsigned long kHourMs = 3600000;
  IntrusivePtr<MessageBatcher> batcher(new MessageBatcher(&receiver, nullptr, 1000, 0, true, kHourMs));
  batcher->start();
  // Each round: the thread holds a message counting as more than the event
  // limit in its delivery, one more message waits in the queue, and a
  // blocking producer finds no room until the delivery ends.
  constexpr int kRounds = 20;
  uint64_t next = 1;
  for (int round = 0; round < kRounds; ++round) {
    auto* big = new Message(next, MESSAGETYPE_DELETE_ALL);
    big->last = next + MessageBatcher::MAX_QUEUED_EVENTS;
    next = big->last + 1;
    ASSERT_TRUE(batcher->transferMessageNB(big, false, false, false));
    receiver.entered.wait();
    ASSERT_TRUE(batcher->transferMessageNB(events(next++, 1), false, false, false));
    Semaphore through{0};
    std::thread producer([&, first = next++] {
      batcher->transferMessage(events(first, 1), false);
      through.post();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (batcher->producersWaitingForRoom() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    EXPECT_EQ(batcher->producersWaitingForRoom(), 1u);
    receiver.open();
    // The minute is only a bound on a broken wake-up; stopping the thread
    // releases a producer still waiting, which then drops its message.
    const bool woken = !through.wait(60000);  // wait(ms) is true on a time-out
    if (!woken) batcher->stop();
    producer.join();
    ASSERT_TRUE(woken) << "round " << round << ": the producer was not woken by the delivery that freed room";
  }
  batcher->stop();
}

TEST(MessageBatcher, NoDownstreamRefuses) {
  auto batcher = makeBatcher(nullptr);
  EXPECT_FALSE(batcher->transferMessageNB(events(1, 1), false, true, false));
  EXPECT_EQ(batcher->getComponentIDs(), ComponentIDTuple());
}

TEST(MessageBatcher, SlowReceiverRefusesNonBlockingAndHoldsBlockingProducers) {
  SlowReceiver receiver;
  auto batcher = makeBatcher(&receiver);
  batcher->start();
  EXPECT_FALSE(batcher->showMessageNB(Message(1, MESSAGETYPE_DELETE_ALL), false));

  // A producer held by the slow receiver holds up neither other producers
  // nor stop().
  receiver.slow = false;
  std::thread blocked([&] { batcher->transferMessage(events(2, 1), false); });
  receiver.entered.wait();
  EXPECT_TRUE(batcher->transferMessageNB(events(3, 1), false, false, false));
  receiver.waitFor(1);
  batcher->stop();
  blocked.join();
}

TEST(MessageBatcher, StoppedBatcherDropsBlockingHandOversThatFindNoRoom) {
  RecordingReceiver receiver;
  auto batcher = makeBatcher(&receiver);
  batcher->start();
  batcher->stop();
  batcher->setDownstream(&receiver);
  auto* big = new Message(1, MESSAGETYPE_DELETE_ALL);
  big->last = MessageBatcher::MAX_QUEUED_EVENTS + 1;
  ASSERT_TRUE(batcher->transferMessageNB(big, false, false, false));
  EXPECT_TRUE(batcher->transferMessageNB(events(60000, 1), false, true, false));
}

TEST(MessageBatcher, ComponentIdsOfTheFirstDownstreamAreKept) {
  RecordingReceiver first({1, 2}), second({3, 4});
  auto batcher = makeBatcher(&first);
  EXPECT_EQ(batcher->getComponentIDs(), ComponentIDTuple(1, 2));
  batcher->setDownstream(&second);
  EXPECT_EQ(batcher->getComponentIDs(), ComponentIDTuple(1, 2));
}

TEST(MessageBatcher, ManyProducersLoseNothing) {
  RecordingReceiver receiver;
  auto batcher = makeBatcher(&receiver);
  batcher->start();
  std::vector<std::thread> producers;
  Mutex numbering("numbering");
  uint64_t next = 1;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        AutoMutex held(&numbering);  // numbers in order, as one sender hands them
        batcher->transferMessage(events(next, 2), false);
        next += 2;
      }
    });
  }
  for (auto& t : producers) t.join();
  std::vector<Delivery> all = receiver.waitUntilLast(4000);
  batcher->stop();
  // Every event arrived once, in order.
  uint64_t expectFirst = 1;
  for (const Delivery& d : all) {
    EXPECT_EQ(d.first, expectFirst);
    EXPECT_EQ(d.count, d.last - d.first + 1);
    expectFirst = d.last + 1;
  }
  EXPECT_EQ(expectFirst, 4001u);
}

}  // namespace
}  // namespace com::veloq::message
