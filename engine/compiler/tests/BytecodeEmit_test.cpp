// The byte-code emission helpers: operand widths and range checks, the
// debug record of every entry, and the opcode table the code generator
// shares with the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "compiler/codegen/BytecodeEmit.h"
#include "types/OpcodeLookup.h"

namespace com::veloq::zavuvivivu {
namespace {

using codegen::Code;

std::vector<int> bytesOf(const Code& code) {
  std::vector<int> out;
  for (auto it = code.first(); it.valid(); it.next()) out.push_back(it.item().op);
  return out;
}

struct OperandCase {
  enum Kind { u16, s16, u32 } kind;
  int value;
  std::vector<int> bytes;  // empty: the append fails
};

class BytecodeEmitOperandTest : public ::testing::TestWithParam<OperandCase> {};

TEST_P(BytecodeEmitOperandTest, AppendsBigEndianOrFailsWithTheCallersMessage) {
  const OperandCase& c = GetParam();
  Code code;
  auto append = [&] {
    if (c.kind == OperandCase::u16) codegen::appendUInt16(c.value, code, 12, "Too many things");
    if (c.kind == OperandCase::s16) codegen::appendInt16(c.value, code, 12, "Too many things");
    if (c.kind == OperandCase::u32) codegen::appendUInt32(c.value, code, 12);
  };
  if (c.bytes.empty()) {
    try {
      append();
      FAIL() << "no failure for " << c.value;
    } catch (const CompilerException& e) {
      EXPECT_STREQ("Too many things", e.what());
      EXPECT_STREQ("OtherInternalException", e.getType());
      EXPECT_EQ(-1, e.getLine());
    }
    EXPECT_TRUE(code.empty()) << "a failed append appends nothing";
    return;
  }
  append();
  EXPECT_EQ(c.bytes, bytesOf(code)) << c.value;
  for (auto it = code.first(); it.valid(); it.next()) {
    const BytecodeOpInfo& entry = it.item();
    EXPECT_EQ(12u, entry.debug.line);
    EXPECT_EQ(1, entry.debug.savedOpcode);
    EXPECT_EQ(0u, entry.debug.breakpointId);
    EXPECT_EQ(nullptr, entry.debug.signature);
    EXPECT_EQ(nullptr, entry.debug.coverage);
    EXPECT_FALSE(entry.processed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operands, BytecodeEmitOperandTest,
    ::testing::Values(OperandCase{OperandCase::u16, 0, {0, 0}}, OperandCase{OperandCase::u16, 65535, {0xFF, 0xFF}},
                      OperandCase{OperandCase::u16, 0x1234, {0x12, 0x34}}, OperandCase{OperandCase::u16, 65536, {}},
                      OperandCase{OperandCase::u16, -1, {}}, OperandCase{OperandCase::s16, -32768, {0x80, 0x00}},
                      OperandCase{OperandCase::s16, -1, {0xFF, 0xFF}}, OperandCase{OperandCase::s16, 32767, {0x7F, 0xFF}},
                      OperandCase{OperandCase::s16, 32768, {}}, OperandCase{OperandCase::s16, -32769, {}},
                      OperandCase{OperandCase::u32, 258, {0, 0, 1, 2}},
                      OperandCase{OperandCase::u32, 70000, {0x00, 0x01, 0x11, 0x70}},
                      OperandCase{OperandCase::u32, -2, {0xFF, 0xFF, 0xFF, 0xFE}}));

// The instruction set as the byte-code format fixes it: code, name,
// operand bytes, stack change, folded instructions.
struct OpcodeRow {
  unsigned code;
  const char* name;
  uint32_t operands;
  int32_t stack;
  uint32_t folded;
};

const OpcodeRow kFormat[] = {
    {0, "ERROP", 0, 0, 0}, {1, "NOP", 0, 0, 0}, {2, "DUP", 0, 1, 0}, {3, "POP", 0, -1, 0}, {4, "SWAP", 0, 0, 0},
    {5, "IADD", 0, -1, 0}, {6, "ISUB", 0, -1, 0}, {7, "IMUL", 0, -1, 0}, {8, "IDIV", 0, -1, 0},
    {9, "IMOD", 0, -1, 0}, {10, "INEG", 0, 0, 0}, {11, "INOT", 0, 0, 0}, {12, "IAND", 0, -1, 0},
    {13, "IOR", 0, -1, 0}, {14, "IXOR", 0, -1, 0}, {15, "ISL", 0, -1, 0}, {16, "ISR", 0, -1, 0},
    {17, "FADD", 0, -1, 0}, {18, "FSUB", 0, -1, 0}, {19, "FMUL", 0, -1, 0}, {20, "FDIV", 0, -1, 0},
    {21, "FNEG", 0, 0, 0}, {22, "DADD", 0, -1, 0}, {23, "DSUB", 0, -1, 0}, {24, "DMUL", 0, -1, 0},
    {25, "DDIV", 0, -1, 0}, {26, "DNEG", 0, 0, 0}, {27, "BNOT", 0, 0, 0}, {28, "BAND", 0, -1, 0},
    {29, "BOR", 0, -1, 0}, {30, "BXOR", 0, -1, 0}, {31, "BEQ", 0, -1, 0}, {32, "SCAT", 0, -1, 0},
    {33, "IEQ", 0, -1, 0}, {34, "INEQ", 0, -1, 0}, {35, "ILT", 0, -1, 0}, {36, "ILTE", 0, -1, 0},
    {37, "IGT", 0, -1, 0}, {38, "IGTE", 0, -1, 0}, {39, "FEQ", 0, -1, 0}, {40, "FNEQ", 0, -1, 0},
    {41, "FLT", 0, -1, 0}, {42, "FLTE", 0, -1, 0}, {43, "FGT", 0, -1, 0}, {44, "FGTE", 0, -1, 0},
    {45, "DEQ", 0, -1, 0}, {46, "DNEQ", 0, -1, 0}, {47, "DLT_", 0, -1, 0}, {48, "DLTE", 0, -1, 0},
    {49, "DGT", 0, -1, 0}, {50, "DGTE", 0, -1, 0}, {51, "SEQ", 0, -1, 0}, {52, "SNEQ", 0, -1, 0},
    {53, "SLT", 0, -1, 0}, {54, "SLTE", 0, -1, 0}, {55, "SGT", 0, -1, 0}, {56, "SGTE", 0, -1, 0},
    {57, "B_REQ", 0, -1, 0}, {58, "B_RCMP", 0, -1, 0}, {59, "CLOAD", 2, 1, 0}, {60, "CLOAD32", 4, 1, 0},
    {61, "CPEERLOAD", 4, 1, 0}, {62, "ICONST0", 0, 1, 0}, {63, "ICONST1", 0, 1, 0}, {64, "ICONSTM1", 0, 1, 0},
    {65, "BCONSTTRUE", 0, 1, 0}, {66, "CURRENTTIME", 0, 1, 0}, {67, "DEFCONS", 2, 1, 0}, {68, "GLOAD", 2, 1, 0},
    {69, "GSTORE", 2, -1, 0}, {70, "LLOAD", 2, 1, 0}, {71, "LSTORE", 2, -1, 0}, {72, "OLOAD", 2, 0, 0},
    {73, "OSTORE", 2, -2, 0}, {74, "SLOAD", 0, -1, 0}, {75, "SSTORE", 0, -3, 0}, {76, "SAPPEND", 0, -2, 0},
    {77, "SVALIDINDEX", 0, -1, 0}, {78, "DLOAD", 0, -1, 0}, {79, "DSTORE", 0, -3, 0}, {80, "GOTO", 2, 0, 0},
    {81, "IF", 2, -1, 0}, {82, "IFNOT", 2, -1, 0}, {83, "SELFSPAWN", 2, 0, 0}, {84, "DIE", 0, 0, 0},
    {85, "SELFCALL", 2, 0, 0}, {86, "SELFVOIDCALL", 2, 0, 0}, {87, "OTHERCALL", 2, 0, 0},
    {88, "OTHERVOIDCALL", 2, 0, 0}, {89, "DYNAMICCALL", 4, 0, 0}, {90, "DYNAMICVOIDCALL", 4, 0, 0},
    {91, "CREATECLOSURE", 4, 0, 0}, {92, "RETURN", 0, -1, 0}, {93, "RETURNVOID", 0, 0, 0}, {94, "PRINT", 0, -1, 0},
    {95, "IFLOG", 3, 0, 0}, {96, "LOGLEVEL", 1, -1, 0}, {97, "ROUTE", 0, -1, 0}, {98, "EMIT", 0, -2, 0},
    {99, "ON", 2, 0, 0}, {100, "NAMEDON", 2, 0, 0}, {101, "LNAMEDON", 4, 0, 0}, {102, "ENQUEUE", 0, -1, 0},
    {103, "EMITEVENT", 0, -2, 0}, {104, "VOIDMETHOD", 2, 0, 0}, {105, "METHOD", 2, 0, 0},
    {106, "SELFSPAWNTO", 2, 0, 0}, {107, "ENQUEUETO", 2, -2, 0}, {108, "BREAK", 0, 0, 0},
    {109, "BREAKONCE", 0, 0, 0}, {110, "ENQUEUETOSEQ", 2, -2, 0}, {111, "GOLOAD", 4, 1, 1}, {112, "GCP", 4, 0, 1},
    {113, "GMEMCPY", 6, 0, 3}, {114, "L2LOAD", 4, 2, 1}, {115, "LOLOAD", 4, 1, 1}, {116, "GSTORE0", 2, 0, 1},
    {117, "LSTORE0", 2, 0, 1}, {118, "GZEROR", 4, 0, 3}, {119, "LZEROR", 4, 0, 3}, {120, "L2SLOAD", 4, 1, 2},
    {121, "L2SOLOAD", 6, 1, 3}, {122, "L2SOLOADSTORE", 6, -1, 3}, {123, "LLOADINC", 2, 1, 2},
    {124, "FORINC", 6, 0, 7}, {125, "FROM", 2, 0, 0}, {126, "NAMEDFROM", 2, 0, 0}, {127, "LNAMEDFROM", 4, 0, 0},
    {128, "STREAMON", 4, 0, 0}, {129, "QUERY", 2, 0, 0}, {130, "STACKSTORE", 6, 0, 0}, {131, "STACKLOAD", 6, 0, 0},
    {132, "TRY", 6, 0, 0}, {133, "CATCH", 0, 0, 0}, {134, "SENDTOSTR", 2, -2, 0}, {135, "SENDTOCHANNEL", 2, -2, 0},
    {136, "CHECKEMPTY", 0, 0, 0}, {137, "UNPACKVALUE", 0, 0, 0}, {138, "THROW", 0, -1, 0},
    {139, "CASTCHECK", 2, 0, 0}, {140, "CASTOPT", 2, 0, 0}, {141, "ISTYPE", 2, 0, 0},
    {142, "UNMATCHEDSWITCHANY", 0, -1, 0}, {143, "DSTORECHECKDUPKEY", 0, -3, 0}, {144, "CHECKSEQSIZE", 2, -1, 0}};

TEST(BytecodeEmitOpcodeTableTest, TheInterpretersTableIsTheFormatsRowForRow) {
  ASSERT_EQ(sizeof kFormat / sizeof kFormat[0], static_cast<size_t>(kOpcodeCount));
  for (const OpcodeRow& row : kFormat) {
    const OpcodeInfo& info = opcodeLookup[row.code];
    EXPECT_STREQ(row.name, info.name) << row.code;
    EXPECT_EQ(row.operands, info.operandBytes) << row.name;
    EXPECT_EQ(row.stack, info.stackEffect) << row.name;
    EXPECT_EQ(row.folded, info.merged) << row.name;
  }
}

TEST(BytecodeEmitTest, AnOpcodeWithItsOperandIsOneStretchOfTheList) {
  Code code;
  codegen::emitOpU16(code, 70, 300, 4, "Too many locals defined");
  codegen::emitOpU16(code, 71, 2, 5, "Too many locals defined");
  EXPECT_EQ((std::vector<int>{70, 0x01, 0x2C, 71, 0x00, 0x02}), bytesOf(code));
  std::vector<unsigned> lines;
  for (auto it = code.first(); it.valid(); it.next()) lines.push_back(it.item().debug.line);
  EXPECT_EQ((std::vector<unsigned>{4, 4, 4, 5, 5, 5}), lines);
  EXPECT_THROW(codegen::emitOpU16(code, 70, 70000, 6, "Too many locals defined"), CompilerException);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
