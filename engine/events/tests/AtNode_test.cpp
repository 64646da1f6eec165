/*
 * Checks the leaf that waits for a time pattern: when it arms its timer, what it answers while
 * waiting and after firing, and how it recovers. The helper start puts a pattern into the
 * listener, copies the compiled leaf for it and evaluates the copy, which arms a timer in the
 * context's rouser. Tests then set the context's clock and let processTimers fire what is due.
 */
#include "events/AtNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "events/TimePattern.h"
#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/ScriptedLeaf.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;
using testsupport::textOf;

// Every field open except the seconds, which hold the given set.
TimePatternBase onSeconds(uint64_t seconds) {
  TimePatternBase base;
  base.seconds = seconds;
  // Bit n stands for value n, so 60 ones admit seconds 0 to 59 of a minute field.
  base.minutes = (uint64_t{1} << 60) - 1;
  base.hours = (1u << 24) - 1;
  base.daysOfMonth = (1u << 31) - 1;
  base.months = (1u << 12) - 1;
  base.daysOfWeek = 0x7f;
  return base;
}

class AtNodeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // When the last tree ends, it takes the listener with it, so the listener is deleted here only
    // if that has not happened.
    if (!record.destroyed) delete listener;
    context.endOfPass();
  }

  // A listener whose at slot 0 holds pattern, with a started tree.
  AtNode* start(const TimePatternBase& pattern) {
    // The slot must exist and hold its pattern before evaluateTree, because arming computes the
    // next time from it.
    listener->setTimePatternCount(1);
    listener->setTimePattern(0, new TimePattern(pattern, true, true));
    auto* tree = static_cast<AtNode*>(compiled.copyFromRoot(listener));
    listener->addTree(tree);
    listener->evaluateTree(tree);
    return tree;
  }

  Context context{"at"};
  ListenerRecord record;
  FakeEventExpression* listener = new FakeEventExpression(&context, nullptr, 0, record);
  AtNode compiled{0u};
};

TEST_F(AtNodeTest, ArmsAtThePatternsNextTimeAfterNowAndFiresThere) {
  // The shifts by 40 and 50 need a 64-bit operand, as they would overflow an int.
  const TimePatternBase everyTenSeconds = onSeconds(1 | 1 << 10 | 1 << 20 | 1 << 30 | uint64_t{1} << 40 |
                                                    uint64_t{1} << 50);
  context.setTime(1000.25);
  // The counter is static and shared between tests, so only its change is compared.
  const unsigned before = AtNode::activeCount.get();
  AtNode* tree = start(everyTenSeconds);
  TimePattern reference(everyTenSeconds, true, true);
  EXPECT_EQ(tree->getTimeout(), reference.nextTime(1000.25, false, 0));
  // 1000.25 lies 40.25 seconds into its minute; the next second in the set is 50, ten seconds on.
  EXPECT_EQ(tree->getTimeout(), 1010.25);  // keeps the sub-second part
  EXPECT_TRUE(tree->isRegistered());
  EXPECT_EQ(AtNode::activeCount.get(), before + 1);
  EXPECT_EQ(textOf(*tree), "( at timeout:1010.25, triggered:false ) ");

  std::vector<double> fireTimes;
  listener->onAction = [&] { fireTimes.push_back(context.getTime()); };
  context.setTime(1010.25);
  ASSERT_TRUE(context.getRouser().processTimers(1010.25).isDone());
  EXPECT_EQ(fireTimes, (std::vector<double>{1010.25}));
  EXPECT_EQ(AtNode::activeCount.get(), before);
  EXPECT_TRUE(record.destroyed);
}

TEST_F(AtNodeTest, APatternWithNoFurtherTimeIsFalseForEverWithoutATimer) {
  const unsigned before = AtNode::activeCount.get();
  start(onSeconds(0));  // no second can match
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_FALSE(context.getRouser().alive());
  EXPECT_EQ(AtNode::activeCount.get(), before);
}

TEST_F(AtNodeTest, RecoveringKeepsTheSavedTimeout) {
  context.setTime(1000);
  AtNode* tree = start(onSeconds(1));
  const double saved = tree->getTimeout();
  // Disarms the leaf but keeps its timeout, so the recovering evaluation has to arm it anew.
  tree->stopEvaluation();
  // An hour past the saved time, a newly computed timeout would differ from the saved one.
  context.setTime(saved + 3600);
  EXPECT_EQ(tree->evaluate(true), EventExpressionNode::kWaiting);
  EXPECT_EQ(tree->getTimeout(), saved);
  // Evaluated while armed it stays as it is.
  EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kWaiting);
  // One timer, so the second evaluation did not arm another.
  EXPECT_EQ(context.getRouser().size(), 1u);
}

TEST_F(AtNodeTest, AFiredLeafIsTrueForGood) {
  context.setTime(1000);
  AtNode* tree = start(onSeconds(1));
  // The checks run inside the action because the tree is gone once its firing has ended the
  // listener.
  listener->onAction = [&] {
    EXPECT_TRUE(tree->isTriggered());
    EXPECT_EQ(tree->evaluate(false), EventExpressionNode::kTrueForever);
  };
  context.setTime(tree->getTimeout());
  ASSERT_TRUE(context.getRouser().processTimers(context.getTime()).isDone());
  EXPECT_EQ(record.triggers, 1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
