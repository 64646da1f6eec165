// The code generator's statements: blocks, print, log (plain and guarded),
// die, break and continue, run on the interpreter and laid out as byte
// code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "compiler/codegen/NonLLVMBuilder.h"
#include "compiler/codegen/StatementCode.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/BytecodeAssembler.h"
#include "native/LLVMSplit.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CodegenLayoutTest.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::CompiledRuntime;
using testsupport::RozRunner;
using Lines = std::vector<std::string>;

class CodegenStatementsTest : public testsupport::CodegenLayoutTest {
 protected:
  // The opcode names of an action's code.
  Lines opcodes(const std::string& action) { return opcodeNames(listing("M", action)); }
  // onload's body made of these statements.
  static std::string onload(const std::string& body) {
    return "monitor M {\n  action onload() {\n" + body + "\n  }\n}";
  }
  std::string lead() { return "unit"; }
};

TEST_F(CodegenStatementsTest, PrintInOnloadPrintsItsText) {
  const RozRunner::Outcome out = roz.run(onload("    print \"hello\";"));
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"hello"}, out.printed);
  EXPECT_EQ((Lines{"CLOAD", "PRINT", "RETURNVOID"}), opcodes("onload"));
  // PRINT carries the line of 'print'; the implicit return that of the body.
  ZavuvivivuAction* action = roz.action("M", "onload");
  ASSERT_EQ(5u, action->debugInfo.count());
  EXPECT_EQ(3u, action->debugInfo[3].line);
}

TEST_F(CodegenStatementsTest, BlocksSpliceTheirStatementsInOrderAndEmptyBlocksAddNothing) {
  const RozRunner::Outcome out =
      roz.run(onload("    {}\n    {\n      print \"a\";\n      {\n        print \"b\";\n      }\n    }\n    print \"c\";"));
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"a", "b", "c"}), out.printed);
  EXPECT_EQ((Lines{"CLOAD", "PRINT", "CLOAD", "PRINT", "CLOAD", "PRINT", "RETURNVOID"}), opcodes("onload"));
}

TEST_F(CodegenStatementsTest, ALogOfAPlainMessageIsGuardedByItsLevel) {
  const RozRunner::Outcome out = roz.run(onload("    log \"shown\";\n    log \"hidden\" at DEBUG;"), 6);
  ASSERT_EQ(Lines{}, out.errors);
  ASSERT_EQ(1u, out.logged.size());
  EXPECT_NE(std::string::npos, out.logged[0].find("] shown")) << out.logged[0];
  const Lines code = testsupport::codeListing(roz.code("M", "onload"));
  ASSERT_EQ(7u, code.size());
  // The skip distance is the guarded stretch's length: CLOAD and its operand,
  // LOGLEVEL and its level.
  EXPECT_EQ("IFLOG 00 05 06", code[0]);
  EXPECT_EQ(0u, code[1].rfind("CLOAD ", 0));
  EXPECT_EQ("LOGLEVEL 06", code[2]);
  EXPECT_EQ("IFLOG 00 05 07", code[3]);
  EXPECT_EQ("LOGLEVEL 07", code[5]);
  EXPECT_EQ("RETURNVOID", code[6]);
}

TEST_F(CodegenStatementsTest, LogLevelsAreTheLoggingServicesNumbers) {
  struct Case {
    const char* level;
    int number;
  };
  const Case cases[] = {{"", 6}, {" at DEBUG", 7}, {" at INFO", 6}, {" at ERROR", 4}, {" at TRACE", 8}, {" at CRIT", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    RozRunner fresh;
    const RozRunner::Outcome enabled = fresh.run(onload(std::string("    log \"m\"") + c.level + ";"), c.number);
    ASSERT_EQ(Lines{}, enabled.errors);
    EXPECT_EQ(1u, enabled.logged.size());
    const Lines code = testsupport::codeListing(fresh.code("M", "onload"));
    ASSERT_LE(3u, code.size());
    EXPECT_EQ("IFLOG 00 05 " + testsupport::listedByte(c.number), code[0]);
    EXPECT_EQ("LOGLEVEL " + testsupport::listedByte(c.number), code[2]);
    // One level less verbose: the message is skipped.
    RozRunner quiet;
    EXPECT_EQ(0u, quiet.run(onload(std::string("    log \"m\"") + c.level + ";"), c.number - 1).logged.size());
  }
}

TEST_F(CodegenStatementsTest, ALogWhoseMessageCallsCodeLogsUnguarded) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  action onload() {\n    log text() at WARN;\n  }\n"
      "  action text() returns string {\n    print \"built\";\n    return \"called\";\n  }\n}",
      4);
  ASSERT_EQ(Lines{}, out.errors);
  // Built even though WARN is off.
  EXPECT_EQ(Lines{"built"}, out.printed);
  EXPECT_EQ(0u, out.logged.size());
  EXPECT_EQ((Lines{"SELFCALL", "LOGLEVEL", "RETURNVOID"}), opcodes("onload"));
}

TEST_F(CodegenStatementsTest, AGuardedLogBranchesAroundItsMessageNatively) {
  CompiledRuntime compiled;
  ASSERT_EQ(Lines{}, roz.run(onload("    log \"m\" at DEBUG;")).errors);
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const llvm::Function* f = CompiledRuntime::builtFunction(roz.action("M", "onload"), stream);
    ASSERT_NE(nullptr, f) << stream;
    const Lines lines = testsupport::irLines(*f);
    // The entry branches into "iflog", which asks whether the level logs and
    // goes to "log" or straight to "endlog"; the message is built and logged
    // in "log", which then joins "endlog", where the body returns.
    const Lines wanted = {"br label %iflog", "iflog:", ".M, align 8", "@iflogImpl(ptr %0, ptr %",
                          "label %log, label %endlog", "log:", ".M, align 8", "@logImpl(ptr %0, ptr %",
                          "br label %endlog", "endlog:", "ret void"};
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(lines);
    const Lines blocks = testsupport::blockNames(*f);
    EXPECT_NE(blocks.end(), std::find(blocks.begin(), blocks.end(), "iflog"));
    // Both the test and the log name the monitor's type and the level, 7
    // for DEBUG.
    for (const std::string& line : lines) {
      if (line.find("@iflogImpl(") != std::string::npos) {
        EXPECT_NE(std::string::npos, line.find(", i32 7)")) << line;
      }
      if (line.find("@logImpl(") != std::string::npos) {
        EXPECT_NE(std::string::npos, line.find(", i32 7, ptr %")) << line;
      }
    }
  }
}

TEST_F(CodegenStatementsTest, DieEndsTheInstanceAtOnceWithOneInstructionAtAnyDepth) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  action onload() {\n    print \"before\";\n    stop();\n    print \"after\";\n  }\n"
      "  action stop() {\n    {\n      {\n        die;\n      }\n    }\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"before"}, out.printed);
  EXPECT_EQ(0u, roz.instances());
  EXPECT_EQ((Lines{"DIE", "RETURNVOID"}), opcodes("stop"));
}

// The helpers behind the rules, over the empty builder.
class StatementCodeTest : public ::testing::Test {
 protected:
  StatementCodeTest() { site.builder = &builder; }

  static std::vector<int> bytes(const codegen::Code& code) {
    std::vector<int> out;
    for (auto it = code.first(); it.valid(); it.next()) out.push_back(it.item().op);
    return out;
  }

  com::veloq::NonLLVMBuilder builder;
  codegen::Site<com::veloq::NonLLVMBuilder> site;
};

TEST_F(StatementCodeTest, BreakAndContinueLeaveTheirPlaceholdersForTheLoop) {
  const com::veloq::NonLLVMBasicBlock target;
  EXPECT_EQ((std::vector<int>{80, 0xFF, 0xFD}), bytes(codegen::loopJump(site, &target, true, 3)));
  EXPECT_EQ((std::vector<int>{80, 0xFF, 0xFE}), bytes(codegen::loopJump(site, &target, false, 3)));
  // Outside a loop there is no target.
  const struct {
    bool isBreak;
    const char* message;
  } outside[] = {{true, "Internal error generating break"}, {false, "Internal error generating continue"}};
  for (const auto& c : outside) {
    try {
      codegen::loopJump(site, nullptr, c.isBreak, 9);
      ADD_FAILURE() << "no exception";
    } catch (const CompilerException& e) {
      EXPECT_EQ(std::string(c.message), e.what());
      EXPECT_EQ(9, e.getLine());
      EXPECT_EQ(std::string("OtherInternalException"), e.getType());
    }
  }
}

TEST_F(StatementCodeTest, AnUnknownLevelIsTheByte255) {
  codegen::ExpressionValue<com::veloq::NonLLVMBuilder> message;
  codegen::emitOp(message.code, 59, 1);
  EXPECT_EQ((std::vector<int>{59, 96, 255}), bytes(codegen::logStatement(site, message, -1, 1, nullptr)));
}

TEST_F(StatementCodeTest, AGuardedMessageLongerThanAJumpIsRefused) {
  for (unsigned length : {32765u, 32766u}) {
    SCOPED_TRACE(length);
    codegen::ExpressionValue<com::veloq::NonLLVMBuilder> message;
    for (unsigned i = 0; i < length; ++i) codegen::emitOp(message.code, 1, 1);
    codegen::GuardedLog<com::veloq::NonLLVMBuilder> guard;
    if (length + 2 <= 32767) {
      // NOP never merges: the stretch is the message and LOGLEVEL's two bytes.
      const codegen::Code code = codegen::logStatement(site, message, 6, 1, &guard);
      EXPECT_EQ(length + 6, code.count());
      continue;
    }
    try {
      codegen::logStatement(site, message, 6, 1, &guard);
      ADD_FAILURE() << "no exception";
    } catch (const CompilerException& e) {
      EXPECT_EQ(std::string("Too much code in log expression"), e.what());
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
