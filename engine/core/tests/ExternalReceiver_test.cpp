// Output receivers: messages of up to 1024 events to a connected client,
// input copies on the hidden channel, counted subscriptions, deferred
// disconnection and acknowledgement waits, also those of a deletion.
#include "core/ExternalReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/ExternalEvent.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/WaitExecutor.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/NamedObjectDeleter.h"
#include "types/ZavuvivivuMember.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/FakeQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

using message::ConnectionCallbackInterface;

// A client's receiver that records each message as (first, last) and its
// events as channel and text; a gate can hold the first delivery.
class RecordingRemote : public message::MessageReceiverRemoteInterface {
 public:
  void showMessage(const message::Message& message, bool) override {
    if (holdFirst.exchange(false)) {
      entered.post();
      release.wait();
    }
    com::veloq::AutoMutex held(&mutex);
    ranges.emplace_back(message.first, message.last);
    const message::EventSeq* seq = message.getEventSeq();
    for (uint64_t i = 0; i < seq->count; ++i) {
      events.emplace_back(seq->events[i].channel.c_str(), seq->events[i].text.c_str());
      hidden.push_back(seq->events[i].hidden);
    }
  }
  void transferMessage(message::Message* message, bool ack) override {
    showMessage(*message, ack);
    delete message;
  }
  message::ComponentIDTuple getComponentIDs() const override { return {7, 9}; }
  std::string getRemoteAddress() const override { return "127.0.0.1:4000"; }
  std::string getRemoteProcessName() const override { return "client"; }
  std::string getRemoteHost() const override { return "127.0.0.1"; }
  int getRemotePort() const override { return 4000; }
  void disconnect() override {}
  void disconnectFromRemote(bool, const char*, bool) override {}

  com::veloq::Mutex mutex{"RecordingRemote"};
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<bool> hidden;
  std::atomic<bool> holdFirst{false};
  com::veloq::Semaphore entered{0};
  com::veloq::Semaphore release{0};
};

class ExternalReceiverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SchedulableQueue::staticStart(); }

  void SetUp() override {
    remote = IntrusivePtr<message::MessageReceiverRemoteInterface>(new RecordingRemote());
    ConnectionCallbackInterface::ConnectedState state;
    state.componentIDs = {7, 9};
    receiver = new ExternalReceiver(remote, state);
    proxy = std::make_shared<ExternalReceiver::Proxy>(receiver);
  }
  void TearDown() override {
    proxy.reset();
    remote = nullptr;
  }

  RecordingRemote& recorded() { return static_cast<RecordingRemote&>(*remote); }

  // Queues n events on channel while the receiver is held as running, so
  // that one job (run here) takes them all.
  void queueHeld(unsigned n, const char* channel, bool external) {
    receiver->setRunningState(BaseContinuation::RUNNING);
    for (unsigned i = 1; i <= n; ++i) {
      std::string text = "E(" + std::to_string(i) + ")";
      receiver->inject(new ExternalEvent(text.c_str(), channel, 0, nullptr, external), false);
    }
  }

  IntrusivePtr<message::MessageReceiverRemoteInterface> remote;
  ExternalReceiver* receiver = nullptr;
  std::shared_ptr<ExternalReceiver::Proxy> proxy;
};

TEST_F(ExternalReceiverTest, QueuedEventsReachTheClientInMessagesOf1024WithConsecutiveNumbers) {
  uint64_t sentBefore = ExternalReceiver::numEventsSent.load();
  queueHeld(2500, "out", false);
  receiver->runOneJob();
  using Range = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(recorded().ranges, (std::vector<Range>{{1, 1024}, {1025, 2048}, {2049, 2500}}));
  ASSERT_EQ(recorded().events.size(), 2500u);
  EXPECT_EQ(recorded().events.front(), (std::pair<std::string, std::string>{"out", "E(1)"}));
  EXPECT_EQ(recorded().events.back(), (std::pair<std::string, std::string>{"out", "E(2500)"}));
  EXPECT_EQ(ExternalReceiver::numEventsSent.load() - sentBefore, 2500u);
  EXPECT_EQ(receiver->qSize(), 0u);
  EXPECT_EQ(receiver->runState(), BaseContinuation::IDLE);
}

// A context's run that sends to the receiver holds the receiver's turn
// until its batch of work is done, through the checks that post its other
// deferred requests along the way: the client gets the batch in one
// message, not a few events each time a check comes by.
TEST_F(ExternalReceiverTest, WhatASendersBatchSendsReachesTheClientInOneMessage) {
  testsupport::FakeQueue sender("sendingContext", 9302, 0);
  constexpr unsigned kSent = 600;
  // Every 32nd send a context posts its deferred requests (a check of its
  // time slice).
  constexpr unsigned kCheckEvery = 32;
  const SchedulableQueue::Position where;
  for (unsigned i = 1; i <= kSent; ++i) {
    std::string text = "E(" + std::to_string(i) + ")";
    auto* event = new ExternalEvent(text.c_str(), "out", 0, nullptr, false);
    ASSERT_TRUE(receiver->injectFrom(&sender, event, where, true, true, false, 0).isDone());
    if (i % kCheckEvery == 0) sender.postIfNeeded(true);
  }
  // Nothing has been handed to the scheduler, so nothing can have been
  // delivered yet.
  EXPECT_EQ(sender.getPendingJobs().heldOutputs(), 1u);
  {
    com::veloq::AutoMutex held(&recorded().mutex);
    EXPECT_TRUE(recorded().ranges.empty());
  }
  sender.postHeldOutputs();
  EXPECT_EQ(sender.getPendingJobs().heldOutputs(), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    {
      com::veloq::AutoMutex held(&recorded().mutex);
      if (recorded().events.size() == kSent) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the receiver did not deliver";
    std::this_thread::yield();
  }
  com::veloq::AutoMutex held(&recorded().mutex);
  using Range = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(recorded().ranges, (std::vector<Range>{{1, kSent}}));
  EXPECT_EQ(recorded().events.back().second, "E(600)");
}

TEST_F(ExternalReceiverTest, AClientAskingForTextGetsFlags18AndCountsAsAConsumer) {
  EXPECT_EQ(receiver->desiredExecutor(), 18);
  EXPECT_EQ(ExternalReceiver::desiredExecutorFlags(0x101, false), 19u);
  EXPECT_EQ(ExternalReceiver::desiredExecutorFlags(0, false), 16u);
  EXPECT_EQ(ExternalReceiver::desiredExecutorFlags(1, true), 26u);
  EXPECT_TRUE(receiver->isExternal());
  EXPECT_FALSE(receiver->isPlugin());
  EXPECT_EQ(receiver->getName(), "client");
  EXPECT_EQ(receiver->getAddress(), "127.0.0.1:4000");
  EXPECT_EQ(ExternalReceiver::getNumConsumers(), 1u);
  proxy->disconnect();
  EXPECT_EQ(ExternalReceiver::getNumConsumers(), 0u);
}

// A remote receiver that carries events back into this process.
class MessageBusRemote : public RecordingRemote {
 public:
  bool isMessageBus() const override { return true; }
};

TEST_F(ExternalReceiverTest, AMessageBusReceiverTakesASendsEventsFromTheInProcessQueues) {
  IntrusivePtr<message::MessageReceiverRemoteInterface> bus(new MessageBusRemote());
  ConnectionCallbackInterface::ConnectedState state;
  state.componentIDs = {8, 9};
  auto busProxy = std::make_shared<ExternalReceiver::Proxy>(new ExternalReceiver(bus, state));
  busProxy->addChannels({"busChannel"});
  testsupport::FakeQueue context("busContext", 9301, 0);
  context.setDesiredExecutor(5);
  ChannelConfiguration::Subscription subscribed("busChannel", &context, ChannelConfiguration::INPUT);
  proxy->addChannels({"busChannel"});

  ChannelConfiguration::QueueSet found;
  ChannelConfiguration::getQueuesForChannel("busChannel", found, "test", ChannelConfiguration::INPUT_AND_SEND);
  std::vector<int> kinds;
  for (const auto& queue : found) kinds.push_back(queue->desiredExecutor());
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<int>{18, 26})) << "the context is left out, the ordinary client is not";
  found.clear();
  busProxy->disconnect();
}

TEST_F(ExternalReceiverTest, InputFromTheThreadDeliveringForAFullReceiverIsForcedInRatherThanWaitingForItself) {
  static const bool defined = [] {
    NameStore::makingBuiltins = false;
    EventParser::init();
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("ERTick", NameStore::root);
    type->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    type->activate();
    return true;
  }();
  (void)defined;
  proxy->addChannels({"com.veloq.input.erLoop"});
  queueHeld(10000, "out", false);  // full, and held so that no job takes any
  // As if the receiver's own delivery (a client or handler answering it)
  // fed input back that the receiver itself takes.
  ZavuvivivuImplementation::initialized = true;
  ExternalReceiver::currentQueue = receiver;
  const char* text = "ERTick(1)";
  const char* channel = "erLoop";
  ZavuvivivuImplementation::getImpl()->sendEvents({47, 1}, &text, &channel, 1, "loop", false, true);
  ExternalReceiver::currentQueue = nullptr;
  ZavuvivivuImplementation::initialized = false;
  EXPECT_EQ(receiver->qSize(), 10001u);
  receiver->runOneJob();
  ASSERT_EQ(recorded().events.size(), 10001u);
  EXPECT_EQ(recorded().events.back().second, "ERTick(1)");
}

TEST_F(ExternalReceiverTest, InputCopiesTravelOnTheHiddenChannelAndOnlyInputEventsAreTagged) {
  queueHeld(1, "prices", true);
  receiver->inject(new ExternalEvent("S(1)", "prices", 0, nullptr, false), false);
  receiver->runOneJob();
  ASSERT_EQ(recorded().events.size(), 2u);
  EXPECT_EQ(recorded().events[0].first, "com.veloq.input.prices");
  EXPECT_TRUE(recorded().hidden[0]);
  EXPECT_EQ(recorded().events[1].first, "prices");
  EXPECT_FALSE(recorded().hidden[1]);
}

TEST_F(ExternalReceiverTest, HiddenChannelSubscriptionsListenToTheInputOfTheirChannelOrOfAll) {
  struct Case {
    const char* subscription;
    const char* channel;
    ChannelConfiguration::SubscriptionType table;
    bool found;
  };
  const Case cases[] = {
      {"com.veloq.input.X", "X", ChannelConfiguration::INPUT, true},
      {"com.veloq.input.X", "Y", ChannelConfiguration::INPUT, false},
      {"com.veloq.input", "anything", ChannelConfiguration::INPUT, true},
      {"X", "X", ChannelConfiguration::SEND, true},
      {"X", "X", ChannelConfiguration::INPUT, false},
      {"", "whatever", ChannelConfiguration::SEND, true},
  };
  for (const Case& c : cases) {
    proxy->addChannels({c.subscription});
    ChannelConfiguration::QueueSet found;
    ChannelConfiguration::getQueuesForChannel(c.channel, found, "test", c.table);
    bool listed = false;
    for (const auto& queue : found) listed = listed || queue.get() == receiver;
    EXPECT_EQ(listed, c.found) << c.subscription << " / " << c.channel;
    proxy->removeAllChannels();
  }
}

TEST_F(ExternalReceiverTest, ARepeatedSubscriptionSurvivesOneRemoval) {
  proxy->addChannels({"X", "X"});
  proxy->removeChannels({"X"});
  EXPECT_EQ(proxy->getChannels(), std::vector<std::string>{"X"});
  ChannelConfiguration::QueueSet found;
  ChannelConfiguration::getQueuesForChannel("X", found, "test", ChannelConfiguration::SEND);
  EXPECT_EQ(found.size(), 1u);
  proxy->removeChannels({"X"});
  EXPECT_TRUE(proxy->getChannels().empty());
  proxy->removeChannels({"never"});
}

TEST_F(ExternalReceiverTest, ADisconnectionDuringARunWaitsForItsEndAndNothingMoreIsDelivered) {
  queueHeld(1500, "out", false);
  recorded().holdFirst = true;
  std::thread job([&] { receiver->runOneJob(); });
  recorded().entered.wait();
  std::thread disconnection([&] { proxy->disconnect(); });
  // The disconnection waits for the send in progress; let it get there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  recorded().release.post();
  job.join();
  disconnection.join();
  ASSERT_EQ(recorded().ranges.size(), 1u);
  EXPECT_EQ(recorded().ranges[0], (std::pair<uint64_t, uint64_t>{1, 1024}));
  EXPECT_EQ(ExternalReceiver::getNumConsumers(), 0u);
}

// A receiver that keeps the queue's engine handle itself, as a Java
// transport's output bridge does, and so drops it when it goes.
class HandleHoldingRemote : public RecordingRemote {
 public:
  ~HandleHoldingRemote() override { *gone = true; }
  std::shared_ptr<ExternalReceiver::Proxy> handle;
  std::shared_ptr<bool> gone;
};

TEST_F(ExternalReceiverTest, AReceiverWhoseLastReferenceTheQueueHoldsDisconnectsItsHandleAsTheQueueLetsItGo) {
  auto* holder = new HandleHoldingRemote();
  auto gone = std::make_shared<bool>(false);
  holder->gone = gone;
  IntrusivePtr<message::MessageReceiverRemoteInterface> held(holder);
  ConnectionCallbackInterface::ConnectedState state;
  auto* queue = new ExternalReceiver(held, state);
  holder->handle = std::make_shared<ExternalReceiver::Proxy>(queue);
  held = nullptr;  // the queue's reference is the last one
  IntrusivePtr<ExternalReceiver> keep(queue);
  // Shutting the queue down drops the receiver, whose handle disconnects
  // the same queue again: that must not wait for the queue's own lock.
  queue->unblockAndDisconnect();
  EXPECT_TRUE(*gone);
}

TEST_F(ExternalReceiverTest, FlushingWaitsForTheClientsAcknowledgement) {
  queueHeld(3, "out", false);
  receiver->runOneJob();
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    ExternalReceiver::flushAllQueues(true);
    flushed = true;
  });
  proxy->sendAck(2, false, 0);
  EXPECT_EQ(receiver->highestAcknowledged(), 2u);
  proxy->sendAck(3, true, 0);
  EXPECT_EQ(receiver->highestAcknowledged(), 2u);
  proxy->sendAck(3, false, 0);
  flusher.join();
  EXPECT_TRUE(flushed.load());
  EXPECT_EQ(ExternalReceiver::outputQueueUnacked.load(), 0u);
}

// Events of a dying type that wait in a receiver's queue leave it before
// the type goes: the deletion waits until the receiver has taken them.
TEST_F(ExternalReceiverTest, ADeletionWaitsUntilTheReceiverHasTakenItsQueuedEvents) {
  testsupport::FakeType* doomed;
  {
    NameStore::Locker locked;
    doomed = new testsupport::FakeType("ERTestDoomed", NameStore::root);
  }
  queueHeld(3, "out", false);
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  bool taken = false;
  bool takenFirst = false;
  std::thread deleting([&] {
    std::shared_ptr<NameStore::DeleteResult> result = NamedObjectDeleter::injectNamedObjectDeleter(doomed->getId());
    std::lock_guard<std::mutex> held(mutex);
    takenFirst = taken;
    returned = true;
    changed.notify_all();
  });
  {
    // A deletion that does not wait returns well within this.
    std::unique_lock<std::mutex> held(mutex);
    changed.wait_for(held, std::chrono::milliseconds(500), [&] { return returned; });
    taken = true;
  }
  receiver->runOneJob();
  deleting.join();
  EXPECT_TRUE(takenFirst);
  EXPECT_EQ(recorded().events.size(), 3u);
}

// Records how the job hands its messages over instead of sending them.
class DeliveryRecordingReceiver : public ExternalReceiver {
 public:
  using ExternalReceiver::ExternalReceiver;
  void deliver(const message::Message& message, bool more) override {
    std::string call = std::to_string(message.first) + "-" + std::to_string(message.last) + (more ? " more" : "");
    const message::EventSeq* seq = message.getEventSeq();
    if (seq->count != 0) call += " " + std::string(seq->events[seq->count - 1].text.c_str());
    calls.push_back(call);
    if (onDeliver) onDeliver();
  }
  void endDelivery() override { calls.push_back(waited != nullptr && waited->trywait() ? "end after the wait" : "end"); }

  std::vector<std::string> calls;
  std::function<void()> onDeliver;
  com::veloq::Semaphore* waited = nullptr;
};

class ExternalReceiverDeliveryTest : public ExternalReceiverTest {
 protected:
  void SetUp() override {
    remote = IntrusivePtr<message::MessageReceiverRemoteInterface>(new RecordingRemote());
    ConnectionCallbackInterface::ConnectedState state;
    state.componentIDs = {7, 9};
    recorder = new DeliveryRecordingReceiver(remote, state);
    receiver = recorder;
    proxy = std::make_shared<ExternalReceiver::Proxy>(receiver);
  }
  void TearDown() override {
    SchedulableQueue::shutdownRequested.store(false);
    ExternalReceiverTest::TearDown();
  }

  DeliveryRecordingReceiver* recorder = nullptr;
};

// A connection may hold a message's bytes back to write them with the
// next message's: only the last message of a run may not be held back.
TEST_F(ExternalReceiverDeliveryTest, EachMessageSaysWhetherAnotherFollowsAtOnceAndTheLastDoesNot) {
  queueHeld(2500, "out", false);
  receiver->runOneJob();
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"1-1024 more E(1024)", "1025-2048 more E(2048)", "2049-2500 E(2500)"}));
  // The next run's message (slots of the last one reused) holds only its own events.
  queueHeld(2, "out", false);
  receiver->runOneJob();
  EXPECT_EQ(recorder->calls.back(), "2501-2502 E(2)");
}

TEST_F(ExternalReceiverDeliveryTest, ARunStoppedAfterAHeldBackMessageWritesItOutAndLosesNothing) {
  queueHeld(2500, "out", false);
  recorder->onDeliver = [&] { SchedulableQueue::shutdownRequested.store(true); };
  receiver->runOneJob();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"1-1024 more E(1024)", "end"}));
  SchedulableQueue::shutdownRequested.store(false);
  recorder->onDeliver = nullptr;
  recorder->calls.clear();
  receiver->setRunningState(BaseContinuation::RUNNING);
  receiver->runOneJob();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"1025-2048 more E(2048)", "2049-2500 E(2500)"}));
}

// A flush that waits behind held-back events is released only once they
// have been written out.
TEST_F(ExternalReceiverDeliveryTest, HeldBackEventsAreWrittenOutBeforeAFlushBehindThemIsReleased) {
  const auto done = std::make_shared<com::veloq::Semaphore>(0);
  recorder->waited = done.get();
  queueHeld(1024, "out", false);
  receiver->inject(new WaitExecutor(done), false);
  receiver->runOneJob();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"1-1024 more E(1024)", "end"}));
  EXPECT_TRUE(done->trywait());
}

TEST(ExternalReceiverFlushTest, FlushingWithoutReceiversReturnsAtOnce) {
  ExternalReceiver::flushAllQueues(true);
  EXPECT_EQ(ExternalReceiver::getNumConsumers(), 0u);
  EXPECT_FALSE(ExternalReceiver::getSlowestReceiver());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
