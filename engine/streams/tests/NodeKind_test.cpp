// The node-kind table and the frame node classes take from it.
#include "streams/NodeKind.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "streams/Flow.h"
#include "streams/QueryImpl.h"
#include "testsupport/StreamTestEnds.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// A node class of kind K that counts the recovered items reaching it and
// its own part in them.
template <Node::Kind K>
class KindProbe : public NodeOfKind<KindProbe<K>, K> {
  using Frame = NodeOfKind<KindProbe<K>, K>;

 public:
  KindProbe(uint64_t ordinal, Owner* owner) : Frame(ordinal, owner) {}
  Result<void> run(MThread&, Network&) override { return {}; }

  using Frame::applyVisitorImpl;
  void applyVisitorImpl(RecoverInterest&) { ++ownPart; }
  void recoverItem(RecoverInterest& visitor) override {
    ++arrived;
    Frame::recoverItem(visitor);
  }

  int arrived = 0;
  int ownPart = 0;
};

// What the issue lists for every kind: its number, its shape and its two
// recovery flags.
struct KindCase {
  Node::Kind kind;
  const char* name;
  NodeKind::Shape shape;
  bool itemRecovery;
  bool forwardRecovery;
};

const KindCase kKinds[] = {
    {Node::kPartition, "Partition", NodeKind::kOneInOneOut, true, false},
    {Node::kSimpleProjection, "SimpleProjection", NodeKind::kOneInOneOut, false, true},
    {Node::kAggregateProjection, "AggregateProjection", NodeKind::kOneInOneOut, true, false},
    {Node::kListenerPerItem, "MScriptElement::PerItem", NodeKind::kListenerOneIn, false, false},
    {Node::kListenerPerLot, "MScriptElement::PerLot", NodeKind::kListenerNoneIn, false, false},
    {Node::kEveryN, "EveryN", NodeKind::kOneInOneOut, true, false},
    {Node::kUnboundedWindow, "UnboundedWindow", NodeKind::kOneInOneOut, false, false},
    {Node::kImmediateWindow, "ImmediateWindow", NodeKind::kOneInOneOut, true, true},
    {Node::kRetainWindow, "RetainWindow", NodeKind::kOneInOneOut, true, true},
    {Node::kQualifiedRetainWindow, "QualifiedRetainWindow", NodeKind::kOneInOneOut, true, true},
    {Node::kTimedWindow, "TimedWindow", NodeKind::kOneInOneOut, true, true},
    {Node::kTimedEveryWindow, "TimedEveryWindow", NodeKind::kOneInOneOut, true, false},
    {Node::kCrossJoin, "Cross::Join", NodeKind::kTwoInOneOut, true, true},
    {Node::kEquiJoin, "Equi::Join", NodeKind::kTwoInOneOut, true, true},
    {Node::kWhere, "Where", NodeKind::kOneInOneOut, false, true},
    {Node::kUnique, "Unique", NodeKind::kOneInOneOut, true, true},
    {Node::kRStream, "RStream", NodeKind::kOneInOneOut, true, false},
    {Node::kStreamEventExpression, "StreamEventExpression", NodeKind::kNoneInOneOut, false, false},
    {Node::kGroup, "Group", NodeKind::kOneInOneOut, true, false},
    {Node::kJoiner, "Joiner", NodeKind::kOneInOneOut, true, false},
};

Owner::Ref testQuery() { return new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"kinds.mon", 1}}); }

TEST(NodeKindTable, EveryKindHasItsNumberShapeAndFlags) {
  ASSERT_EQ(std::size(kKinds), kNodeKindCount);
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    const NodeKind& row = kNodeKinds[c.kind];
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_STREQ(c.name, row.name);
    EXPECT_EQ(c.shape, row.shape);
    EXPECT_EQ(c.itemRecovery, row.itemRecovery);
    EXPECT_EQ(c.forwardRecovery, row.forwardRecovery);
  }
}

// What a node of kind K does with a recovered item of its query, and
// whether the node downstream hears of it: {discriminant, own part, passed on}.
struct Probed {
  unsigned discriminant;
  int ownPart;
  int passedOn;
};

template <Node::Kind K>
Probed probe() {
  Owner::Ref query = testQuery();
  // Declared first, gone last: the node deletes the flow it alone writes.
  testsupport::RecordingReader downstream;
  KindProbe<K> node(0, query.get());
  auto* out = new Flow();
  downstream.attach(*out);
  node.output().attach(*out);
  RecoverInterest recover{&query->query()};
  static_cast<Node&>(node).recoverItem(recover);  // as its input end passes it on (a source has none)
  EXPECT_EQ(1, node.arrived);
  return {node.getTypeDiscriminant(), node.ownPart, downstream.visits["RecoverInterest"]};
}

// Every operator kind (not the listener ones, built on the listener
// element) made through NodeOfKind.
template <std::size_t... I>
std::vector<std::pair<Node::Kind, Probed>> probeOperators(std::index_sequence<I...>) {
  std::vector<std::pair<Node::Kind, Probed>> seen;
  auto add = [&seen]<Node::Kind K>() {
    if constexpr (K != Node::kListenerPerItem && K != Node::kListenerPerLot) seen.emplace_back(K, probe<K>());
  };
  (add.template operator()<static_cast<Node::Kind>(I)>(), ...);
  return seen;
}

TEST(NodeKindFrame, ANodeOfEachKindAnswersItsNumberAndRecoversAsItsFlagsSay) {
  const auto seen = probeOperators(std::make_index_sequence<kNodeKindCount>());
  ASSERT_EQ(kNodeKindCount - 2, seen.size());
  for (const auto& [kind, probed] : seen) {
    const KindCase& c = kKinds[kind];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<unsigned>(kind), probed.discriminant);
    EXPECT_EQ(c.itemRecovery ? 1 : 0, probed.ownPart);
    EXPECT_EQ(c.forwardRecovery ? 1 : 0, probed.passedOn);
  }
}

// An immediate window, a where filter, a group and a projection in a row:
// the recovered item is taken by the window, passed on by the filter and
// stops at the group after its part; the projection never sees it.
TEST(NodeKindFrame, ARecoveredItemStopsAtTheFirstKindThatDoesNotForwardIt) {
  Owner::Ref query = testQuery();
  KindProbe<Node::kSimpleProjection> projection(3, query.get());
  KindProbe<Node::kGroup> group(2, query.get());
  KindProbe<Node::kWhere> where(1, query.get());
  KindProbe<Node::kImmediateWindow> window(0, query.get());
  auto link = [](Flow::NodeToFlow& from, Flow::FlowToNode& to) {
    auto* flow = new Flow();
    from.attach(*flow);
    to.attach(*flow);
  };
  link(window.output(), where.input());
  link(where.output(), group.input());
  link(group.output(), projection.input());
  RecoverInterest recover{&query->query()};
  window.visitViaUpstream(recover);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 0}),
            (std::vector<int>{window.arrived, where.arrived, group.arrived, projection.arrived}));
  EXPECT_EQ((std::vector<int>{1, 0, 1}), (std::vector<int>{window.ownPart, where.ownPart, group.ownPart}));
}

TEST(NodeKindFrame, TheKindPicksTheConnectors) {
  static_assert(std::is_base_of_v<TwoInOneOutNode, KindProbe<Node::kCrossJoin>>);
  static_assert(std::is_base_of_v<TwoInOneOutNode, KindProbe<Node::kEquiJoin>>);
  static_assert(std::is_base_of_v<NoneInOneOut, KindProbe<Node::kStreamEventExpression>>);
  static_assert(std::is_base_of_v<OneInOneOut, KindProbe<Node::kWhere>>);
  Owner::Ref query = testQuery();
  KindProbe<Node::kCrossJoin> join(0, query.get());
  EXPECT_EQ(nullptr, join.input0().flow());
  EXPECT_EQ(nullptr, join.input1().flow());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
