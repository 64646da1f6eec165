/*
 * Checks how AndNode combines the results of its two sides and how a live tree built on it fires
 * or dies. A result byte holds the truth in its low digit and its finality in its high one: 0x01
 * is true now, 0x10 false for ever. The tree tests copy a compiled tree for a listener, hand the
 * copy over with addTree and drive it by firing named leaves on the board.
 */
#include "events/AndNode.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "events/FalseNode.h"
#include "execution/Context.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/ScriptedLeaf.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::LeafBoard;
using testsupport::ListenerRecord;
using testsupport::ScriptedLeaf;
using testsupport::textOf;

TEST(AndNodeTest, ResultTableEvaluatesBothSidesLeftFirstAndStopsNeither) {
  // Row: left result; column: right result 0x00, 0x01, 0x10, 0x11.
  const uint8_t expected[4][4] = {
      {0x00, 0x00, 0x10, 0x00},
      {0x00, 0x01, 0x10, 0x01},
      {0x10, 0x10, 0x10, 0x10},
      {0x00, 0x01, 0x10, 0x11},
  };
  // Finality needs both sides to be true for ever: 0x11 with 0x01 gives 0x01, while one 0x10
  // settles the result at 0x10.
  testsupport::expectBinaryResultTable<AndNode>(expected);
}

class AndNodeTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { context.endOfPass(); }

  Context context{"and"};
  ListenerRecord record;
  LeafBoard board;
  FakeEventExpression* listener = new FakeEventExpression(&context, nullptr, 0, record);
};

TEST_F(AndNodeTreeTest, FiresOnlyWhenBothTemplatesHaveFired) {
  AndNode compiled(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  EventExpressionNode* tree = compiled.copyFromRoot(listener);
  listener->addTree(tree);
  EXPECT_EQ(tree->evaluate(false), 0x00);
  EXPECT_EQ(board.registeredCount("l"), 1);
  EXPECT_EQ(board.registeredCount("r"), 1);

  EXPECT_EQ(board.fire("l", context), 1);
  EXPECT_EQ(record.triggers, 0);
  EXPECT_EQ(tree->evaluate(false), 0x00);
  EXPECT_EQ(board.registeredCount("r"), 1);

  // The left side's earlier firing is remembered, so this one completes the pair and its trigger
  // ends the listener; the test must not delete it again.
  EXPECT_EQ(board.fire("r", context), 1);
  EXPECT_EQ(record.triggers, 1);
  EXPECT_TRUE(record.destroyed);  // the one tree fired and ended
}

TEST_F(AndNodeTreeTest, ASideFalseForEverKillsTheTreeWhateverTheOther) {
  for (const char* firstFired : {"", "r"}) {
    SCOPED_TRACE(firstFired);
    ListenerRecord local;
    auto* l = new FakeEventExpression(&context, nullptr, 0, local);
    AndNode compiled(new ScriptedLeaf(board, "timer"), new ScriptedLeaf(board, "r"));
    EventExpressionNode* tree = compiled.copyFromRoot(l);
    l->addTree(tree);
    l->evaluateTree(tree);
    if (*firstFired != 0) board.fire(firstFired, context);
    // The timer runs out: false for ever.
    board.fire("timer", context, EventExpressionNode::kFalseForever);
    EXPECT_EQ(local.triggers, 0);
    EXPECT_TRUE(local.destroyed);
    EXPECT_TRUE(board.registered.empty());  // the deleted tree unregistered the rest
  }
  // The fixture's own listener got no tree here, so no tree's end frees it.
  delete listener;
}

TEST_F(AndNodeTreeTest, CopiesLeftThenRightAndWritesItsText) {
  AndNode compiled(new ScriptedLeaf(board, "l"), new FalseNode());
  EXPECT_EQ(textOf(compiled), "( and , l , )");
  EventExpressionNode* copy = compiled.copy(listener);
  EXPECT_EQ(typeid(*copy), typeid(AndNode));
  EXPECT_EQ(copy->getId(), 0);
  EXPECT_EQ(copy->evaluate(false), 0x10);
  delete copy;
  AndNode named(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  EXPECT_EQ(textOf(named), "( and , l , r)");
  // Empties the log of the earlier copy, so that the next take shows this copy alone.
  board.take();
  delete named.copy(listener);
  EXPECT_EQ(board.take(), "l.copy r.copy");
  delete listener;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
