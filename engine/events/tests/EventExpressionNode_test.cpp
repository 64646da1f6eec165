/*
 * Checks what expression nodes share, whatever their operator: copying a compiled tree into live
 * ones, handing calls down to the children, owning the subtree and ending a tree that fired. Probe
 * leaves write each call into a common log, and two small operators, Wrap and Both, join them into
 * trees. A compiled tree is a template without an identity; copyFromRoot makes a live tree from
 * it, which then passes to the listener.
 */
#include "events/EventExpressionNode.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "events/FalseNode.h"
#include "events/TrueNode.h"
#include "execution/Context.h"
#include "runtime/ObjectCounter.h"
#include "testsupport/FakeEventExpression.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;

// What the probe leaves of one tree were asked, in order.
struct Calls {
  std::vector<std::string> log;
  // Counts the leaves of compiled and live trees together, since a copied leaf keeps the same
  // Calls.
  int destroyed = 0;
};

// A leaf that answers a fixed result and records every operation.
class ProbeLeaf : public eventexpression::LeafNode {
 public:
  ProbeLeaf(Calls& calls, std::string name, uint8_t result, bool reaches = false)
      : calls_(calls), name_(std::move(name)), result_(result), reaches_(reaches) {}
  ~ProbeLeaf() override { ++calls_.destroyed; }

  uint8_t evaluate(bool recovering) override {
    calls_.log.push_back(name_ + (recovering ? ".evaluate(recovering)" : ".evaluate"));
    return result_;
  }
  void stopEvaluation() override { calls_.log.push_back(name_ + ".stop"); }
  void coassign(vqtl::Vector<ZavuvivivuEvent*>&) override { calls_.log.push_back(name_ + ".coassign"); }
  // The copy logs to the same place under the same name, but starts without a root; setRoot has to
  // provide it.
  EventExpressionNode* copy(EventExpression*) override { return new ProbeLeaf(calls_, name_, result_, reaches_); }
  void setRoot(EventExpressionNode* root) override {
    // Kept so that a test can compare it with the live tree's root.
    root_ = root;
    calls_.log.push_back(name_ + ".setRoot");
  }
  void persistValues(persistence::TypedValuesIterator&) override {}
  void gc(GCState&) override { calls_.log.push_back(name_ + ".gc"); }
  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>&) override { calls_.log.push_back(name_ + ".check"); }
  void setIndexRecursively(unsigned int) override { calls_.log.push_back(name_ + ".index"); }
  bool reachesViaAny(ZavuvivivuType*) override {
    calls_.log.push_back(name_ + ".reaches");
    return reaches_;
  }

  EventExpressionNode* root() const { return root_; }

 private:
  Calls& calls_;
  std::string name_;
  uint8_t result_;
  bool reaches_;
  EventExpressionNode* root_ = nullptr;
};

// An operator that answers its child's result, as `not` and the
// persistent root do around their child.
class Wrap : public eventexpression::UnaryNode {
 public:
  using UnaryNode::UnaryNode;
  uint8_t evaluate(bool recovering) override { return child_->evaluate(recovering); }
  EventExpressionNode* copy(EventExpression* listener) override { return new Wrap(child_->copy(listener)); }
  void persistValues(persistence::TypedValuesIterator&) override {}
};

// `and` of its two children.
class Both : public eventexpression::BinaryNode {
 public:
  using BinaryNode::BinaryNode;
  // A plain mask: 0x01 and 0x11 give 0x01. As & does not short-circuit, both children are asked
  // even when one has already answered 0x00.
  uint8_t evaluate(bool recovering) override { return left_->evaluate(recovering) & right_->evaluate(recovering); }
  EventExpressionNode* copy(EventExpression* listener) override {
    // Each child makes its own copy, so the new tree shares no node with the old one.
    return new Both(left_->copy(listener), right_->copy(listener));
  }
  void persistValues(persistence::TypedValuesIterator&) override {}
};

class EventExpressionNodeTest : public ::testing::Test {
 protected:
  Context context{"nodes"};
  Calls calls;
  ListenerRecord record;
};

TEST_F(EventExpressionNodeTest, ConstantLeavesAnswerAtOnceAndCopyThemselves) {
  struct Case {
    EventExpressionNode* node;
    uint8_t result;
  };
  TrueNode yes;
  FalseNode no;
  for (const Case& c : {Case{&yes, 0x11}, Case{&no, 0x10}}) {
    EXPECT_EQ(c.node->evaluate(false), c.result);
    EXPECT_EQ(c.node->evaluate(true), c.result);
    vqtl::Vector<ZavuvivivuEvent*> slots(1, true);
    // A constant leaf binds no event, so coassign must leave this null entry as it finds it.
    slots[0] = nullptr;
    c.node->coassign(slots);
    c.node->stopEvaluation();
    c.node->setRoot(&yes);
    EXPECT_EQ(slots[0], nullptr);
    // Constants need nothing from a listener, so a null one will do here.
    EventExpressionNode* copy = c.node->copy(nullptr);
    EXPECT_EQ(typeid(*copy), typeid(*c.node));
    EXPECT_EQ(copy->getId(), 0);
    EXPECT_EQ(copy->evaluate(false), c.result);
    delete copy;
  }
}

TEST_F(EventExpressionNodeTest, LiveTreesGetRisingIdentitiesAndKnowTheirRoot) {
  // The raw pointers are kept only for looking at the compiled leaves; the tree built from them
  // owns and frees them.
  auto* left = new ProbeLeaf(calls, "l", 0x00);
  auto* right = new ProbeLeaf(calls, "r", 0x00);
  Both compiled(left, new Wrap(right));
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);

  EventExpressionNode* first = compiled.copyFromRoot(listener);
  // A second copy of the same template shows that identities rise from one live tree to the next
  // and that copying does not use the template up.
  EventExpressionNode* second = compiled.copyFromRoot(listener);
  EXPECT_GT(first->getId(), 0);
  EXPECT_GT(second->getId(), first->getId());
  EXPECT_EQ(compiled.getId(), 0);
  EXPECT_EQ(left->root(), nullptr);  // the compiled tree is left alone

  auto* firstBoth = static_cast<Both*>(first);
  EXPECT_EQ(static_cast<ProbeLeaf*>(firstBoth->getLeft())->root(), first);
  auto* wrapped = static_cast<Wrap*>(firstBoth->getRight());
  // The leaf below the inner operator points to the top of the tree, not to its direct parent.
  EXPECT_EQ(static_cast<ProbeLeaf*>(wrapped->getChild())->root(), first);
  EXPECT_EQ(wrapped->getId(), 0);  // only the root draws an identity

  // From here the listener owns both trees, so deleting it frees two leaves in each, which makes
  // the 4 below.
  listener->addTree(first);
  listener->addTree(second);
  delete listener;
  EXPECT_EQ(calls.destroyed, 4);  // the live trees' leaves; the compiled ones remain
}

TEST_F(EventExpressionNodeTest, OperatorsForwardLeftThenRight) {
  Both tree(new ProbeLeaf(calls, "l", 0x01), new Wrap(new ProbeLeaf(calls, "r", 0x11, true)));
  vqtl::Vector<ZavuvivivuEvent*> slots(true);
  std::unordered_set<ZavuvivivuObjectBase*> seen;
  // The null arguments do no harm because the probe leaves log the call without using the state.
  GCState state(nullptr, nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(tree.evaluate(true), 0x01);
  tree.stopEvaluation();
  tree.coassign(slots);
  tree.setRoot(&tree);
  tree.gc(state);
  tree.checkIndex(seen);
  tree.setIndexRecursively(0);
  // The left leaf answers false, so the right one decides: one reaching child is enough, even
  // below another operator.
  EXPECT_TRUE(tree.reachesViaAny(nullptr));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"l.evaluate(recovering)", "r.evaluate(recovering)", "l.stop", "r.stop",
                                                 "l.coassign", "r.coassign", "l.setRoot", "r.setRoot", "l.gc", "r.gc",
                                                 "l.check", "r.check", "l.index", "r.index", "l.reaches",
                                                 "r.reaches"}));
}

TEST_F(EventExpressionNodeTest, ReachesViaAnyIsFalseWhenNoChildReaches) {
  Both tree(new ProbeLeaf(calls, "l", 0x00), new ProbeLeaf(calls, "r", 0x00));
  EXPECT_FALSE(tree.reachesViaAny(nullptr));
  TrueNode constant;
  // A constant leaf matches no event type, so it cannot reach one through any.
  EXPECT_FALSE(constant.reachesViaAny(nullptr));
}

TEST_F(EventExpressionNodeTest, DeletingANodeDeletesItsSubtree) {
  // The leaves sit at different depths, so the count of 3 shows that deletion goes down through
  // Wrap and the inner Both.
  delete new Both(new ProbeLeaf(calls, "a", 0), new Wrap(new Both(new ProbeLeaf(calls, "b", 0),
                                                                    new ProbeLeaf(calls, "c", 0))));
  EXPECT_EQ(calls.destroyed, 3);
}

TEST_F(EventExpressionNodeTest, SizeEstimateAddsEveryNode) {
  memprofiler::ObjectCounter counter;
  TrueNode leaf;
  Wrap one(new TrueNode());
  Both two(new TrueNode(), new FalseNode());
  const std::size_t leafSize = leaf.estimateSizeCount(counter);
  EXPECT_GT(leafSize, 0u);
  // The operator counts itself with the size of its base class, not of Wrap, and adds its child's
  // estimate.
  EXPECT_EQ(one.estimateSizeCount(counter), sizeof(eventexpression::UnaryNode) + leafSize);
  // Twice leafSize holds because TrueNode and FalseNode report the same size.
  EXPECT_EQ(two.estimateSizeCount(counter), sizeof(eventexpression::BinaryNode) + 2 * leafSize);
}

TEST_F(EventExpressionNodeTest, TriggeredTreeIsDeletedAndForgotten) {
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  TrueNode compiled;
  // Both trees come from one compiled node, and the listener needs the second one to outlive the
  // first firing.
  EventExpressionNode* kept = listener->createTree(&compiled);
  EventExpressionNode* fired = listener->createTree(&compiled);
  listener->addTree(kept);
  listener->addTree(fired);

  EXPECT_FALSE(fired->isRepeating());
  // A tree that does not repeat is deleted by its own trigger, so fired must not be used after
  // this call.
  EXPECT_TRUE(fired->treeTriggered(listener).isDone());
  EXPECT_EQ(listener->treeCount(), 1u);
  EXPECT_FALSE(record.destroyed);

  // The last tree ends the listener.
  EXPECT_TRUE(kept->treeTriggered(listener).isDone());
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.removingTree, 1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
