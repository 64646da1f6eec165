/*
 * Checks a node that waits for its left side to come true before it starts its right side.
 * Scripted leaves return set result bytes and log their calls on a shared board, so the tests
 * compare both the returned byte and the exact order of evaluate, stop and copy. Two tests call
 * evaluate directly; another fires events at registered leaves and follows the listener until it
 * triggers and is destroyed. The last covers copying and the text form.
 */
#include "events/FollowbyNode.h"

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

TEST(FollowbyNodeTest, ResultTableStartsTheRightSideOnlyAfterTheLeftAndStopsDecidedSides) {
  // A left byte of 0x00 leaves the right side untouched, and 0x10 ends the node with 0x10. With
  // the lowest bit set, 0x01 or 0x11, control passes to the right side, whose 0x01 comes back as
  // 0x11. An evaluated side that gave a nonzero byte is stopped, the left one before the right is
  // evaluated.
  const struct {
    uint8_t l;
    uint8_t r;
    uint8_t result;
    const char* calls;
  } cases[] = {
      {0x00, 0x00, 0x00, "l.evaluate"},
      {0x00, 0x11, 0x00, "l.evaluate"},
      {0x10, 0x11, 0x10, "l.evaluate l.stop"},
      {0x01, 0x00, 0x00, "l.evaluate l.stop r.evaluate"},
      {0x11, 0x00, 0x00, "l.evaluate l.stop r.evaluate"},
      {0x11, 0x01, 0x11, "l.evaluate l.stop r.evaluate r.stop"},
      {0x01, 0x11, 0x11, "l.evaluate l.stop r.evaluate r.stop"},
      {0x11, 0x11, 0x11, "l.evaluate l.stop r.evaluate r.stop"},
      {0x11, 0x10, 0x10, "l.evaluate l.stop r.evaluate r.stop"},
      {0x01, 0x10, 0x10, "l.evaluate l.stop r.evaluate r.stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "l=" << int(c.l) << " r=" << int(c.r));
    LeafBoard board;
    FollowbyNode node(new ScriptedLeaf(board, "l", c.l), new ScriptedLeaf(board, "r", c.r));
    EXPECT_EQ(node.evaluate(false), c.result);
    EXPECT_EQ(board.take(), c.calls);
  }
}

TEST(FollowbyNodeTest, PassesRecoveringToBothSides) {
  LeafBoard board;
  FollowbyNode node(new ScriptedLeaf(board, "l", 0x11), new ScriptedLeaf(board, "r"));
  EXPECT_EQ(node.evaluate(true), 0x00);
  EXPECT_EQ(board.take(), "l.evaluate(recovering) l.stop r.evaluate(recovering)");
}

TEST(FollowbyNodeTest, ARightEventBeforeTheLeftIsNotSeen) {
  Context context{"followby"};
  ListenerRecord record;
  LeafBoard board;
  auto* listener = new FakeEventExpression(&context, nullptr, 0, record);
  FollowbyNode compiled(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  EventExpressionNode* tree = compiled.copyFromRoot(listener);
  listener->addTree(tree);
  listener->evaluateTree(tree);
  EXPECT_EQ(board.registeredCount("l"), 1);
  EXPECT_EQ(board.registeredCount("r"), 0);

  EXPECT_EQ(board.fire("r", context), 0);  // nobody listens yet
  EXPECT_EQ(board.fire("l", context), 1);
  EXPECT_EQ(board.registeredCount("l"), 0);
  EXPECT_EQ(board.registeredCount("r"), 1);
  EXPECT_EQ(record.triggers, 0);

  // The decided left side answers at once and does not register again.
  board.take();
  EXPECT_EQ(tree->evaluate(false), 0x00);
  EXPECT_EQ(board.take(), "l.evaluate l.stop r.evaluate");
  EXPECT_EQ(board.registeredCount("l"), 0);

  // This event destroys the listener, so the checks after it read record, which outlives it.
  EXPECT_EQ(board.fire("r", context), 1);
  EXPECT_EQ(record.triggers, 1);
  EXPECT_TRUE(record.destroyed);
  context.endOfPass();
}

TEST(FollowbyNodeTest, CopiesLeftThenRightAndWritesItsText) {
  LeafBoard board;
  FollowbyNode compiled(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  EXPECT_EQ(textOf(compiled), " ( -> , l , r ) ");
  EventExpressionNode* copy = compiled.copy(nullptr);
  EXPECT_EQ(typeid(*copy), typeid(FollowbyNode));
  EXPECT_EQ(copy->getId(), 0);
  EXPECT_EQ(board.take(), "l.copy r.copy");
  delete copy;
  // Only the two leaves of the copy are gone; compiled is still in scope with its own pair.
  EXPECT_EQ(board.destroyed, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
