/*
 * Runs nodes derived from NodeScaffold through the engine's visitors and checks how the scaffold
 * routes them. The node's mark word decides whether a marking walk reaches the class's handler, so
 * those tests set it, walk twice and compare a handler count. Persist and Recover visits pass the
 * mark by, a dump groups nodes under the query that owns them, and interest visits hand the class
 * its own interest type without touching the mark.
 */
#include "streams/NodeScaffold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "http/ObjectCounter.h"
#include "streams/QueryImpl.h"
#include "types/GCState.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// Counts the handler calls of each walk.
class CountingNode : public NodeScaffold<CountingNode, Node> {
 public:
  explicit CountingNode(uint64_t ordinal, Owner* owner = nullptr) : NodeScaffold(ordinal, owner) {}
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }

  // Takes the place of the scaffold's usual handler for any visitor type, so handled rises once
  // for each visit the scaffold lets through.
  template <class Visitor>
  void applyVisitorImpl(Visitor&) {
    ++handled;
  }

  int handled = 0;
};

// A walk applied to a node with a given mark word.
struct MarkCase {
  const char* walk;
  uint64_t markBefore;
  bool visits;
  uint64_t markAfter;
};

// Applies the walk named walk to node.
void applyWalk(const std::string& walk, Node& node) {
  static std::vector<ZavuvivivuValue> objects;
  static const std::string context = "test";
  // Each call makes a fresh visitor, so what stops a second call is the mark left on the node, not
  // a flag in the visitor.
  if (walk == "EstimateSizeCount") {
    memprofiler::ObjectCounter counter;
    visitors::EstimateSizeCount v{counter};
    node.applyVisitor(v);
  } else if (walk == "StreamListenerCounter") {
    StreamListenerCounter v;
    node.applyVisitor(v);
  } else if (walk == "ToStringAll") {
    ToStringAll::Context collected;
    ToStringAll v{collected};
    node.applyVisitor(v);
  } else if (walk == "ReachesViaAny") {
    visitors::ReachesViaAny v{nullptr};
    node.applyVisitor(v);
  } else if (walk == "ObjectRecovery") {
    visitors::ObjectRecovery v{objects, context};
    node.applyVisitor(v);
  } else if (walk == "SetIndex7") {
    visitors::SetIndexRecursively v{7};
    node.applyVisitor(v);
  } else if (walk == "SetIndex0") {
    visitors::SetIndexRecursively v{0};
    node.applyVisitor(v);
  } else {
    // FAIL returns only from this function and the test body goes on, but a misspelt name is still
    // reported, even in a case that expects no visit.
    FAIL() << "no walk " << walk;
  }
}

class NodeScaffoldMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(NodeScaffoldMarkTest, VisitsOnlyWhenTheMarkWordAllowsAndLeavesItSet) {
  const MarkCase& c = GetParam();
  CountingNode node(0);
  node.setMarkWord(c.markBefore);
  applyWalk(c.walk, node);
  EXPECT_EQ(c.visits ? 1 : 0, node.handled);
  EXPECT_EQ(c.markAfter, node.markWord());
  // For ObjectRecovery from 7, the first walk counts 1 and leaves mark 1; this one meets that mark
  // and the count stays at 1. A case stopped at the first walk stays at 0.
  applyWalk(c.walk, node);
  EXPECT_EQ(c.visits ? 1 : 0, node.handled) << "a second visit of one walk is stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Walks, NodeScaffoldMarkTest,
    ::testing::Values(MarkCase{"EstimateSizeCount", 0, true, 1}, MarkCase{"EstimateSizeCount", 1, false, 1},
                      MarkCase{"StreamListenerCounter", 0, true, 1}, MarkCase{"StreamListenerCounter", 3, false, 3},
                      MarkCase{"ToStringAll", 0, true, 1}, MarkCase{"ReachesViaAny", 0, true, 1},
                      MarkCase{"ReachesViaAny", 1, false, 1},
                      // Recovery stops only at its own mark, not at another walk's index.
                      MarkCase{"ObjectRecovery", 0, true, 1}, MarkCase{"ObjectRecovery", 7, true, 1},
                      MarkCase{"ObjectRecovery", 1, false, 1}, MarkCase{"SetIndex7", 0, true, 7},
                      MarkCase{"SetIndex7", 7, false, 7}, MarkCase{"SetIndex0", 1, true, 0},
                      MarkCase{"SetIndex0", 0, false, 0}),
    [](const auto& info) {
      // Case names must be unique within the suite, so the starting mark joins the walk's name, as
      // in SetIndex7_from0.
      return std::string(info.param.walk) + "_from" + std::to_string(info.param.markBefore);
    });

TEST(NodeScaffoldPersistence, PersistAndRecoverReachTheHandlerEveryTime) {
  CountingNode node(0);
  visitors::Persist persist{nullptr};
  visitors::Recover recover{nullptr};
  node.applyVisitor(persist);
  node.applyVisitor(persist);
  node.applyVisitor(recover);
  // Two persist visits and one recover visit: using the same persist visitor again on the same
  // node does not stop the second.
  EXPECT_EQ(3, node.handled);
  EXPECT_EQ(0u, node.markWord());
}

// The usual handlers: the dump registers nodes with an owner.
class PlainNode : public NodeScaffold<PlainNode, Node> {
 public:
  explicit PlainNode(uint64_t ordinal, Owner* owner = nullptr) : NodeScaffold(ordinal, owner) {}
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }
};

TEST(NodeScaffoldDump, NodesWithAnOwnerJoinTheirQueryEntry) {
  Owner::Ref query(new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"q.mon", 4}}));
  PlainNode late(9, query.get());
  PlainNode early(2, query.get());
  // Ordinal 1 is below both owned nodes, so a lowest ordinal of 2 shows that this node stayed out
  // of the query's entry.
  PlainNode ownerless(1);
  early.setWakeup(30.0);
  ToStringAll::Context collected;
  ToStringAll dump{collected};
  for (Node* n : {static_cast<Node*>(&late), static_cast<Node*>(&early), static_cast<Node*>(&ownerless)}) {
    n->applyVisitor(dump);
  }
  // Asking through late gives the entry it shares with early; its ordinal 9 does not replace
  // early's 2, and the wakeup of 30.0 is early's too.
  ToStringAll::Context::Entry& entry = collected.addQueryNode(&late);
  EXPECT_EQ(2u, entry.lowestOrdinal);
  EXPECT_EQ(30.0, entry.earliestWakeup);
}

// A node whose interests carry a value.
struct ValueInterest : Expiry::Interest {
  int value = 0;
};

class InterestedNode : public NodeScaffold<InterestedNode, Node, ValueInterest> {
 public:
  explicit InterestedNode(uint64_t ordinal) : NodeScaffold(ordinal) {}
  unsigned getTypeDiscriminant() const override { return kRStream; }
  Result<void> run(MThread&, Network&) override { return {}; }

  template <class Visitor>
  void visitInterestImpl(ValueInterest* interest, Visitor&) {
    seen.push_back(interest->value);
  }
  Expiry::Interest* copyAndMarkInterestImpl(ValueInterest* interest, visitors::Mark<>&) {
    auto* copy = new ValueInterest(*interest);
    // The copy constructor brings the original's next along; clearing it keeps the copy from
    // pointing into the original's list, while node and value stay as copied.
    copy->next = nullptr;
    return copy;
  }

  std::vector<int> seen;
};

TEST(NodeScaffoldInterests, ReachTheClassWithTheirOwnType) {
  InterestedNode node(0);
  ValueInterest interest;
  interest.value = 42;
  interest.node = &node;
  visitors::SetIndexRecursively index{3};
  node.visitInterest(&interest, index);
  visitors::ReachesViaAny reaches{nullptr};
  node.visitInterest(&interest, reaches);
  EXPECT_EQ((std::vector<int>{42, 42}), node.seen);
  EXPECT_EQ(0u, node.markWord()) << "an interest visit leaves the node's mark alone";
  GCState state(nullptr, nullptr, nullptr, nullptr, nullptr);
  visitors::Mark<> mark{state};
  Expiry::Interest* copy = node.copyAndMarkInterest(&interest, mark);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(42, static_cast<ValueInterest*>(copy)->value);
  EXPECT_EQ(&node, copy->node);
  delete static_cast<ValueInterest*>(copy);
}

// PlainNode names no interest type and has no copy hook, so the scaffold itself answers with null.
TEST(NodeScaffoldInterests, ANodeWithoutInterestsCopiesNone) {
  PlainNode node(0);
  Expiry::Interest interest;
  GCState state(nullptr, nullptr, nullptr, nullptr, nullptr);
  visitors::Mark<> mark{state};
  EXPECT_EQ(nullptr, node.copyAndMarkInterest(&interest, mark));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
