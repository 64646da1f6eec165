// The output bridges' event queues without a Java virtual machine: the
// numbering of show, acknowledgements to the engine, batches, flow control
// and its log lines, destroy-when-drained, and the reliable queue's marks,
// snapshot protocol, acknowledgement ranges, rows and restart.
#include "java/bridges/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "logging/LoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

using logging::LoggingService;
using testsupport::EngineLogScope;
using testsupport::TemporaryPersistence;
using Texts = std::vector<std::string>;

// The bridge as the queue sees it, recording what the queue does to it.
class FakeBridge : public EventQueueOwner {
 public:
  // The argument plays the acknowledged number a bridge's stored row would supply after a restart.
  explicit FakeBridge(uint64_t acked = 0) : acked_(acked) {}
  const std::string& ownerName() const override { return name_; }
  uint64_t acknowledged() const override { return acked_; }
  void setAcknowledged(uint64_t seq) override { acked_ = seq; }
  // Counted, since a persistent bridge would rewrite its row at each call.
  void acknowledgedChanged() override { ++ackSets; }
  void acknowledgeToEngine(uint64_t last) override { engineAcks.push_back(last); }
  // There is no Java object in these tests; they take the batches from the queue themselves.
  jobject receiverObject() const override { return nullptr; }
  // Counted instead of calling Java, so a test can show that the announcement came once or not at
  // all.
  void announceDestroy(const JAPI&) override { ++destroys; }

  std::vector<uint64_t> engineAcks;
  int ackSets = 0;
  int destroys = 0;

 private:
  // This name appears in the expected log lines and in the name of the event table.
  std::string name_ = "s1";
  uint64_t acked_;
};

// Texts "E<n>" for n = first .. first + count - 1.
Texts numbered(uint64_t first, uint64_t count) {
  Texts texts;
  // For example numbered(3, 7) gives E3 to E9: the second argument is a count and not the last
  // number.
  for (uint64_t n = first; n < first + count; ++n) texts.push_back("E" + std::to_string(n));
  return texts;
}

message::Message messageOf(uint64_t first, const Texts& texts) {
  // Made with room for all the texts. count starts at zero and is raised by each append, so it
  // ends equal to the number of texts.
  auto* events = new message::EventSeq(0, static_cast<unsigned>(texts.size()), true);
  for (const std::string& text : texts) events->events[events->count++] = message::EventMessage(text.c_str(), "out");
  return message::Message(first, events);
}

// Text and engine number agree here: event 5 carries the text E5, so a queue's contents show which
// numbers were taken.
message::Message messageOf(uint64_t first, uint64_t count) { return messageOf(first, numbered(first, count)); }

template <typename Queue>
Texts contents(Queue& queue) {
  // Takes the mutex itself, so it is called without holding it. peek_locked copies the texts and
  // leaves them queued.
  AutoMutex held(&queue.mutex());
  return queue.peek_locked(0, queue.size());
}

template <reliability_t R>
IntrusivePtr<EventQueue<R>> makeQueue(FakeBridge& bridge, bool recovered = false) {
  // The returned pointer holds a count, so a queue ends when the test drops it. The bridge is
  // passed by reference and must outlive the queue.
  return IntrusivePtr<EventQueue<R>>(new EventQueue<R>(bridge, recovered), "test");
}

// --- show: numbering, skipping and acknowledgement ---

struct ShowCase {
  // In each case, results are the numbers of newly queued events per message, and lastQueued is
  // the queue's own last number, which can differ from the engine's.
  const char* name;
  uint64_t acknowledged;  // the bridge's number when the queue is made
  bool recovered;
  std::vector<std::pair<uint64_t, uint64_t>> messages;  // (first, count)
  std::vector<uint64_t> results;
  Texts queued;
  uint64_t lastQueued;
  std::vector<std::string> warnings;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

class EventQueueShow : public ::testing::TestWithParam<ShowCase> {};

TEST_P(EventQueueShow, QueuesNewEventsAndAcknowledgesEveryMessage) {
  const ShowCase& c = GetParam();
  EngineLogScope log(LoggingService::INFO);
  FakeBridge bridge(c.acknowledged);
  auto queue = makeQueue<BEST_EFFORT>(bridge, c.recovered);
  std::vector<uint64_t> results, lasts;
  for (auto [first, count] : c.messages) {
    results.push_back(queue->show(messageOf(first, count), false));
    // The last number of the message as the engine counts it. It is expected as an acknowledgement
    // even when the message brought nothing new.
    lasts.push_back(first + count - 1);
  }
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(bridge.engineAcks, lasts) << "every message is acknowledged to the engine up to its last number";
  EXPECT_EQ(contents(*queue), c.queued);
  // Taken only after contents has released the mutex; getLastQueuedSeq is read with it held.
  AutoMutex held(&queue->mutex());
  EXPECT_EQ(queue->getLastQueuedSeq(), c.lastQueued);
  EXPECT_EQ(log.log.linesAt(LoggingService::WARN), c.warnings);
}

// In overlapQueuesTail the second message carries 2 to 5, of which 2 and 3 are known, so two
// events are queued. In the gap case the missing events 3 and 4 are warned about once, and the
// queue numbers on without a hole: five events end at 5, though the engine is at 7. In the
// recovered case the queue goes on from 10, so the engine's events 1 to 3 become 11 to 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventQueueShow,
    ::testing::Values(
        ShowCase{"consecutive", 0, false, {{1, 3}, {4, 2}}, {3, 2}, numbered(1, 5), 5, {}},
        ShowCase{"seenAgain", 0, false, {{1, 3}, {1, 3}}, {3, 0}, numbered(1, 3), 3, {}},
        ShowCase{"overlapQueuesTail", 0, false, {{1, 3}, {2, 4}}, {3, 2}, numbered(1, 5), 5, {}},
        ShowCase{"gapQueuedWithWarning",
                 0,
                 false,
                 {{1, 2}, {5, 2}, {7, 1}},
                 {2, 2, 1},
                 {"E1", "E2", "E5", "E6", "E7"},
                 5,
                 {"Output bridge s1: events 3-4 missing before 5"}},
        ShowCase{"recoveredContinuesNumbering", 10, true, {{1, 2}, {3, 1}}, {2, 1}, numbered(1, 3), 13, {}}),
    [](const ::testing::TestParamInfo<ShowCase>& info) { return info.param.name; });

TEST(EventQueue, StoppedQueueTakesNothingAndAcknowledgesNothing) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  queue->stop();
  EXPECT_EQ(queue->show(messageOf(1, 3), false), 0u);
  // Leaving the message unacknowledged tells the engine that this bridge did not take it.
  EXPECT_TRUE(bridge.engineAcks.empty());
  EXPECT_TRUE(contents(*queue).empty());
}

// A stop halts the queues before its last snapshot: what the monitors send
// meanwhile is still taken, so that the snapshot, which counts their input
// as taken, holds it too.
TEST(EventQueue, HaltedQueueStillTakesAndAcknowledges) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  queue->halt();
  // The same message that a stopped queue refuses is queued and acknowledged in full here.
  EXPECT_EQ(queue->show(messageOf(1, 3), false), 3u);
  EXPECT_EQ(bridge.engineAcks, std::vector<uint64_t>{3});
  EXPECT_EQ(contents(*queue), numbered(1, 3));
  queue->stop();
  EXPECT_EQ(queue->show(messageOf(4, 1), false), 0u) << "a stopped queue takes nothing";
}

// What a stop leaves unsent in a best-effort queue is lost: the stop counts
// it, and says nothing when nothing was left or the queue was not halted
// (a bridge destroyed while the server runs).
TEST(EventQueue, AHaltedBestEffortQueueCountsWhatItDropsAtItsStop) {
  struct Case {
    bool halted;
    uint64_t shown;
    Texts lines;
  };
  // Halting and having events left are both needed for the line: the second case lacks events, the
  // third lacks the halt.
  const Case cases[] = {
      {true, 3, {"JMS sender s1 dropped 3 messages it had not sent: a best-effort sender keeps nothing for the "
                 "restart"}},
      {true, 0, {}},
      {false, 3, {}},
  };
  for (const Case& c : cases) {
    EngineLogScope log(LoggingService::INFO);
    FakeBridge bridge;
    auto queue = makeQueue<BEST_EFFORT>(bridge);
    if (c.shown > 0) queue->show(messageOf(1, c.shown), false);
    // The halt must come before the stop, as the stop counts the loss only in a queue that was
    // halted.
    if (c.halted) queue->halt();
    queue->stop();
    EXPECT_EQ(log.log.linesStartingWith("JMS sender s1 dropped"), c.lines) << c.halted << " " << c.shown;
  }
}

TEST(EventQueue, DrainsInBatchesOfAtMostAThousand) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  queue->show(messageOf(1, 2500), false);
  std::vector<std::pair<uint64_t, size_t>> batches;
  Texts seen;
  // Held over the whole loop, because getMessagesLocked and size expect the caller to own the
  // mutex.
  AutoMutex held(&queue->mutex());
  while (queue->size() > 0) {
    uint64_t first = 0;
    // Removes the batch from the queue and sets first to the number of its first event. The 2500
    // events come out as 1 to 1000, 1001 to 2000 and 2001 to 2500.
    Texts batch = queue->getMessagesLocked(first);
    batches.emplace_back(first, batch.size());
    seen.insert(seen.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(batches, (std::vector<std::pair<uint64_t, size_t>>{{1, 1000}, {1001, 1000}, {2001, 500}}));
  EXPECT_EQ(seen, numbered(1, 2500));
}

TEST(EventQueue, OutstandingCountsQueuedButUnacknowledged) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  queue->show(messageOf(1, 7), false);
  EXPECT_EQ(queue->outstanding(), 7u);
  // Acknowledging 5 of 7 queued events leaves two outstanding, and the number is stored in the
  // bridge.
  queue->acknowledge(5);
  EXPECT_EQ(queue->outstanding(), 2u);
  EXPECT_EQ(bridge.acknowledged(), 5u);
}

TEST(EventQueue, DestroyPendingAnnouncesOnceDrained) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  queue->show(messageOf(1, 2), false);
  // Two events are still unacknowledged, so the request is only remembered and the calling thread
  // announces nothing.
  queue->setDestroyPending();
  EXPECT_EQ(bridge.destroys, 0) << "events are unacknowledged: the queue's thread announces it later";

  FakeBridge drained;
  auto empty = makeQueue<BEST_EFFORT>(drained);
  // With nothing queued there is nothing to wait for, so the announcement happens inside this
  // call.
  empty->setDestroyPending();
  EXPECT_EQ(drained.destroys, 1) << "announced at once on the calling thread";
  empty->setDestroyPending();
  EXPECT_EQ(drained.destroys, 1) << "announced only once";
}

// --- flow control ---

// Waits (yielding) until done() holds.
template <typename Predicate>
void waitUntil(Predicate done) {
  while (!done()) std::this_thread::yield();
}

TEST(EventQueue, FlowControlBlocksAboveTheLimitAndReportsSlowness) {
  EngineLogScope log(LoggingService::INFO);
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  const uint64_t limit = EventQueue<BEST_EFFORT>::kSlowAbove;
  // One message of limit + 2 events: the append at exactly limit queued
  // events proceeds, the one at limit + 1 waits.
  std::atomic<bool> shown{false};
  // Runs on a thread of its own because show blocks inside the append until room is made or the
  // queue is halted.
  std::thread producer([&] {
    queue->show(messageOf(1, limit + 2), false);
    shown = true;
  });
  const std::string slow = "JMS sender output bridge s1 is sending slowly";
  waitUntil([&] {
    // Locked anew in each round and released between rounds, so the producer can take the mutex
    // and go on appending.
    AutoMutex held(&queue->mutex());
    // Waits for the log line as well as the size, because the append that fills the queue happens
    // before the wait that reports slowness.
    return queue->size() == limit + 1 && !log.log.linesStartingWith(slow).empty();
  });
  EXPECT_FALSE(shown);
  {
    AutoMutex held(&queue->mutex());
    EXPECT_EQ(queue->getLastQueuedSeq(), limit + 1);
    uint64_t first = 0;
    // Takes 1000 events from the queue, so the waiting append finds 99001 queued and the producer
    // can finish with 99002.
    queue->getMessagesLocked(first);  // one batch brings the queue below the limit
    EXPECT_EQ(first, 1u);
  }
  producer.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(bridge.engineAcks, std::vector<uint64_t>{limit + 2});

  // Between 90000 and 100000 nothing changes; the first append below 90000 says so.
  const std::string fast = "JMS sender output bridge s1 is no longer sending slowly";
  {
    // Removes batches while at least 91000 events are queued: 99002 falls in steps of 1000 to
    // 90002, just above the lower limit.
    AutoMutex held(&queue->mutex());
    uint64_t first = 0;
    while (queue->size() >= EventQueue<BEST_EFFORT>::kNoLongerSlowBelow + 1000) queue->getMessagesLocked(first);
  }
  // This append finds 90002 events, not fewer than 90000, so the slow state stays and nothing is
  // logged.
  queue->show(messageOf(limit + 3, 1), false);
  EXPECT_TRUE(log.log.linesStartingWith(fast).empty());
  {
    AutoMutex held(&queue->mutex());
    uint64_t first = 0;
    // Two more batches take 90003 down to 88003, so the next append is the first to find fewer
    // than 90000.
    queue->getMessagesLocked(first);
    queue->getMessagesLocked(first);
  }
  queue->show(messageOf(limit + 4, 1), false);
  EXPECT_EQ(log.log.linesStartingWith(slow).size(), 1u) << "reported once within 5 seconds";
  EXPECT_EQ(log.log.linesStartingWith(fast).size(), 1u);
}

TEST(EventQueue, HaltReleasesABlockedProducer) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  const uint64_t limit = EventQueue<BEST_EFFORT>::kSlowAbove;
  std::thread producer([&] { queue->show(messageOf(1, limit + 10), false); });
  // Seeing limit + 1 events means that the producer has reached the append that must wait, so the
  // halt really has someone to release.
  waitUntil([&] {
    AutoMutex held(&queue->mutex());
    return queue->size() == limit + 1;
  });
  queue->halt();
  producer.join();
  EXPECT_EQ(contents(*queue).size(), limit + 10) << "the waiting append completes, and the rest waits for nothing";
  // One acknowledgement for the whole message, sent after its last event, although the producer
  // had to wait in the middle.
  EXPECT_EQ(bridge.engineAcks, std::vector<uint64_t>{limit + 10}) << "the whole message is acknowledged";
}

// --- the reliable queue ---

const char kEventTable[] = "+OutputBridgeEvents s1";

// The (sequence number, text) of every stored row of the event table.
std::vector<std::pair<int64_t, std::string>> storedRows(TemporaryPersistence& store) {
  std::vector<std::pair<int64_t, std::string>> rows;
  // Column 1 holds the sequence number and column 2 the text. A null text is read as an empty
  // string so that it can be compared.
  for (auto& row : store.rows(kEventTable)) rows.emplace_back(row[1].i, row[2].s != nullptr ? row[2].s : "");
  return rows;
}

// One snapshot as the persistence thread plays it.
void snapshotCycle(TemporaryPersistence& store, EventQueue<RELIABLE>& queue) {
  auto callback = queue.getCallback();
  // snapshot fixes how far this commit reaches, the store then commits, and postCommit makes those
  // events sendable. Calling postCommit before the store's commit would offer events that are not
  // yet stored.
  callback->snapshot();
  callback->lock();
  callback->unlock();
  store.snapshotAndCommit();
  callback->postCommit();
}

// The positions a reliable queue keeps: how far the latest snapshot reached, what was handed out
// for sending, what is known to be stored, and what was queued last.
struct Marks {
  uint64_t snapshot, sent, committed, lastQueued;
  // Lets EXPECT_EQ compare all four marks at once.
  bool operator==(const Marks&) const = default;
};

Marks marksOf(EventQueue<RELIABLE>& queue) {
  // All four are read under one lock, so they belong to the same moment.
  AutoMutex held(&queue.mutex());
  return {queue.getSnapshotSeq(), queue.getSentSeq(), queue.getCommittedSeq(), queue.getLastQueuedSeq()};
}

TEST(ReliableEventQueue, SendsOnlyCommittedEvents) {
  TemporaryPersistence store;
  FakeBridge bridge;
  auto queue = makeQueue<RELIABLE>(bridge);
  queue->show(messageOf(1, 3), false);
  auto callback = queue->getCallback();
  callback->snapshot();
  // Queued after the snapshot began: not sendable after its commit.
  queue->show(messageOf(4, 2), false);
  callback->lock();
  callback->unlock();
  store.snapshotAndCommit();
  callback->postCommit();
  // The commit covers the snapshot's 3 although 5 events are queued; sent is still 0 because no
  // batch has been taken.
  EXPECT_EQ(marksOf(*queue), (Marks{3, 0, 3, 5}));
  uint64_t first = 0;
  {
    AutoMutex held(&queue->mutex());
    // Hands out the events after the sent mark up to the committed one and moves the sent mark to
    // 3. Unlike the best-effort queue's batches, they are not removed.
    EXPECT_EQ(queue->nextCommittedLocked(first), numbered(1, 3));
    EXPECT_EQ(first, 1u);
  }
  EXPECT_EQ(marksOf(*queue), (Marks{3, 3, 3, 5}));
  // This cycle raises the committed mark to 5, so the next batch starts right after the sent mark,
  // at 4.
  snapshotCycle(store, *queue);
  {
    AutoMutex held(&queue->mutex());
    EXPECT_EQ(queue->nextCommittedLocked(first), numbered(4, 2));
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(queue->size(), 5u) << "sent events stay until acknowledged";
  }
  EXPECT_EQ(storedRows(store), (std::vector<std::pair<int64_t, std::string>>{
                                   {1, "E1"}, {2, "E2"}, {3, "E3"}, {4, "E4"}, {5, "E5"}}));
  queue->stop();
}

TEST(ReliableEventQueue, WhatAHaltedQueueTakesIsInTheNextSnapshotAndSentAfterTheRestart) {
  TemporaryPersistence store;
  {
    FakeBridge bridge;
    auto queue = makeQueue<RELIABLE>(bridge);
    queue->show(messageOf(1, 2), false);
    queue->halt();
    EXPECT_EQ(queue->show(messageOf(3, 2), false), 2u);
    // Runs after the halt, so events 3 and 4, taken while the queue was halted, are stored too.
    snapshotCycle(store, *queue);
    queue->stop();
  }
  EXPECT_EQ(storedRows(store),
            (std::vector<std::pair<int64_t, std::string>>{{1, "E1"}, {2, "E2"}, {3, "E3"}, {4, "E4"}}));
  // The first queue and its bridge are gone by now; the second queue is built from the stored
  // rows.
  store.reopen();
  FakeBridge bridge;
  // The flag true makes the queue load the stored rows. The new bridge has acknowledged nothing,
  // so all four events come back.
  auto queue = makeQueue<RELIABLE>(bridge, true);
  EXPECT_EQ(contents(*queue), numbered(1, 4));
  queue->stop();
}

// A stop that keeps the monitors sending for its whole time: a halted
// queue takes (and acknowledges) what it is shown until its bridge seals it
// at the last snapshot, and nothing after, however much more is shown; what
// it took before the seal stays, for that snapshot to hold.
template <reliability_t R>
void aSealedQueueTakesNothingMoreWhileMonitorsGoOnSending() {
  FakeBridge bridge;
  auto queue = makeQueue<R>(bridge);
  constexpr uint64_t kPerMessage = 10;
  // These three are atomic because the monitors' thread and the test's thread use them at the same
  // time.
  std::atomic<bool> done{false};
  std::atomic<uint64_t> shown{0};
  std::atomic<uint64_t> taken{0};
  std::thread monitors([&] {
    for (uint64_t first = 1; !done; first += kPerMessage) {
      // taken is raised before shown, so whoever sees shown advance also sees the events of that
      // message counted.
      taken += queue->show(messageOf(first, kPerMessage), false);
      ++shown;
    }
  });
  auto showMore = [&](uint64_t messages) {
    // Waits for a number of shows to return after this point. The first of them may have begun
    // before the call, which matters after the seal.
    const uint64_t from = shown;
    waitUntil([&] { return shown >= from + messages; });
  };
  showMore(3);
  queue->halt();
  showMore(3);
  // From here on a show that begins takes nothing, but one already under way may still finish its
  // message.
  queue->seal();
  // A show under way at the seal may still take its message: count what
  // was taken once a show that began after the seal has returned.
  showMore(2);
  // Two shows have returned since the seal, so the second began after it; the count can no longer
  // grow.
  const uint64_t takenAtTheSeal = taken;
  const Texts kept = contents(*queue);
  // Far more than the running queue holds.
  showMore(2 * EventQueue<R>::kSlowAbove / kPerMessage);
  // Must be set before the join, as the monitors' loop has no other end.
  done = true;
  monitors.join();
  EXPECT_EQ(contents(*queue), kept) << "nothing is taken after the seal";
  EXPECT_EQ(taken.load(), takenAtTheSeal);
  // The kept texts run from E1 without a hole, so neither the halt nor the seal lost an event.
  EXPECT_EQ(kept, numbered(1, takenAtTheSeal)) << "what the halted queue took before the seal stays";
  // At least three messages were shown while the queue ran and three more while it was halted, all
  // before the seal: 60 events.
  EXPECT_GE(takenAtTheSeal, 6 * kPerMessage);
  // Read after the join, because the fake bridge's vector has no lock of its own.
  EXPECT_EQ(bridge.engineAcks.back(), takenAtTheSeal) << "only what was taken is acknowledged";
  queue->stop();
}

TEST(EventQueue, ASealedQueueTakesNothingMoreWhileMonitorsGoOnSending) {
  aSealedQueueTakesNothingMoreWhileMonitorsGoOnSending<BEST_EFFORT>();
}

TEST(ReliableEventQueue, ASealedQueueTakesNothingMoreWhileMonitorsGoOnSending) {
  // The reliable queue keeps its events in a store, so one must exist before the queue is made and
  // outlast it.
  TemporaryPersistence store;
  aSealedQueueTakesNothingMoreWhileMonitorsGoOnSending<RELIABLE>();
}

// A seal that comes before the halt (the last snapshot taken while the
// queue still ran) takes effect at the halt.
TEST(EventQueue, ASealBeforeTheHaltTakesEffectAtTheHalt) {
  FakeBridge bridge;
  auto queue = makeQueue<BEST_EFFORT>(bridge);
  // The queue still runs, so this is only remembered; the next show is taken as usual.
  queue->seal();
  EXPECT_EQ(queue->show(messageOf(1, 3), false), 3u) << "a running queue takes what it is shown";
  // Now both the halt and the seal hold, and from here on the queue refuses. What it took earlier
  // stays.
  queue->halt();
  EXPECT_EQ(queue->show(messageOf(4, 3), false), 0u);
  EXPECT_EQ(contents(*queue), numbered(1, 3));
  queue->stop();
}

// One acknowledgement and what it must leave behind: the queue's size and the warning, if it is
// refused.
struct AckStep {
  uint64_t seq;
  size_t sizeAfter;
  const char* warning;  // empty: accepted
};

TEST(ReliableEventQueue, AcknowledgementsRemoveExactlyTheirRange) {
  EngineLogScope log(LoggingService::INFO);
  TemporaryPersistence store;
  FakeBridge bridge;
  auto queue = makeQueue<RELIABLE>(bridge);
  queue->show(messageOf(1, 5), false);
  // Commits events 1 to 5 first, so the acknowledgements below concern events that are already
  // stored.
  snapshotCycle(store, *queue);
  // The accepted range runs from the number before the front event up to the last event. After 3
  // is acknowledged the front is 4, so 3 to 5 are accepted: 3 again removes nothing, while 6 and 1
  // are refused.
  const AckStep steps[] = {
      {0, 5, ""},  // front - 1: nothing changes
      {3, 2, ""},
      {3, 2, ""},  // repeated: nothing more removed
      {6, 2, "Output bridge s1: acknowledgement 6 outside 3-5 ignored"},
      {1, 2, "Output bridge s1: acknowledgement 1 outside 3-5 ignored"},
      {5, 0, ""},
  };
  for (const AckStep& step : steps) {
    // Cleared for each step, so a warning from an earlier step is not counted again.
    log.log.clear();
    const uint64_t before = bridge.acknowledged();
    queue->acknowledge(step.seq);
    SCOPED_TRACE("ack " + std::to_string(step.seq));
    EXPECT_EQ(contents(*queue).size(), step.sizeAfter);
    if (*step.warning != '\0') {
      EXPECT_EQ(log.log.linesAt(LoggingService::WARN), std::vector<std::string>{step.warning});
      // A refused acknowledgement must leave the bridge's number as it was.
      EXPECT_EQ(bridge.acknowledged(), before);
    } else {
      EXPECT_TRUE(log.log.linesAt(LoggingService::WARN).empty());
      EXPECT_EQ(bridge.acknowledged(), step.seq);
    }
    if (step.seq == 3) {
      EXPECT_EQ(contents(*queue), (Texts{"E4", "E5"}));
      // The rows of acknowledged events leave the store with the next commit, so one is made
      // before the rows are read.
      store.snapshotAndCommit();
      EXPECT_EQ(storedRows(store), (std::vector<std::pair<int64_t, std::string>>{{4, "E4"}, {5, "E5"}}));
    }
  }
  // The accepted ones are 0, 3, 3 again and 5. The repeated 3 counts although it removed nothing;
  // 6 and 1 do not.
  EXPECT_EQ(bridge.ackSets, 4) << "each accepted acknowledgement rewrites the bridge's row";
  store.snapshotAndCommit();
  EXPECT_TRUE(storedRows(store).empty());
  queue->stop();
}

TEST(ReliableEventQueue, RestartResendsUnacknowledgedLowestFirst) {
  TemporaryPersistence store;
  {
    FakeBridge bridge;
    auto queue = makeQueue<RELIABLE>(bridge);
    queue->show(messageOf(1, 9), false);
    snapshotCycle(store, *queue);
    uint64_t first = 0;
    {
      AutoMutex held(&queue->mutex());
      // Hands out all nine events, so the sent mark is 9 when the queue stops.
      queue->nextCommittedLocked(first);
    }
    queue->acknowledge(2);
    // Commits the removal of rows 1 and 2, so that the restart finds just 3 to 9.
    store.snapshotAndCommit();
    queue->stop();
  }
  store.reopen();
  FakeBridge bridge(2);  // the acknowledged number the bridge's row kept
  auto queue = makeQueue<RELIABLE>(bridge, true);
  EXPECT_EQ(contents(*queue), numbered(3, 7));
  // The sent mark has fallen back from 9 to the acknowledged 2, which makes 3 to 9 due for sending
  // again.
  EXPECT_EQ(marksOf(*queue), (Marks{9, 2, 9, 9})) << "every recovered event is committed and unsent";
  uint64_t first = 0;
  {
    AutoMutex held(&queue->mutex());
    EXPECT_EQ(queue->nextCommittedLocked(first), numbered(3, 7));
    EXPECT_EQ(first, 3u);
  }
  // The engine's new connection numbers from 1 again; the queue goes on from 9.
  queue->show(messageOf(1, Texts{"next"}), false);
  snapshotCycle(store, *queue);
  {
    AutoMutex held(&queue->mutex());
    EXPECT_EQ(queue->nextCommittedLocked(first), Texts{"next"});
    // The engine's event 1 follows the recovered 9 and so becomes number 10.
    EXPECT_EQ(first, 10u);
  }
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store).back(), (std::pair<int64_t, std::string>{10, "next"}));
  queue->stop();
}

TEST(ReliableEventQueue, TableDroppedOnlyForADeletedBridge) {
  TemporaryPersistence store;
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "kept");
    FakeBridge bridge;
    auto queue = makeQueue<RELIABLE>(bridge);
    queue->show(messageOf(1, 2), false);
    store.snapshotAndCommit();
    // Asked for before the stop; the table then goes when the queue itself is destroyed.
    if (deleted) queue->setDeleteTableOnDestroy();
    queue->stop();
    // Drops the test's reference so that the queue's destructor runs, and the commit below stores
    // what it did to the table.
    queue.reset();
    store.snapshotAndCommit();
    EXPECT_EQ(store.storedSchema(kEventTable).has_value(), !deleted);
  }
}

TEST(ReliableEventQueue, FullQueueWithEverythingCommittedAcknowledgedDoesNotBlock) {
  TemporaryPersistence store;
  FakeBridge bridge;
  auto queue = makeQueue<RELIABLE>(bridge);
  // Above the limit at which a best-effort queue would wait. show runs on the test's own thread,
  // so if it blocked, nobody could release it and the test would hang.
  const uint64_t count = EventQueue<RELIABLE>::kSlowAbove + 5;
  EXPECT_EQ(queue->show(messageOf(1, count), false), count) << "nothing committed yet and nothing acknowledged";
  queue->stop();
}

TEST(ReliableEventQueue, CallbackOfAStoppedQueueDoesNothing) {
  TemporaryPersistence store;
  FakeBridge bridge;
  auto queue = makeQueue<RELIABLE>(bridge);
  queue->show(messageOf(1, 2), false);
  auto callback = queue->getCallback();
  // Moves the snapshot mark to 2 while the queue still runs; the stop then comes before this
  // commit has ended.
  callback->snapshot();
  queue->stop();
  callback->snapshot();
  callback->lock();
  callback->unlock();
  // Must not raise the committed mark on a stopped queue: the marks stay at snapshot 2 and
  // committed 0.
  callback->postCommit();
  EXPECT_EQ(marksOf(*queue), (Marks{2, 0, 0, 2}));
}

TEST(ReliableEventQueue, StopWaitsForTheStoreToUnlock) {
  TemporaryPersistence store;
  FakeBridge bridge;
  auto queue = makeQueue<RELIABLE>(bridge);
  auto callback = queue->getCallback();
  // Takes the queue's mutex on this thread, as the persistence thread would during its snapshot,
  // so a stop that needs the mutex has to wait.
  callback->lock();
  std::thread stopper([&] { queue->stop(); });
  callback->unlock();  // releases the mutex lock() took, whether or not the stop detached the callback meanwhile
  // Returning from the join is part of the check: if the stop and the callback blocked each other,
  // the test would hang here.
  stopper.join();
  AutoMutex held(&queue->mutex());
  EXPECT_EQ(queue->size(), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
