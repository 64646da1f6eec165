// Channel subscriptions of a monitor instance: counted subscriptions,
// their end, the refusal of an unsubscribe without a subscription, the
// persistence book-keeping of ended subscriptions, and the listing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/TemporaryPersistence.h"
#include "threads/AutoMutex.h"
#include "types/Monitor.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

class MThreadChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter outlives the fixture objects, so successive tests get different monitor names,
    // such as mchan.M1 and then mchan.M2.
    static unsigned made = 0;
    NameStore::Locker locked;
    monitor = new Monitor(("mchan.M" + std::to_string(++made)).c_str());
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete monitor;
  }

  Monitor* monitor = nullptr;
};

TEST_F(MThreadChannelsTest, EachUnsubscribeEndsOneSubscriptionAndOneTooManyIsRefused) {
  Context context("mthreadChannelsCount");
  MThread instance(monitor, &context, uint64_t{31});
  // The second argument says whether the subscription is being recovered; false is a new one.
  // Subscribing twice to the same channel raises the count to 2.
  instance.addChannelSubscription("a", false);
  instance.addChannelSubscription("a", false);

  instance.removeChannelSubscription("a");
  EXPECT_EQ(1u, instance.channelSubscriptionCount("a"));
  // The context goes on counting a subscriber until the instance's own count reaches 0.
  EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("a", &context)) << "still receives events on a";

  instance.removeChannelSubscription("a");
  EXPECT_EQ(0u, instance.channelSubscriptionCount("a"));
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("a", &context));

  // Caught by hand because both the message and the exception's type name are checked, and then
  // the state after the refusal.
  try {
    instance.removeChannelSubscription("a");
    FAIL() << "a third unsubscribe must be refused";
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ("Attempting to unsubscribe to channel \"a\" which we are not subscribed to", e.what());
    EXPECT_STREQ("IllegalStateException", e.getType());
  }
  EXPECT_EQ(0u, instance.channelSubscriptionCount("a"));
  EXPECT_EQ(nullptr, instance.getChannelsToPersist()) << "not persistent: nothing queued";
}

TEST_F(MThreadChannelsTest, EndedSubscriptionsOfAPersistentInstanceAreRecordedOnceAndMarkItDirty) {
  testsupport::TemporaryPersistence store;
  monitor->setPersistent(true);
  {
    // The inner block destroys the instance while its monitor is still persistent and the store
    // still exists.
    MThread instance(monitor, nullptr, uint64_t{32});
    ASSERT_TRUE(instance.isPersistent());
    for (const char* channel : {"a", "a", "a", "b"}) instance.addChannelSubscription(channel, true);
    EXPECT_EQ(nullptr, instance.getChannelsToPersist()) << "recovered subscriptions are stored already";
    instance.addedToContext();
    // Starts from a clean state, so that the dirty mark checked below can come only from the
    // unsubscribe.
    instance.clearDirty();

    instance.removeChannelSubscription("a");
    EXPECT_TRUE(instance.isDirty());
    // With the removal above, this ends all three subscriptions to a and the single one to b. Four
    // endings leave two names, as the record is a set.
    for (const char* channel : {"a", "b", "a"}) instance.removeChannelSubscription(channel);
    ASSERT_NE(nullptr, instance.getChannelsToPersist());
    EXPECT_EQ((std::set<std::string>{"a", "b"}), *instance.getChannelsToPersist());
    EXPECT_THROW(instance.removeChannelSubscription("b"), MethodRuntimeError);
    EXPECT_EQ((std::set<std::string>{"a", "b"}), *instance.getChannelsToPersist()) << "a refusal records nothing";
  }
  monitor->setPersistent(false);
}

TEST_F(MThreadChannelsTest, ListingGivesTheChannelsInNameOrder) {
  Context context("mthreadChannelsList");
  MThread instance(monitor, &context, uint64_t{33});
  {
    // The Locked method expects its caller to hold the context's lock. The block gives it back
    // before the subscriptions are made.
    AutoMutex held(&context.getLock());
    EXPECT_TRUE(instance.getChannelSubscriptionsLocked().empty());
  }
  for (const char* channel : {"b", "a", "b"}) instance.addChannelSubscription(channel, false);
  AutoMutex held(&context.getLock());
  // Subscribing to b, a, b lists a and b: sorted, with the repeated channel named once.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), instance.getChannelSubscriptionsLocked());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
