// The stack-usage analysis that sizes an action's frame, its code-generation
// errors, and line lookup by code position.
#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Coverage.h"
#include "interpreter/CoverageReport.h"
#include "interpreter/Interpreter.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/TestMonitor.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::InterpreterHarness;

// Each test assembles a small action from mnemonics or raw bytes, runs the analysis over it and
// reads the frame size, the error or the records that result. The harness is a member, so every
// test works on a new one.
class StackUsageTest : public ::testing::Test {
 protected:
  // An action of the harness's monitor whose frame size the analysis sets.
  ZavuvivivuAction* analysed(const std::string& source, unsigned params, unsigned extraLocals) {
    // The last argument is the frame size the action starts with. It is 0 here, so the size a test
    // reads afterwards comes from the analysis and not from the harness.
    ZavuvivivuAction* a = h.action(source, params, extraLocals, 0);
    Interpreter::calculateActionStackUsage(a);
    return a;
  }

  InterpreterHarness h;
};

// The expected sizes follow one sum: all locals, parameters included, plus the deepest operand
// stack, less the parameters, plus 4 link slots. The parameters are taken off because the caller
// has already pushed them as operands. The third case has 3 locals, depth 2 and 2 parameters: 3 +
// 2 - 2 + 4 = 7.
TEST_F(StackUsageTest, FrameSizeIsLocalsPlusDeepestDepthLessParametersPlusLinkSlots) {
  struct Case {
    const char* source;
    unsigned params;
    unsigned extraLocals;
    uint32_t frameSize;
  };
  // Depth is followed along the control flow, not along the text. In the case with `deep`, IFNOT
  // pops its condition, the fall-through path reaches depth 1 and the jump path depth 3, which
  // gives 3 + 4 = 7. STACKLOAD with count 3 gives 1 local + 3 + 4 = 8, and DIE ends its path at
  // depth 0, which leaves just the 4 link slots.
  const Case cases[] = {
      {"RETURNVOID", 0, 0, 4},
      {"ICONST1; ICONST1; IADD; RETURN", 0, 0, 6},
      {"LLOAD 0; LLOAD 1; IADD; LSTORE 2; LLOAD 2; RETURN", 2, 1, 7},
      // Both branches meet with one value.
      {"ICONST1; IF other; ICONST1; GOTO end; other: ICONST0; end: RETURN", 0, 0, 5},
      // The deepest point lies on the branch taken by the jump.
      {"ICONST1; IFNOT deep; ICONST1; RETURN; deep: ICONST1; ICONST1; ICONST1; POP; POP; RETURN", 0, 0, 7},
      // STACKLOAD pushes its count operand.
      {"STACKLOAD 0 0 3; POP; POP; POP; RETURNVOID", 0, 1, 8},
      // Both the protected code and the handler are walked.
      {"TRY handler 0 65535; ICONST1; POP; RETURNVOID; handler: ICONST1; ICONST1; POP; POP; RETURNVOID", 0, 0, 6},
      // Code after DIE is not reached.
      {"DIE; ICONST1; ICONST1; ICONST1", 0, 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.frameSize, analysed(c.source, c.params, c.extraLocals)->frameSize) << c.source;
  }
}

TEST_F(StackUsageTest, CallsConsumeTheCalleesArgumentsAndPushItsResult) {
  testsupport::TestMonitor& monitor = *h.monitor;
  ZavuvivivuAction* callee = monitor.action("callee", {ZavuvivivuType::integerType, ZavuvivivuType::integerType});
  // The SELF calls name their callee by this index, and the analysis has to find the callee
  // through it to know how many arguments to take off. RETURNVOID accepts only an empty stack, so
  // a wrong count would raise an error. The sizes are the depth before the call plus 4: 2 + 4 and
  // 3 + 4.
  const unsigned index = callee->constantIndex;
  const std::string i = std::to_string(index);
  // A void callee of two parameters leaves nothing: without the call rule
  // the return would see two values.
  EXPECT_EQ(6u, analysed("ICONST1; ICONST1; SELFVOIDCALL " + i + "; RETURNVOID", 0, 0)->frameSize);
  // A spawn to a context takes the context value too.
  EXPECT_EQ(7u, analysed("ICONST1; ICONST1; ICONST0; SELFSPAWNTO " + i + "; RETURNVOID", 0, 0)->frameSize);
}

TEST_F(StackUsageTest, InconsistentCodeFailsTheAnalysisInsteadOfTheProcess) {
  struct Case {
    const char* source;
    std::string message;
  };
  // The depth in a message is what remains after the instruction has taken its own operand: RETURN
  // after two pushes reports 1, THROW after three reports 2, and RETURNVOID, which takes nothing,
  // reports 1 after one push. In the first case `end` is reached with depth 2 by the fall-through
  // path and with depth 1 from `other`.
  const Case cases[] = {
      {"ICONST1; IF other; ICONST1; ICONST1; GOTO end; other: ICONST0; end: POP; RETURN",
       "Internal error in code generation: stack depth mismatch at control flow join"},
      {"ICONST1; ICONST1; RETURN", "return leaves a non-empty stack. Stack depth is 1"},
      {"ICONST1; ICONST1; ICONST1; THROW", "return leaves a non-empty stack. Stack depth is 2"},
      {"ICONST1; RETURNVOID", "return leaves a non-empty stack. Stack depth is 1"},
  };
  for (const Case& c : cases) {
    ZavuvivivuAction* a = h.action(c.source, 0, 0, 0);
    try {
      Interpreter::calculateActionStackUsage(a);
      // Non-fatal, so a case that is wrongly accepted does not hide the results of the cases after
      // it.
      ADD_FAILURE() << c.source;
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ("OtherInternalException", e.getType()) << c.source;
      const std::string text = e.what();
      EXPECT_NE(std::string::npos, text.find(c.message)) << text;
      // rfind with position 0 is a starts-with test. Messages that begin with `return` must also
      // carry the prefix that names the action; the join message has its own wording and is only
      // searched for.
      if (c.message.rfind("return", 0) == 0) {
        EXPECT_EQ(0u, text.find("Internal error in code generation for " + a->getName() + ": ")) << text;
      }
    }
  }
}

TEST_F(StackUsageTest, BrokenCodeIsAnErrorNotAnOutOfBoundsRead) {
  BytecodeAssembler truncated;
  truncated.op("ICONST1").raw(68).raw(0);  // GLOAD missing its second operand byte
  BytecodeAssembler unknown;
  unknown.raw(200);
  for (const BytecodeAssembler* code : {&truncated, &unknown}) {
    ZavuvivivuAction* a = h.action(*code, 0, 0, 0);
    EXPECT_THROW(Interpreter::calculateActionStackUsage(a), ZavuvivivuException);
  }
}

// The analysis on a thread whose stack holds a few hundred native frames at
// most: thousands of branches on one path must not recurse.
void* analyseOnSmallStack(void* action) {
  // There is no catch here: an exception that leaves a thread's start routine ends the whole
  // process, so the action passed in must have valid code.
  Interpreter::calculateActionStackUsage(static_cast<ZavuvivivuAction*>(action));
  return nullptr;
}

TEST_F(StackUsageTest, ThousandsOfBranchesDoNotRecurseOnTheNativeStack) {
  BytecodeAssembler code;
  constexpr int kIfs = 20000;
  // Each round is balanced: LLOAD pushes one value, IF pops it, and the skipped ICONST1 and POP
  // cancel out. Both ways into a label therefore have depth 0, and the deepest point stays 1
  // however many rounds there are.
  for (int i = 0; i < kIfs; ++i) {
    const std::string skip = "s" + std::to_string(i);
    code.op("LLOAD").u16(0).op("IF").to(skip).op("ICONST1").op("POP").label(skip);
  }
  code.op("RETURNVOID");
  ZavuvivivuAction* a = h.action(code, 1, 0, 0);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, &attr, &analyseOnSmallStack, a));
  // The join must come before frameSize is read, because the other thread writes it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(1u + 1u - 1u + 4u, a->frameSize);
}

// The two sizes agree by different routes: the first action has no locals and depth 2, the second
// has 2 locals and depth 0, each plus 4 link slots.
TEST_F(StackUsageTest, EveryActionOfATypeIsSized) {
  ZavuvivivuAction* first = h.action("ICONST1; ICONST1; POP; POP; RETURNVOID", 0, 0, 0);
  ZavuvivivuAction* second = h.action("RETURNVOID", 0, 2, 0);
  Interpreter::calculateStackUsage(first->getOwner());
  EXPECT_EQ(6u, first->frameSize);
  EXPECT_EQ(6u, second->frameSize);
}

TEST_F(StackUsageTest, LineOfACodePosition) {
  BytecodeAssembler code;
  code.line(7).op("ICONST1").line(9).op("RETURN");
  ZavuvivivuAction* a = h.action(code, 0, 0, 5);
  EXPECT_EQ(9u, Interpreter::getLineNum(a, a->code.items() + 1));
  EXPECT_EQ(0xFFFFFFFFu, Interpreter::getLineNum(a, static_cast<const unsigned char*>(nullptr)));
  a->debugInfo.setCount(0);
  EXPECT_EQ(0xFFFFFFFFu, Interpreter::getLineNum(a, a->code.items()));
}

class StackUsageCoverageTest : public StackUsageTest {
 protected:
  // The coverage report, the debugger mode and `nooptimize` are global or static, so they outlive
  // the fixture and must be put back for later tests. resetLocked is called with report.mutex
  // held, as writeCoverageLocked is in codeReport.
  void TearDown() override {
    CoverageReport& report = CoverageReport::coverageReport;
    report.setCoverageEnabled(false);
    // Coverage switched the debugger on, and leaves it on.
    globalthreadsynch->switchMode(ZavuvivivuSynch::kDebugMode, false, 1000, 0);
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    report.resetLocked(false);
    ZavuvivivuImplementation::nooptimize = false;
  }

  static std::string codeReport() {
    CoverageReport& report = CoverageReport::coverageReport;
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    return report.writeCoverageLocked("");
  }

  static BytecodeAssembler twoLines() {
    BytecodeAssembler code;
    code.line(7).text("ICONST1; POP").line(8).text("RETURNVOID");
    return code;
  }
};

TEST_F(StackUsageCoverageTest, EveryReachedInstructionGetsACodeRecordWhileCoverageIsOn) {
  ZavuvivivuAction* off = h.action(twoLines(), 0, 0, 0);
  Interpreter::calculateActionStackUsage(off);
  EXPECT_EQ(nullptr, off->debugInfo[0].coverage) << "no records while coverage is off";

  CoverageReport::coverageReport.setCoverageEnabled(true);
  ZavuvivivuAction* a = h.action(twoLines(), 0, 0, 0);
  const std::string file = a->getOwner()->getFilename();
  for (int pass = 0; pass < 2; ++pass) {  // analysing again replaces the records
    Interpreter::calculateActionStackUsage(a);
    EXPECT_EQ("COVERAGE\nCODE,7,0," + file + "\nCODE,7,1," + file + "\nCODE,8,0," + file + "\n", codeReport());
    ASSERT_NE(nullptr, a->debugInfo[2].coverage);
    EXPECT_EQ(8u, a->debugInfo[2].coverage->getLine());
  }

  // The "::generic" forms of actions are left out.
  ZavuvivivuAction* generic = h.monitor->action("act::generic", {});
  generic->lookupEnabled = false;
  twoLines().install(*generic, 0);
  Interpreter::calculateActionStackUsage(generic);
  for (unsigned i = 0; i < generic->debugInfo.count(); ++i) EXPECT_EQ(nullptr, generic->debugInfo[i].coverage);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
