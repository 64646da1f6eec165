// The stream network's timer: armed on the context's clock for the
// earliest wake-up of its nodes, and the firing that runs the network at
// the time it held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "events/EventExpression.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Rouser.h"
#include "streams/network/Network.h"
#include "streams/network/NetworkTimerNode.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestNode.h"
#include "types/NameStoreInfo.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

constexpr double kFar = 1000.0;

// A network and the nodes of the test; keepAlive gives the instance a far
// wake-up, so that a firing does not end it.
class NetworkTimerTest : public ::testing::Test {
 protected:
  // Members are destroyed last to first, so runs would go before nodes. Clearing here ends the
  // nodes while the network and the list they record into still exist.
  ~NetworkTimerTest() override { nodes.clear(); }

  // The keeper asks for nothing more and no test moves the clock near 1000.0, so it stays
  // scheduled and armedAt() falls back to kFar once nearer wake-ups are gone.
  void keepAlive() { schedule(timed("keeper", {}), kFar); }

  // Each run of the node adds name to runs and asks for the next of times, while there is one. The
  // nodes vector owns the node; the pointer stays valid when the vector grows.
  StreamTestNode* timed(const std::string& name, std::vector<double> times) {
    nodes.push_back(std::make_unique<StreamTestNode>(*network, StreamTestNode::wakesAt(runs, name, times)));
    return nodes.back().get();
  }
  // The time is set first, since rescheduleWakeup() files the node under it; infinity takes the
  // node off the queue.
  void schedule(StreamTestNode* node, double time) {
    node->setWakeupTime(time);
    node->rescheduleWakeup(*network);
  }
  // Lets the context's clock reach now: its due timers fire.
  void clockAt(double now) {
    Result<Executor*> r = harness.context.getRouser().processTimers(now);
    ASSERT_TRUE(r.isDone());
  }
  // Reads the context's clock rather than the network's timer, so a timer that knows its time but
  // was not put on the clock is noticed.
  double armedAt() { return harness.context.getRouser().firstTime(); }

  StreamNetworkHarness harness{"timerM", StreamNetworkHarness::NetworkOf::kInstance};
  Network*& network = harness.network;
  std::vector<std::unique_ptr<StreamTestNode>> nodes;
  std::vector<std::string> runs;
};

TEST_F(NetworkTimerTest, TheTimerFollowsTheEarliestWakeup) {
  EXPECT_FALSE(network->timer().armed());
  keepAlive();
  EXPECT_TRUE(network->timer().armed());
  EXPECT_EQ(kFar, armedAt());
  StreamTestNode* n = timed("n", {});
  schedule(n, 5.0);
  EXPECT_EQ(5.0, network->timer().time());
  EXPECT_EQ(5.0, armedAt());
  // Two nodes wait, at 5.0 and 1000.0, yet the clock holds a single entry for the network.
  EXPECT_EQ(1u, harness.context.getRouser().size()) << "one timer per network";
  schedule(n, std::numeric_limits<double>::infinity());
  EXPECT_EQ(kFar, armedAt());
}

TEST_F(NetworkTimerTest, FiringRunsTheNetworkAtTheTimeItHeld) {
  keepAlive();
  StreamTestNode* n = timed("n", {});
  schedule(n, 5.0);
  clockAt(4.0);
  EXPECT_TRUE(runs.empty());
  clockAt(7.5);
  EXPECT_EQ((std::vector<std::string>{"n"}), runs);
  EXPECT_FALSE(n->inSchedulingQueue());
  EXPECT_EQ(kFar, armedAt()) << "re-armed for what is left at the end of the pass";
}

// Each case asks for a wake-up at the time the timer last held (its first
// time 0.0 before any was set, or, from the node's run, the time that just
// fired) or at a time already past: the timer must be armed for it, and
// the next look at the clock fires it.
struct AgainCase {
  const char* name;
  double first;
  // Times the node asks for, one in each run after it wakes; empty means that it runs once.
  std::vector<double> asked;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
// bytes.
void PrintTo(const AgainCase& c, std::ostream* out) { *out << c.name; }

class NetworkTimerAgainTest : public NetworkTimerTest, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(NetworkTimerAgainTest, AWakeupAtTheTimeLastHeldStillFires) {
  const AgainCase& c = GetParam();
  StreamTestNode* n = timed("n", c.asked);
  // Scheduled ahead of the keeper, so that with first 0.0 the timer goes from its untouched state
  // straight to 0.0.
  schedule(n, c.first);
  keepAlive();
  clockAt(c.first);
  // One look at the clock covers the whole chain: with first 5.0 and asked {2.0} the node runs at
  // 5.0, asks for 2.0 and runs again, two runs in all.
  ASSERT_EQ(1u + c.asked.size(), runs.size()) << "each wake-up asked for ran";
  EXPECT_EQ(kFar, armedAt());
}

INSTANTIATE_TEST_SUITE_P(Times, NetworkTimerAgainTest,
                         ::testing::Values(AgainCase{"ZeroBeforeAnyTimer", 0.0, {}},
                                           AgainCase{"TheTimeThatJustFired", 5.0, {5.0}},
                                           AgainCase{"ATimeAlreadyPast", 5.0, {2.0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkTimerNodeTest, AnInstanceWithoutContextHasNoClockToArm) {
  MThread instance(nullptr, nullptr, uint64_t{7});
  Network network(instance);
  StreamTestNode node(network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); });
  node.setWakeupTime(4.0);
  node.rescheduleWakeup(network);
  EXPECT_FALSE(network.timer().armed());
  // With no clock to call it, the network is run by hand with the time the node waits for.
  EXPECT_TRUE(network.run(instance, 4.0).isDone());
  EXPECT_EQ(1, node.runs) << "a run at the time still wakes it";
}

TEST(NetworkTimerNodeTest, AddAndRemoveCountTheNodesOnTheClock) {
  StreamNetworkHarness harness{"timerNodeM"};
  NetworkTimerNode& node = harness.network->timer().node();
  // The count is shared by all networks of the process, so the checks compare with its value here
  // and not with zero.
  const unsigned before = NetworkTimerNode::activeCount.get();
  node.setTime(3.0);
  // add() returns the count from before it put the node on.
  EXPECT_EQ(before, node.add());
  EXPECT_EQ(before + 1, NetworkTimerNode::activeCount.get());
  EXPECT_EQ(3.0, harness.context.getRouser().firstTime());
  node.remove();
  EXPECT_EQ(before, NetworkTimerNode::activeCount.get());
  EXPECT_FALSE(harness.context.getRouser().alive());
  node.remove();
  EXPECT_EQ(before, NetworkTimerNode::activeCount.get()) << "removing what is not on changes nothing";
}

TEST(NetworkTimerNodeTest, TheTimerListingCountsEveryWaitingNetwork) {
  StreamNetworkHarness first{"timerListM"};
  StreamNetworkHarness second{"timerListM"};
  StreamTestNode a(*first.network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); });
  StreamTestNode b(*second.network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); });
  for (auto [node, harness] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
    node->setWakeupTime(10.0);
    node->rescheduleWakeup(*harness->network);
  }
  NameStoreInfo info;
  NetworkTimerNode::listContents(info);
  std::vector<std::string> entries;
  for (unsigned long i = 0; i < info.timers.count(); ++i) {
    NamedTimerInfo& entry = info.timers[i];
    entries.push_back(std::string(entry.name) + "|" + std::to_string(entry.count));
    // The listing hands over its strings; name is copied into entries before both are freed.
    std::free(entry.packageName);
    std::free(entry.name);
  }
  EXPECT_EQ((std::vector<std::string>{"streams|2"}), entries);
}

TEST(NetworkTimerNodeTest, TheTimerExpressionIsNoListenerOfItsOwn) {
  const int32_t before = EventExpression::nEventExpressions.load();
  StreamNetworkHarness harness{"timerExprM"};
  EXPECT_EQ(before, EventExpression::nEventExpressions.load());
  NetworkTimerNode& node = harness.network->timer().node();
  // copy() returns the same object, so no second expression comes into being.
  EXPECT_EQ(&node, node.copy(nullptr));
  EXPECT_EQ(EventExpressionNode::kTrueForever, node.evaluate(false));
  EXPECT_TRUE(node.treeTriggered(nullptr).isDone());
  EXPECT_EQ(-1, node.getId());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
