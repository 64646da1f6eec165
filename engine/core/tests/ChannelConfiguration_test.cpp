#include "core/ChannelConfiguration.h"

#include <gtest/gtest.h>

#include <memory>

#include "execution/Context.h"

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

}  // namespace
}  // namespace com::veloq::zavuvivivu
