// The disassemblers: of a code generator's byte list (to the log), of one
// opcode (to standard error) and of an installed action (to a stream).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "types/BytecodeOpInfo.h"
#include "interpreter/Interpreter.h"
#include "logging/LoggingService.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::BytecodeAssembler;
using testsupport::format;
using testsupport::InterpreterHarness;
using testsupport::LogLineRecorder;

TEST(DisassemblerTest, AByteListIsLoggedOneInstructionALine) {
  BytecodeAssembler code;
  code.line(3).text("GLOAD 261; ICONST1").line(4).text("GOTO -3");
  vqtl::List<BytecodeOpInfo> list = code.list();
  LogLineRecorder log(LoggingService::INFO);
  Interpreter::disassemble(list);
  // Operands appear byte by byte, high byte first: 261 is 1 * 256 + 5, and -3 in sixteen bits is
  // 0xFFFD, shown as 255 253.
  const std::vector<std::string> expected = {"3 : GLOAD 1 5", "3 : ICONST1", "4 : GOTO 255 253"};
  EXPECT_EQ(expected, log.lines());
}

TEST(DisassemblerTest, AListEndingInsideAnInstructionStopsThere) {
  BytecodeAssembler code;
  code.op("ICONST0").raw(111).raw(0).raw(1);  // GOLOAD with one of its four operand bytes missing
  vqtl::List<BytecodeOpInfo> list = code.list();
  LogLineRecorder log(LoggingService::INFO);
  Interpreter::disassemble(list);
  // The cut-off instruction is not named; the marker takes its place after the last complete one.
  const std::vector<std::string> expected = {"1 : ICONST0", "<premature end>"};
  EXPECT_EQ(expected, log.lines());
}

TEST(DisassemblerTest, AnOpcodeIsItsName) {
  testing::internal::CaptureStderr();
  // The cast selects the overload for a single opcode, and the name it prints ends in a newline.
  Interpreter::disassemble(static_cast<uint8_t>(113));
  EXPECT_EQ("GMEMCPY\n", testing::internal::GetCapturedStderr());
}

TEST(DisassemblerTest, AnActionShowsItsSignatureCodeAndTheDispatchesItsMacrosSave) {
  InterpreterHarness h;
  BytecodeAssembler code;
  code.line(7).text("GCP 1 2").line(8).text("L2SOLOAD 1 0 3; POP; RETURNVOID");
  ZavuvivivuAction* a = h.action(code, 1, 1, 10);

  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(nullptr, out);
  Interpreter::disassemble(a, out);
  // The stream has to be closed before text and size are read, as open_memstream settles them only
  // on a flush or close. The buffer is malloc'd, so it is copied and then freed here.
  std::fclose(out);
  const std::string shown(text, size);
  std::free(text);

  // The addresses follow from the instruction lengths: GCP takes 1 + 4 bytes, so L2SOLOAD starts
  // at 5; that takes 1 + 6 bytes, so POP is at 12 and RETURNVOID at 13.
  const unsigned char* c = a->code.items();
  std::string expected = a->getOwner()->getFullName() + " [" + std::to_string(a->constantIndex) + "] " +
                         a->getName() + ":\n";
  expected += "        param 0: integer p0\n";
  expected += "        local 1: integer l0\n";
  expected += format("@%p [7] : {1} GCP[7] :  0[7] :  1[7] :  0[7] :  2\n", static_cast<const void*>(c));
  expected += format("@%p [8] : {3} L2SOLOAD[8] :  0[8] :  1[8] :  0[8] :  0[8] :  0[8] :  3\n",
                     static_cast<const void*>(c + 5));
  expected += format("@%p [8] : POP\n", static_cast<const void*>(c + 12));
  expected += format("@%p [8] : RETURNVOID\n", static_cast<const void*>(c + 13));
  // The sum of the numbers in braces: 1 for GCP and 3 for L2SOLOAD.
  expected += "Saving: 4\n";
  EXPECT_EQ(expected, shown);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
