// Channels, transactions and subscriptions of the skelder client against
// the realm stand-in on a loopback port.
#include "sChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RealmStandIn.h"
#include "Wire.h"
#include "sConsts.h"
#include "sConsumeEvent.h"
#include "sExceptions.h"
#include "sPermission.h"
#include "sSessionFactory.h"
#include "sTransaction.h"

namespace com::vontix::skelder::client {
namespace {

using foundation::fbase::fObject;
using testsupport::RealmStandIn;
using Events = std::vector<std::shared_ptr<sConsumeEvent>>;

// Polls every millisecond for up to ten seconds. The condition is tested before the deadline, so
// one that already holds returns at once; a time-out returns false and leaves the failure to the
// caller's assertion.
bool waitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// An event without data whose single property n tells it from others with the same tag.
std::shared_ptr<sConsumeEvent> tick(const std::string& tag, long long n) {
  auto event = std::make_shared<sConsumeEvent>(tag, nullptr, 0);
  auto properties = std::make_unique<sEventProperties>();
  properties->put("n", n);
  event->setProperties(std::move(properties));
  return event;
}

// Records what a subscription delivers, with the queue size seen at each.
struct Collector : sEventListener {
  // Shares the lock with count, because the test polls while events may still be arriving.
  void go(sConsumeEvent* event) override {
    std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(event->getEventID());
    tags.push_back(event->getEventTag());
    // Recorded only when a test has set channel; it is the number of events still waiting behind
    // this one.
    if (channel != nullptr) queued.push_back(channel->getQueueSize());
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return ids.size();
  }
  std::mutex mutex;
  std::vector<int64_t> ids;
  std::vector<std::string> tags;
  std::vector<size_t> queued;
  sChannel* channel = nullptr;
};

class SkelderChannel : public ::testing::Test {
 protected:
  // Reconnection is made quick so that tests which drop the connection need not wait long.
  void SetUp() override {
    sConsts::setReconnectImmediately(true);
    sConsts::setReconnectInterval(20);
    sConsts::setRequestTimeout(10000);
    session->init();
  }
  void TearDown() override {
    session->close();
    // The setting does not belong to the session, so a test that shortened it would otherwise
    // affect the next one.
    sConsts::setRequestTimeout(10000);
  }
  // Declared before session, whose initializer needs the realm's address; members are destroyed in
  // reverse order, so the realm also outlives the session.
  RealmStandIn realm{"realm-a"};
  std::shared_ptr<sSession> session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2), "alice");
};

TEST_F(SkelderChannel, FindsAndCreatesChannelsWithTheirAttributesAndAccessList) {
  EXPECT_THROW(session->findChannel(sChannelAttributes(), false), sChannelNotFoundException);
  int64_t id = realm.addChannel("orders");
  sChannelAttributes wanted;
  wanted.setName("orders");
  auto found = session->findChannel(wanted, false);
  EXPECT_EQ(found->getName(), "orders");
  EXPECT_EQ(found->getChannelAttributes()->getUniqueId(), id);
  // Nothing is stored yet, and the last id is one less than the number of events.
  EXPECT_EQ(found->getLastEID(), -1);
  // Compares pointers: a second lookup must give the same channel object, not merely an equal one.
  EXPECT_EQ(session->findChannel(wanted, true), found);

  sChannelAttributes made;
  made.setName("fresh");
  made.setMaxEvents(20000);
  made.useJMSEngine(true);
  made.getProperties().setHonorCapacityWhenFull(true);
  long mask = sStorePermissionGenerator::getStorePermissions({sPermission::NAMED, sChannelPermission::PUBLISH});
  auto created = session->createChannel(made, 0, {sStorePermission::createForUser("alice@*", mask)});
  EXPECT_GT(created->getChannelAttributes()->getUniqueId(), id);
  // Read from the realm rather than from the created channel, which shows that the attributes
  // crossed the wire.
  sChannelAttributes kept = realm.attributesOf("fresh");
  EXPECT_EQ(kept.getMaxEvents(), 20000);
  EXPECT_TRUE(kept.getUseJMSEngine());
  EXPECT_TRUE(kept.getProperties().getHonorCapacityWhenFull());
  EXPECT_EQ(realm.permissionsOf("fresh"), (std::vector<sStorePermission>{sStorePermission::createForUser("alice@*", mask)}));
  EXPECT_THROW(session->createChannel(made, 0, {}), sChannelAlreadyExistsException);

  realm.denyChannels("alice");
  // The session already holds this channel, so the refusal also shows that a lookup asks the realm
  // again.
  EXPECT_THROW(session->findChannel(wanted, false), sSecurityException);
}

TEST_F(SkelderChannel, RequestsFailByKindWhenTheRealmIsLateOrGone) {
  realm.addChannel("orders");
  sChannelAttributes wanted;
  wanted.setName("orders");
  // The answer comes after 300 ms and the client waits only 50, so the request must time out
  // although the realm is connected and knows the channel.
  sConsts::setRequestTimeout(50);
  realm.setAnswerDelay(300);
  EXPECT_THROW(session->findChannel(wanted, false), sRequestTimedOutException);
  realm.setAnswerDelay(0);
  realm.stop();
  // The client notices the closed connection in its own time. Without this wait the lookup could
  // fail in another way than as not connected.
  ASSERT_TRUE(waitFor([&] { return !session->isConnected(); }));
  EXPECT_THROW(session->findChannel(wanted, false), sSessionNotConnectedException);
}

TEST_F(SkelderChannel, ATransactionPublishesItsEventsWhenCommittedAndACommitMayBeRepeated) {
  realm.addChannel("orders");
  sChannelAttributes wanted;
  wanted.setName("orders");
  auto channel = session->findChannel(wanted, false);
  EXPECT_THROW(sTransactionAttributes(channel, 1), sIllegalArgumentException);
  sTransactionAttributes attributes(channel, -2);
  auto tx = sTransactionFactory::create(attributes);
  // The data starts with a zero byte, so its length is given explicitly; code that treated it as a
  // C string would lose all three bytes.
  auto withData = std::make_shared<sConsumeEvent>("Raw", "\0\1\2", 3);
  tx->publish({tick("Tick", 1), withData});
  // Published events stay with the transaction until it is committed.
  EXPECT_TRUE(realm.storedEvents("orders").empty());
  // This failure keeps the transaction on the realm, so the same object can commit successfully
  // right afterwards.
  realm.failCommits(wire::failure::kLimit, 1);
  EXPECT_THROW(tx->commit(), sExceededLimitException);
  EXPECT_FALSE(tx->isCommitted());
  tx->commit();
  tx->commit();
  EXPECT_TRUE(tx->isCommitted());
  Events stored = realm.storedEvents("orders");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]->getEventID(), 0);
  EXPECT_EQ(stored[0]->getProperties()->get("n")->getLong(), 1);
  EXPECT_EQ(std::string(stored[1]->getEventData(), stored[1]->getEventDataLength()), std::string("\0\1\2", 3));
  EXPECT_EQ(channel->getLastEID(), 1);
  // Three commits were sent: one refused, one carried out and one repeated. Only the one carried
  // out counts.
  EXPECT_EQ(realm.commits(), 1);

  // A mirrored channel gets the commits of its source as well, one hop.
  realm.addChannel("copy");
  realm.mirror("orders", "copy");
  // Mirrors in both directions would echo for ever if a commit travelled more than one hop. Here
  // orders grows from two events to three, and copy from none to one.
  realm.mirror("copy", "orders");
  auto mirrored = sTransactionFactory::create(attributes);
  mirrored->publish({tick("Tick", 3)});
  mirrored->commit();
  EXPECT_EQ(realm.storedEvents("copy").size(), 1u);
  EXPECT_EQ(realm.storedEvents("orders").size(), 3u);
  realm.mirror("orders", "");

  auto forgotten = sTransactionFactory::create(attributes);
  forgotten->publish({tick("Tick", 2)});
  realm.failCommits(wire::failure::kNoTransaction, 1);
  EXPECT_THROW(forgotten->commit(), sTransactionNoSuchTXIDException);
  // The switch was used up by the first attempt. This one fails because the realm has erased the
  // transaction, so retrying cannot help.
  EXPECT_THROW(forgotten->commit(), sTransactionNoSuchTXIDException);
  EXPECT_EQ(realm.storedEvents("orders").size(), 3u);
}

TEST_F(SkelderChannel, ASubscriberGetsEventsFromItsIdOnInOrderAndAgainAfterAReconnection) {
  realm.addChannel("orders");
  // The two events get ids 0 and 1, so a subscription from 1 must deliver only Kept.
  realm.publish("orders", {tick("Old", 0), tick("Kept", 1)});
  sChannelAttributes wanted;
  wanted.setName("orders");
  auto channel = session->findChannel(wanted, false);
  Collector collector;
  channel->addSubscriber(&collector, 1);
  // The same listener may not be subscribed twice to a channel.
  EXPECT_THROW(channel->addSubscriber(&collector, 1), sIllegalArgumentException);
  ASSERT_TRUE(waitFor([&] { return collector.count() == 1; }));
  realm.dropConnections();
  ASSERT_TRUE(waitFor([&] { return session->isConnected() && realm.subscribers("orders") == 1; }));
  realm.publish("orders", {tick("New", 2)});
  ASSERT_TRUE(waitFor([&] { return collector.count() == 2; }));
  // The new subscription after the reconnection must continue behind the last event delivered: id
  // 1 is not repeated and id 2 is not lost.
  EXPECT_EQ(collector.ids, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(collector.tags, (std::vector<std::string>{"Kept", "New"}));
  channel->removeSubscriber(&collector, true);
  // The realm sends no answer to an unsubscription, so the test has to wait until its effect
  // shows.
  EXPECT_TRUE(waitFor([&] { return realm.subscribers("orders") == 0; }));
}

TEST_F(SkelderChannel, EventsThatArriveTogetherAreQueuedTogetherAndADeletionIsTheLastEvent) {
  realm.addChannel("orders");
  sChannelAttributes wanted;
  wanted.setName("orders");
  auto channel = session->findChannel(wanted, false);
  Collector collector;
  collector.channel = channel.get();
  // The last id of an empty channel is -1, so this subscribes from 0, the first event to come.
  channel->addSubscriber(&collector, channel->getLastEID() + 1);
  realm.publish("orders", {tick("T", 0), tick("T", 1), tick("T", 2), tick("T", 3), tick("T", 4)});
  // All five must be delivered before the deletion; otherwise its event could join the queue and
  // change the sizes recorded below.
  ASSERT_TRUE(waitFor([&] { return collector.count() == 5; }));
  EXPECT_TRUE(realm.deleteChannel("orders"));
  ASSERT_TRUE(waitFor([&] { return collector.count() == 6; }));
  EXPECT_EQ(collector.ids, (std::vector<int64_t>{0, 1, 2, 3, 4, -2}));
  // Five events arriving in one frame are queued before the first is delivered, which therefore
  // sees four behind it. The deletion arrives alone and sees none.
  EXPECT_EQ(collector.queued, (std::vector<size_t>{4, 3, 2, 1, 0, 0}));
  EXPECT_THROW(channel->getLastEID(), sChannelNotFoundException);
}

TEST(SkelderEventProperties, KeepTypedValuesArraysAndNestedMapsAcrossTheWire) {
  RealmStandIn realm("realm-a");
  realm.addChannel("c");
  auto session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
  session->init();
  sChannelAttributes wanted;
  wanted.setName("c");
  auto tx = sTransactionFactory::create(sTransactionAttributes(session->findChannel(wanted, false), 2));
  auto properties = std::make_unique<sEventProperties>();
  properties->put("s", "text");
  properties->put("d", 2.5);
  properties->put("b", true);
  // The same number is stored as a signed character and as an unsigned byte: 200 reads back as 200
  // - 256 = -56 in the first and as 200 in the second, so the two types must stay distinct on the
  // wire.
  properties->putValue("c", fObject(fObject::CHARACTER, static_cast<char>(200)));
  properties->putValue("y", fObject(fObject::BYTE, static_cast<uint8_t>(200)));
  const long long longs[] = {1, -2};
  properties->put("l", longs, 2);
  auto inner = std::make_unique<sEventProperties>();
  inner->put("ok", false);
  properties->put("m", std::move(inner));
  std::vector<std::unique_ptr<sEventProperties>> many;
  many.push_back(std::make_unique<sEventProperties>());
  many.back()->put("k", 1LL);
  properties->put("a", std::move(many));
  auto event = std::make_shared<sConsumeEvent>("T", nullptr, 0);
  event->setProperties(std::move(properties));
  tx->publish({event});
  tx->commit();
  session->close();

  Events stored = realm.storedEvents("c");
  // Points into the first event, which stored keeps alive for the checks below.
  const sEventProperties* back = stored.at(0)->getProperties();
  ASSERT_NE(back, nullptr);
  // Eight keys were put: s, d, b, c, y, l, m and a. The nested maps count as one entry each.
  EXPECT_EQ(back->size(), 8u);
  EXPECT_EQ(back->get("s")->getString(), "text");
  EXPECT_EQ(back->get("d")->getDouble(), 2.5);
  EXPECT_TRUE(back->get("b")->getBoolean());
  EXPECT_EQ(back->get("c")->getType(), fObject::CHARACTER);
  EXPECT_EQ(back->get("c")->toString(), "-56");
  EXPECT_EQ(back->get("y")->toString(), "200");
  EXPECT_EQ(back->get("l")->getLongArray(), (std::vector<int64_t>{1, -2}));
  EXPECT_EQ(back->get("l")->getSize(), 2);
  EXPECT_EQ(back->get("m")->getType(), fObject::DICTIONARY);
  EXPECT_FALSE(back->getDictionary("m")->get("ok")->getBoolean());
  ASSERT_EQ(back->getDictionaryArray("a").size(), 1u);
  EXPECT_EQ(back->getDictionaryArray("a")[0]->get("k")->getLong(), 1);
  // A getter of the wrong type throws instead of converting the text.
  EXPECT_THROW(back->get("s")->getLong(), sIllegalArgumentException);
}

}  // namespace
}  // namespace com::vontix::skelder::client
