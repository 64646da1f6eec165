// The byte-code post-processing passes: macro merging of basic blocks and
// the resolution of break and continue placeholders in loop bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "types/BytecodeOpInfo.h"
#include "types/CompilerException.h"
#include "core/ZavuvivivuImplementation.h"
#include "interpreter/Interpreter.h"
#include "logging/LoggingService.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/LogLineRecorder.h"
#include "runtime/ZavuvivivuException.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::LogLineRecorder;
using Code = vqtl::List<BytecodeOpInfo>;
using logging::LoggingService;

Code assemble(const std::string& source) {
  BytecodeAssembler code;
  code.text(source);
  return code.list();
}

// Drops the line and processed marks and keeps the bare bytes, so that lists can be compared with
// assembled text.
std::vector<uint8_t> bytesOf(const Code& code) {
  std::vector<uint8_t> bytes;
  for (auto it = code.first(); it.valid(); it.next()) bytes.push_back(it.item().op);
  return bytes;
}

std::vector<uint8_t> bytesOf(const std::string& source) {
  BytecodeAssembler code;
  code.text(source);
  return code.bytes();
}

// Source text in, bytes after merging out; the list that is merged is a temporary of this call.
std::vector<uint8_t> merged(const std::string& source) {
  Code code = assemble(source);
  return bytesOf(Interpreter::mergeToMacroOpcodes(code));
}

TEST(MacroMergerTest, FrequentSequencesBecomeMacroInstructions) {
  struct Case {
    const char* input;
    const char* output;
  };
  // GMEMCPY holds source, target and count: loads from 5, 6, 7 and stores to 9, 10, 11 give 5 9 3.
  // The zeroing runs hold first slot and count, so both need consecutive slots; 3 and 7 are not,
  // and stay two single stores.
  const Case cases[] = {
      {"GLOAD 5; GSTORE 9; GLOAD 6; GSTORE 10; GLOAD 7; GSTORE 11", "GMEMCPY 5 9 3"},
      // The runs would overlap: two separate copies.
      {"GLOAD 5; GSTORE 6; GLOAD 6; GSTORE 7", "GCP 5 6; GCP 6 7"},
      {"ICONST0; GSTORE 3; ICONST0; GSTORE 4; ICONST0; GSTORE 5", "GZEROR 3 3"},
      {"ICONST0; GSTORE 3; ICONST0; GSTORE 7", "GSTORE0 3; GSTORE0 7"},
      {"ICONST0; LSTORE 8; ICONST0; LSTORE 9", "LZEROR 8 2"},
      {"LLOAD 2; ICONST1; IADD", "LLOADINC 2"},
      {"LLOAD 1; LLOAD 2; SLOAD; OLOAD 4", "L2SOLOAD 1 2 4"},
      {"LLOAD 1; LLOAD 2; SLOAD; OSTORE 4", "L2SOLOADSTORE 1 2 4"},
      {"GLOAD 300; OLOAD 2", "GOLOAD 300 2"},
      {"LLOAD 3; OLOAD 1", "LOLOAD 3 1"},
      // Nothing to merge: copied as it is, jumps included.
      {"LLOAD 1; IF 3; ICONST1; RETURN; ICONST0; RETURN", "LLOAD 1; IF 3; ICONST1; RETURN; ICONST0; RETURN"},
  };
  for (const Case& c : cases) EXPECT_EQ(bytesOf(c.output), merged(c.input)) << c.input;
}

TEST(MacroMergerTest, AMergedBlockIsNeverMergedAgain) {
  // Inside a larger block, merged blocks merge neither with the instruction
  // before them nor with the one after, and the two instructions after a
  // block are not merged with each other either.
  struct Case {
    const char* before;
    const char* block;
    const char* after;
    const char* output;
  };
  // Fresh code would merge in the first and third rows, to GCP 4 5 and GSTORE0 3. The last row
  // shows that a macro passes through a second merge unchanged.
  const Case cases[] = {
      {"GLOAD 4", "GSTORE 5", "", "GLOAD 4; GSTORE 5"},
      {"", "LLOAD 1", "LLOAD 2", "LLOAD 1; LLOAD 2"},
      {"", "NOP", "ICONST0; GSTORE 3", "NOP; ICONST0; GSTORE 3"},
      {"", "GLOAD 1; GSTORE 2", "", "GCP 1 2"},
  };
  for (const Case& c : cases) {
    Code inner = assemble(c.block);
    // The first merge marks the block's entries as processed, and the marks travel with them into
    // the larger list.
    Code block = Interpreter::mergeToMacroOpcodes(inner);
    Code whole = assemble(c.before);
    whole.append(block);
    Code tail = assemble(c.after);
    whole.append(tail);
    EXPECT_EQ(bytesOf(c.output), bytesOf(Interpreter::mergeToMacroOpcodes(whole))) << c.block;
  }
}

TEST(MacroMergerTest, ResultIsMarkedProcessedAndKeepsPositionsWhileTheInputStays) {
  BytecodeAssembler code;
  code.line(4).text("GLOAD 5; GSTORE 9").line(6).text("GLOAD 6; GSTORE 10");
  Code input = code.list();
  Code result = Interpreter::mergeToMacroOpcodes(input);
  EXPECT_EQ(code.bytes(), bytesOf(input));
  // One GMEMCPY opcode and its six operand bytes, for both source lines together.
  ASSERT_EQ(7u, result.count());
  for (auto it = result.first(); it.valid(); it.next()) {
    EXPECT_TRUE(it.item().processed);
    EXPECT_EQ(4u, it.item().debug.line) << "the macro and its operands keep the first instruction's line";
  }
}

TEST(MacroMergerTest, DecisionsAreLoggedAtDebug) {
  LogLineRecorder log(LoggingService::DEBUG);
  merged("GLOAD 5; GSTORE 9; GLOAD 6; GSTORE 10; ICONST0; GSTORE 3; ICONST0; GSTORE 7");
  EXPECT_TRUE(log.has("merging, opcodes = GLOAD, GSTORE to GCP"));
  // The second pair continues the first: 6 is 5 + 1 and 10 is 9 + 1, with one copy gathered so
  // far.
  EXPECT_TRUE(log.has("Considering a gmemcpy: la=6, sa=10, gmcpsrc=5, gmcptgt=9, gmcpn=1"));
  // Here the run would need slot 3 + 1 = 4, but the store goes to 7.
  EXPECT_TRUE(log.has("Considering a gzeror: sa=7, gztgt=3, gzn=1"));
}

class BytecodeDumpTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VQ_DUMP_BYTECODE", "1", 1); }
  void TearDown() override {
    unsetenv("VQ_DUMP_BYTECODE");
    // A process-wide switch: left on, it would turn off merging for the tests that follow.
    ZavuvivivuImplementation::nooptimize = false;
  }
};

TEST_F(BytecodeDumpTest, EachMergedBlockIsDisassembledToTheLog) {
  LogLineRecorder log(LoggingService::INFO);
  BytecodeAssembler code;
  code.line(12).text("GLOAD 5; GSTORE 9; RETURNVOID");
  Code input = code.list();
  Interpreter::mergeToMacroOpcodes(input);
  const std::vector<std::string> expected = {"Bytecode for basic block:", "12 : GCP 0 5 0 9", "12 : RETURNVOID"};
  EXPECT_EQ(expected, log.linesAt(LoggingService::INFO));
}

TEST_F(BytecodeDumpTest, UnoptimisedCodeIsHandedBackAsItIs) {
  ZavuvivivuImplementation::nooptimize = true;
  LogLineRecorder log(LoggingService::INFO);
  Code input = assemble("GLOAD 5; GSTORE 9");
  Code result = Interpreter::mergeToMacroOpcodes(input);
  EXPECT_EQ(bytesOf("GLOAD 5; GSTORE 9"), bytesOf(result));
  // With optimising off the entries move to the result and leave the input empty, unlike a real
  // merge, which keeps its input.
  EXPECT_TRUE(input.empty());
  EXPECT_FALSE(result.first().item().processed);
  const std::vector<std::string> expected = {"Bytecode:", "1 : GLOAD 0 5", "1 : GSTORE 0 9"};
  EXPECT_EQ(expected, log.linesAt(LoggingService::INFO));
}

TEST(LoopFixupTest, PlaceholdersJumpToTheLoopsTargets) {
  // Ten bytes of body, then a continue, a break and an ordinary jump.
  Code body = assemble("NOP; NOP; NOP; NOP; NOP; NOP; NOP; NOP; NOP; NOP; GOTO -2; GOTO -3; GOTO -2");
  BytecodeAssembler ordinary;
  ordinary.text("GOTO 5");
  Code tail = ordinary.list();
  body.append(tail);
  // The arguments are the break target 60 and the continue target 40, counted from the start of
  // the body. A jump counts from its own end: the continue at 10 ends at 13 and gets 40 - 13 = 27,
  // the break ends at 16 and gets 60 - 16 = 44, and the second continue gets 40 - 19 = 21. The
  // last jump is no placeholder and keeps its 5.
  Interpreter::fixupBreakandContinue(body, 60, 40);
  EXPECT_EQ(bytesOf("NOP; NOP; NOP; NOP; NOP; NOP; NOP; NOP; NOP; NOP; GOTO 27; GOTO 44; GOTO 21; GOTO 5"),
            bytesOf(body));
}

TEST(LoopFixupTest, NestedLoopBodiesResolveAgainstTheirInnermostLoop) {
  // while (c) { while (d) { continue; } break; }: the inner body is fixed
  // first, so the outer fix-up finds only its own placeholder.
  Code inner = assemble("GOTO -2");
  // The inner jump ends at 3, its own target, and becomes GOTO 0. Left for the outer pass, it
  // would end at 6 and get 9 - 6 = 3, continuing the wrong loop.
  Interpreter::fixupBreakandContinue(inner, 3, 3);
  Code outer = assemble("LLOAD 0");
  outer.append(inner);
  Code rest = assemble("GOTO -3");
  outer.append(rest);
  // The break ends at 3 + 3 + 3 = 9, so it gets 20 - 9 = 11.
  Interpreter::fixupBreakandContinue(outer, 20, 9);
  EXPECT_EQ(bytesOf("LLOAD 0; GOTO 0; GOTO 11"), bytesOf(outer));
}

TEST(LoopFixupTest, JumpsBeyondSixteenBitsFailTheCompilation) {
  // The jump ends at 3, so the offsets would be 39997 and -40003, outside -32768 to 32767.
  for (const int target : {40000, -40000}) {
    Code body = assemble("GOTO -3");
    try {
      Interpreter::fixupBreakandContinue(body, target, 0);
      ADD_FAILURE() << target;
    } catch (const CompilerException& e) {
      EXPECT_STREQ("Loop too hard to handle", e.what());
      EXPECT_STREQ("OtherInternalException", e.getType());
    }
  }
  Code empty;
  // Only a placeholder's offset is checked, so far targets do no harm to a body without one.
  Interpreter::fixupBreakandContinue(empty, 40000, 40000);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
