/*
 * Drives a within node over a scripted child: it waits with a timer armed, turns true for good
 * when the child is true in time, and false for good when the timer fires first or the child can
 * no longer be true. The context supplies the time and the router that runs timers, the board logs
 * calls on the leaves and counts the registered ones, and the record tells what became of the
 * listener. Tests that use start() leave the tree to the listener; the others evaluate a copied
 * tree themselves.
 */
#include "events/WithinNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/ScriptedLeaf.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::LeafBoard;
using testsupport::ListenerRecord;
using testsupport::ScriptedLeaf;
using testsupport::textOf;

class WithinNodeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A tree that turns false for good destroys its listener, as when the timer fires first.
    // Deleting it again here would be a double delete, so the record, which outlives the listener,
    // is asked first.
    if (!record.destroyed) delete listener;
    context.endOfPass();
  }

  // A listener with within duration seconds over a scripted leaf "a"
  // answering childResult until fired; the tree is started.
  WithinNode* start(double duration, uint8_t childResult = EventExpressionNode::kWaiting) {
    // Set before the evaluation below, which turns the duration into a timeout by adding it to the
    // context's time: 5 at time 0 gives 5, and 0 at time 10 gives 10.
    listener->setTimeValues({duration});
    // The compiled node is only the pattern; what gets evaluated is the copy made from it, which
    // is handed to the listener.
    compiled = std::make_unique<WithinNode>(0, new ScriptedLeaf(board, "a", childResult));
    auto* tree = static_cast<WithinNode*>(compiled->copyFromRoot(listener));
    listener->addTree(tree);
    listener->evaluateTree(tree);
    return tree;
  }
  void fireTimers(double t) {
    // The context's clock and the time given to the router are separate, so both are moved to t,
    // the clock first, so that whatever the timers run sees the new time.
    context.setTime(t);
    ASSERT_TRUE(context.getRouser().processTimers(t).isDone());
  }

  Context context{"within"};
  LeafBoard board;
  ListenerRecord record;
  // Takes a reference to record and the address of context, so both must be declared above it.
  FakeEventExpression* listener = new FakeEventExpression(&context, nullptr, 0, record);
  // Declared after board so that it is destroyed before it, while the leaf inside can still reach
  // the board.
  std::unique_ptr<WithinNode> compiled;
};

TEST_F(WithinNodeTest, AChildTrueInTimeMakesItTrueForGoodAndDisarms) {
  // The count is static and shared by all nodes in the process, so the test compares with the
  // value found at the start instead of with zero.
  const unsigned before = WithinNode::activeCount.get();
  WithinNode* tree = start(5);
  EXPECT_TRUE(tree->isRegistered());
  EXPECT_EQ(tree->getTimeout(), 5);
  EXPECT_EQ(WithinNode::activeCount.get(), before + 1);
  EXPECT_EQ(board.registeredCount("a"), 1);
  // Looks at the node from inside the action, to show that the result is final and the timer off
  // before the listener acts. After fire() the test goes only by the record, the counter and the
  // router, not by the tree.
  listener->onAction = [&] {
    EXPECT_EQ(tree->getResult(), EventExpressionNode::kTrueForever);
    EXPECT_FALSE(tree->isRegistered());
  };
  // Time 4 is still before the timeout of 5.
  context.setTime(4);
  board.fire("a", context);
  EXPECT_EQ(record.triggers, 1);
  EXPECT_EQ(WithinNode::activeCount.get(), before);
  EXPECT_FALSE(context.getRouser().alive());
}

TEST_F(WithinNodeTest, TheTimerFiringFirstMakesItFalseForGoodAndStopsTheChild) {
  start(5);
  // Time 5 equals the timeout, which is enough for the timer to fire.
  fireTimers(5);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(board.registeredCount("a"), 0);
}

TEST_F(WithinNodeTest, TheFirstEvaluationDecidesWithoutATimerWhenTheChildIsDecided) {
  // A child that is true only for now still gives true for good: being true once within the time
  // settles the node, whatever the child does later.
  const struct {
    uint8_t child;
    uint8_t result;
  } cases[] = {
      {EventExpressionNode::kTrueForever, EventExpressionNode::kTrueForever},
      {EventExpressionNode::kTrueForNow, EventExpressionNode::kTrueForever},
      {EventExpressionNode::kFalseForever, EventExpressionNode::kFalseForever},
  };
  listener->setTimeValues({5});
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.child));
    WithinNode node(0, new ScriptedLeaf(board, "c", c.child));
    std::unique_ptr<EventExpressionNode> tree(node.copyFromRoot(listener));
    // Empties the log, so that the copy just made does not show up in the calls compared below.
    board.take();
    EXPECT_EQ(tree->evaluate(false), c.result);
    EXPECT_EQ(board.take(), "c.evaluate c.stop");
    EXPECT_FALSE(context.getRouser().alive());
    // Decided for good: the child is not asked again.
    EXPECT_EQ(tree->evaluate(false), c.result);
    EXPECT_EQ(board.take(), "");
  }
}

TEST_F(WithinNodeTest, AChildFalseForEverWhileArmedDisarms) {
  listener->setTimeValues({5});
  WithinNode node(0, new ScriptedLeaf(board, "a"));
  std::unique_ptr<EventExpressionNode> tree(node.copyFromRoot(listener));
  EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kWaiting);
  EXPECT_TRUE(context.getRouser().alive());
  // The compiled leaf was never evaluated, so the one registered leaf belongs to the tree. Its
  // result is changed without firing, and the next evaluation has to pick it up.
  board.registered.front()->setResult(EventExpressionNode::kFalseForever);
  EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kFalseForever);
  EXPECT_FALSE(static_cast<WithinNode&>(*tree).isRegistered());
  EXPECT_FALSE(context.getRouser().alive());
  EXPECT_EQ(board.registeredCount("a"), 0);
}

TEST_F(WithinNodeTest, ANonPositiveDurationFiresAtTheNextTimerProcessing) {
  context.setTime(10);
  WithinNode* tree = start(0);
  // Even with no time to wait the node is armed, not decided, by the first evaluation; only the
  // timer processing at 10 makes it false.
  EXPECT_EQ(tree->getTimeout(), 10);
  fireTimers(10);
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.triggers, 0);
}

TEST_F(WithinNodeTest, ANaNDurationIsAnArithmeticError) {
  // A NaN added to the time stays NaN and compares false with every time, so it could not be
  // placed among other timers.
  listener->setTimeValues({std::nan("")});
  WithinNode node(0, new ScriptedLeaf(board, "a"));
  std::unique_ptr<EventExpressionNode> tree(node.copyFromRoot(listener));
  try {
    tree->evaluate(false);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Instantiating a within listener with a NaN parameter");
    EXPECT_STREQ(e.getType(), "ArithmeticException");
  }
}

TEST_F(WithinNodeTest, RecoveringPassesDownAndKeepsTheSavedTimeout) {
  WithinNode* tree = start(5);
  tree->stopEvaluation();
  EXPECT_EQ(board.registeredCount("a"), 0);
  // Moves past the old timeout. Evaluating with the recovering flag must still give 5, where a
  // fresh evaluation would count from now and give 35.
  context.setTime(30);
  board.take();
  EXPECT_EQ(tree->evaluate(true), EventExpressionNode::kWaiting);
  EXPECT_EQ(board.take(), "a.evaluate(recovering)");
  EXPECT_EQ(tree->getTimeout(), 5);
  EXPECT_TRUE(tree->isRegistered());
}

TEST_F(WithinNodeTest, ACopyCopiesTheChildFirstAndIsArmedLikeTheSource) {
  WithinNode* tree = start(5);
  board.take();
  std::unique_ptr<EventExpressionNode> copy(tree->copy(listener));
  // The child is copied but not evaluated; the copied leaf is registered nonetheless, which is why
  // the count below is 2.
  EXPECT_EQ(board.take(), "a.copy");
  auto& copied = static_cast<WithinNode&>(*copy);
  EXPECT_TRUE(copied.isRegistered());
  EXPECT_EQ(copied.getTimeout(), 5);
  EXPECT_EQ(board.registeredCount("a"), 2);
  EXPECT_EQ(context.getRouser().size(), 2u);
  // Setting the root must reach the child as well, not just the node itself.
  copied.setRoot(&copied);
  EXPECT_EQ(static_cast<ScriptedLeaf*>(copied.getChild())->root(), &copied);
  EXPECT_EQ(textOf(copied), "( within timeout:5triggered:false a ) ");
  // Destroying the copy takes away its own timer and leaf registration and leaves those of the
  // source in place.
  copy.reset();
  EXPECT_EQ(board.registeredCount("a"), 1);
  EXPECT_EQ(context.getRouser().size(), 1u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
