/*
 * Checks the timer leaf that fires again and again at a fixed period. The static nextBoundary does
 * the grid arithmetic and is tested alone; the fixture then runs whole nodes against a context's
 * clock and a fake listener. A node takes its period from the listener's time values, arms itself
 * when evaluated and re-arms one period on after it fires. Evaluating with the recovering flag
 * instead moves a saved timeout past the current time. Periods that could not advance the clock
 * must throw before anything is scheduled.
 */
#include "events/RepeatingWaitNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScriptedLeaf.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;
using testsupport::textOf;

TEST(RepeatingWaitNodeBoundaryTest, TheNextBoundaryIsTheFirstOnTheGridAfterNow) {
  const struct {
    double start;
    double period;
    double now;
    double next;
    uint64_t steps;
  } cases[] = {
      {100, 5, 112, 115, 3},
      {100, 5, 110, 115, 3},   // a boundary equal to now has passed
      {100, 5, 100, 105, 1},
      {100, 5, 99, 100, 0},    // not yet due: unchanged
      {0, 0.1, 0.3, 3 * 0.1, 3},  // 3 * 0.1 rounds above 0.3: after now
      {0, 1e-3, 1e9, 1e9 + 1e-3, 1000000000001ULL},
      {-1e300, 1, 0, 1, 9007199254740992ULL},  // beyond the grid's precision: restarts at now
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.period << " " << c.now);
    uint64_t steps = 99;
    // For start 100, period 5 and now 112, two whole periods have passed, so the third step gives
    // 100 + 3 * 5 = 115. The initial 99 is expected by no case, so it shows that steps is written
    // even when the start is returned unchanged.
    const double next = RepeatingWaitNode::nextBoundary(c.start, c.period, c.now, steps);
    EXPECT_DOUBLE_EQ(next, c.next);
    EXPECT_GT(next, c.now);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(RepeatingWaitNodeBoundaryTest, ARecoveryFarBehindTakesNoTimeAndLandsAfterNow) {
  // A billion periods behind: computed at once, not stepped.
  uint64_t steps = 0;
  const double next = RepeatingWaitNode::nextBoundary(0, 1, 1e9 + 0.5, steps);
  EXPECT_EQ(next, 1e9 + 1);
  EXPECT_EQ(steps, 1000000001u);
  // A NaN start comes back as NaN; it does not turn into a boundary that looks valid.
  EXPECT_TRUE(std::isnan(RepeatingWaitNode::nextBoundary(std::nan(""), 1, 5, steps)));
}

class RepeatingWaitNodeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!record.destroyed) delete listener;
    context.endOfPass();
  }

  // Arms a repeating wait as a running listener would. The time values are set before the
  // evaluation, which needs the period, and the listener owns the tree from addTree on.
  RepeatingWaitNode* start(double period) {
    listener->setTimeValues({period});
    auto* tree = static_cast<RepeatingWaitNode*>(compiled.copyFromRoot(listener));
    listener->addTree(tree);
    listener->evaluateTree(tree);
    return tree;
  }
  void expectUncontrolled(RepeatingWaitNode& node, bool recovering) {
    try {
      node.evaluate(recovering);
      // FAIL returns from this function and does not throw, so the handler below cannot swallow
      // it.
      FAIL() << "no exception";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.what(), "Uncontrolled triggering of \"all\" operator - infinite loop");
      EXPECT_STREQ(e.getType(), "StackOverflowException");
    }
  }

  Context context{"repeat"};
  ListenerRecord record;
  FakeEventExpression* listener = new FakeEventExpression(&context, nullptr, 0, record);
  RepeatingWaitNode compiled{0u};
  std::vector<double> fireTimes;
};

TEST_F(RepeatingWaitNodeTest, FiresEveryPeriodOnTheExactGridWhateverTheTicks) {
  // Records the context's time at each firing, which must be the boundary itself and not the time
  // of the tick that caused it.
  listener->onAction = [this] { fireTimes.push_back(context.getTime()); };
  RepeatingWaitNode* tree = start(5);
  EXPECT_TRUE(tree->isRepeating());
  // A single tick to 23 passes four boundaries, and the action must run once for each of them.
  ClockTick coarse(23.0);
  ASSERT_TRUE(context.processClockTick(&coarse).isDone());
  EXPECT_EQ(fireTimes, (std::vector<double>{5, 10, 15, 20}));
  // The tree is kept and re-armed one period on.
  EXPECT_EQ(listener->treeCount(), 1u);
  EXPECT_TRUE(tree->isRegistered());
  EXPECT_FALSE(tree->isTriggered());
  // Counted from the last boundary, 20 + 5, and not from the tick's time, which would give 28 and
  // let the grid drift.
  EXPECT_EQ(tree->getTimeout(), 25);
  EXPECT_EQ(context.getTime(), 23);
}

TEST_F(RepeatingWaitNodeTest, ANonPositivePeriodIsUncontrolledTriggering) {
  for (double period : {0.0, -1.0}) {
    SCOPED_TRACE(period);
    listener->setTimeValues({period});
    // This tree is never handed to the listener, so the test owns it and frees it after the throw.
    std::unique_ptr<EventExpressionNode> tree(compiled.copyFromRoot(listener));
    expectUncontrolled(static_cast<RepeatingWaitNode&>(*tree), false);
    EXPECT_FALSE(context.getRouser().alive());
  }
}

TEST_F(RepeatingWaitNodeTest, APeriodTooSmallToMoveTheTimeIsUncontrolledTriggering) {
  // 1e9 + 1e-8 == 1e9: re-arming at now would fire for ever in one pass.
  context.setTime(1e9);
  listener->setTimeValues({1e-8});
  std::unique_ptr<EventExpressionNode> tree(compiled.copyFromRoot(listener));
  expectUncontrolled(static_cast<RepeatingWaitNode&>(*tree), false);
  // The recovery path needs the same check: its grid step would not move past now either.
  expectUncontrolled(static_cast<RepeatingWaitNode&>(*tree), true);
  EXPECT_FALSE(context.getRouser().alive());
}

TEST_F(RepeatingWaitNodeTest, ANaNPeriodIsAnArithmeticError) {
  listener->setTimeValues({std::nan("")});
  std::unique_ptr<EventExpressionNode> tree(compiled.copyFromRoot(listener));
  try {
    // NaN compares false with any bound, so a check for a period of zero or less does not catch
    // it; it has an error of its own.
    tree->evaluate(false);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Instantiating a wait listener with a NaN parameter");
    EXPECT_STREQ(e.getType(), "ArithmeticException");
  }
}

TEST_F(RepeatingWaitNodeTest, RecoveryMovesTheSavedTimeoutToTheFirstBoundaryAfterNow) {
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  context.setTime(95);
  RepeatingWaitNode* tree = start(5);
  EXPECT_EQ(tree->getTimeout(), 100);
  // Stopping leaves the timeout at 100, and that is the value from which the recovery below counts
  // its three steps.
  tree->stopEvaluation();
  context.setTime(112);
  EXPECT_EQ(tree->evaluate(true), EventExpressionNode::kWaiting);
  EXPECT_EQ(tree->getTimeout(), 115);
  EXPECT_TRUE(tree->isRegistered());
  EXPECT_TRUE(log.has("Timer recovery: now=112.000000, timeout = 100.000000, period = 5.000000, "
                      "nextTime =115.000000, steps = 3"));
}

TEST_F(RepeatingWaitNodeTest, TheRepeatingFormOfACompiledWaitKeepsItsSlot) {
  WaitNode wait(3);
  // Built from a compiled wait, which has no listener yet: only the timer slot is carried over,
  // while id, timeout and trigger state are at their initial values.
  RepeatingWaitNode repeating(wait);
  EXPECT_EQ(repeating.getTimerSlot(), 3u);
  EXPECT_EQ(repeating.getId(), 0);
  EXPECT_EQ(repeating.getListener(), nullptr);
  EXPECT_EQ(textOf(repeating), "( all , ( at timeout:0, triggered:false )  ) ");
}

TEST_F(RepeatingWaitNodeTest, CopiesAreRepeatingAndArmedLikeTheSource) {
  RepeatingWaitNode* tree = start(5);
  // No evaluate call follows: copying an armed node arms the copy at the same timeout, 5, so the
  // rouser then holds two entries.
  std::unique_ptr<EventExpressionNode> copy(tree->copy(listener));
  EXPECT_TRUE(copy->isRepeating());
  EXPECT_EQ(static_cast<RepeatingWaitNode&>(*copy).getTimeout(), 5);
  EXPECT_EQ(context.getRouser().size(), 2u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
