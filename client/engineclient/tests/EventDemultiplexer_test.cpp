/*
 * Drives the demultiplexer between a recording sender, which stands for the engine, and recording
 * receivers. Messages carry source numbers; each receiver gets the events its channels match,
 * renumbered as gap-free targets of its own. Acknowledgements travel back the other way: targets
 * are translated to source numbers, and the engine is told the highest position that no receiver
 * still holds back. The tests cover this mapping, the combined subscription, replays, and
 * detaching or acknowledging while a delivery runs.
 */
#include "engineclient/EventDemultiplexer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageSenderInterface.h"
#include "threads/Semaphore.h"

namespace com::veloq::engine {
namespace {

using message::EventMessage;
using message::EventSeq;
using message::Message;

// The engine's side of the connection: records acknowledgements and
// subscription changes; may be told to fail the next addChannels.
class RecordingSender : public message::MessageSenderInterface {
 public:
  struct Ack {
    unsigned long sequence;
    bool nak;
    unsigned long lowest;
  };
  // Locked because acknowledgements can arrive on a thread other than the test's. A NAK also posts
  // the semaphore, so a test can wait for it instead of polling.
  void sendAck(unsigned long sequence, bool nak, unsigned long lowest) override {
    std::lock_guard<std::mutex> g(m);
    acks.push_back({sequence, nak, lowest});
    if (nak) nakSeen.post();
  }
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>& channels) override {
    // Fails once and records nothing, so the added list holds just the calls that succeeded.
    if (failNextAdd) {
      failNextAdd = false;
      throw std::runtime_error("link down");
    }
    added.push_back(channels);
  }
  void removeChannels(const std::vector<std::string>& channels) override { removed.push_back(channels); }
  void removeAllChannels() override {}
  message::ComponentIDTuple getComponentIDs() const override { return {1, 1}; }

  // Takes the list and empties it in one step, so the next check sees only what was sent after
  // this call.
  std::vector<Ack> takeAcks() {
    std::lock_guard<std::mutex> g(m);
    std::vector<Ack> out;
    out.swap(acks);
    return out;
  }
  // Searches from the newest entry and skips NAKs. It returns 0 when no acknowledgement is
  // recorded, which is also the case right after takeAcks.
  unsigned long lastAck() {
    std::lock_guard<std::mutex> g(m);
    for (auto it = acks.rbegin(); it != acks.rend(); ++it) {
      if (!it->nak) return it->sequence;
    }
    return 0;
  }

  std::mutex m;
  std::vector<Ack> acks;
  std::vector<std::vector<std::string>> added;
  std::vector<std::vector<std::string>> removed;
  bool failNextAdd = false;
  Semaphore nakSeen{0};
};

struct Got {
  // First and last are the receiver's own target numbers, not the engine's source numbers.
  uint64_t first;
  uint64_t last;
  std::vector<std::string> texts;
  bool flag;
};

// A consumer's supplier: keeps what it is handed; optionally acknowledges
// every message from inside the delivery, as the event supplier does.
class RecordingReceiver : public message::MessageReceiverInterface {
 public:
  // The logical number comes first here but second in the ID tuple. It distinguishes the receivers
  // in a test, which normally share the physical number 7.
  RecordingReceiver(uint64_t logical, uint64_t physical = 7) : ids(physical, logical) {}
  void showMessage(const Message&, bool) override {}
  // The receiver owns the message it is handed, so everything needed is copied into the record
  // before the delete. The lock covers just the list and is released before the callback and the
  // acknowledgement, which may block or call back into the demultiplexer.
  void transferMessage(Message* m, bool flag) override {
    Got g{m->first, m->last, {}, flag};
    for (uint64_t i = 0; i < m->getEventSeq()->count; ++i) g.texts.emplace_back(m->getEventSeq()->events[i].text.c_str());
    delete m;
    {
      std::lock_guard<std::mutex> l(mu);
      got.push_back(g);
    }
    if (onDelivery) onDelivery(g);
    // Acknowledges the last target of this delivery while showMessage is still running further up
    // the stack.
    if (ackEach && demux != nullptr) demux->sendAck(this, g.last, false, 0);
  }
  message::ComponentIDTuple getComponentIDs() const override { return ids; }

  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> l(mu);
    std::vector<std::string> out;
    for (const Got& g : got) out.insert(out.end(), g.texts.begin(), g.texts.end());
    return out;
  }

  message::ComponentIDTuple ids;
  std::mutex mu;
  std::vector<Got> got;
  bool ackEach = false;
  EventDemultiplexer* demux = nullptr;
  std::function<void(const Got&)> onDelivery;
};

// Events numbered from first; each pair is (text, channel).
Message* events(uint64_t first, const std::vector<std::pair<std::string, std::string>>& list) {
  // The events take consecutive source numbers from the message's first one: three events starting
  // at 5 are numbers 5, 6 and 7.
  auto* seq = new EventSeq(static_cast<unsigned>(list.size()), static_cast<unsigned>(list.size()), true);
  for (size_t i = 0; i < list.size(); ++i) seq->events[i] = EventMessage(list[i].first.c_str(), list[i].second.c_str());
  return new Message(first, seq);
}

// showMessage takes a reference and leaves the message with the caller, even when it has to keep
// the events for later. It can therefore be deleted straight away.
unsigned long show(EventDemultiplexer& demux, Message* m) {
  unsigned long n = demux.showMessage(*m, false, false);
  delete m;
  return n;
}

using Texts = std::vector<std::string>;

// Sources 1, 3 and 4 match channel a and become targets 1 to 3; source 7 then continues as target
// 4. The sent count covers the 4 delivered events, while the source position of 7 also moves past
// the filtered ones.
TEST(EventDemultiplexer, FiltersByChannelAndRenumbersWithoutGapsInOneMessage) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver r(10);
  demux.addChannels(&r, {"a"}, false);
  EXPECT_EQ(show(demux, events(1, {{"e1", "a"}, {"e2", "b"}, {"e3", "a"}, {"e4", "a"}, {"e5", "b"}})), 5u);
  ASSERT_EQ(r.got.size(), 1u) << "runs of one incoming message travel as one message";
  EXPECT_EQ(r.got[0].first, 1u);
  EXPECT_EQ(r.got[0].last, 3u);
  EXPECT_EQ(r.got[0].texts, (Texts{"e1", "e3", "e4"}));
  show(demux, events(6, {{"e6", "b"}, {"e7", "a"}}));
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[1].first, 4u);
  EXPECT_EQ(demux.getNumEventsSent(), 4u);
  EXPECT_EQ(demux.getLastSourceSent(), 7u);
}

struct MatchCase {
  const char* subscription;
  const char* channel;
  bool delivered;
};

class ChannelMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ChannelMatching, DecidesByWildcardHiddenPrefixOrExactName) {
  const MatchCase& c = GetParam();
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver r(3);
  demux.addChannels(&r, {c.subscription}, false);
  show(demux, events(1, {{"x", c.channel}}));
  EXPECT_EQ(r.texts().size(), c.delivered ? 1u : 0u) << "'" << c.subscription << "' vs '" << c.channel << "'";
}

INSTANTIATE_TEST_SUITE_P(
    EventDemultiplexer, ChannelMatching,
    ::testing::Values(MatchCase{"", "anything", true}, MatchCase{"", "", true},
                      MatchCase{"", "com.veloq.input", false}, MatchCase{"", "com.veloq.input.x", false},
                      MatchCase{"com.veloq.input", "com.veloq.input.x", true},
                      MatchCase{"com.veloq.input", "com.veloq.inputs", true},
                      MatchCase{"com.veloq.input", "other", false}, MatchCase{"abc", "abc", true},
                      MatchCase{"abc", "abcd", false}, MatchCase{"abc", "", false},
                      MatchCase{"a-channel-name-longer-than-thirty-one-bytes", "a-channel-name-longer-than-thirty-one-bytes",
                                true},
                      MatchCase{"exactly-thirty-one-bytes-long-x", "exactly-thirty-one-bytes-long-x", true}));

// The second message holds a hidden event, so it cannot be passed on whole: e3 is dropped and e4
// takes target 3, directly after e1 and e2.
TEST(EventDemultiplexer, WildcardReceiverGetsTheWholeMessageButHiddenEventsAreFiltered) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver r(3);
  demux.addChannels(&r, {""}, false);
  show(demux, events(1, {{"e1", "a"}, {"e2", "b"}}));
  show(demux, events(3, {{"e3", "com.veloq.input.q"}, {"e4", "c"}}));
  EXPECT_EQ(r.texts(), (Texts{"e1", "e2", "e4"}));
  EXPECT_EQ(r.got.back().first, 3u);
}

// Events 5 and then 3 to 4 arrive before 1 to 2 and wait. Closing the gap releases them all in
// sequence order within the same call. The return value counts the events of the message shown, so
// a queued message with two events still returns 2.
TEST(EventDemultiplexer, QueuesEarlyMessagesAndShowsThemInSequenceOrder) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver r(3);
  r.demux = &demux;
  r.ackEach = true;
  demux.addChannels(&r, {""}, false);
  EXPECT_EQ(show(demux, events(5, {{"e5", "a"}})), 1u);
  EXPECT_EQ(show(demux, events(3, {{"e3", "a"}, {"e4", "a"}})), 2u);
  EXPECT_TRUE(r.got.empty());
  EXPECT_TRUE(sender.takeAcks().empty()) << "nothing acknowledged while the gap is open";
  show(demux, events(1, {{"e1", "a"}, {"e2", "a"}}));
  EXPECT_EQ(r.texts(), (Texts{"e1", "e2", "e3", "e4", "e5"}));
  EXPECT_EQ(demux.getLastSourceSent(), 5u);
  EXPECT_EQ(sender.lastAck(), 5u);
}

// Only event messages take part in the sequence. A message of another type returns 0 and does not
// use up its number, although it carries the number 1 that is expected next.
TEST(EventDemultiplexer, NonEventMessageReturnsZeroAndChangesNothing) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver r(3);
  demux.addChannels(&r, {""}, false);
  Message m(1, message::MESSAGETYPE_DELETE_ALL);
  EXPECT_EQ(demux.showMessage(m, false, false), 0u);
  EXPECT_EQ(demux.getLastSourceSent(), 0u);
  EXPECT_TRUE(r.got.empty());
}

// With a at 3 and b at 0 the common position is still 0, so nothing is sent. Once b reaches 2 the
// smaller of 3 and 2 goes upstream. Acknowledging 3 earlier would let the engine drop an event
// that b has not confirmed.
TEST(EventDemultiplexer, EngineIsAcknowledgedUpToTheSmallerReceiverPosition) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), b(2);
  demux.addChannels(&a, {"x"}, false);
  demux.addChannels(&b, {"x"}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "x"}, {"e3", "x"}}));
  // Drops anything recorded while the message was shown, so the next check sees only the effect of
  // the calls below.
  sender.takeAcks();
  demux.sendAck(&a, 3, false, 0);
  EXPECT_TRUE(sender.takeAcks().empty()) << "b has acknowledged nothing yet";
  demux.sendAck(&b, 2, false, 0);
  auto acks = sender.takeAcks();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].sequence, 2u);
  EXPECT_FALSE(acks[0].nak);
  demux.sendAck(&b, 3, false, 0);
  EXPECT_EQ(sender.lastAck(), 3u);
}

// The idle receiver never acknowledges, because none of the events matched its channel. Filtered
// events count as done for it, so the position still reaches 2.
TEST(EventDemultiplexer, ReceiverHandedNothingDoesNotHoldTheAcknowledgementBack) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), idle(2);
  demux.addChannels(&a, {"x"}, false);
  demux.addChannels(&idle, {"y"}, false);
  a.demux = &demux;
  a.ackEach = true;
  show(demux, events(1, {{"e1", "x"}, {"e2", "x"}}));
  EXPECT_EQ(sender.lastAck(), 2u);
}

// Both receivers were given targets 1 and 2, so 9 names an event they never had. The number is
// dropped and not cut down to 2, and the receivers can still acknowledge 2 normally afterwards.
TEST(EventDemultiplexer, AcknowledgementBeyondWhatWasGivenIsIgnored) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), b(2);
  demux.addChannels(&a, {"x"}, false);
  demux.addChannels(&b, {"x"}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "x"}}));
  sender.takeAcks();
  demux.sendAck(&a, 9, false, 0);
  demux.sendAck(&b, 9, false, 0);
  EXPECT_TRUE(sender.takeAcks().empty());
  demux.sendAck(&a, 2, false, 0);
  demux.sendAck(&b, 2, false, 0);
  EXPECT_EQ(sender.lastAck(), 2u);
}

// Receiver a gets sources 2, 4 and 5 as targets 1 to 3, and b gets 1 and 3 as targets 1 and 2. The
// same target number thus means a different source for each receiver, and a NAK must be translated
// with the map of the receiver that sent it.
TEST(EventDemultiplexer, NakIsTranslatedToTheSourceNumberOrAsksForReplayFromTheAcknowledgedPosition) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), b(2);
  demux.addChannels(&a, {"x"}, false);
  demux.addChannels(&b, {"y"}, false);
  show(demux, events(1, {{"e1", "y"}, {"e2", "x"}, {"e3", "y"}, {"e4", "x"}, {"e5", "x"}}));
  sender.takeAcks();
  demux.sendAck(&a, 2, true, 40);  // a's target 2 is source 4
  auto acks = sender.takeAcks();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_TRUE(acks[0].nak);
  EXPECT_EQ(acks[0].sequence, 4u);
  EXPECT_EQ(acks[0].lowest, 40u);

  demux.sendAck(&a, 3, false, 0);
  // Target 2 of b is source 3, but nothing after it was meant for b, so b does not hold the
  // position at 3 and the engine is told 5.
  demux.sendAck(&b, 2, false, 0);
  EXPECT_EQ(sender.lastAck(), 5u);
  sender.takeAcks();
  // b's target 1 (source 1) lies below the acknowledged position: the engine
  // is asked to replay from that position.
  demux.sendAck(&b, 1, true, 0);
  acks = sender.takeAcks();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_TRUE(acks[0].nak);
  EXPECT_EQ(acks[0].sequence, 5u);

  demux.sendAck(&a, 7, true, 0);
  EXPECT_TRUE(sender.takeAcks().empty()) << "a NAK beyond nextTarget is ignored";
}

// Here b has confirmed 3 and a has confirmed 1, so the common position is 1. A NAK for target 2
// lies above it and goes out as source 2, without being raised to the acknowledged position.
TEST(EventDemultiplexer, NakAtOrAboveTheAcknowledgedPositionPassesUpstreamWithItsReplayBound) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), b(2);
  demux.addChannels(&a, {"x"}, false);
  demux.addChannels(&b, {"x"}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "x"}, {"e3", "x"}}));
  demux.sendAck(&b, 3, false, 0);
  demux.sendAck(&a, 1, false, 0);  // common position 1
  EXPECT_EQ(sender.lastAck(), 1u);
  sender.takeAcks();
  demux.sendAck(&a, 2, true, 0);
  auto acks = sender.takeAcks();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].sequence, 2u);
  demux.sendAck(&a, 3, false, 0);
  EXPECT_EQ(sender.lastAck(), 3u);
  sender.takeAcks();
  // The replay bound passes upstream unchanged.
  show(demux, events(4, {{"e4", "x"}}));
  // Source 3 equals the acknowledged position, the lowest number that still passes unchanged.
  demux.sendAck(&a, 3, true, 9);
  acks = sender.takeAcks();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_TRUE(acks[0].nak);
  EXPECT_EQ(acks[0].sequence, 3u);
  EXPECT_EQ(acks[0].lowest, 9u);
}

// Subscriptions are counted per receiver, but upstream a name is sent once: the double x of a
// gives one x, and b adds only y because x is already known. A name is removed upstream when the
// last count held by any receiver is gone.
TEST(EventDemultiplexer, UpstreamSubscriptionIsTheUnionAndLosesANameOnlyWhenNoReceiverHoldsIt) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), b(2);
  demux.addChannels(&a, {"x", "x"}, false);
  demux.addChannels(&b, {"x", "y"}, false);
  ASSERT_EQ(sender.added.size(), 2u);
  EXPECT_EQ(sender.added[0], (Texts{"x"}));
  EXPECT_EQ(sender.added[1], (Texts{"y"}));
  // One of a's two subscriptions to x is left after this, and b's single one ends on the next
  // line. Event e1 must therefore reach a but not b.
  demux.removeChannels(&a, {"x"});
  demux.removeChannels(&b, {"x"});
  EXPECT_TRUE(sender.removed.empty()) << "a subscribed twice and removed once";
  show(demux, events(1, {{"e1", "x"}}));
  EXPECT_EQ(a.texts(), (Texts{"e1"}));
  EXPECT_TRUE(b.texts().empty());
  demux.removeChannels(&a, {"x"});
  ASSERT_EQ(sender.removed.size(), 1u);
  EXPECT_EQ(sender.removed[0], (Texts{"x"}));
  EXPECT_EQ(demux.getChannelsLocked(), (Texts{"y"}));
}

// The receiver keeps x even though the call threw, while the list of names known upstream stays
// empty. The next change compares the two and sends x together with y, so the caller need not
// repeat the failed call.
TEST(EventDemultiplexer, FailedUpstreamAddKeepsTheKnownSubscriptionSoTheNextChangeSendsItAgain) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  sender.failNextAdd = true;
  EXPECT_THROW(demux.addChannels(&a, {"x"}, false), std::runtime_error);
  EXPECT_TRUE(demux.getChannelsLocked().empty());
  demux.addChannels(&a, {"y"}, false);
  ASSERT_EQ(sender.added.size(), 1u);
  EXPECT_EQ(sender.added[0], (Texts{"x", "y"}));
}

// A channel applies from the source position at which it was added. Here y starts after position
// 2, so a replay must not deliver e2 even though y is subscribed by then. Otherwise the targets
// would shift and no longer agree with the numbers the receiver has already seen.
TEST(EventDemultiplexer, ChannelAddedLaterAppliesOnlyToEventsAfterItAlsoWhenReplayed) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  demux.addChannels(&a, {"x"}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "y"}}));
  demux.addChannels(&a, {"y"}, false);  // position 2
  show(demux, events(3, {{"e3", "y"}}));
  EXPECT_EQ(a.texts(), (Texts{"e1", "e3"}));
  // The engine replays 1..4: e2 stays filtered out (y not yet subscribed at
  // 2), the already seen events map onto their old targets, e4 is new.
  a.got.clear();
  show(demux, events(1, {{"e1", "x"}, {"e2", "y"}, {"e3", "y"}, {"e4", "y"}}));
  ASSERT_FALSE(a.got.empty());
  EXPECT_EQ(a.texts(), (Texts{"e1", "e3", "e4"}));
  // Sources 1, 3 and 4 map to targets 1, 2 and 3. The replayed e1 and e3 keep the targets of their
  // first delivery.
  EXPECT_EQ(a.got.back().last, 3u) << "targets stay gap-free: e4 is target 3";
}

// Target numbers belong to the receiver, so the late one sees source 3 as its target 1. Events
// shown before it attached are not handed to it.
TEST(EventDemultiplexer, ReceiverAttachedLaterStartsAtTargetOneWithNothingOlder) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), late(2);
  demux.addChannels(&a, {""}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "x"}}));
  demux.addChannels(&late, {""}, false);
  show(demux, events(3, {{"e3", "x"}}));
  ASSERT_EQ(late.got.size(), 1u);
  EXPECT_EQ(late.got[0].first, 1u);
  EXPECT_EQ(late.texts(), (Texts{"e3"}));
}

// Holds a delivery open on one thread while another disconnects the receiver. Disconnect must not
// return before the delivery has ended, because its caller may then destroy the receiver.
TEST(EventDemultiplexer, DisconnectWaitsForARunningDelivery) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  demux.addChannels(&a, {""}, false);
  Semaphore inDelivery(0), release(0);
  std::atomic<bool> deliveryEnded{false};
  a.onDelivery = [&](const Got&) {
    inDelivery.post();
    release.wait();
    deliveryEnded = true;
  };
  std::thread shower([&] { show(demux, events(1, {{"e1", "x"}})); });
  // Makes sure that the delivery is running before the detaching thread starts; otherwise the
  // disconnect could come first and prove nothing.
  inDelivery.wait();
  std::atomic<bool> disconnected{false};
  std::thread detacher([&] {
    demux.disconnect(&a);
    disconnected = true;
  });
  // Gives a disconnect that does not wait the time to finish and be noticed. A slow machine can
  // hide such an error here but cannot make a correct run fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(disconnected.load());
  release.post();
  detacher.join();
  shower.join();
  EXPECT_TRUE(deliveryEnded.load());
  EXPECT_EQ(demux.getNumReceivers(), 0u);
}

// The logical number alone is not enough to detach: with physical number 8 the call leaves
// receiver 1 attached, since that receiver registered with 7.
TEST(EventDemultiplexer, DisconnectWithAnotherPhysicalIdIsIgnored) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1, 7);
  demux.addChannels(&a, {"x"}, false);
  demux.disconnect(1, 8);
  EXPECT_EQ(demux.getNumReceivers(), 1u);
  demux.disconnect(1, 7);
  EXPECT_EQ(demux.getNumReceivers(), 0u);
}

// Receiver a has confirmed source 1, and source 2 was meant for b alone, which has not confirmed
// it. When b leaves, nothing holds source 2 back, so the disconnect itself must send the
// acknowledgement for 2; no later receiver call would trigger it.
TEST(EventDemultiplexer, DetachingTheLastHolderRemovesTheChannelUpstreamAndLetsTheAckAdvance) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1), b(2);
  demux.addChannels(&a, {"x"}, false);
  demux.addChannels(&b, {"y"}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "y"}}));
  demux.sendAck(&a, 1, false, 0);
  sender.takeAcks();
  demux.disconnect(&b);
  ASSERT_EQ(sender.removed.size(), 1u);
  EXPECT_EQ(sender.removed[0], (Texts{"y"}));
  EXPECT_EQ(sender.lastAck(), 2u);
}

// The acknowledgement re-enters the demultiplexer on the thread that is delivering, so a lock held
// across the delivery and taken again would hang. Ten messages of two events start at 1, 3 and so
// on up to 19, which makes 20 the last number.
TEST(EventDemultiplexer, ReceiverAcknowledgingInsideItsDeliveryDoesNotDeadlock) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  a.demux = &demux;
  a.ackEach = true;
  demux.addChannels(&a, {""}, false);
  for (uint64_t i = 0; i < 10; ++i) show(demux, events(1 + 2 * i, {{"e", "x"}, {"f", "x"}}));
  EXPECT_EQ(sender.lastAck(), 20u);
}

// The third constructor argument, 2, is how far a receiver may run ahead of its acknowledgements.
// After the first message 0 + 2 < 2 does not hold and the flag stays false. Target 3 goes over the
// limit and forces it, although the message was shown with false.
TEST(EventDemultiplexer, FlagThresholdForcesTheFlagOfALaggingReceiver) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 2);
  RecordingReceiver a(1);
  demux.addChannels(&a, {""}, false);
  show(demux, events(1, {{"e1", "x"}, {"e2", "x"}}));
  EXPECT_FALSE(a.got.back().flag);
  show(demux, events(3, {{"e3", "x"}}));
  EXPECT_TRUE(a.got.back().flag) << "0 acknowledged + 2 < target 3";
}

// While a receiver is busy its events are withheld instead of queued, and it keeps the
// acknowledged position at 1. Ending the busy state asks the engine to replay and moves the source
// position back, so that events 2 and 3 are accepted as new when they arrive again.
TEST(EventDemultiplexer, BusyReceiverGetsNothingHoldsTheAckAndAsksForReplayWhenDone) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  a.demux = &demux;
  a.ackEach = true;
  demux.addChannels(&a, {""}, false);
  show(demux, events(1, {{"e1", "x"}}));
  EXPECT_EQ(sender.lastAck(), 1u);
  demux.markBusy(1);
  show(demux, events(2, {{"e2", "x"}, {"e3", "x"}}));
  EXPECT_EQ(a.texts(), (Texts{"e1"}));
  EXPECT_EQ(sender.lastAck(), 1u) << "the busy receiver holds the acknowledgement at its position";
  demux.markBusyDone(demux.getRecord(1));
  // The wait returns true on a timeout, hence the negated check. The NAK need not have been sent
  // when markBusyDone returns, so reading the list without waiting could find it empty.
  ASSERT_FALSE(sender.nakSeen.wait(5000)) << "no NAK within 5 s";
  auto acks = sender.takeAcks();
  ASSERT_FALSE(acks.empty());
  EXPECT_TRUE(acks.back().nak);
  EXPECT_EQ(acks.back().sequence, 3u);
  EXPECT_EQ(demux.getLastSourceSent(), 1u) << "rewound to what the receiver has seen";
  show(demux, events(2, {{"e2", "x"}, {"e3", "x"}}));
  EXPECT_EQ(a.texts(), (Texts{"e1", "e2", "e3"}));
}

// Reads the position on a second thread during 2000 deliveries. In normal running it may only
// grow, so a smaller value than the previous one would mean a torn or misordered read.
TEST(EventDemultiplexer, LastSourceSentIsReadWithoutTheLockWhileMessagesAreShown) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  a.demux = &demux;
  a.ackEach = true;
  demux.addChannels(&a, {""}, false);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    uint64_t previous = 0;
    while (!done) {
      uint64_t now = demux.getLastSourceSent();
      EXPECT_GE(now, previous);
      previous = now;
    }
  });
  for (uint64_t i = 1; i <= 2000; ++i) show(demux, events(i, {{"e", "x"}}));
  // Set after the last message so that the reader overlaps the whole run, and before the join,
  // which would otherwise never return.
  done = true;
  reader.join();
  EXPECT_EQ(demux.getLastSourceSent(), 2000u);
}

// Event 1 does not match x, so it counts as acknowledged and the position is 1 without any call
// from the receiver. Sources 2 and 3 form one extent that starts at target 1, which leaves target
// 3 and source 4 as the next numbers. The comparison is exact, so a change of spacing in the dump
// fails here.
TEST(EventDemultiplexer, ToStringDumpsCountersReceiversAndExtents) {
  RecordingSender sender;
  EventDemultiplexer demux(&sender, false, 0);
  RecordingReceiver a(1);
  demux.addChannels(&a, {"x"}, false);
  show(demux, events(1, {{"e1", "y"}, {"e2", "x"}, {"e3", "x"}}));
  const std::string eight(8, ' ');
  EXPECT_EQ(demux.toString(), "EventDemultiplexer:\nlastSourceSent=3\nlastNewSourceSent=3\nlastSourceAck=1\n"
                              "lastSourceAckSent=1\nReceiver 0:\n" +
                                  eight + " nextTarget = 3 lastRealSourceAck=0" + eight + " lastNewSourceSent=3\n" +
                                  eight + " nextSourceUnacked=2\n" + eight + " nextSource=4\n" + eight +
                                  " Extents:\n2-3 (mapped to 1)\n");
}

}  // namespace
}  // namespace com::veloq::engine
