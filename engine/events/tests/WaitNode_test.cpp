/*
 * Checks when a wait becomes true, how its timer is armed and disarmed, and how it behaves below
 * the followed-by, and, or, xor, not and all operators. start() copies a compiled tree for the
 * listener and evaluates it, which arms a timer with the context's rouser if a wait is reached.
 * Time is simulated: nothing fires until advanceTo or processTimers is called. The listener runs
 * onAction when a tree becomes true and destroys itself once no tree is left, so record, which
 * outlives it, tells the tests and TearDown whether it is still there.
 */
#include "events/WaitNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "events/AllNode.h"
#include "events/AndNode.h"
#include "events/FollowbyNode.h"
#include "events/NotNode.h"
#include "events/OrNode.h"
#include "events/XorNode.h"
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

class WaitNodeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A listener that ran out of trees has already deleted itself; deleting it again would be a
    // double delete.
    if (!record.destroyed) delete listener;
    context.endOfPass();
  }

  // A live tree of compiled for the listener, added and evaluated once.
  EventExpressionNode* start(EventExpressionNode& compiled) {
    EventExpressionNode* tree = compiled.copyFromRoot(listener);
    listener->addTree(tree);
    listener->evaluateTree(tree);
    return tree;
  }
  // Moves the context's time to t, firing what is due on the way.
  void advanceTo(double t) {
    // firstTime() is read anew each round because firing one timer can arm another that is also
    // due by t. The loop ends only when it is later than t, which must hold with no timers armed
    // as well.
    for (double first = rouser().firstTime(); first <= t; first = rouser().firstTime()) {
      // The clock stops at each due time, so an action sees the moment its timer was due and not
      // t.
      context.setTime(first);
      // A failed ASSERT returns from this helper only, not from the test that called it.
      ASSERT_TRUE(rouser().processTimers(first).isDone());
    }
    context.setTime(t);
  }
  Rouser& rouser() { return context.getRouser(); }

  Context context{"wait"};
  ListenerRecord record;
  // Declared after context and record because its initializer uses both, and members are
  // initialized in declaration order. It is a raw pointer since the listener may delete itself.
  FakeEventExpression* listener = new FakeEventExpression(&context, nullptr, 0, record);
  std::vector<double> fireTimes;
};

TEST_F(WaitNodeTest, ArmsAtNowPlusTheDurationAndFiresThere) {
  listener->setTimeValues({5});
  listener->onAction = [this] { fireTimes.push_back(context.getTime()); };
  context.setTime(100);
  const unsigned before = WaitNode::activeCount.get();
  WaitNode compiled(0);
  auto* tree = static_cast<WaitNode*>(start(compiled));
  EXPECT_TRUE(tree->isRegistered());
  EXPECT_EQ(tree->getTimeout(), 105);
  EXPECT_EQ(WaitNode::activeCount.get(), before + 1);
  EXPECT_EQ(rouser().firstTime(), 105);
  EXPECT_EQ(textOf(*tree), "( at timeout:105, triggered:false ) ");

  advanceTo(104.99);
  EXPECT_EQ(record.triggers, 0);
  // Goes past the timeout on purpose: the recorded time is still 105, not 106.
  advanceTo(106);
  EXPECT_EQ(fireTimes, (std::vector<double>{105}));
  EXPECT_EQ(WaitNode::activeCount.get(), before);
  EXPECT_TRUE(record.destroyed);
  EXPECT_FALSE(rouser().alive());
}

TEST_F(WaitNodeTest, ANonPositiveDurationIsTrueAtOnceWithoutATimer) {
  for (double duration : {0.0, -3.0, -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(duration);
    listener->setTimeValues({duration});
    WaitNode compiled(0);
    // This copy is never added to the listener, so the test owns it and evaluates it directly.
    std::unique_ptr<EventExpressionNode> tree(compiled.copyFromRoot(listener));
    EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kTrueForever);
    // A second evaluation must give the same answer and still arm nothing.
    EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kTrueForever);
    EXPECT_FALSE(rouser().alive());
    EXPECT_EQ(textOf(*tree), "( at timeout:0, triggered:true ) ");
  }
}

TEST_F(WaitNodeTest, ANaNDurationIsAnArithmeticError) {
  listener->setTimeValues({std::nan("")});
  WaitNode compiled(0);
  std::unique_ptr<EventExpressionNode> tree(compiled.copyFromRoot(listener));
  try {
    // NaN fails every ordered comparison, so it can be placed neither in the past nor in the
    // future. The error has to come before a timer is armed.
    tree->evaluate(false);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Instantiating a wait listener with a NaN parameter");
    EXPECT_STREQ(e.getType(), "ArithmeticException");
  }
  EXPECT_FALSE(rouser().alive());
}

TEST_F(WaitNodeTest, ACopyOfAnArmedTimerIsArmedAtTheSameAbsoluteTimeout) {
  listener->setTimeValues({5});
  context.setTime(10);
  WaitNode compiled(0);
  auto* tree = static_cast<WaitNode*>(start(compiled));
  // Read with the original already armed, so the difference below is due to the copy alone.
  const unsigned before = WaitNode::activeCount.get();
  context.setTime(12);
  // Copied at 12, the timer keeps 10 + 5 = 15; starting the wait afresh would give 17.
  std::unique_ptr<EventExpressionNode> copy(tree->copy(listener));
  auto* copied = static_cast<WaitNode*>(copy.get());
  EXPECT_TRUE(copied->isRegistered());
  EXPECT_EQ(copied->getTimeout(), 15);
  EXPECT_NE(copied->getId(), 0);
  EXPECT_EQ(WaitNode::activeCount.get(), before + 1);
  EXPECT_EQ(rouser().size(), 2u);
  // The copy has a timer of its own, so deleting it leaves the original's armed.
  copy.reset();
  EXPECT_EQ(rouser().size(), 1u);
  EXPECT_EQ(WaitNode::activeCount.get(), before);
}

TEST_F(WaitNodeTest, StopAndDestructionDisarm) {
  listener->setTimeValues({5});
  WaitNode compiled(0);
  auto* tree = static_cast<WaitNode*>(start(compiled));
  const unsigned armed = WaitNode::activeCount.get();
  tree->stopEvaluation();
  EXPECT_FALSE(tree->isRegistered());
  EXPECT_FALSE(tree->isTriggered());
  EXPECT_FALSE(rouser().alive());
  EXPECT_EQ(WaitNode::activeCount.get(), armed - 1);
  tree->stopEvaluation();  // nothing armed: nothing to do
  EXPECT_EQ(WaitNode::activeCount.get(), armed - 1);
  // Evaluated again it re-arms from the current time.
  context.setTime(50);
  EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kWaiting);
  EXPECT_EQ(tree->getTimeout(), 55);
  // TearDown relies on record.destroyed being set by this delete too.
  delete listener;  // deletes the tree, which disarms
  EXPECT_FALSE(rouser().alive());
  EXPECT_EQ(WaitNode::activeCount.get(), armed - 1);
}

TEST_F(WaitNodeTest, RecoveringKeepsTheSavedTimeoutEvenWhenItHasPassed) {
  listener->setTimeValues({5});
  listener->onAction = [this] { fireTimes.push_back(context.getTime()); };
  WaitNode compiled(0);
  auto* tree = static_cast<WaitNode*>(start(compiled));  // timeout 5
  tree->stopEvaluation();
  context.setTime(20);
  // The argument true means recovery: the saved timeout of 5 stays, where a fresh evaluation at 20
  // would give 25. The node still answers waiting although 5 has passed, and leaves the firing to
  // the rouser.
  EXPECT_EQ(tree->evaluate(true), EventExpressionNode::kWaiting);
  EXPECT_EQ(tree->getTimeout(), 5);
  // Due already: fires at the next timer processing.
  ASSERT_TRUE(rouser().processTimers(20).isDone());
  EXPECT_EQ(record.triggers, 1);
}

// --- waits under operators ---

class WaitWithOperatorsTest : public WaitNodeTest {
 protected:
  void SetUp() override {
    // The number given to a WaitNode is an index into these values: WaitNode(0) waits 5 and
    // WaitNode(1) waits 10.
    listener->setTimeValues({5, 10});
    listener->onAction = [this] { fireTimes.push_back(context.getTime()); };
  }
  // Scripted leaves register here by name while they listen, and fire() returns 0 when none does.
  // TearDown deletes the listener and its trees before this member is destroyed.
  LeafBoard board;
};

TEST_F(WaitWithOperatorsTest, FollowedByAWaitCountsFromTheLeftSidesFiring) {
  FollowbyNode compiled(new ScriptedLeaf(board, "a"), new WaitNode(0));
  start(compiled);
  EXPECT_FALSE(rouser().alive());  // the wait starts only after a
  advanceTo(3);
  board.fire("a", context);
  // The event came at 3, so the wait ends at 3 + 5 = 8 and not at 5.
  EXPECT_EQ(rouser().firstTime(), 8);
  advanceTo(20);
  EXPECT_EQ(fireTimes, (std::vector<double>{8}));
}

TEST_F(WaitWithOperatorsTest, AfterAWaitAnEarlierEventIsNotSeen) {
  FollowbyNode compiled(new WaitNode(0), new ScriptedLeaf(board, "a"));
  start(compiled);
  // The right side is not started until the wait is over, so no leaf hears this event and it is
  // not remembered.
  EXPECT_EQ(board.fire("a", context), 0);
  advanceTo(5);
  EXPECT_EQ(board.registeredCount("a"), 1);
  board.fire("a", context);
  EXPECT_EQ(record.triggers, 1);
}

TEST_F(WaitWithOperatorsTest, AndWaitsForTheWaitAfterTheEvent) {
  AndNode compiled(new ScriptedLeaf(board, "a"), new WaitNode(0));
  start(compiled);
  board.fire("a", context);
  // The and keeps the event at 0 as seen, and the timer at 5 completes it without a second event.
  EXPECT_EQ(record.triggers, 0);
  advanceTo(5);
  EXPECT_EQ(fireTimes, (std::vector<double>{5}));
  EXPECT_TRUE(record.destroyed);
}

TEST_F(WaitWithOperatorsTest, OrFiresForTheEventBeforeTheWaitAndDisarmsIt) {
  OrNode compiled(new WaitNode(1), new ScriptedLeaf(board, "a"));
  context.setTime(5);
  start(compiled);
  // Slot 1 holds 10 and the tree starts at 5, hence 15.
  EXPECT_EQ(rouser().firstTime(), 15);
  board.fire("a", context);
  EXPECT_EQ(record.triggers, 1);
  // The event completed the tree, so the losing wait's timer must go with it.
  EXPECT_FALSE(rouser().alive());
  EXPECT_TRUE(record.destroyed);
}

TEST_F(WaitWithOperatorsTest, NotOfAWaitBecomesFalseForEverWhenTheWaitFires) {
  // a and not wait(5): a must come within 5 seconds.
  AndNode compiled(new ScriptedLeaf(board, "a"), new NotNode(new WaitNode(0)));
  start(compiled);
  // The timer at 5 makes the not false for good, so the and can never become true. The tree is
  // dropped without an action, its leaf stops listening, and the listener, left without trees,
  // destroys itself.
  advanceTo(6);
  EXPECT_TRUE(record.destroyed);  // the tree became false for ever
  EXPECT_EQ(record.triggers, 0);
  EXPECT_EQ(board.registeredCount("a"), 0);
}

TEST_F(WaitWithOperatorsTest, XorOfAWaitAndAnEventFiresForTheFirstOnly) {
  XorNode compiled(new WaitNode(0), new ScriptedLeaf(board, "a"));
  start(compiled);
  advanceTo(5);
  EXPECT_EQ(fireTimes, (std::vector<double>{5}));
  // The wait completed the tree at 5, so the leaf is gone and a later event cannot fire it again.
  EXPECT_EQ(board.registeredCount("a"), 0);
}

TEST_F(WaitWithOperatorsTest, EachEventOfAllStartsItsOwnWait) {
  // (all a) -> wait(5)
  FollowbyNode compiled(new AllNode(new ScriptedLeaf(board, "a")), new WaitNode(0));
  start(compiled);
  advanceTo(1);
  board.fire("a", context);
  advanceTo(3);
  board.fire("a", context);
  // Events at 1 and 3 each leave a wait of their own, due at 6 and 8, while the all goes on
  // listening.
  EXPECT_EQ(rouser().size(), 2u);
  advanceTo(20);
  EXPECT_EQ(fireTimes, (std::vector<double>{6, 8}));
  EXPECT_EQ(board.registeredCount("a"), 1);
  // The two trees that fired are gone; the one still listening for the next event remains.
  EXPECT_EQ(listener->treeCount(), 1u);
}

TEST_F(WaitWithOperatorsTest, AllOverAnEventFollowedByAWaitListensAgainOnlyOnceTheWaitFired) {
  // all (a -> wait(5))
  AllNode compiled(new FollowbyNode(new ScriptedLeaf(board, "a"), new WaitNode(0)));
  start(compiled);
  advanceTo(1);
  board.fire("a", context);
  advanceTo(3);
  EXPECT_EQ(board.fire("a", context), 0);  // the present tree waits for its wait
  advanceTo(6);
  // The wait from the event at 1 ends at 6; the event at 3 was not heard and adds no 8.
  EXPECT_EQ(fireTimes, (std::vector<double>{6}));
  EXPECT_EQ(board.registeredCount("a"), 1);
  advanceTo(7);
  board.fire("a", context);
  advanceTo(20);
  // The event at 7 was heard by the tree started after the firing at 6, giving 7 + 5 = 12.
  EXPECT_EQ(fireTimes, (std::vector<double>{6, 12}));
  EXPECT_EQ(listener->treeCount(), 1u);
}

TEST_F(WaitWithOperatorsTest, AllOverAWaitFollowedByAnEventStartsTheNextWaitAtTheEvent) {
  // all (wait(5) -> a)
  AllNode compiled(new FollowbyNode(new WaitNode(0), new ScriptedLeaf(board, "a")));
  start(compiled);
  advanceTo(5);
  EXPECT_EQ(board.registeredCount("a"), 1);
  // The wait is over and the tree now listens for the event, so no timer is armed until that event
  // starts the next round.
  EXPECT_FALSE(rouser().alive());
  advanceTo(7);
  board.fire("a", context);
  EXPECT_EQ(fireTimes, (std::vector<double>{7}));
  EXPECT_EQ(rouser().firstTime(), 12);  // the spawned tree's wait
  // Timers due exactly at t are fired too, so the second wait is over and its leaf hears the event
  // at 12.
  advanceTo(12);
  board.fire("a", context);
  EXPECT_EQ(fireTimes, (std::vector<double>{7, 12}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
