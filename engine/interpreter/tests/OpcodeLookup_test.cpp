/*
 * Compares chosen rows of the opcode table with fixed values, then walks the whole table for a
 * name in each entry and for which opcodes count as merged.
 */
#include "interpreter/OpcodeLookup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace com::veloq::zavuvivivu {
namespace {

struct Expected {
  unsigned op;
  const char* name;
  uint32_t operandBytes;
  int32_t stackEffect;
  // Instructions saved by a macro: LLOADINC stands for LLOAD, ICONST1 and IADD, so it saves 2.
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
    // Tests both directions: opcodes 111 to 124 must have a nonzero count, and the others zero.
    EXPECT_EQ(op >= 111 && op <= 124, opcodeLookup[op].merged != 0);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
