/*
 * Applies visitors straight to nodes built on NodeScaffold, without running a network, and checks
 * which handlers they reach, what mark word stays behind and where the visit travels next. The
 * small node classes count their handler calls, so a visit stopped by a mark shows as an unchanged
 * count. Single nodes come first; after them ShapedNode instances are wired to flows and recording
 * ends, and the tests read the marks on owner and flows and the visits the ends noted. Flows are
 * made with new and go with the nodes and ends attached to them, so the order in which those are
 * declared can matter.
 */
#include "streams/network/NodeScaffold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ObjectCounter.h"
#include "streams/network/OneInOneOut.h"
#include "streams/network/QueryImpl.h"
#include "streams/network/TwoInOneOutNode.h"
#include "testsupport/StreamTestEnds.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// Counts the handler calls of each walk.
class CountingNode : public NodeScaffold<CountingNode, Node> {
 public:
  explicit CountingNode(uint64_t ordinal, Owner* owner = nullptr) : NodeScaffold(ordinal, owner) {}
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }

  // Hides the scaffold's own handler and passes the visitor nowhere, so a test sees just the
  // decision whether the handler is called at all.
  template <class Visitor>
  void applyVisitorImpl(Visitor&) {
    ++handled;
  }

  // Runs up over all walks on the node; nothing resets it.
  int handled = 0;
};

// A walk applied to a node with a given mark word.
struct MarkCase {
  // Must match a name in applyWalk. It also becomes part of the test name, where gtest accepts
  // letters, digits and underscores only.
  const char* walk;
  uint64_t markBefore;
  // Whether the first application calls the handler; the second is expected to be stopped in every
  // case.
  bool visits;
  // Equals markBefore in the cases where the walk is stopped.
  uint64_t markAfter;
};

// Applies the walk named walk to node.
void applyWalk(const std::string& walk, Node& node) {
  // Recovery borrows both of these, so they are static and outlive each visitor. The visitor
  // itself is built anew on every call: whatever stops a repeated walk must therefore be stored in
  // the node and not in the visitor.
  static std::vector<ZavuvivivuValue> objects;
  static const std::string context = "test";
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
    // An index other than the 1 that the marking walks leave, so the two kinds of mark can be told
    // apart.
    visitors::SetIndexRecursively v{7};
    node.applyVisitor(v);
  } else if (walk == "SetIndex0") {
    visitors::SetIndexRecursively v{0};
    node.applyVisitor(v);
  } else {
    // FAIL returns from this function only; the calling test still goes on to its expectations
    // after a misspelt name.
    FAIL() << "no walk " << walk;
  }
}

class NodeScaffoldMarkTest : public ::testing::TestWithParam<MarkCase> {};

// Runs one walk twice on a fresh node. For ObjectRecovery from 7 the handler runs and the mark
// becomes 1, and the second application finds that 1 and stops, so handled stays at 1. For
// EstimateSizeCount from 1 both applications are stopped and handled stays at 0.
TEST_P(NodeScaffoldMarkTest, VisitsOnlyWhenTheMarkWordAllowsAndLeavesItSet) {
  const MarkCase& c = GetParam();
  CountingNode node(0);
  node.setMarkWord(c.markBefore);
  applyWalk(c.walk, node);
  EXPECT_EQ(c.visits ? 1 : 0, node.handled);
  EXPECT_EQ(c.markAfter, node.markWord());
  applyWalk(c.walk, node);
  EXPECT_EQ(c.visits ? 1 : 0, node.handled) << "a second visit of one walk is stopped";
}

// An index walk compares the mark with its own index, so 0 is a mark like any other: SetIndex0
// visits a node at 1 and is stopped by a node at 0. The listener count is stopped by a 3 and
// leaves it in place, whereas recovery goes through a 7 and overwrites it with 1.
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
      // Walk names repeat in the table and gtest needs unique names, so the starting mark is
      // appended, as in ObjectRecovery_from7.
      return std::string(info.param.walk) + "_from" + std::to_string(info.param.markBefore);
    });

// Persisting and recovering neither read nor write the mark word: the same persist visitor gets
// through twice, the recover visitor once more, and the mark is still 0.
TEST(NodeScaffoldPersistence, PersistAndRecoverReachTheHandlerEveryTime) {
  CountingNode node(0);
  // The handler of CountingNode never looks at its visitor, so null arguments are enough here.
  visitors::Persist persist{nullptr};
  visitors::Recover recover{nullptr};
  node.applyVisitor(persist);
  node.applyVisitor(persist);
  node.applyVisitor(recover);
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

// All three nodes go through one dump. The ownerless node has ordinal 1, lower than the others, so
// a lowest ordinal of 2 also proves that it did not join the entry.
TEST(NodeScaffoldDump, NodesWithAnOwnerJoinTheirQueryEntry) {
  Owner::Ref query(new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"q.mon", 4}}));
  // The higher ordinal is dumped first, so the entry has to be lowered from 9 to 2 by the second
  // node rather than keep what it first saw.
  PlainNode late(9, query.get());
  PlainNode early(2, query.get());
  PlainNode ownerless(1);
  early.setWakeupTime(30.0);
  ToStringAll::Context collected;
  ToStringAll dump{collected};
  // The casts give the braced list one element type and make each call go through the base class.
  for (Node* n : {static_cast<Node*>(&late), static_cast<Node*>(&early), static_cast<Node*>(&ownerless)}) {
    n->applyVisitor(dump);
  }
  // Adding late again is how the test gets hold of the entry. Its ordinal 9 cannot disturb the
  // lowest value already recorded.
  ToStringAll::Context::Entry& entry = collected.addQueryNode(&late);
  EXPECT_EQ(2u, entry.lowestOrdinal);
  EXPECT_EQ(30.0, entry.earliestWakeup);
}

// A node whose interests carry a value.
struct ValueInterest : Expiry::Interest {
  int value = 0;
};

// The third template argument names the interest type. Callers pass a plain Expiry::Interest
// pointer, and the scaffold hands it to the handlers below as a ValueInterest pointer.
class InterestedNode : public NodeScaffold<InterestedNode, Node, ValueInterest> {
 public:
  explicit InterestedNode(uint64_t ordinal) : NodeScaffold(ordinal) {}
  unsigned getTypeDiscriminant() const override { return kRStream; }
  Result<void> run(MThread&, Network&) override { return {}; }

  template <class Visitor>
  void visitInterestImpl(ValueInterest* interest, Visitor&) {
    seen.push_back(interest->value);
  }
  // Returns a new object that the caller owns. The copied struct would also carry the link to the
  // original's neighbour in its list, so next is cleared; value and node are kept.
  Expiry::Interest* copyAndMarkInterestImpl(ValueInterest* interest, visitors::Mark<>&) {
    auto* copy = new ValueInterest(*interest);
    copy->next = nullptr;
    return copy;
  }

  std::vector<int> seen;
};

TEST(NodeScaffoldInterests, ReachTheClassWithTheirOwnType) {
  InterestedNode node(0);
  ValueInterest interest;
  interest.value = 42;
  // Set so that the copy made below can be checked for still pointing at its node.
  interest.node = &node;
  visitors::SetIndexRecursively index{3};
  // Interest visits do not go through the node's mark: both visitors reach the handler, and 42 is
  // recorded twice.
  node.visitInterest(&interest, index);
  visitors::ReachesViaAny reaches{nullptr};
  node.visitInterest(&interest, reaches);
  EXPECT_EQ((std::vector<int>{42, 42}), node.seen);
  EXPECT_EQ(0u, node.markWord()) << "an interest visit leaves the node's mark alone";
  // The copying handler ignores the mark visitor, so the state needs nothing behind it.
  GCState state(nullptr, nullptr, nullptr, nullptr, nullptr);
  visitors::Mark<> mark{state};
  Expiry::Interest* copy = node.copyAndMarkInterest(&interest, mark);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(42, static_cast<ValueInterest*>(copy)->value);
  EXPECT_EQ(&node, copy->node);
  // Deleted as the type it was created with, so this does not depend on the base having a virtual
  // destructor.
  delete static_cast<ValueInterest*>(copy);
}

// PlainNode names no interest type and has no copying handler; the scaffold then answers null
// instead of copying the interest it was given.
TEST(NodeScaffoldInterests, ANodeWithoutInterestsCopiesNone) {
  PlainNode node(0);
  Expiry::Interest interest;
  GCState state(nullptr, nullptr, nullptr, nullptr, nullptr);
  visitors::Mark<> mark{state};
  EXPECT_EQ(nullptr, node.copyAndMarkInterest(&interest, mark));
}


// --- the usual handler and the recovery of items, over the node shapes ---

// A node of shape Base whose handlers count their calls (RecoverInterest:
// its own part of an item's recovery) and then do what the scaffold does.
template <class Base, bool ItemRecovery, bool ForwardRecovery>
class ShapedNode
    : public NodeScaffold<ShapedNode<Base, ItemRecovery, ForwardRecovery>, Base, Expiry::Interest::Dummy, ItemRecovery,
                          ForwardRecovery> {
  using Scaffold =
      NodeScaffold<ShapedNode<Base, ItemRecovery, ForwardRecovery>, Base, Expiry::Interest::Dummy, ItemRecovery, ForwardRecovery>;

 public:
  ShapedNode(uint64_t ordinal, Owner* owner) : Scaffold(ordinal, owner) {}
  unsigned getTypeDiscriminant() const override { return Node::kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }

  // Counts, then hands over to the scaffold. The call must be qualified, because an unqualified
  // one would find this function again and recurse without end.
  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    ++handled;
    Scaffold::applyVisitorImpl(visitor);
  }
  // Being no template, this overload wins for RecoverInterest, so item recovery is counted in
  // recovered and never in handled.
  void applyVisitorImpl(RecoverInterest&) { ++recovered; }

  int handled = 0;
  int recovered = 0;
};

using OneInOne = ShapedNode<OneInOneOut, false, false>;
using TwoInOne = ShapedNode<TwoInOneOutNode, false, false>;

// Every call makes a separate query. The test with two queries relies on that, although both have
// the same location.
Owner::Ref testQuery() { return new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"frame.mon", 1}}); }

// The visit goes from the node to its owner and through the output flow to the reader, leaving
// mark 1 on owner and flow.
TEST(NodeScaffoldUsualHandler, AWalkGoesToTheOwnerThenOnDownstream) {
  Owner::Ref query = testQuery();
  // Declared first, gone last: the node deletes the flow it alone writes.
  testsupport::RecordingReader reader;
  OneInOne node(0, query.get());
  auto* out = new Flow();
  reader.attach(*out);
  node.output().attach(*out);
  StreamListenerCounter counter;
  node.applyVisitor(counter);
  EXPECT_EQ(1u, query->markWord()) << "the owner is visited";
  EXPECT_EQ(1u, out->markWord());
  EXPECT_EQ(1, reader.visits["StreamListenerCounter"]);
}

// No flow is attached, so the owner is the one place beyond the node where the walk could leave a
// mark.
TEST(NodeScaffoldUsualHandler, ReachesViaAnyLeavesTheOwnerOut) {
  Owner::Ref query = testQuery();
  OneInOne node(0, query.get());
  visitors::ReachesViaAny reaches{nullptr};
  node.applyVisitor(reaches);
  EXPECT_EQ(0u, query->markWord());
}

// Index 3 must arrive at both input flows and the owner. Those flows lead back into the node,
// where the walk finds its own index and stops; without that check it would go round in a circle.
TEST(NodeScaffoldUsualHandler, SetIndexRecursivelyAlsoGoesUpEveryInput) {
  Owner::Ref query = testQuery();
  TwoInOne node(0, query.get());
  auto* left = new Flow();
  auto* right = new Flow();
  testsupport::RecordingWriter leftWriter;
  testsupport::RecordingWriter rightWriter;
  leftWriter.attach(*left);
  rightWriter.attach(*right);
  node.input0().attach(*left);
  node.input1().attach(*right);
  visitors::SetIndexRecursively index{3};
  node.applyVisitor(index);
  EXPECT_EQ(3u, left->markWord());
  EXPECT_EQ(3u, right->markWord());
  EXPECT_EQ(3u, query->markWord());
  EXPECT_EQ(1, node.handled) << "reached again through its inputs, visited once";
}

// Here the walk starts at the flows and not at the node, as happens when two paths meet. The left
// flow brings the mark into the node, and the right one finds it marked already.
TEST(NodeScaffoldUsualHandler, ACollectionReachingANodeThroughTwoFlowsVisitsItOnce) {
  Owner::Ref query = testQuery();
  TwoInOne node(0, query.get());
  auto* left = new Flow();
  auto* right = new Flow();
  testsupport::RecordingWriter leftWriter;
  testsupport::RecordingWriter rightWriter;
  leftWriter.attach(*left);
  rightWriter.attach(*right);
  node.input0().attach(*left);
  node.input1().attach(*right);
  GCState state(nullptr, nullptr, nullptr, nullptr, nullptr);
  visitors::Mark<> mark{state};
  left->applyVisitor(mark);
  right->applyVisitor(mark);
  EXPECT_EQ(1, node.handled);
}

// A recovered item of the node's query that arrives through its input: the
// node's own part and the nodes downstream as its flags say.
struct RecoveryCase {
  const char* name;
  // item and forward become the node's ItemRecovery and ForwardRecovery template arguments.
  bool item;
  bool forward;
  // Expected calls of the node's own RecoverInterest handler, then expected visits recorded by the
  // reader below.
  int ownPart;
  int downstream;
};

class NodeScaffoldRecoveryTest : public ::testing::TestWithParam<RecoveryCase> {};

// Returns the node's own recoveries first and the reader's visits second. The flags are template
// parameters, so each combination is a node class of its own.
template <bool Item, bool Forward>
std::pair<int, int> recoverThrough() {
  Owner::Ref query = testQuery();
  testsupport::RecordingReader reader;
  ShapedNode<OneInOneOut, Item, Forward> node(0, query.get());
  auto* out = new Flow();
  reader.attach(*out);
  node.output().attach(*out);
  // The item belongs to the node's own query, so the owner check passes and the flags alone decide
  // the result.
  RecoverInterest recover{&query->query()};
  // Calls the entry for visits from above directly, so no input flow is needed.
  node.visitViaUpstream(recover);
  return {node.recovered, reader.visits["RecoverInterest"]};
}

TEST_P(NodeScaffoldRecoveryTest, GoesAsFarAsTheFlagsSay) {
  const RecoveryCase& c = GetParam();
  // Turns the run-time flags into template arguments. The four conditions exclude one another, so
  // exactly one of them fills the pair.
  std::pair<int, int> seen;
  if (c.item && c.forward) seen = recoverThrough<true, true>();
  if (c.item && !c.forward) seen = recoverThrough<true, false>();
  if (!c.item && c.forward) seen = recoverThrough<false, true>();
  if (!c.item && !c.forward) seen = recoverThrough<false, false>();
  EXPECT_EQ(c.ownPart, seen.first);
  EXPECT_EQ(c.downstream, seen.second);
}

// The two flags act independently: the own part follows item and the downstream visit follows
// forward.
INSTANTIATE_TEST_SUITE_P(Flags, NodeScaffoldRecoveryTest,
                         ::testing::Values(RecoveryCase{"TakesPartAndForwards", true, true, 1, 1},
                                           RecoveryCase{"TakesPartAndStops", true, false, 1, 0},
                                           RecoveryCase{"OnlyForwards", false, true, 0, 1},
                                           RecoveryCase{"Ignores", false, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both flags are on, which gives one and one for an item of the node's own query. The zeros here
// can only come from the item naming the other query.
TEST(NodeScaffoldRecovery, AnItemOfAnotherQueryIsIgnored) {
  Owner::Ref mine = testQuery();
  Owner::Ref other = testQuery();
  testsupport::RecordingReader reader;
  ShapedNode<OneInOneOut, true, true> node(0, mine.get());
  auto* out = new Flow();
  reader.attach(*out);
  node.output().attach(*out);
  RecoverInterest recover{&other->query()};
  node.visitViaUpstream(recover);
  EXPECT_EQ(0, node.recovered);
  EXPECT_EQ(0, reader.visits["RecoverInterest"]);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
