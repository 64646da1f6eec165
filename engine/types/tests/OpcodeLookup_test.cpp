/*
 * Checks the opcode tables that are indexed by opcode number, the patterns that fuse instructions
 * into macro instructions, and the helpers that decode operands. The tables depend on position: an
 * opcode's number is its index, and the order of the patterns decides which of them matches.
 */
#include "types/OpcodeLookup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace com::veloq::zavuvivivu {
namespace {

struct Expected {
  unsigned op;
  const char* name;
  uint32_t operandBytes;
  int32_t stackEffect;
  uint32_t merged;
};

TEST(OpcodeLookupTest, EntriesMatchTheInstructionSet) {
  const Expected table[] = {
      {0, "ERROP", 0, 0, 0},      {1, "NOP", 0, 0, 0},         {47, "DLT_", 0, -1, 0},
      {59, "CLOAD", 2, 1, 0},     {60, "CLOAD32", 4, 1, 0},    {70, "LLOAD", 2, 1, 0},
      {75, "SSTORE", 0, -3, 0},   {89, "DYNAMICCALL", 4, 0, 0}, {95, "IFLOG", 3, 0, 0},
      {113, "GMEMCPY", 6, 0, 3},  {123, "LLOADINC", 2, 1, 2},  {124, "FORINC", 6, 0, 7},
      {144, "CHECKSEQSIZE", 2, -1, 0},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.op);
    EXPECT_STREQ(e.name, opcodeLookup[e.op].name);
    EXPECT_EQ(e.operandBytes, opcodeLookup[e.op].operandBytes);
    EXPECT_EQ(e.stackEffect, opcodeLookup[e.op].stackEffect);
    EXPECT_EQ(e.merged, opcodeLookup[e.op].merged);
  }
}

TEST(OpcodeLookupTest, OnlyMacroInstructionsMerge) {
  for (unsigned op = 0; op < kOpcodeCount; ++op) {
    SCOPED_TRACE(op);
    EXPECT_NE(nullptr, opcodeLookup[op].name);
    // Exactly the opcodes 111 to 124 carry a merged count. LLOADINC (123) has 2 and FORINC (124)
    // has 7, while an ordinary opcode such as LLOAD has 0.
    EXPECT_EQ(op >= 111 && op <= 124, opcodeLookup[op].merged != 0);
  }
}

TEST(OpcodeLookupTest, MacroPatternsMakeMacrosAndTryTheLongerContextFirst) {
  ASSERT_EQ(16u, kMacroOpcodeCount);
  for (unsigned i = 0; i < kMacroOpcodeCount; ++i) {
    const MacroOpcode& m = macroOpcodes[i];
    SCOPED_TRACE(i);
    EXPECT_NE(0u, opcodeLookup[m.result].merged) << "the result is a macro instruction";
    // A pattern that needs a preceding opcode comes before the same pair
    // without one, else it could never match.
    for (unsigned j = 0; j < i && m.preceding != 0; ++j) {
      EXPECT_FALSE(macroOpcodes[j].preceding == 0 && macroOpcodes[j].first == m.first &&
                   macroOpcodes[j].second == m.second)
          << "shadowed by pattern " << j;
    }
  }
  EXPECT_EQ(OP_GOLOAD, macroOpcodes[0].result);
  EXPECT_EQ((MacroOpcode{OP_LLOAD, OP_ICONST1, OP_IADD, OP_LLOADINC}.result), macroOpcodes[15].result);
  EXPECT_EQ(OP_LLOAD, macroOpcodes[15].preceding);
}

TEST(OpcodeLookupTest, OperandsAreBigEndianAndOffsetsSigned) {
  // The first two bytes give 0xFFFE, which is 65534 unsigned and 65534 - 65536 = -2 as a signed
  // offset.
  const uint8_t bytes[] = {0xFF, 0xFE, 0x01, 0x02};
  EXPECT_EQ(0xFFFEu, readU16(bytes));
  EXPECT_EQ(-2, readS16(bytes));
  EXPECT_EQ(0xFFFE0102u, readU32(bytes));
  EXPECT_EQ(47, findOpcode("DLT_"));
  // The whole name has to match: DLT is only a prefix of DLT_, so the result is -1 and not 47.
  EXPECT_EQ(-1, findOpcode("DLT"));
  EXPECT_EQ(6u, opcodeOperandBytes(OP_FORINC));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
