// The code generator's actions: prototypes and bodies, the implicit
// return, and the generic variant that takes the arguments as a sequence of
// `any` values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/MThread.h"
#include "testsupport/InterpreterHarness.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "testsupport/BytecodeAssembler.h"
#include "native/LLVMSplit.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CodegenLayoutTest.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::CompiledRuntime;
using testsupport::RozRunner;
using Lines = std::vector<std::string>;

class CodegenActionsTest : public testsupport::CodegenLayoutTest {
 protected:
  std::string peerType(const std::string& type, ZavuvivivuType* peer) {
    return std::to_string(owner(type)->addPeerType(peer));
  }
  std::string peerRoutine(const std::string& type, ZavuvivivuRoutine* routine) {
    return std::to_string(owner(type)->addPeerRoutine(routine));
  }
  // The generic variant's counter slot.
  std::string counter(const std::string& type, const std::string& action) {
    ZavuvivivuAction* generic = roz.action(type, "::generic." + action);
    return std::to_string(generic->members.count() - 1);
  }
};

// The lines of IR that return from action's function in stream.
long returnsOf(ZavuvivivuAction* action, unsigned stream, const std::string& ret) {
  const llvm::Function* f = CompiledRuntime::builtFunction(action, stream);
  EXPECT_NE(nullptr, f);
  if (f == nullptr) return -1;
  const Lines lines = testsupport::irLines(*f);
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind("  " + ret, 0) == 0; });
}

TEST_F(CodegenActionsTest, AnActionWithoutResultEndsWithAVoidReturnEvenAfterAReturn) {
  CompiledRuntime compiled;
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  action onload() {\n    f();\n  }\n  action f() {\n    print \"f\";\n    return;\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"f"}, out.printed);
  const Lines code = listing("M", "f");
  ASSERT_EQ(4u, code.size());
  EXPECT_EQ(0u, code[0].rfind("CLOAD ", 0));
  EXPECT_EQ((Lines{"PRINT", "RETURNVOID", "RETURNVOID"}), Lines(code.begin() + 1, code.end()));
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // Natively the return closes the block: no second return.
    EXPECT_EQ(1, returnsOf(roz.action("M", "f"), stream, "ret void")) << stream;
    // The body without a return gets the native void return.
    EXPECT_EQ(1, returnsOf(roz.action("M", "onload"), stream, "ret void")) << stream;
  }
}

TEST_F(CodegenActionsTest, AnActionWithAResultGetsNoImplicitReturn) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  action onload() {\n    print name();\n  }\n"
      "  action name() returns string {\n    return \"named\";\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"named"}, out.printed);
  const Lines code = listing("M", "name");
  ASSERT_EQ(2u, code.size());
  EXPECT_EQ("RETURN", code[1]);
}

TEST_F(CodegenActionsTest, TheGenericVariantOfAMonitorActionChecksUnboxesAndCallsIt) {
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {}\n  action f(integer a, string b) {}\n}").errors);
  // A monitor action has no receiver: the sequence is in slot 0.
  const std::string q = counter("M", "f");
  EXPECT_EQ(assembled("ICONST0; LSTORE " + q + "; LLOAD 0; CHECKSEQSIZE 2;"
                      "LLOAD 0; LLOAD " + q + "; SLOAD; CASTCHECK " + peerType("M", ZavuvivivuType::integerType) +
                      "; OLOAD 0; LLOAD " + q + "; ICONST1; IADD; LSTORE " + q + ";"
                      "LLOAD 0; LLOAD " + q + "; SLOAD; CASTCHECK " + peerType("M", ZavuvivivuType::stringType) +
                      "; LLOAD " + q + "; ICONST1; IADD; LSTORE " + q + ";"
                      "OTHERCALL " + peerRoutine("M", roz.action("M", "f")) + "; ICONST0; RETURN"),
            listing("M", "::generic.f"));
}

TEST_F(CodegenActionsTest, TheGenericVariantOfAnEventActionPassesTheReceiverAndBoxesTheResult) {
  ASSERT_EQ(Lines{}, roz.run("event E {\n  action f(any a) returns integer {\n    return 1;\n  }\n}").errors);
  ZavuvivivuTypeDependent* box = dynamic_cast<ZavuvivivuTypeDependent*>(ZavuvivivuType::boxedIntegerType);
  ASSERT_NE(nullptr, box);
  const std::string q = counter("E", "f");
  // The receiver is slot 0, the sequence slot 1; an `any` is passed as it
  // is; the integer result is boxed by the built-in "::init::" method.
  EXPECT_EQ(assembled("ICONST0; LSTORE " + q + "; LLOAD 0; LLOAD 1; CHECKSEQSIZE 1;"
                      "LLOAD 1; LLOAD " + q + "; SLOAD; LLOAD " + q + "; ICONST1; IADD; LSTORE " + q + ";"
                      "OTHERCALL " + peerRoutine("E", roz.action("E", "f")) + "; METHOD " +
                      peerRoutine("E", box->getRoutine("::init::")) + "; RETURN"),
            listing("E", "::generic.f"));
}

TEST_F(CodegenActionsTest, TheGenericVariantOfAnActionWithoutParametersChecksForAnEmptySequence) {
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {}\n}").errors);
  const std::string q = counter("M", "onload");
  EXPECT_EQ(assembled("ICONST0; LSTORE " + q + "; LLOAD 0; CHECKSEQSIZE 0; OTHERCALL " +
                      peerRoutine("M", roz.action("M", "onload")) + "; ICONST0; RETURN"),
            listing("M", "::generic.onload"));
}

TEST_F(CodegenActionsTest, TheGenericVariantsNativeCodeLoadsEachElementAndReturnsAnAny) {
  CompiledRuntime compiled;
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {}\n  action f(integer a) {}\n}").errors);
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const llvm::Function* generic = CompiledRuntime::builtFunction(roz.action("M", "::generic.f"), stream);
    ASSERT_NE(nullptr, generic) << stream;
    const Lines lines = testsupport::irLines(*generic);
    // The sequence of arguments is checked for its size (1) through the
    // exception edge, its element loaded inline within its bounds and
    // cast-checked to integer, then f is invoked with the context before the
    // unboxed integer, and the any result of an action without one is null.
    const Lines wanted = {"load ptr, ptr %args",
                          "invoke void @sequenceCheckExpectedSizeImpl(",
                          "label %inbounds, label %outofbounds",
                          "inbounds:",
                          "@.epl.type.integer",
                          "invoke void @castCheckImpl(ptr %0, ptr %",
                          ".M.f(ptr %0, i64 %",
                          "ret ptr null"};
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(lines);
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("@sequenceCheckExpectedSizeImpl(ptr %") != std::string::npos &&
                       line.find(", i64 1, ptr %0)") != std::string::npos;
              }));
    EXPECT_EQ(1, testsupport::invokesOf(*generic, "sequenceCheckExpectedSizeImpl"));
  }
}

// The generic variants run on the interpreter, on an instance of a monitor
// of the harness's (their code names only their own type's tables).
TEST_F(CodegenActionsTest, AGenericVariantRunsItsActionOnTheUnboxedArgumentsAndBoxesTheResult) {
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {}\n"
                             "  action show(integer n, string s) {\n    print s;\n  }\n"
                             "  action same(integer n) returns integer {\n    return n;\n  }\n}")
                         .errors);
  testsupport::InterpreterHarness h;
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(h.instance.get());
  auto sequence = [&](const std::vector<std::pair<ZavuvivivuValue, ZavuvivivuType*>>& items) {
    ZavuvivivuSequence* seq = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args, 0, false);
    for (const auto& item : items) seq->append(ZavuvivivuAnyType::boxIfNeeded(item.first, item.second, args), h.instance.get());
    return ZavuvivivuValue::fromObject(seq);
  };
  const ZavuvivivuValue five = ZavuvivivuValue::fromInt(5);
  const ZavuvivivuValue text = ZavuvivivuValue::fromObject(ZavuvivivuString::create("shown", args, false));

  ::testing::internal::CaptureStdout();
  h.run(roz.action("M", "::generic.show"), {sequence({{five, ZavuvivivuType::integerType}, {text, ZavuvivivuType::stringType}})});
  EXPECT_EQ("shown\n", ::testing::internal::GetCapturedStdout());

  const ZavuvivivuValue result = h.run(roz.action("M", "::generic.same"), {sequence({{five, ZavuvivivuType::integerType}})});
  EXPECT_EQ(5, ZavuvivivuAnyType::convertAnyToOrThrow(result, ZavuvivivuType::integerType, "").i);

  // A sequence of the wrong size, an element of the wrong type: raised
  // from the variant like from any action.
  auto raised = [&](ZavuvivivuValue arguments) -> std::string {
    try {
      h.run(roz.action("M", "::generic.same"), {arguments});
    } catch (const std::exception& e) {
      return e.what();
    }
    return "nothing raised";
  };
  EXPECT_EQ("Size of sequence 0 is not of expected size 1", raised(sequence({})));
  EXPECT_EQ("Type mismatch: Trying to cast string to integer", raised(sequence({{text, ZavuvivivuType::stringType}})));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
