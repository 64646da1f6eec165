/*
 * Checks how channel subscriptions turn into the set of queues that a send or an emit reaches,
 * both searched afresh and answered from a cache. A Subscription registers a queue or context for
 * as long as the object lives, so the tests create and reset them to change the tables and then
 * compare the answers as sorted queue ids. A cached entry holds references on its queues and
 * notices by itself, at the next lookup, that the tables have moved. A queue's destructor waits
 * for those references, so caches and subscriptions have to let go before their queues are
 * destroyed.
 */
#include "execution/ChannelConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/RecordingChannelNotifier.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ChannelConfigurationTest, ASubscriptionCountsWhileItLives) {
  Context contextA("channelsA");
  Context contextB("channelsB");
  Context* a = &contextA;
  Context* b = &contextB;
  auto first = std::make_unique<ChannelConfiguration::Subscription>("chan", a);
  EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("chan", a));
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("chan", b)) << "per context";
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("other", a)) << "per channel";
  // The same context may subscribe to one channel repeatedly, and each object counts by itself:
  // the count goes 1, 2, then back to 1 and 0 as they are reset.
  auto second = std::make_unique<ChannelConfiguration::Subscription>("chan", a);
  EXPECT_EQ(2u, ChannelConfiguration::subscriberCount("chan", a));
  EXPECT_EQ("chan", second->getChannel());
  EXPECT_EQ(a, second->getContext());
  first.reset();
  EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("chan", a));
  second.reset();
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("chan", a));
}

// The subscribers that a lookup answers, by queue id, ascending (a
// table lists queues by address).
std::vector<uint64_t> idsOf(const ChannelConfiguration::CachedLookup::CacheEntry* entry) {
  std::vector<uint64_t> ids;
  // A null entry, which is what a lookup answers when nobody receives the channel, gives an empty
  // list, so callers can compare ids without a null check.
  for (unsigned i = 0; entry != nullptr && i < entry->queueCount; ++i) ids.push_back(entry->queues[i]->getId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(ChannelConfigurationTest, CachedLookupFollowsTheSubscriptions) {
  using Ids = std::vector<uint64_t>;
  testsupport::FakeQueue receiver("lookupReceiver", 7001, 0);
  Context context("lookupContext");
  ChannelConfiguration::CachedLookup lookup;
  // An answer of no receivers must not stick: the subscriptions made below have to appear in the
  // next lookup of this same channel and type.
  EXPECT_EQ(lookup.lookup("looked", "test", ChannelConfiguration::INPUT), nullptr);

  auto toContext = std::make_unique<ChannelConfiguration::Subscription>("looked", &context);
  auto again = std::make_unique<ChannelConfiguration::Subscription>("looked", &context);
  auto emitsOnly = std::make_unique<ChannelConfiguration::Subscription>("looked", &receiver,
                                                                        ChannelConfiguration::SEND);
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::INPUT)), Ids{context.getId()})
      << "a context once, however often it subscribed; the receiver takes emits only";
  // The context is missing here because a subscription without an explicit type takes inputs and
  // not emits.
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::SEND)), Ids{7001});

  auto sends = std::make_unique<ChannelConfiguration::Subscription>("looked", &receiver,
                                                                    ChannelConfiguration::INPUT);
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::INPUT)), (Ids{context.getId(), 7001}));
  // The context subscribed twice, so it stays in the answer after this reset and leaves only with
  // the next one.
  toContext.reset();
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::INPUT)), (Ids{context.getId(), 7001}));
  again.reset();
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::INPUT)), Ids{7001});
  // Emptying gives back the references of the INPUT and SEND entries, so the last lookup has to
  // fill from tables that no longer list the receiver.
  lookup.invalidate();
  sends.reset();
  emitsOnly.reset();
  EXPECT_EQ(lookup.lookup("looked", "test", ChannelConfiguration::INPUT), nullptr);
  // The receiver's destructor waits for every reference: none is left.
}

// A receiver that counts the references held on it.
class CountedQueue : public testsupport::FakeQueue {
 public:
  CountedQueue(std::string name, uint64_t id) : FakeQueue(std::move(name), id, 0) {}
  // Done in this destructor because refs and the overrides below are gone once the base destructor
  // runs; a reference dropped after that would no longer be counted here.
  ~CountedQueue() override { releaseReferences(); }
  void incrRefCount(const char* tag) override {
    ++refs;
    FakeQueue::incrRefCount(tag);
  }
  void decrRefCount(const char* tag) override {
    // Counted before the base is told: a destructor that waits for the last reference may go on as
    // soon as the base has it, and refs would go with the object.
    --refs;
    FakeQueue::decrRefCount(tag);
  }
  std::atomic<int> refs{0};
};

TEST(ChannelConfigurationTest, AHitUsesTheEntrysOwnReferencesAndAChangeRefillsIt) {
  CountedQueue receiver("hitReceiver", 7101);
  ChannelConfiguration::CachedLookup lookup(4);
  auto sub = std::make_unique<ChannelConfiguration::Subscription>("hit", &receiver, ChannelConfiguration::INPUT);
  EXPECT_EQ(1, receiver.refs.load()) << "the subscription's";
  const auto* first = lookup.lookup("hit", "test", ChannelConfiguration::INPUT);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2, receiver.refs.load()) << "the entry holds its own";
  // A hit returns the very same entry and adds nothing to the count. The caller therefore borrows
  // the entry's references and may use the answer only until that entry is refilled or emptied.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first, lookup.lookup("hit", "test", ChannelConfiguration::INPUT));
  EXPECT_EQ(2, receiver.refs.load()) << "hits take no reference";
  EXPECT_EQ(1u, lookup.filledEntries());

  // A second subscription of the same queue changes no set of queues.
  auto again = std::make_unique<ChannelConfiguration::Subscription>("hit", &receiver, ChannelConfiguration::INPUT);
  EXPECT_EQ(idsOf(lookup.lookup("hit", "test", ChannelConfiguration::INPUT)), std::vector<uint64_t>{7101});
  again.reset();
  // Both subscriptions are gone and nobody told the cache, so of the two references counted above
  // the entry's is the one that remains.
  sub.reset();
  EXPECT_EQ(1, receiver.refs.load()) << "only the stale entry holds one";
  // The lookup finds the entry out of date, releases its old reference and fills it with nothing,
  // which brings the count to 0.
  EXPECT_EQ(nullptr, lookup.lookup("hit", "test", ChannelConfiguration::INPUT)) << "the stale entry is refilled";
  EXPECT_EQ(0, receiver.refs.load());
}

// A sender that keeps the channel's hash (a string value caches it) reaches
// the entry a lookup by name alone filled, and the other way round: both
// place the channel by the same hash.
TEST(ChannelConfigurationTest, ALookupWithTheKeptHashFindsTheEntryOfALookupByName) {
  CountedQueue receiver("hashReceiver", 7151);
  auto sub = std::make_unique<ChannelConfiguration::Subscription>("hashed", &receiver, ChannelConfiguration::INPUT);
  auto other = std::make_unique<ChannelConfiguration::Subscription>("other", &receiver, ChannelConfiguration::INPUT);
  const uint64_t hashed = ChannelConfiguration::CachedLookup::channelHash("hashed");
  const uint64_t otherHash = ChannelConfiguration::CachedLookup::channelHash("other");
  EXPECT_EQ(hashed, vqtl::TypeUtilHashChar8("hashed")) << "the text hash of a string value";
  // With one entry, "other" evicts "hashed", so the kept hash is also tried on an overwritten
  // slot; with 3 or 16 entries both channels stay.
  for (unsigned entries : {1u, 3u, 16u}) {
    ChannelConfiguration::CachedLookup lookup(entries);
    const auto* byName = lookup.lookup("hashed", "test", ChannelConfiguration::INPUT);
    ASSERT_NE(nullptr, byName) << entries;
    EXPECT_EQ(byName, lookup.lookup("hashed", "test", ChannelConfiguration::INPUT, hashed)) << entries;
    const auto* byHash = lookup.lookup("other", "test", ChannelConfiguration::INPUT, otherHash);
    ASSERT_NE(nullptr, byHash) << entries;
    EXPECT_EQ(byHash, lookup.lookup("other", "test", ChannelConfiguration::INPUT)) << entries;
    // Equal pointers could also come from a refill of the same slot. For 3 and 16 entries the
    // total of 2 shows more: looking a channel up by name and by hash did not use two slots for
    // it.
    EXPECT_EQ(std::min(entries, 2u), lookup.filledEntries()) << entries;
  }
}

TEST(ChannelConfigurationTest, LookupsStayRightWhenChannelsOutnumberTheEntries) {
  // Every channel has its own receiver; with fewer entries than channels
  // the probe wraps and evicts, and every answer must still be right.
  constexpr int kChannels = 6;
  // Declared before subs and so destroyed after them: a receiver's destructor waits until its
  // subscription has given up its reference.
  std::vector<std::unique_ptr<testsupport::FakeQueue>> receivers;
  std::vector<std::unique_ptr<ChannelConfiguration::Subscription>> subs;
  for (int c = 0; c < kChannels; ++c) {
    receivers.push_back(std::make_unique<testsupport::FakeQueue>("wrap", 7200 + c, 0));
    subs.push_back(std::make_unique<ChannelConfiguration::Subscription>(
        "wrap" + std::to_string(c), receivers.back().get(),
        ChannelConfiguration::INPUT_AND_SEND));
  }
  for (unsigned entries : {1u, 2u, 5u, 16u}) {
    ChannelConfiguration::CachedLookup lookup(entries);
    // With a single entry every lookup here asks for something other than the one before and must
    // refill, while with 16 entries the second and third rounds can be answered from the slots.
    for (int round = 0; round < 3; ++round) {
      for (int c = 0; c < kChannels; ++c) {
        for (auto type : {ChannelConfiguration::INPUT, ChannelConfiguration::SEND}) {
          const std::string channel = "wrap" + std::to_string(c);
          EXPECT_EQ(idsOf(lookup.lookup(channel.c_str(), "test", type)), std::vector<uint64_t>{uint64_t(7200 + c)})
              << entries << " entries, channel " << c << ", type " << type;
        }
      }
    }
    // Channel and type together make up an entry's key, so six channels need 2 * 6 = 12 entries. A
    // cache of 16 ends with 12 filled; caches of 1, 2 and 5 end full.
    EXPECT_EQ(std::min(entries, unsigned(2 * kChannels)), lookup.filledEntries());
  }
}

TEST(ChannelConfigurationTest, InvalidatingACacheReleasesEveryReference) {
  CountedQueue a("releasedA", 7301);
  CountedQueue b("releasedB", 7302);
  {
    ChannelConfiguration::Subscription sa("released", &a, ChannelConfiguration::SEND);
    ChannelConfiguration::Subscription sb("released", &b, ChannelConfiguration::SEND);
    ChannelConfiguration::CachedLookup lookup(2);
    EXPECT_EQ(idsOf(lookup.lookup("released", "test", ChannelConfiguration::SEND)), (std::vector<uint64_t>{7301, 7302}));
    EXPECT_EQ(nullptr, lookup.lookup("released", "test", ChannelConfiguration::INPUT)) << "emits only";
    // One reference is the subscription's and one the entry's; after invalidate only the
    // subscription's is left.
    EXPECT_EQ(2, a.refs.load());
    lookup.invalidate();
    EXPECT_EQ(0u, lookup.filledEntries());
    EXPECT_EQ(1, a.refs.load());
    EXPECT_EQ(1, b.refs.load());
    // This leaves an entry filled when the block ends, so the zero counts below depend on the
    // cache's destructor and not on the invalidate above.
    EXPECT_EQ(idsOf(lookup.lookup("released", "test", ChannelConfiguration::SEND)), (std::vector<uint64_t>{7301, 7302}))
        << "an emptied cache fills again";
  }
  // The cache's destruction released its references too: the queues'
  // destructors, which wait for every reference, return.
  EXPECT_EQ(0, a.refs.load());
  EXPECT_EQ(0, b.refs.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu {
namespace {

using Ids = std::vector<uint64_t>;
using CC = ChannelConfiguration;

Ids idsOf(const CC::QueueSet& set) {
  Ids ids;
  for (const auto& q : set) ids.push_back(q->getId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Searches the tables directly, with no cache entry in between, so a wrong answer here points at
// the tables and not at a stale slot.
Ids uncached(const char* channel, CC::SubscriptionType type) {
  CC::QueueSet set;
  CC::getQueuesForChannel(channel, set, "test", type);
  return idsOf(set);
}

TEST(ChannelConfigurationTablesTest, TheGenerationMovesOnlyWhenAQueueEntersOrLeaves) {
  testsupport::FakeQueue q("gen", 7101, 0);
  // The counter belongs to the whole process and earlier tests may have moved it, so the checks
  // compare with this starting value. The queue's entry makes it +1 and its final leaving +2; the
  // second subscription and the first reset add nothing.
  uint64_t before = CC::generation(CC::INPUT);
  auto first = std::make_unique<CC::Subscription>("genChan", &q, CC::INPUT);
  EXPECT_EQ(CC::generation(CC::INPUT), before + 1);
  auto second = std::make_unique<CC::Subscription>("genChan", &q, CC::INPUT);
  EXPECT_EQ(CC::generation(CC::INPUT), before + 1) << "a count alone";
  first.reset();
  EXPECT_EQ(CC::generation(CC::INPUT), before + 1);
  EXPECT_EQ(uncached("genChan", CC::INPUT), Ids{7101}) << "still subscribed once";
  second.reset();
  EXPECT_EQ(CC::generation(CC::INPUT), before + 2);
  EXPECT_EQ(uncached("genChan", CC::INPUT), Ids{});
  // Removing what is not there changes nothing.
  { CC::Subscription never("genChan", static_cast<SchedulableQueue*>(nullptr), CC::INPUT); }
  // A subscription with a null queue enters no table, so neither its start nor its end counts as a
  // change.
  EXPECT_EQ(CC::generation(CC::INPUT), before + 2);
}

TEST(ChannelConfigurationTablesTest, EachTypeJoinsAndSearchesItsTables) {
  testsupport::FakeQueue input("in", 7201, 0);
  testsupport::FakeQueue both("both", 7202, 0);
  testsupport::FakeQueue send("send", 7203, 0);
  CC::Subscription a("typed", &input, CC::INPUT);
  // This one joins both tables, so a search over both meets queue 7202 twice and must still answer
  // it once.
  CC::Subscription b("typed", &both, CC::INPUT_AND_SEND);
  CC::Subscription c("typed", &send, CC::SEND);
  EXPECT_EQ(uncached("typed", CC::INPUT), (Ids{7201, 7202}));
  EXPECT_EQ(uncached("typed", CC::SEND), (Ids{7202, 7203}));
  // Each queue once.
  EXPECT_EQ(uncached("typed", CC::INPUT_AND_SEND), (Ids{7201, 7202, 7203}));
  CC::CachedLookup cache(4);
  EXPECT_EQ(idsOf(cache.lookup("typed", "t", CC::INPUT_AND_SEND)), (Ids{7201, 7202, 7203}));
  // The type is part of what an entry is found by: this must not be answered with the three queues
  // just cached for the same channel.
  EXPECT_EQ(idsOf(cache.lookup("typed", "t", CC::SEND)), (Ids{7202, 7203}));
}

TEST(ChannelConfigurationTablesTest, AWildcardReceivesEveryChannelButADefaultChannelOnlyItsOwn) {
  testsupport::FakeQueue all("all", 7301, 0);
  Context context("defaultChannel");
  // Both subscriptions name the same channel; the last argument is what makes this one a wildcard,
  // while the other hears its own channel alone.
  CC::Subscription wildcard("", &all, CC::SEND, true);
  CC::Subscription defaultChannel("", &context);
  EXPECT_TRUE(wildcard.isWildcard());
  EXPECT_EQ(uncached("anything", CC::SEND), Ids{7301});
  // A wildcard is still bound to its type: it joined for emits, so an input to the same channel
  // reaches nobody.
  EXPECT_EQ(uncached("anything", CC::INPUT), Ids{});
  EXPECT_EQ(uncached("", CC::INPUT), Ids{context.getId()});
  // The wildcard covers the default channel too, and the context is absent because it subscribed
  // to inputs.
  EXPECT_EQ(uncached("", CC::SEND), Ids{7301});
}

TEST(ChannelConfigurationTablesTest, AMessageBusInTheSetTakesTheEventsFromInProcessQueues) {
  testsupport::FakeQueue bus("bus", 7401, 0);
  testsupport::FakeQueue handler("handler", 7402, 0);
  testsupport::FakeQueue client("client", 7403, 0);
  // Apart from name and id, the three queues differ only in these values, so they decide which
  // queues a bus displaces.
  bus.setDesiredExecutor(16 | 8 | 2);
  handler.setDesiredExecutor(22);
  client.setDesiredExecutor(18);
  Context context("busContext");
  CC::Subscription s1("busChan", &context);
  CC::Subscription s2("busChan", &handler, CC::INPUT);
  CC::Subscription s3("busChan", &client, CC::INPUT);
  EXPECT_EQ(uncached("busChan", CC::INPUT), (Ids{context.getId(), 7402, 7403})) << "no bus: unchanged";
  CC::Subscription s4("busChan", &bus, CC::INPUT);
  // With the bus in the set, the context and the handler (7402) drop out while the client (7403)
  // stays, which leaves two of the four subscribers.
  EXPECT_EQ(uncached("busChan", CC::INPUT), (Ids{7401, 7403}));
  CC::CachedLookup cache(2);
  // Filling a cache entry has to apply the same rule as the direct search.
  EXPECT_EQ(idsOf(cache.lookup("busChan", "t", CC::INPUT)), (Ids{7401, 7403}));
}

TEST(ChannelConfigurationTablesTest, AFullCacheOverwritesTheHomeSlotAndRefillsAnEvictedChannel) {
  std::vector<std::unique_ptr<testsupport::FakeQueue>> queues;
  std::vector<std::unique_ptr<CC::Subscription>> subs;
  for (int i = 0; i < 5; ++i) {
    queues.push_back(std::make_unique<testsupport::FakeQueue>("evict", 7500 + i, 0));
    subs.push_back(std::make_unique<CC::Subscription>("evict" + std::to_string(i), queues.back().get(), CC::INPUT));
  }
  // Five channels share three slots, so at least two are overwritten in the first round and must
  // be refilled correctly in the second. An overwritten slot must also release its old queue, or
  // that queue's destructor would wait for good.
  CC::CachedLookup cache(3);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5; ++i) {
      std::string channel = "evict" + std::to_string(i);
      EXPECT_EQ(idsOf(cache.lookup(channel.c_str(), "t", CC::INPUT)), Ids{uint64_t(7500 + i)}) << channel;
    }
  }
  EXPECT_EQ(cache.filledEntries(), 3u);
  cache.invalidate();
  subs.clear();
}

TEST(ChannelConfigurationTablesTest, ALookupAfterAChangeNeverAnswersTheOldQueuesEvenBeforeInvalidation) {
  testsupport::FakeQueue a("a", 7601, 0);
  testsupport::FakeQueue b("b", 7602, 0);
  CC::CachedLookup cache(4);
  auto sa = std::make_unique<CC::Subscription>("fresh", &a, CC::INPUT);
  EXPECT_EQ(idsOf(cache.lookup("fresh", "t", CC::INPUT_AND_SEND)), Ids{7601});
  // A change in the other table also counts for a lookup over both.
  auto sb = std::make_unique<CC::Subscription>("fresh", &b, CC::SEND);
  // Nothing emptied the cache since the last lookup; the lookup itself has to see that one of its
  // two tables moved.
  EXPECT_EQ(idsOf(cache.lookup("fresh", "t", CC::INPUT_AND_SEND)), (Ids{7601, 7602}));
  EXPECT_EQ(idsOf(cache.lookup("fresh", "t", CC::INPUT)), Ids{7601}) << "another slot for another type";
  sa.reset();
  EXPECT_EQ(idsOf(cache.lookup("fresh", "t", CC::INPUT)), Ids{});
  sb.reset();
  // The INPUT_AND_SEND entry was last filled while both subscriptions lived and still holds both
  // queues; a stale entry keeps its references until it is refilled or emptied.
  cache.invalidate();
}

TEST(ChannelConfigurationTablesTest, TheConnectivityHostHearsOfInputSubscriptionsAndOfSendLookups) {
  testsupport::FakeQueue q("notified", 7701, 0);
  auto notifier = testsupport::RecordingChannelNotifier::install();
  {
    CC::Subscription input("n1", &q, CC::INPUT);
    CC::Subscription send("n2", &q, CC::SEND);
  }
  // Only the INPUT subscription is reported, once when it starts and once when it ends; the SEND
  // subscription to n2 leaves no trace.
  EXPECT_EQ(notifier->calls(), (std::vector<std::string>{"created host n1", "destroyed host n1"}));
  notifier->clear();
  CC::CachedLookup cache(2);
  // Nobody subscribes to n3, so the notice for a send lookup does not depend on there being a
  // receiver. An empty answer fills a slot as well, which is why the repeated SEND lookup stays
  // silent.
  cache.lookup("n3", "t", CC::INPUT);
  cache.lookup("n3", "t", CC::SEND);
  cache.lookup("n3", "t", CC::SEND);  // a valid slot: no refill, no notice
  uncached("n4", CC::INPUT_AND_SEND);
  EXPECT_EQ(notifier->calls(), (std::vector<std::string>{"created transport n3", "created transport n4"}));
}

TEST(ChannelConfigurationTablesTest, NonContextCacheServesEveryThreadWithItsOwnReferences) {
  testsupport::FakeQueue q("nc", 7801, 0);
  auto sub = std::make_unique<CC::Subscription>("ncChan", &q, CC::INPUT);
  auto cache = CC::NonContextCache::create();
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      CC::QueueSet found;
      for (int i = 0; i < 200; ++i) {
        // This form fills a set that belongs to the calling thread, so the answer stays usable
        // while other threads work on the same cache.
        cache->lookup("ncChan", "t", CC::INPUT, found);
        if (idsOf(found) == Ids{7801}) right.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 200 lookups, and each one must have found exactly the one queue.
  EXPECT_EQ(right.load(), 1600);
  sub.reset();
  // The entry outlives the subscription and still refers to q; emptying the cache lets the queue's
  // destructor finish.
  cache->invalidate();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
