/*
 * Checks the xor node's result for every pair of child results, and that copying goes to the left
 * child before the right.
 */
#include "events/XorNode.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "testsupport/ScriptedLeaf.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::LeafBoard;
using testsupport::ScriptedLeaf;
using testsupport::textOf;

// The low bit is the xor of the low bits, and 0x10 is set only when both sides have it: 0x11 with
// 0x11 gives 0x10, but 0x11 with 0x01 gives 0x00.
TEST(XorNodeTest, ResultTableIsFinalOnlyWhenBothSidesAre) {
  // Row: left result; column: right result 0x00, 0x01, 0x10, 0x11.
  const uint8_t expected[4][4] = {
      {0x00, 0x01, 0x00, 0x01},
      {0x01, 0x00, 0x01, 0x00},
      {0x00, 0x01, 0x10, 0x11},
      {0x01, 0x00, 0x11, 0x10},
  };
  testsupport::expectBinaryResultTable<XorNode>(expected);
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
  // Only the copy's two leaves; the compiled node still holds its own.
  EXPECT_EQ(board.destroyed, 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
