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

constexpr uint8_t kResults[] = {0x00, 0x01, 0x10, 0x11};

TEST(OrNodeTest, ResultTableEvaluatesBothSidesLeftFirstAndStopsNeither) {
  // Row: left result; column: right result 0x00, 0x01, 0x10, 0x11.
  const uint8_t expected[4][4] = {
      {0x00, 0x01, 0x00, 0x11},
      {0x01, 0x01, 0x01, 0x11},
      {0x00, 0x01, 0x10, 0x11},
      {0x11, 0x11, 0x11, 0x11},
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(testing::Message() << "l=" << int(kResults[i]) << " r=" << int(kResults[j]));
      LeafBoard board;
      OrNode node(new ScriptedLeaf(board, "l", kResults[i]), new ScriptedLeaf(board, "r", kResults[j]));
      EXPECT_EQ(node.evaluate(false), expected[i][j]);
      EXPECT_EQ(board.take(), "l.evaluate r.evaluate");
      EXPECT_EQ(node.evaluate(true), expected[i][j]);
      EXPECT_EQ(board.take(), "l.evaluate(recovering) r.evaluate(recovering)");
    }
  }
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
  EXPECT_EQ(board.destroyed, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
