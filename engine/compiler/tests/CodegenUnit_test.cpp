// The code generator's unit and declarations: monitors with their
// initialisation action, events, aggregates, and the rules that only walk
// (package, using, members, types, annotations), compiled through the
// whole pipeline and run on the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "types/Monitor.h"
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

const char kStartup[] = "::startupAction::";

class CodegenUnitTest : public testsupport::CodegenLayoutTest {
 protected:
  int onloadIndex(const std::string& monitor) {
    return dynamic_cast<Monitor*>(roz.unit().find(monitor))->getOnloadIndex();
  }
};

TEST_F(CodegenUnitTest, AMonitorWithOnlyOnloadInitialisesByCallingIt) {
  for (const char* persistent : {"", "persistent "}) {
    SCOPED_TRACE(persistent);
    RozRunner fresh;
    const RozRunner::Outcome out = fresh.run(std::string(persistent) + "monitor M {\n  action onload() {}\n}");
    ASSERT_EQ(Lines{}, out.errors);
    const int onload = dynamic_cast<Monitor*>(fresh.unit().find("M"))->getOnloadIndex();
    EXPECT_EQ(assembled("SELFVOIDCALL " + std::to_string(onload) + "; RETURNVOID"),
              testsupport::codeListing(fresh.code("M", kStartup)));
    // Four bytes, each with the line of the 'monitor' keyword.
    ZavuvivivuAction* startup = fresh.action("M", kStartup);
    ASSERT_EQ(4u, startup->debugInfo.count());
    for (unsigned long i = 0; i < startup->debugInfo.count(); ++i) EXPECT_EQ(1u, startup->debugInfo[i].line);
  }
}

TEST_F(CodegenUnitTest, MonitorVariablesAreInitialisedInSourceOrderBeforeOnload) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  string first := \"one\";\n  string second := \"two\";\n"
      "  action onload() {\n    print first;\n    print second;\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"one", "two"}), out.printed);
  const Lines code = listing("M", kStartup);
  ASSERT_EQ(6u, code.size());
  EXPECT_EQ(0u, code[0].rfind("CLOAD ", 0));
  EXPECT_EQ("GSTORE 00 00", code[1]);
  EXPECT_EQ(0u, code[2].rfind("CLOAD ", 0));
  EXPECT_EQ("GSTORE 00 01", code[3]);
  EXPECT_EQ("SELFVOIDCALL 00 " + testsupport::listedByte(onloadIndex("M")), code[4]);
  EXPECT_EQ("RETURNVOID", code[5]);
}

// The IR lines of type's action in stream, built in a live CompiledRuntime.
Lines nativeLines(RozRunner& roz, const std::string& type, const std::string& action, unsigned stream) {
  const llvm::Function* f = CompiledRuntime::builtFunction(roz.action(type, action), stream);
  EXPECT_NE(nullptr, f) << type << "." << action << " stream " << stream;
  return f == nullptr ? Lines{} : testsupport::irLines(*f);
}

TEST_F(CodegenUnitTest, AMonitorVariableWrittenAfterAnActionIsStoredByTheInitialisationAction) {
  CompiledRuntime compiled;
  const RozRunner::Outcome out =
      roz.run("monitor M {\n  action onload() {\n    print late;\n  }\n  string late := \"set\";\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"set"}, out.printed);
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // The initialisation action computes the value (the constant) and
    // stores it into the monitor variable before it calls onload; onload
    // only reads the variable.
    const Lines startup = nativeLines(roz, "M", kStartup, stream);
    const Lines wanted = {"noStackOverflow:", "@loadContextConstantImpl(ptr %0, ptr %", "store i64 %",
                          ".M.onload(ptr %0)", "ret void"};
    const size_t at = testsupport::foundInOrder(startup, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(startup);
    const Lines onload = nativeLines(roz, "M", "onload", stream);
    EXPECT_EQ(0, std::count_if(onload.begin(), onload.end(), [](const std::string& line) {
                return line.find("@loadContextConstantImpl(") != std::string::npos;
              }));
  }
}

TEST_F(CodegenUnitTest, TheInitialisationActionsNativeCodeCallsOnloadAndReturns) {
  CompiledRuntime compiled;
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {}\n}").errors);
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // onload is invoked with the context alone, and where it comes back
    // the initialisation action returns.
    const Lines startup = nativeLines(roz, "M", kStartup, stream);
    auto call = std::find_if(startup.begin(), startup.end(), [](const std::string& line) {
      return line.rfind("  invoke void @", 0) == 0 && line.find(".M.onload(ptr %0)") != std::string::npos;
    });
    ASSERT_NE(startup.end(), call) << ::testing::PrintToString(startup);
    ASSERT_NE(startup.end(), call + 1);
    const std::string& edges = *(call + 1);
    const size_t from = edges.find("to label %") + 10;
    ASSERT_NE(std::string::npos, edges.find("to label %")) << edges;
    const std::string normal = edges.substr(from, edges.find(' ', from) - from);
    auto block = std::find_if(startup.begin(), startup.end(),
                              [&](const std::string& line) { return line.rfind(normal + ":", 0) == 0; });
    ASSERT_NE(startup.end(), block) << normal;
    // The profiling stream takes the action off the profiler's stack first.
    auto next = block + 1;
    if (stream == kProfilingStream && next != startup.end()) {
      EXPECT_EQ("  call void @removeActionFromProfilerImpl(ptr %0)", *next);
      ++next;
    }
    ASSERT_NE(startup.end(), next);
    EXPECT_EQ("  ret void", *next);
  }
}

// The test program never prepares native code: asking for it must not reach
// the native generator, whose IR types do not exist yet.
TEST_F(CodegenUnitTest, WithNativeCodeAskedForButNotPreparedTheByteCodeGeneratorServes) {
  ZavuvivivuImplementation::llvmRuntimeEnabled = true;
  const RozRunner::Outcome out = roz.run("monitor M {\n  action onload() {\n    print \"native\";\n  }\n}");
  ZavuvivivuImplementation::llvmRuntimeEnabled = false;
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"native"}, out.printed);
}

TEST_F(CodegenUnitTest, PackageAndUsingLinesAloneCompileToNothing) {
  const RozRunner::Outcome out = roz.run("using com.veloq.exceptions.Exception;");
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{}, out.printed);
}

TEST_F(CodegenUnitTest, EventsAndAggregatesGetTheCodeOfTheirActionsAndTheirStackUsage) {
  const RozRunner::Outcome out = roz.run(
      "event E {\n  string s;\n  wildcard integer i;\n  action describe() returns string { return s; }\n}\n"
      "aggregate A() returns float {\n  action add() {}\n  action value() returns float { return 1.0; }\n}\n"
      "event Empty {\n  integer j;\n}");
  ASSERT_EQ(Lines{}, out.errors);
  // A field named alone in an event action is self's field.
  EXPECT_EQ(assembled("LLOAD 0; OLOAD 0; RETURN"), listing("E", "describe"));
  EXPECT_NE(0u, roz.action("E", "describe")->frameSize);
  EXPECT_EQ(assembled("RETURNVOID"), listing("A", "add"));
}

TEST_F(CodegenUnitTest, BoundedUnboundedAndUnmarkedAggregatesCompileAlike) {
  // A bounded aggregate needs "remove"; an unbounded one may not have it.
  const char* kinds[] = {"bounded ", "unbounded ", ""};
  std::vector<Lines> values;
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string remove = std::string(kind) == "bounded " ? "  action remove(integer x) {}\n" : "";
    RozRunner fresh;
    ASSERT_EQ(Lines{}, fresh.run(std::string("aggregate ") + kind + "A(integer x) returns float {\n" +
                                 "  action add(integer x) {}\n" + remove +
                                 "  action value() returns float { return 1.0; }\n}")
                           .errors);
    // The constant's index counts the actions before it.
    Lines names;
    for (const std::string& line : testsupport::codeListing(fresh.code("A", "value"))) names.push_back(line.substr(0, line.find(' ')));
    values.push_back(names);
    EXPECT_EQ(assembled("RETURNVOID"), testsupport::codeListing(fresh.code("A", "add")));
  }
  EXPECT_EQ((Lines{"CLOAD", "RETURN"}), values[0]);
  EXPECT_EQ(values[0], values[1]);
  EXPECT_EQ(values[0], values[2]);
}

TEST_F(CodegenUnitTest, AnnotationsConstantsAndNestedEventsAddNoCodeToTheMonitor) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  constant string greeting := \"hi\";\n  event Inner {\n    integer n;\n"
      "    action twice() returns integer { return n; }\n  }\n"
      "  action onload() {\n    print greeting;\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"hi"}, out.printed);
  EXPECT_EQ(assembled("SELFVOIDCALL " + std::to_string(onloadIndex("M")) + "; RETURNVOID"), listing("M", kStartup));
  EXPECT_EQ(assembled("LLOAD 0; OLOAD 0; RETURN"), listing("M.Inner", "twice"));
}

TEST_F(CodegenUnitTest, ANestedEventUsesABuilderOfItsOwn) {
  CompiledRuntime compiled;
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  event Inner {\n    integer n;\n  }\n  action onload() {}\n}").errors);
  // Each type gets a native module of its own, in both streams; the
  // monitor's holds onload, the event's does not.
  const std::string monitor = roz.unit().find("M")->getFullName();
  const std::string inner = roz.unit().find("M.Inner")->getFullName();
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    EXPECT_NE(nullptr, CompiledRuntime::builtModule(monitor, stream)) << stream;
    EXPECT_NE(nullptr, CompiledRuntime::builtModule(inner, stream)) << stream;
    EXPECT_NE(nullptr, CompiledRuntime::builtFunction(monitor, monitor + ".onload", stream));
    EXPECT_EQ(nullptr, CompiledRuntime::builtFunction(inner, monitor + ".onload", stream));
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
