#include "events/XorNode.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "testsupport/ScriptedLeaf.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::LeafBoard;
using testsupport::ScriptedLeaf;
using testsupport::textOf;

constexpr uint8_t kResults[] = {0x00, 0x01, 0x10, 0x11};

TEST(XorNodeTest, ResultTableIsFinalOnlyWhenBothSidesAre) {
  // Row: left result; column: right result 0x00, 0x01, 0x10, 0x11.
  const uint8_t expected[4][4] = {
      {0x00, 0x01, 0x00, 0x01},
      {0x01, 0x00, 0x01, 0x00},
      {0x00, 0x01, 0x10, 0x11},
      {0x01, 0x00, 0x11, 0x10},
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(testing::Message() << "l=" << int(kResults[i]) << " r=" << int(kResults[j]));
      LeafBoard board;
      XorNode node(new ScriptedLeaf(board, "l", kResults[i]), new ScriptedLeaf(board, "r", kResults[j]));
      EXPECT_EQ(node.evaluate(false), expected[i][j]);
      EXPECT_EQ(board.take(), "l.evaluate r.evaluate");
      EXPECT_EQ(node.evaluate(true), expected[i][j]);
      EXPECT_EQ(board.take(), "l.evaluate(recovering) r.evaluate(recovering)");
    }
  }
}

TEST(XorNodeTest, CopiesLeftThenRightAndWritesItsText) {
  LeafBoard board;
  XorNode compiled(new ScriptedLeaf(board, "l"), new ScriptedLeaf(board, "r"));
  EXPECT_EQ(textOf(compiled), " ( xor , l , r ) ");
  EventExpressionNode* copy = compiled.copy(nullptr);
  EXPECT_EQ(typeid(*copy), typeid(XorNode));
  EXPECT_EQ(copy->getId(), 0);
  EXPECT_EQ(board.take(), "l.copy r.copy");
  delete copy;
  EXPECT_EQ(board.destroyed, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
