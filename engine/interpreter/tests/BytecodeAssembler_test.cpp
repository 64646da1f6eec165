#include "testsupport/BytecodeAssembler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "types/OpcodeLookup.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;

TEST(BytecodeAssemblerTest, JumpOffsetsCountFromTheEndOfTheInstruction) {
  BytecodeAssembler code;
  code.text(
      "top: NOP\n"
      "GOTO next            # offset 0: the next instruction\n"
      "next: IF top; FORINC 1 2 top\n"
      "self: GOTO self      # minus its own length\n"
      "RETURNVOID");
  EXPECT_EQ((std::vector<uint8_t>{OP_NOP, OP_GOTO, 0, 0, OP_IF, 0xFF, 0xF9, OP_FORINC, 0, 1, 0, 2, 0xFF, 0xF2,
                                  OP_GOTO, 0xFF, 0xFD, OP_RETURNVOID}),
            code.bytes());
  EXPECT_EQ(14u, code.positionOf("self"));
}

TEST(BytecodeAssemblerTest, FluentAndTextFormsAgree) {
  BytecodeAssembler fluent;
  fluent.label("loop").op("LLOAD").u16(0).op("CLOAD32").u32(0x01020304).op("IFLOG").to("loop").u8(3);
  fluent.op("GOTO").s16(-3);
  BytecodeAssembler text;
  text.text("loop: LLOAD 0; CLOAD32 16909060; IFLOG loop 3; GOTO -3");
  EXPECT_EQ(fluent.bytes(), text.bytes());
  const std::vector<uint8_t> bytes = text.bytes();
  EXPECT_EQ((std::vector<uint8_t>{OP_LLOAD, 0, 0, OP_CLOAD32, 1, 2, 3, 4, OP_IFLOG, 0xFF, 0xF4, 3, OP_GOTO, 0xFF,
                                  0xFD}),
            bytes);
}

TEST(BytecodeAssemblerTest, MistakesInTheTestCodeAreReported) {
  const char* broken[] = {
      "NOSUCH",             // unknown instruction
      "LLOAD",              // operand missing
      "LLOAD 1 2",          // operand too many
      "GOTO nowhere",       // unknown label
      "LLOAD 70000",        // beyond u16
      "x: NOP; x: NOP",     // label twice
  };
  for (const char* source : broken) {
    SCOPED_TRACE(source);
    BytecodeAssembler code;
    EXPECT_THROW(
        {
          code.text(source);
          code.bytes();
        },
        std::logic_error);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
