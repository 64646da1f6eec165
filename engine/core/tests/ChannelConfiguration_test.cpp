/*
 * Checks how channel subscriptions are counted and how CachedLookup answers which queues take a
 * channel's sends or emits. A Subscription object counts from its construction to its destruction,
 * so the tests subscribe and unsubscribe by making and resetting unique_ptrs. Contexts, FakeQueues
 * and the reference-counting CountedQueue act as subscribers. Both subscriptions and filled cache
 * entries hold references on a queue, and a queue's destructor waits for them, so queues are
 * declared before the subscriptions and caches that refer to them.
 */
#include "core/ChannelConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "testsupport/FakeQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

// Two subscriptions of one context to one channel count as two, and each reset takes off one: 1,
// 2, 1, 0.
TEST(ChannelConfigurationTest, ASubscriptionCountsWhileItLives) {
  Context contextA("channelsA");
  Context contextB("channelsB");
  Context* a = &contextA;
  Context* b = &contextB;
  auto first = std::make_unique<ChannelConfiguration::Subscription>("chan", a);
  EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("chan", a));
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("chan", b)) << "per context";
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("other", a)) << "per channel";
  auto second = std::make_unique<ChannelConfiguration::Subscription>("chan", a);
  EXPECT_EQ(2u, ChannelConfiguration::subscriberCount("chan", a));
  EXPECT_EQ("chan", second->getChannel());
  EXPECT_EQ(a, second->getContext());
  first.reset();
  EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("chan", a));
  second.reset();
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("chan", a));
}

// The subscribers that a lookup answers, by queue id.
std::vector<uint64_t> idsOf(const ChannelConfiguration::CachedLookup::CacheEntry* entry) {
  // A null entry, the lookup's answer when nobody subscribes, gives an empty list. The ids keep
  // the entry's order, so the comparisons below check order as well as membership.
  std::vector<uint64_t> ids;
  for (unsigned i = 0; entry != nullptr && i < entry->queueCount; ++i) ids.push_back(entry->queues[i]->getId());
  return ids;
}

TEST(ChannelConfigurationTest, CachedLookupFollowsTheSubscriptions) {
  using Ids = std::vector<uint64_t>;
  // Declared first and so destroyed last, after the lookup and the subscriptions have let go of
  // it.
  testsupport::FakeQueue receiver("lookupReceiver", 7001, 0);
  Context context("lookupContext");
  ChannelConfiguration::CachedLookup lookup;
  EXPECT_EQ(lookup.lookup("looked", "test", ChannelConfiguration::kSend), nullptr);

  auto toContext = std::make_unique<ChannelConfiguration::Subscription>("looked", &context);
  auto again = std::make_unique<ChannelConfiguration::Subscription>("looked", &context);
  // The third argument is a bit mask of message types, one bit per type. The context subscriptions
  // above leave it out, and the kEmit lookup below shows that they then take no emits.
  auto emitsOnly = std::make_unique<ChannelConfiguration::Subscription>("looked", &receiver,
                                                                        1u << ChannelConfiguration::kEmit);
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), Ids{context.getId()})
      << "a context once, however often it subscribed; the receiver takes emits only";
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kEmit)), Ids{7001});

  // A separate subscription adds sends for the same receiver; the one for emits stays as it is.
  auto sends = std::make_unique<ChannelConfiguration::Subscription>("looked", &receiver,
                                                                    1u << ChannelConfiguration::kSend);
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), (Ids{context.getId(), 7001}));
  toContext.reset();
  // The context is still listed because its second subscription lives; it drops out only when that
  // one is reset too.
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), (Ids{context.getId(), 7001}));
  again.reset();
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), Ids{7001});
  // Drops the references held by the cached entries, including the one for emits, which is not
  // looked up again below.
  lookup.invalidate();
  sends.reset();
  emitsOnly.reset();
  EXPECT_EQ(lookup.lookup("looked", "test", ChannelConfiguration::kSend), nullptr);
  // The receiver's destructor waits for every reference: none is left.
}

// A receiver that counts the references held on it.
class CountedQueue : public testsupport::FakeQueue {
 public:
  CountedQueue(std::string name, uint64_t id) : FakeQueue(std::move(name), id, 0) {}
  // The wait has to happen here, while the overrides and refs still exist: once this destructor
  // has finished, calls go to FakeQueue's own versions and are no longer counted.
  ~CountedQueue() override { releaseReferences(); }
  void incrRefCount(const char* tag) override {
    ++refs;
    FakeQueue::incrRefCount(tag);
  }
  void decrRefCount(const char* tag) override {
    // Counted before the base call, because giving up the last reference may let a waiting
    // destructor finish, after which refs must not be touched.
    --refs;
    FakeQueue::decrRefCount(tag);
  }
  std::atomic<int> refs{0};
};

// Follows the receiver's count through the cache: 1 for the subscription, 2 once an entry is
// filled, still 2 after three hits, 1 when both subscriptions are gone, and 0 after the next
// lookup.
TEST(ChannelConfigurationTest, AHitUsesTheEntrysOwnReferencesAndAChangeRefillsIt) {
  CountedQueue receiver("hitReceiver", 7101);
  ChannelConfiguration::CachedLookup lookup(4);
  auto sub = std::make_unique<ChannelConfiguration::Subscription>("hit", &receiver, 1u << ChannelConfiguration::kSend);
  EXPECT_EQ(1, receiver.refs.load()) << "the subscription's";
  const auto* first = lookup.lookup("hit", "test", ChannelConfiguration::kSend);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2, receiver.refs.load()) << "the entry holds its own";
  // The same pointer each time shows that the entry was reused and not filled anew.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first, lookup.lookup("hit", "test", ChannelConfiguration::kSend));
  EXPECT_EQ(2, receiver.refs.load()) << "hits take no reference";
  EXPECT_EQ(1u, lookup.filledEntries());

  // A second subscription of the same queue changes no set of queues.
  auto again = std::make_unique<ChannelConfiguration::Subscription>("hit", &receiver, 1u << ChannelConfiguration::kSend);
  EXPECT_EQ(idsOf(lookup.lookup("hit", "test", ChannelConfiguration::kSend)), std::vector<uint64_t>{7101});
  again.reset();
  sub.reset();
  // Unsubscribing does not reach into the cache: a stale entry keeps its reference until it is
  // refilled, invalidated or destroyed with the cache.
  EXPECT_EQ(1, receiver.refs.load()) << "only the stale entry holds one";
  EXPECT_EQ(nullptr, lookup.lookup("hit", "test", ChannelConfiguration::kSend)) << "the stale entry is refilled";
  EXPECT_EQ(0, receiver.refs.load());
}

TEST(ChannelConfigurationTest, LookupsStayRightWhenChannelsOutnumberTheEntries) {
  // Every channel has its own receiver; with fewer entries than channels
  // the probe wraps and evicts, and every answer must still be right.
  constexpr int kChannels = 6;
  // Declared before subs, so the subscriptions are destroyed first and the receivers' destructors
  // have nothing to wait for.
  std::vector<std::unique_ptr<testsupport::FakeQueue>> receivers;
  std::vector<std::unique_ptr<ChannelConfiguration::Subscription>> subs;
  for (int c = 0; c < kChannels; ++c) {
    receivers.push_back(std::make_unique<testsupport::FakeQueue>("wrap", 7200 + c, 0));
    // Both bits are set, so this one subscription must answer the send and the emit lookups.
    subs.push_back(std::make_unique<ChannelConfiguration::Subscription>(
        "wrap" + std::to_string(c), receivers.back().get(),
        1u << ChannelConfiguration::kSend | 1u << ChannelConfiguration::kEmit));
  }
  for (unsigned entries : {1u, 2u, 5u, 16u}) {
    ChannelConfiguration::CachedLookup lookup(entries);
    // The first round starts from an empty cache; the later ones ask again for keys that may since
    // have been evicted.
    for (int round = 0; round < 3; ++round) {
      for (int c = 0; c < kChannels; ++c) {
        for (auto type : {ChannelConfiguration::kSend, ChannelConfiguration::kEmit}) {
          const std::string channel = "wrap" + std::to_string(c);
          EXPECT_EQ(idsOf(lookup.lookup(channel.c_str(), "test", type)), std::vector<uint64_t>{uint64_t(7200 + c)})
              << entries << " entries, channel " << c << ", type " << type;
        }
      }
    }
    // Channel and type together make the key, so 6 channels give 12 keys: caches of 1, 2 and 5
    // entries end up full, while the one of 16 holds 12.
    EXPECT_EQ(std::min(entries, unsigned(2 * kChannels)), lookup.filledEntries());
  }
}

// The inner block ends before the queues do, so the counts can be read once the cache and both
// subscriptions are gone.
TEST(ChannelConfigurationTest, InvalidatingACacheReleasesEveryReference) {
  CountedQueue a("releasedA", 7301);
  CountedQueue b("releasedB", 7302);
  {
    ChannelConfiguration::Subscription sa("released", &a, 1u << ChannelConfiguration::kEmit);
    ChannelConfiguration::Subscription sb("released", &b, 1u << ChannelConfiguration::kEmit);
    ChannelConfiguration::CachedLookup lookup(2);
    EXPECT_EQ(idsOf(lookup.lookup("released", "test", ChannelConfiguration::kEmit)), (std::vector<uint64_t>{7301, 7302}));
    EXPECT_EQ(nullptr, lookup.lookup("released", "test", ChannelConfiguration::kSend)) << "emits only";
    // One reference from the subscription and one from the filled entry; invalidate gives back
    // only the entry's.
    EXPECT_EQ(2, a.refs.load());
    lookup.invalidate();
    EXPECT_EQ(0u, lookup.filledEntries());
    EXPECT_EQ(1, a.refs.load());
    EXPECT_EQ(1, b.refs.load());
    // This refill also means that the cache holds references again when the block ends, so the
    // final zeros cover its destructor and not just invalidate.
    EXPECT_EQ(idsOf(lookup.lookup("released", "test", ChannelConfiguration::kEmit)), (std::vector<uint64_t>{7301, 7302}))
        << "an emptied cache fills again";
  }
  // The cache's destruction released its references too: the queues'
  // destructors, which wait for every reference, return.
  EXPECT_EQ(0, a.refs.load());
  EXPECT_EQ(0, b.refs.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
