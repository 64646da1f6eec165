// Appending operands to byte-code lists: the bytes, their lines, and the
// range checks that end a compilation.
#include "compiler/codegen/BytecodeEmit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/CompilerException.h"

namespace com::veloq::zavuvivivu::codegen {
namespace {

std::vector<int> bytes(const Code& code) {
  std::vector<int> out;
  for (auto it = code.first(); it.valid(); it.next()) out.push_back(it.item().op);
  return out;
}

struct OperandCase {
  const char* name;
  void (*append)(int value, Code& code, int line);
  int value;
  std::vector<int> expected;  // empty: the append fails
};

void unsigned16(int value, Code& code, int line) { appendUInt16(value, code, line, "Too many things"); }
void signed16(int value, Code& code, int line) { appendInt16(value, code, line, "Too many things"); }
void unsigned32(int value, Code& code, int line) { appendUInt32(value, code, line); }

TEST(BytecodeEmitTest, OperandsAreWrittenHighByteFirstOrRefusedWithTheCallersMessage) {
  const OperandCase cases[] = {
      {"u16 0", unsigned16, 0, {0x00, 0x00}},
      {"u16 258", unsigned16, 258, {0x01, 0x02}},
      {"u16 65535", unsigned16, 65535, {0xFF, 0xFF}},
      {"u16 65536", unsigned16, 65536, {}},
      {"u16 -1", unsigned16, -1, {}},
      {"s16 -32768", signed16, -32768, {0x80, 0x00}},
      {"s16 -1", signed16, -1, {0xFF, 0xFF}},
      {"s16 -3", signed16, -3, {0xFF, 0xFD}},
      {"s16 32767", signed16, 32767, {0x7F, 0xFF}},
      {"s16 32768", signed16, 32768, {}},
      {"s16 -32769", signed16, -32769, {}},
      {"u32 258", unsigned32, 258, {0x00, 0x00, 0x01, 0x02}},
      {"u32 -2", unsigned32, -2, {0xFF, 0xFF, 0xFF, 0xFE}},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Code code;
    emitOp(code, 80, 12);
    if (c.expected.empty()) {
      try {
        c.append(c.value, code, 12);
        ADD_FAILURE() << "no exception";
      } catch (const CompilerException& e) {
        EXPECT_EQ(std::string("Too many things"), e.what());
        EXPECT_EQ(std::string("OtherInternalException"), e.getType());
        EXPECT_EQ(-1, e.getLine());
      }
      // Nothing of the operand was appended.
      EXPECT_EQ(std::vector<int>{80}, bytes(code));
      continue;
    }
    c.append(c.value, code, 12);
    std::vector<int> expected{80};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, bytes(code));
    // Every byte carries the line of its instruction.
    for (auto it = code.first(); it.valid(); it.next()) EXPECT_EQ(12u, it.item().debug.line);
  }
}

TEST(BytecodeEmitTest, AnOpcodeWithItsOperandIsOneStretchOfTheList) {
  Code code;
  emitOpU16(code, 70, 300, 4, "Too many locals defined");
  emitOpU16(code, 71, 2, 5, "Too many locals defined");
  EXPECT_EQ((std::vector<int>{70, 0x01, 0x2C, 71, 0x00, 0x02}), bytes(code));
  std::vector<unsigned> lines;
  for (auto it = code.first(); it.valid(); it.next()) lines.push_back(it.item().debug.line);
  EXPECT_EQ((std::vector<unsigned>{4, 4, 4, 5, 5, 5}), lines);
  EXPECT_THROW(emitOpU16(code, 70, 70000, 6, "Too many locals defined"), CompilerException);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::codegen
