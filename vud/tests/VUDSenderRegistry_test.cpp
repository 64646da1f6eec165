// The sender registry: routing of events by channel to dynamic connections,
// input connections, subscriptions and clearing; and the dynamic sending
// connection's binding, numbering and error reports.
#include "VUDSenderRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "VUDMessageSenderConfiguration.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "VUDMessageSenderConnection.h"
#include "message/MessagingException.h"
#include "support/AdapterTestSupport.h"
#include "vqiaf/vq_EngineConnections.h"

namespace {

using com::veloq::IntrusivePtr;
using vqiaf_test::eventually;
using vqiaf_test::RecordingReceiver;

// The registry is one object for the whole process, reached through instance(), so the fixture
// empties it after each test. connect() stands in for a remote receiver that has just subscribed.
class SenderRegistryTest : public ::testing::Test {
 protected:
  // A dynamic connection of a new remote receiver subscribed to channels.
  IntrusivePtr<RecordingReceiver> connect(const std::vector<std::string>& channels) {
    IntrusivePtr<RecordingReceiver> receiver(new RecordingReceiver());
    auto* sender = dynamic_cast<VUDMessageSenderConnection*>(
        VUDMessageSenderConnection::receiverConnected(receiver.get(), channels, false));
    // The receiver now holds a counted reference to its connection, which keeps senderOf() usable.
    // A test that expects the connection to be destroyed must reset this reference first.
    receiver->senderCallback = IntrusivePtr<com::veloq::RefCountedObject>(sender);
    return receiver;
  }
  static VUDMessageSenderConnection* senderOf(const IntrusivePtr<RecordingReceiver>& r) {
    return dynamic_cast<VUDMessageSenderConnection*>(r->senderCallback.get());
  }
  void TearDown() override {
    // Without this, connections left by one test would show in the next, for instance in the count
    // of 5 senders or in the maps expected to be empty.
    VQ_IMSC_Clear();
  }
  vqiaf_test::CapturedLog log_;
};

TEST_F(SenderRegistryTest, AnEventReachesEachWildcardAndSubscribedConnectionOnceAndNoInput) {
  auto wildcard = connect({""});
  // The channel is named twice on purpose: a doubled subscription must still bring Tick() once.
  auto onC = connect({"c", "c"});
  // This connection matches "c" both by the empty wildcard channel and by name, and must also get
  // Tick() only once.
  auto both = connect({"", "c"});
  auto other = connect({"d"});
  // The input channel makes this an input connection, so even its subscription to "c" brings it no
  // ordinary event.
  auto input = connect({"com.veloq.input", "c"});
  VQ_IMSC_SendEventsToAll("Tick()", "c");
  VQ_IMSC_SendEventsToAll("Other()", "d");
  // Events arrive some time after the send call returns, so the test waits for them before it
  // compares lists.
  for (auto* r : {&wildcard, &onC, &both}) {
    ASSERT_TRUE(eventually([&] { return (*r)->events().size() >= 1; }));
  }
  ASSERT_TRUE(eventually([&] { return other->events().size() == 1 && wildcard->events().size() == 2; }));
  EXPECT_EQ(onC->events(), (std::vector<std::string>{"c|Tick()"}));
  EXPECT_EQ(both->events(), (std::vector<std::string>{"c|Tick()", "d|Other()"}));
  EXPECT_EQ(other->events(), (std::vector<std::string>{"d|Other()"}));
  EXPECT_TRUE(input->events().empty());
  VUDConnectionStatus status{};
  VQ_IMSC_GetStatus(&status);
  EXPECT_EQ(status.numSenders, 5u);
  // Events are counted, not deliveries: Tick() and Other() each go to three connections, yet the
  // count is 2.
  EXPECT_EQ(status.eventsSent, 2u);
}

// A channel's targets, once worked out, are kept for the next events: each
// change of the subscriptions, made on any thread, must show in the events
// sent after it.
TEST_F(SenderRegistryTest, AChannelsTargetsFollowSubscriptionsChangedAfterSendingOnIt) {
  auto first = connect({"c"});
  // This send makes the registry work out the targets of "c" before the subscriptions change.
  VQ_IMSC_SendEventsToAll("A()", "c");
  IntrusivePtr<RecordingReceiver> second;
  // The change is made on another thread and is complete at join(), so the next send, on this
  // thread, must already see it.
  std::thread([&] { second = connect({"c"}); }).join();
  VQ_IMSC_SendEventsToAll("B()", "c");
  std::thread([&] { senderOf(first)->removeChannels({"c"}); }).join();
  VQ_IMSC_SendEventsToAll("C()", "c");
  // An event that reaches first after any wrongly sent C().
  senderOf(first)->addChannels({"d"});
  VQ_IMSC_SendEventsToAll("D()", "d");
  // The wait asks for at least 3 events, not exactly 3, so that a wrongly sent C() ends the wait
  // and shows up in the comparison below instead of as a timeout.
  ASSERT_TRUE(eventually([&] { return first->events().size() >= 3 && second->events().size() == 2; }));
  // The first receiver had "c" for A() and B(), lost it before C() and gained "d" before D(). The
  // second joined after A(), so its list starts with B().
  EXPECT_EQ(first->events(), (std::vector<std::string>{"c|A()", "c|B()", "d|D()"}));
  EXPECT_EQ(second->events(), (std::vector<std::string>{"c|B()", "c|C()"}));
}

// Sending keeps no reference of its own: a cleared connection is
// destroyed, though this thread sent through it just before.
TEST_F(SenderRegistryTest, AClearedConnectionIsDestroyedThoughEventsWereJustSentThroughIt) {
  auto onC = connect({"c"});
  char destroyed[64];
  // The expected log line names the connection by its address, which has to be taken while the
  // receiver still refers to it.
  std::snprintf(destroyed, sizeof destroyed, "~VUDMessageSenderConnection: %p", static_cast<void*>(senderOf(onC)));
  VQ_IMSC_SendEventsToAll("A()", "c");
  // Waiting for the arrival makes sure that the connection has really been sent through before its
  // references are dropped.
  ASSERT_TRUE(eventually([&] { return onC->events().size() == 1; }));
  // This drops the receiver's reference and Clear() drops the registry's. Any reference kept by
  // the sending code would now hold the connection alive and fail the test.
  onC->senderCallback.reset();
  VQ_IMSC_Clear();
  EXPECT_TRUE(eventually([&] { return log_.has(destroyed); }, 10000)) << log_.text();
}

TEST_F(SenderRegistryTest, InputEventsGoOnlyToInputConnectionsOnTheHiddenChannel) {
  auto input = connect({"com.veloq.input"});
  auto wildcard = connect({""});
  VQ_Event_Stubs* a = VQ_CreateEvent("A()", "x");
  VQ_Event_Stubs* b = VQ_CreateEvent("B()", "y");
  // The batch carries no count: the null pointer marks its end.
  VQ_Event_Stubs* batch[] = {a, b, nullptr};
  VQ_IMSC_SendInputEventsToAll(batch);
  ASSERT_TRUE(eventually([&] { return input->events().size() == 2; }));
  // The events were created on channels "x" and "y" but arrive on the input channel, in the order
  // of the batch.
  EXPECT_EQ(input->events(), (std::vector<std::string>{"com.veloq.input|A()", "com.veloq.input|B()"}));
  EXPECT_TRUE(wildcard->events().empty());
  // The batch call does not take the events over, so the test deletes them itself, after they have
  // arrived.
  VQ_DeleteEvent(a);
  VQ_DeleteEvent(b);
}

// The two kinds of subscription differ: one removal ends an ordinary channel however often it was
// added, while subscriptions to the input channel are counted.
TEST_F(SenderRegistryTest, RemovingAChannelOnceEndsATwiceMadeSubscription) {
  auto twice = connect({"c", "c"});
  senderOf(twice)->removeChannels({"c"});
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  {
    // The maps are read under a Reading, whose scope ends before connect() changes the registry
    // again.
    VUDSenderRegistry::Reading reading(registry);
    // The channel's entry itself must be gone, not merely left without senders.
    EXPECT_EQ(registry.channelToSenderMap.count("c"), 0u);
  }
  auto input = connect({"com.veloq.input", "com.veloq.input"});
  EXPECT_TRUE(senderOf(input)->isInput());
  senderOf(input)->removeChannels({"com.veloq.input"});
  EXPECT_TRUE(senderOf(input)->isInput());  // one subscription is left
  // Two input subscriptions less one removal left one. This call takes that one too, and the
  // connection stops being an input.
  senderOf(input)->removeAllChannels();
  EXPECT_FALSE(senderOf(input)->isInput());
}

TEST_F(SenderRegistryTest, ClearEmptiesEveryMapSoThatClearedConnectionsClose) {
  auto onC = connect({"c"});
  auto wildcard = connect({""});
  // Were the receivers to keep these references, the connections would outlive Clear() and the
  // disconnected flags below would stay unset.
  onC->senderCallback.reset();
  wildcard->senderCallback.reset();
  VQ_IMSC_Clear();
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  {
    VUDSenderRegistry::Reading reading(registry);
    EXPECT_TRUE(registry.senderConnMap.empty());
    EXPECT_TRUE(registry.channelToSenderMap.empty());
    EXPECT_TRUE(registry.wildcardMap.empty());
  }
  // The connections were destroyed: each let its receiver go.
  EXPECT_TRUE(onC->disconnected);
  EXPECT_TRUE(wildcard->disconnected);
}

TEST_F(SenderRegistryTest, AReceiverThatDisconnectsLeavesEveryMap) {
  // With "c" and the wildcard the connection stands in all three maps, so one disconnection is
  // tested against each.
  auto onC = connect({"c", ""});
  VUDMessageSenderConnection::receiverDisconnected(onC.get());
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Reading reading(registry);
  EXPECT_TRUE(registry.senderConnMap.empty());
  EXPECT_TRUE(registry.channelToSenderMap.empty());
  EXPECT_TRUE(registry.wildcardMap.empty());
}

TEST_F(SenderRegistryTest, ADisconnectionRequestFindsTheReceiverByItsComponentIds) {
  auto onC = connect({"c"});
  // The answer is true because a connected receiver has these ids, and the receiver itself learns
  // of the request. Ids that belong to no receiver, as in the last check, give false.
  EXPECT_TRUE(VUDMessageSenderConnection::receiverDisconnect(onC->getComponentIDs(), true, "bye"));
  EXPECT_TRUE(onC->disconnectedFromRemote);
  EXPECT_FALSE(VUDMessageSenderConnection::receiverDisconnect(com::veloq::message::ComponentIDTuple(1, 2), false, "x"));
}

TEST_F(SenderRegistryTest, TheManagementReportListsEachReceiverWithTheInputChannelForInputs) {
  auto input = connect({"com.veloq.input"});
  auto plain = connect({"c"});
  com::veloq::generic_component::GenericComponentConnectionSetImplementation set;
  VUDMessageSenderConnection::populateConnectionsMap(&set);
  ASSERT_EQ(set.nReceivers(), 2);
  int inputs = 0;
  // The loop counts the inputs instead of expecting them at an index, so the order of the report
  // does not matter.
  for (int i = 0; i < 2; ++i) {
    com::veloq::generic_component::GenericComponentReceiver* r = set.getReceiver(i);
    EXPECT_STREQ(r->getName(), "recording receiver");
    EXPECT_EQ(r->getPhysicalId(), 7u);
    // The channel list ends with a null pointer. For the plain receiver the first entry is already
    // null, since its channel "c" is not reported.
    if (r->getChannels()[0] != nullptr) {
      EXPECT_STREQ(r->getChannels()[0], "com.veloq.input");
      ++inputs;
    }
  }
  EXPECT_EQ(inputs, 1);
}

TEST_F(SenderRegistryTest, ADynamicConnectionLimitsOutstandingTimeAndDisconnectsSlowOnlyWhenAsked) {
  // The time limit of 10 seconds must hold in both cases, while the slow flag must follow the
  // argument.
  for (bool disconnectIfSlow : {false, true}) {
    IntrusivePtr<RecordingReceiver> receiver(new RecordingReceiver());
    VUDMessageSenderConnection::receiverConnected(receiver.get(), {"c"}, disconnectIfSlow);
    EXPECT_EQ(receiver->maxOutstandingSeconds, 10.0);
    EXPECT_EQ(receiver->disconnectSlow, disconnectIfSlow);
  }
  IntrusivePtr<VUDMessageSenderConnection> connection(new VUDMessageSenderConnection());
  try {
    connection->connect(nullptr, com::veloq::message::ComponentIDTuple(), false);
    // Reached only when connect() returns normally; without it a missing exception would go
    // unnoticed.
    FAIL() << "no exception";
  } catch (const com::veloq::message::MessagingException& e) {
    EXPECT_STREQ(e.what(), "VUD only supports remote connections");
  }
}

TEST_F(SenderRegistryTest, MessagesAreNumberedByEventsAndRequestsTakeOneNumberEach) {
  auto receiver = connect({"c"});
  VUDMessageSenderConnection* sender = senderOf(receiver);
  std::unique_ptr<com::veloq::message::Message> five(vqiaf_test::eventsMessage(40, {"a", "b", "c", "d", "e"}));
  sender->sendEvents(five.get());
  // The connection numbers events itself from 1: these five take 1 to 5, whatever the 40 given to
  // the message, so 6 is next.
  EXPECT_EQ(sender->nextSequenceNumber(), 6u);
  EXPECT_TRUE(sender->injectVuzezezOvuver("monitor M {}"));
  EXPECT_TRUE(sender->deleteName("M"));
  EXPECT_TRUE(sender->forceDeleteName("M"));
  // The three requests take 6, 7 and 8, one number each, which leaves 9.
  EXPECT_EQ(sender->nextSequenceNumber(), 9u);
  ASSERT_TRUE(eventually([&] { return receiver->events().size() == 5 && receiver->requests().size() == 3; }));
  EXPECT_EQ(receiver->firsts().front(), 1u);
  // The requests arrive in the order of the calls: 1 for the injection, 3 for deleteName() and 4
  // for forceDeleteName().
  EXPECT_EQ(receiver->requests(), (std::vector<int>{1, 3, 4}));
}

TEST_F(SenderRegistryTest, AnErrorReportIsLoggedOnceAtItsLevel) {
  auto receiver = connect({"c"});
  struct Case {
    int level;
    const char* prefix;
  } cases[] = {{0, "DEBUG"}, {1, "INFO"}, {2, "WARN"}, {3, "ERROR"}, {4, "FATAL"}};
  for (const Case& c : cases) {
    // The level is part of the text, so each case finds its own line in the shared log.
    const std::string text = "failure " + std::to_string(c.level);
    senderOf(receiver)->sendError(7, static_cast<com::veloq::message::MessageSenderInterface::ErrorLevel>(c.level),
                                  text.c_str());
    EXPECT_EQ(log_.count("Error occurred while processing message 7: " + text), 1) << log_.text();
    EXPECT_NE(log_.lineWith(text).find(c.prefix), std::string::npos) << log_.lineWith(text);
  }
  // Level 9 lies outside the known 0 to 4, and such a report is dropped without a line.
  senderOf(receiver)->sendError(7, static_cast<com::veloq::message::MessageSenderInterface::ErrorLevel>(9),
                                "unknown level");
  EXPECT_FALSE(log_.has("unknown level"));
}

TEST(VUDMessageSenderConfiguration, BindingASinkToOneReceiverEndsTheProcess) {
  // This style runs the program anew for the death check instead of only forking, which matters
  // when earlier tests may have left threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EngineSpec spec{const_cast<char*>("127.0.0.1"), 1, 1, 0};
  IntrusivePtr<VUDMessageSenderConfiguration> sink(new VUDMessageSenderConfiguration(&spec));
  EXPECT_FALSE(sink->isDynamic());
  EXPECT_EQ(sink->stringForm(), "127.0.0.1:1");
  // The limit sets the number of connections in both directions: raising it to 3 adds some,
  // lowering it to 2 removes one.
  sink->setParallelConnectionLimit(3);
  EXPECT_EQ(sink->connections().size(), 3u);
  sink->setParallelConnectionLimit(2);
  EXPECT_EQ(sink->connections().size(), 2u);
  // The empty pattern matches any output, so only the end of the process is checked.
  EXPECT_DEATH(sink->setConnected(false), "");
}

}  // namespace
