/*
 * Drives a two-sided "or" node over scripted leaves that log to a shared LeafBoard. The table test
 * covers the 16 pairs of operand results, the tree test fires one side under a listener, and the
 * last one checks copying and text.
 */
#include "events/OrNode.h"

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

TEST(OrNodeTest, ResultTableEvaluatesBothSidesLeftFirstAndStopsNeither) {
  // Row: left result; column: right result 0x00, 0x01, 0x10, 0x11.
  const uint8_t expected[4][4] = {
      {0x00, 0x01, 0x00, 0x11},
      {0x01, 0x01, 0x01, 0x11},
      {0x00, 0x01, 0x10, 0x11},
      {0x11, 0x11, 0x11, 0x11},
  };
  // False is final only when both sides are: 0x10 with 0x10 gives 0x10, but 0x10 with 0x00 gives
  // 0x00. A final true on either side wins, so 0x00 with 0x11 gives 0x11.
  testsupport::expectBinaryResultTable<OrNode>(expected);
}

TEST(OrNodeTreeTest, OneFiredSideFiresWhileTheOtherStillWaits) {
  Context context{"or"};
  ListenerRecord record;
  LeafBoard board;
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  OrNode compiled(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  for (int trees = 0; trees < 2; ++trees) {
    EventExpressionNode* tree = compiled.copyFromRoot(listener);
    listener->addTree(tree);
    listener->evaluateTree(tree);
  }
  EXPECT_EQ(board.registeredCount("l"), 2);

  // Firing r fires both trees; each is true for ever at once.
  EXPECT_EQ(board.fire("r", context), 2);
  EXPECT_EQ(record.triggers, 2);
  EXPECT_TRUE(record.destroyed);
  // The l leaves never fired, yet they too must be off the board once the listener is destroyed.
  EXPECT_TRUE(board.registered.empty());
  context.endOfPass();
}

TEST(OrNodeTreeTest, CopiesLeftThenRightAndWritesItsText) {
  LeafBoard board;
  OrNode compiled(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  EXPECT_EQ(textOf(compiled), " ( or , l , r)");
  EventExpressionNode* copy = compiled.copy(nullptr);
  EXPECT_EQ(typeid(*copy), typeid(OrNode));
  EXPECT_EQ(copy->getId(), 0);
  EXPECT_EQ(board.take(), "l.copy r.copy");
  delete copy;
  // Counts the copy's two leaves; those of compiled are still alive.
  EXPECT_EQ(board.destroyed, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
