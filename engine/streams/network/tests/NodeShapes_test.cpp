/*
 * Links real flows and nodes into small networks and checks how items, walks and deletion travel
 * along the links. Nodes and flows are made with new and take each other along when they end, so
 * the chain tests end one link and read from the shared alive counter how many nodes went. A
 * three-step chain serves as the first fixture and a two-input node gets a test of its own. The
 * last group builds nodes from creation records and checks the owner, ordinal and flows they take
 * from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "streams/network/Flow.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/NoneInOneOut.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/OneInOneOut.h"
#include "streams/network/QueryImpl.h"
#include "streams/network/TwoInOneOutNode.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamPassThroughNode.h"
#include "testsupport/StreamTestEnds.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RecordingReader;
using testsupport::StreamNetworkHarness;
using testsupport::StreamPassThroughNode;

// A source that writes the values it is given when it runs.
class Source : public NodeScaffold<Source, NoneInOneOut> {
 public:
  // Takes its ordinal from the network and counts itself in alive until the destructor takes it
  // out again, so the counter must outlive the node.
  Source(Network& network, int* alive) : NodeScaffold(network.takeOrdinal()), alive_(alive) { ++*alive_; }
  ~Source() override { --*alive_; }
  unsigned getTypeDiscriminant() const override { return kStreamEventExpression; }
  Result<void> run(MThread&, Network& network) override {
    Flow::NodeToFlow::Writer out(output(), network);
    for (int64_t v : pending) out.append(ZavuvivivuValue::fromInt(v));
    // The values are written once; another run without new ones writes nothing.
    pending.clear();
    return {};
  }
  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    // Some visitor types cannot be applied to a Flow, and passing those on would not compile. The
    // check leaves the body empty for them.
    if constexpr (requires(Flow& flow) { flow.applyVisitor(visitor); }) output().visitDownstream(visitor);
  }

  // Filled by the test before it activates the source.
  std::vector<int64_t> pending;

 private:
  int* alive_;
};

// A two-input node that counts the walks reaching it and the runs.
class Merge : public NodeScaffold<Merge, TwoInOneOutNode> {
 public:
  explicit Merge(Network& network) : NodeScaffold(network.takeOrdinal()) {}
  unsigned getTypeDiscriminant() const override { return kCrossJoin; }
  Result<void> run(MThread&, Network&) override {
    ++runs;
    return {};
  }
  // Counts without passing the walk on, so visits tells how often the node itself was entered.
  template <class Visitor>
  void applyVisitorImpl(Visitor&) {
    ++visits;
  }

  int runs = 0;
  int visits = 0;
};

// source -> f[0] -> p[0] -> f[1] -> p[1] -> f[2] -> p[2], the sink: it
// records what it reads and writes no flow.
class NodeShapesTest : public ::testing::Test {
 protected:
  NodeShapesTest() {
    source = new Source(network, &alive);
    // All flows exist before the first node is linked, so each step below can attach a node to the
    // flow above it and to the one beneath.
    for (int i = 0; i < 3; ++i) flows[i] = new Flow;
    source->output().attach(*flows[0]);
    for (int i = 0; i < 3; ++i) {
      // Only the last node gets the list to record into. With the source, the chain brings alive
      // to 4.
      nodes[i] = new StreamPassThroughNode(network, i == 2 ? &seen : nullptr, &alive);
      nodes[i]->input().attach(*flows[i]);
      if (i < 2) nodes[i]->output().attach(*flows[i + 1]);
    }
  }
  ~NodeShapesTest() override {
    // The sink holds the chain: deleting it ends f[2], which takes p[1],
    // then f[1], p[0], f[0] and the source with it.
    delete nodes[2];
    // Holds for tests that end part of the chain as well: once the upper nodes are gone, deleting
    // the sink takes the counter from 1 to 0.
    EXPECT_EQ(alive, 0);
  }

  // The assertion ends this helper only, so a test continues after a failed pass.
  void pass() { ASSERT_TRUE(network.run(*harness.instance, NAN).isDone()); }

  // Members are initialised in this order: network refers into harness, and alive must be zero
  // before the constructor body creates nodes that count themselves in it.
  StreamNetworkHarness harness{"shapeM"};
  Network& network = *harness.network;
  int alive = 0;
  Source* source;
  Flow* flows[3];
  StreamPassThroughNode* nodes[3];
  std::vector<int64_t> seen;
};

TEST_F(NodeShapesTest, ItemsPassThroughTheChainInOnePassInOrder) {
  source->pending = {1, 2, 3};
  // A source has no input that could wake it, so the test activates it by hand.
  source->activateImpl(network);
  pass();
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), seen);
  for (StreamPassThroughNode* node : nodes) EXPECT_EQ(node->itemsRead, 3u);
  for (Flow* flow : flows) EXPECT_TRUE(flow->items().empty());
  EXPECT_TRUE(network.isIdle());

  // The network was idle, so this shows it can be woken again. The sink's list is never cleared,
  // hence 1 to 4 in the expectation.
  source->pending = {4};
  source->activateImpl(network);
  pass();
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4}), seen);
}

// Replacing the output of p[1] ends f[2] but spares its reader p[2], so alive stays at 4. Ending
// the new flow then removes p[1], p[0] and the source, which leaves 1.
TEST_F(NodeShapesTest, EndingAFlowDeletesTheNodesAboveItAndOnlyTellsThoseBelow) {
  RecordingReader below;
  nodes[1]->output().detach();
  auto* spare = new Flow;
  nodes[1]->output().attach(*spare);  // p[2]'s input f[2] lost its writer and went
  EXPECT_EQ(nodes[2]->input().flow(), nullptr) << "the reader below is only told";
  EXPECT_EQ(alive, 4);
  // Gives the flow a reader, so that the end has somebody below to tell.
  below.attach(*spare);

  // After this call source, nodes[0] and nodes[1] dangle. The fixture's destructor touches
  // nodes[2] alone, which is still there.
  spare->quit(nullptr);
  EXPECT_EQ(alive, 1) << "p[1], p[0] and the source went up the chain";
  EXPECT_TRUE(below.upstreamGone);
}

TEST_F(NodeShapesTest, WalksReachEveryNodeDownstreamOnce) {
  visitors::SetIndexRecursively index{7};
  source->applyVisitor(index);
  EXPECT_EQ(source->markWord(), 7u);
  for (Flow* flow : flows) EXPECT_EQ(flow->markWord(), 7u);
  for (StreamPassThroughNode* node : nodes) EXPECT_EQ(node->markWord(), 7u);
  // The nodes hold 7, which differs from index 0, so the second walk passes through the chain
  // again and resets it.
  visitors::SetIndexRecursively rest{0};
  source->applyVisitor(rest);
  EXPECT_EQ(nodes[2]->markWord(), 0u);
}

TEST(TwoInOneOutNodeShape, BothInputsActivateAndLeadWalksIntoTheNodeOnce) {
  StreamNetworkHarness harness{"mergeM"};
  Network& network = *harness.network;
  auto* left = new Flow;
  auto* right = new Flow;
  testsupport::RecordingWriter leftIn;
  testsupport::RecordingWriter rightIn;
  leftIn.attach(*left);
  rightIn.attach(*right);
  auto* merge = new Merge(network);
  merge->input0().attach(*left);
  merge->input1().attach(*right);
  EXPECT_EQ(Flow::FlowToNode::Labelled<1>::kLabel, 1u);

  { Flow::NodeToFlow::Writer(rightIn, network).append(ZavuvivivuValue::fromInt(1)); }
  // Only the left input has received an item, and that is enough to make the merge run.
  ASSERT_TRUE(network.run(*harness.instance, NAN).isDone());
  EXPECT_EQ(merge->runs, 1);

  // The walk enters through the left flow and marks the node, so coming in from the right it goes
  // no further.
  StreamListenerCounter counter;
  left->applyVisitor(counter);
  right->applyVisitor(counter);
  EXPECT_EQ(merge->visits, 1) << "the second input finds the node marked";
  // Applied to both flows, since the node does not pass walks on and neither flow would be reached
  // from the other.
  visitors::SetIndexRecursively rest{0};
  left->applyVisitor(rest);
  right->applyVisitor(rest);
  EXPECT_EQ(merge->markWord(), 0u);

  auto* out = new Flow;
  RecordingReader reader;
  merge->output().attach(*out);
  reader.attach(*out);
  // Losing its left input leaves the node alive with its output linked. It takes the loss of the
  // output to delete it, after which merge must not be used again.
  leftIn.detach();  // an input going leaves the node
  EXPECT_EQ(merge->input0().flow(), nullptr);
  EXPECT_EQ(reader.flow(), out);
  reader.detach();  // the output going deletes it, and its right input with it
  EXPECT_TRUE(rightIn.downstreamGone);
}


// --- construction from the builder's records ---

// Nodes of each shape made from a record, doing nothing of their own.
class RecordedOne : public NodeScaffold<RecordedOne, OneInOneOut> {
 public:
  using NodeScaffold::NodeScaffold;
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }
};

// The inherited constructors let a record be passed straight to the node.
class RecordedTwo : public NodeScaffold<RecordedTwo, TwoInOneOutNode> {
 public:
  using NodeScaffold::NodeScaffold;
  unsigned getTypeDiscriminant() const override { return kEquiJoin; }
  Result<void> run(MThread&, Network&) override { return {}; }
};

class NodeRecordTest : public ::testing::Test {
 protected:
  // Gives out a second end besides the node under test. The member initialiser of out has already
  // run here, although it is declared last.
  NodeRecordTest() { reader.attach(*out); }

  // Declared first, gone last: the nodes delete the flows they alone
  // write or read.
  RecordingReader reader;
  testsupport::RecordingWriter leftWriter;
  testsupport::RecordingWriter rightWriter;
  Owner::Ref owner{new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"rec.mon", 1}})};
  // The records point at these two counters, so a constructor that takes a number changes the
  // fixture's value. Starting the ordinal at 5 tells a number taken from the counter from a
  // default of 0.
  uint64_t nodeIndex = 0;
  uint64_t nodeOrdinal = 5;
  Flow* out = new Flow();
};

TEST_F(NodeRecordTest, AOneInputNodeTakesItsOwnerItsOrdinalAndItsFlows) {
  auto* in = new Flow();
  leftWriter.attach(*in);
  // Read before the node exists, so the expectation below can show that the node adds exactly one
  // reference.
  const uint64_t refs = owner->refCount();
  create::spec::Input record;
  record.owner = &owner;
  record.nodeIndex = &nodeIndex;
  record.nodeOrdinal = &nodeOrdinal;
  record.in = in;
  record.out = out;
  RecordedOne node(record);
  EXPECT_EQ(5u, node.ordinal());
  EXPECT_EQ(6u, nodeOrdinal) << "the ordinal counter moves on";
  EXPECT_EQ(0u, nodeIndex) << "registering is the factory's step";
  EXPECT_EQ(owner.get(), node.owner());
  EXPECT_EQ(refs + 1, owner->refCount());
  EXPECT_EQ(in, node.input().flow());
  EXPECT_EQ(out, node.output().flow());
}

TEST_F(NodeRecordTest, ANullFlowIsLeftUnlinked) {
  // The last two fields are the input and output flow; the input stays null.
  create::spec::OneInOneOut record{nullptr, &owner, &nodeIndex, &nodeOrdinal, nullptr, nullptr, out};
  RecordedOne node(record);
  EXPECT_EQ(nullptr, node.input().flow());
  EXPECT_EQ(out, node.output().flow());
}

// Different flows on the two sides would reveal a swap. Both nodes draw from one counter, so the
// first gets 5 and the second 6.
TEST_F(NodeRecordTest, ATwoInputNodeReadsLeftAsInputZeroAndRightAsOne) {
  auto* left = new Flow();
  auto* right = new Flow();
  leftWriter.attach(*left);
  rightWriter.attach(*right);
  create::spec::TwoInOneOut record{nullptr, &owner, &nodeIndex, &nodeOrdinal, nullptr, left, right, out};
  RecordedTwo first(record);
  // This node serves only to take the next ordinal, so it gets no flows.
  RecordedOne second(create::spec::OneInOneOut{nullptr, &owner, &nodeIndex, &nodeOrdinal, nullptr, nullptr, nullptr});
  EXPECT_EQ(left, first.input0().flow());
  EXPECT_EQ(right, first.input1().flow());
  EXPECT_EQ(out, first.output().flow());
  EXPECT_EQ(5u, first.ordinal());
  EXPECT_EQ(6u, second.ordinal());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
