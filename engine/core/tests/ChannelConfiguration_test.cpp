#include "core/ChannelConfiguration.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "execution/Context.h"
#include "testsupport/FakeQueue.h"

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
std::vector<uint64_t> idsOf(const ChannelConfiguration::CachedLookup::Entry* entry) {
  std::vector<uint64_t> ids;
  for (unsigned i = 0; entry != nullptr && i < entry->count; ++i) ids.push_back(entry->queues[i]->getId());
  return ids;
}

TEST(ChannelConfigurationTest, CachedLookupFollowsTheSubscriptions) {
  using Ids = std::vector<uint64_t>;
  testsupport::FakeQueue receiver("lookupReceiver", 7001, 0);
  Context context("lookupContext");
  ChannelConfiguration::CachedLookup lookup;
  EXPECT_EQ(lookup.lookup("looked", "test", ChannelConfiguration::kSend), nullptr);

  auto toContext = std::make_unique<ChannelConfiguration::Subscription>("looked", &context);
  auto again = std::make_unique<ChannelConfiguration::Subscription>("looked", &context);
  auto emitsOnly = std::make_unique<ChannelConfiguration::Subscription>("looked", &receiver,
                                                                        1u << ChannelConfiguration::kEmit);
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), Ids{context.getId()})
      << "a context once, however often it subscribed; the receiver takes emits only";
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kEmit)), Ids{7001});

  auto sends = std::make_unique<ChannelConfiguration::Subscription>("looked", &receiver,
                                                                    1u << ChannelConfiguration::kSend);
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), (Ids{context.getId(), 7001}));
  toContext.reset();
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), (Ids{context.getId(), 7001}));
  again.reset();
  EXPECT_EQ(idsOf(lookup.lookup("looked", "test", ChannelConfiguration::kSend)), Ids{7001});
  lookup.release();
  sends.reset();
  emitsOnly.reset();
  EXPECT_EQ(lookup.lookup("looked", "test", ChannelConfiguration::kSend), nullptr);
  // The receiver's destructor waits for every reference: none is left.
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
