/*
 * Drives a negating expression node over scripted leaves that log each call on a shared LeafBoard.
 * The tests check the result byte for each operand value, a tree copied for a listener and then
 * fired, and copying with text output.
 */
#include "events/NotNode.h"

#include <gtest/gtest.h>

#include <typeinfo>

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

TEST(NotNodeTest, InvertsTheValueAndKeepsFinalWithoutStoppingTheOperand) {
  const struct {
    // The low bit is the truth value and 0x10 marks it final. Only the low bit flips, so 0x10
    // (false for good) becomes 0x11 (true for good).
    uint8_t operand;
    uint8_t result;
  } cases[] = {{0x00, 0x01}, {0x01, 0x00}, {0x10, 0x11}, {0x11, 0x10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.operand));
    LeafBoard board;
    NotNode node(new ScriptedLeaf(board, "a", c.operand));
    EXPECT_EQ(node.evaluate(false), c.result);
    EXPECT_EQ(board.take(), "a.evaluate");
    EXPECT_EQ(node.evaluate(true), c.result);
    EXPECT_EQ(board.take(), "a.evaluate(recovering)");
  }
}

TEST(NotNodeTest, OverATemplateTrueUntilItFiresThenFalseForEver) {
  Context context{"not"};
  ListenerRecord record;
  LeafBoard board;
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  NotNode compiled(new ScriptedLeaf(board, "a"));
  EventExpressionNode* tree = compiled.copyFromRoot(listener);
  listener->addTree(tree);
  EXPECT_EQ(tree->evaluate(false), 0x01);
  EXPECT_EQ(board.registeredCount("a"), 1);
  // Firing makes the leaf 0x11, so the negated tree reads 0x10, which is false and final.
  board.registered.front()->fire(0x11);
  EXPECT_EQ(tree->evaluate(false), 0x10);
  delete listener;
  context.endOfPass();
}

TEST(NotNodeTest, CopiesItsOperandAndWritesItsText) {
  LeafBoard board;
  NotNode compiled(new ScriptedLeaf(board, "a"));
  EXPECT_EQ(textOf(compiled), "( not , a ) ");
  EventExpressionNode* copy = compiled.copy(nullptr);
  EXPECT_EQ(typeid(*copy), typeid(NotNode));
  EXPECT_EQ(copy->getId(), 0);
  EXPECT_EQ(board.take(), "a.copy");
  delete copy;
  // Only the copy's leaf has died; compiled still owns the original.
  EXPECT_EQ(board.destroyed, 1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
