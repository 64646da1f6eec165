// The node-kind table and the frame node classes take from it.
#include "streams/network/NodeKind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "streams/network/Flow.h"
#include "streams/network/QueryImpl.h"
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

Owner::Ref testQuery() { return new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"kinds.mon", 1}}); }

// What a node of kind K does with a recovered item of its query, and
// whether the node downstream hears of it, and the connectors it has:
// {discriminant, own part, passed on, shape of its connectors}.
struct Probed {
  unsigned discriminant;
  int ownPart;
  int passedOn;
  NodeKind::Shape connectors;
};

// The shape whose connectors node has.
NodeKind::Shape connectorsOf(Node& node) {
  if (dynamic_cast<TwoInOneOutNode*>(&node) != nullptr) return NodeKind::kTwoInOneOut;
  if (dynamic_cast<NoneInOneOut*>(&node) != nullptr) return NodeKind::kNoneInOneOut;
  if (dynamic_cast<OneInOneOut*>(&node) != nullptr) return NodeKind::kOneInOneOut;
  ADD_FAILURE() << "a node with connectors of no operator shape";
  return NodeKind::kListenerOneIn;
}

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
  return {node.getTypeDiscriminant(), node.ownPart, downstream.visits["RecoverInterest"], connectorsOf(node)};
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

// Each row is found at its kind's number under a name of its own, only the
// listener kinds have the listener element's shapes, and a node of each
// operator kind has the connectors of its row's shape.
TEST(NodeKindTable, EveryKindHasItsNumberShapeAndFlags) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKind& row = kNodeKinds[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(i, static_cast<std::size_t>(row.kind));
    EXPECT_TRUE(names.insert(row.name).second);
    const bool listenerShape = row.shape == NodeKind::kListenerOneIn || row.shape == NodeKind::kListenerNoneIn;
    EXPECT_EQ(row.kind == Node::kListenerPerItem || row.kind == Node::kListenerPerLot, listenerShape);
  }
  for (const auto& [kind, probed] : probeOperators(std::make_index_sequence<kNodeKindCount>())) {
    SCOPED_TRACE(kNodeKinds[kind].name);
    EXPECT_EQ(kNodeKinds[kind].shape, probed.connectors);
  }
}

TEST(NodeKindFrame, ANodeOfEachKindAnswersItsNumberAndRecoversAsItsFlagsSay) {
  const auto seen = probeOperators(std::make_index_sequence<kNodeKindCount>());
  ASSERT_EQ(kNodeKindCount - 2, seen.size());
  for (const auto& [kind, probed] : seen) {
    const NodeKind& row = kNodeKinds[kind];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<unsigned>(kind), probed.discriminant);
    EXPECT_EQ(row.itemRecovery ? 1 : 0, probed.ownPart);
    EXPECT_EQ(row.forwardRecovery ? 1 : 0, probed.passedOn);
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
