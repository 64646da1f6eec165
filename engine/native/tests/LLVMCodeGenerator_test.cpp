// The code generator over the native builder, through the real pipeline:
// ROZ monitors compiled to native code (parser, checker, generator,
// LLVMModule) and run natively, with what they print; the byte code they
// get beside it, identical to the byte-code build's; and the compiled
// runtime scope of the tests itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMModule.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/ScratchDirectory.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CompiledRuntime;
using testsupport::RozRunner;
using Lines = std::vector<std::string>;

// Must stay defined above kRunCases: both are initialised at start-up in the order they stand in
// the file, and monitor() reads this string while that table is being built.
const std::string kTick = "event Tick { string sym; integer qty; }\n";

// A monitor M with members and an onload body, after the Tick event.
std::string monitor(const std::string& members, const std::string& onload) {
  // The pieces are joined as raw text, so members and onload must already be valid source with
  // their own semicolons. The line breaks keep each piece on lines of its own.
  return kTick + "monitor M {\n" + members + "\naction onload() {\n" + onload + "\n}\n}";
}

// The inputs are events in text form, sent in order, and printed is the exact list of lines
// expected, so an extra, missing or reordered line fails the case.
struct RunCase {
  const char* name;
  std::string program;
  Lines inputs;
  Lines printed;
};

class NativePipelineTest : public ::testing::TestWithParam<RunCase> {};

// Each program runs as native code (onload has native entries) and prints
// what the interpreter prints for it.
TEST_P(NativePipelineTest, RunsNativelyAndPrintsWhatTheProgramSays) {
  const RunCase& c = GetParam();
  {
    // The interpreted run has a block of its own, so its runner is gone before the compiled
    // runtime is switched on. Its check is an EXPECT, so a mismatch here still lets the native
    // half run.
    RozRunner interpreted;
    EXPECT_EQ(c.printed, interpreted.run(c.program, c.inputs).printed) << "interpreted";
  }
  // Declared before the runner for two reasons: the runtime must be on when the program is
  // compiled, and since locals are destroyed in reverse order, the runner goes while the runtime
  // is still on.
  CompiledRuntime compiled;
  RozRunner roz;
  RozRunner::Outcome out = roz.run(c.program, c.inputs);
  ASSERT_EQ(Lines{}, out.errors);
  ZavuvivivuAction* onload = roz.action("M", "onload");
  ASSERT_NE(nullptr, onload);
  // Comparing the output could not show which path ran, as the interpreter prints the same lines.
  // The two entries show that onload was compiled, for the normal and the profiling stream.
  EXPECT_NE(nullptr, onload->llvmEntry);
  EXPECT_NE(nullptr, onload->llvmProfilingEntry);
  EXPECT_EQ(c.printed, out.printed);
}

// Some expected values worked out. Arithmetic: 7 * 2 + 7 - 2 is 19, 7 / 2 drops its fraction to
// give 3, and -16 >> 2 keeps the sign to give -4. FloatArithmetic: 0.75 + 3 - 0.5 is 3.25. While:
// even numbers are skipped and the break is tested after the addition, so 91 is still added; the
// 46 odd numbers from 1 to 91 sum to 46 * 46 = 2116. Listener: B fails on sym and the second A on
// qty, as 5 is not above 10, which leaves one line.
const RunCase kRunCases[] = {
    {"Print", monitor("", "print \"hello\";"), {}, {"hello"}},
    {"Arithmetic",
     monitor("", "integer a := 7; integer b := 2; print (a * b + a - b).toString(); print (a / b).toString(); "
                 "print (a % b).toString(); print (-a).toString(); print (1 << 4).toString(); "
                 "print (-16 >> 2).toString();"),
     {},
     {"19", "3", "1", "-7", "16", "-4"}},
    {"FloatArithmetic", monitor("", "float x := 1.5; float y := 0.5; print (x * y + x / y - y).toString(); "
                                    "print (-x).toString();"),
     {}, {"3.25", "-1.5"}},
    {"Comparisons",
     monitor("", "integer a := 3; float f := 2.5; print (a < 4).toString(); print (a >= 4).toString(); "
                 "print (f = 2.5).toString(); print (f != 2.5).toString(); print (not (a = 3)).toString(); "
                 "print (true and a > 2).toString(); print (false or a < 2).toString(); "
                 "print (true xor true).toString();"),
     {},
     {"true", "false", "true", "false", "false", "true", "false", "false"}},
    {"Strings", monitor("", "string s := \"ab\"; s := s + \"c\"; print s; print (s < \"b\").toString();"), {},
     {"abc", "true"}},
    {"Locals", monitor("", "integer i := 1; string s := \"x\"; boolean b := true; float f := 1.5; i := i + 41; "
                           "print i.toString() + s + b.toString() + f.toString();"),
     {}, {"42xtrue1.5"}},
    {"MonitorVariables", monitor("integer count := 5; string name := \"m\";",
                                 "count := count + 1; print name + count.toString();"),
     {}, {"m6"}},
    {"IfElse", monitor("", "integer i := 2; if i = 1 { print \"one\"; } else if i = 2 { print \"two\"; } "
                           "else { print \"many\"; }"),
     {}, {"two"}},
    {"While", monitor("", "integer i := 0; integer sum := 0; while i < 100 { i := i + 1; if i % 2 = 0 { continue; } "
                          "sum := sum + i; if i > 90 { break; } } print sum.toString();"),
     {}, {"2116"}},
    {"For", monitor("", "string s; for s in [\"a\", \"b\", \"c\"] { print s; }"), {}, {"a", "b", "c"}},
    {"Calls", monitor("action twice(integer x) returns integer { return x * 2; } "
                      "action show(string s) { print s; }",
                      "show(twice(21).toString());"),
     {}, {"42"}},
    {"Recursion", monitor("action fib(integer n) returns integer { if n < 2 { return n; } "
                          "return fib(n - 1) + fib(n - 2); }",
                          "print fib(20).toString();"),
     {}, {"6765"}},
    {"TryCatch", monitor("", "integer z := 0; try { print (1 / z).toString(); } "
                             "catch (com.veloq.exceptions.Exception e) { print e.getMessage(); }"),
     {}, {"Integer divide by zero"}},
    {"Listener", monitor("", "on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.sym + t.qty.toString(); }"),
     {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)"}, {"got A11"}},
    {"ListenerSeesLocals",
     monitor("", "integer base := 100; on all Tick() as t { print (base + t.qty).toString(); }"),
     {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {"101", "102"}},
};

// The case's name becomes the last part of the test's name, so names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Programs, NativePipelineTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The interpreter stays the fallback and the debugger's path: the byte code
// installed beside the native code is the byte-code build's.
TEST(NativePipelineCodeTest, TheByteCodeIsTheByteCodeBuildsOwn) {
  // Two actions are compared, so the program has a call between them, a loop, a write to a monitor
  // variable and a listener. No events are sent: only the generated code matters here.
  const std::string program =
      monitor("integer count; action add(integer x) returns integer { return count + x; }",
              "integer i := 0; while i < 3 { count := add(i); i := i + 1; } "
              "on all Tick(qty > 1) as t { print t.sym; }");
  // Kept outside the block because the runner that produced the code is destroyed before the
  // comparison.
  std::vector<uint8_t> interpreted;
  std::vector<uint8_t> interpretedAdd;
  {
    RozRunner roz;
    ASSERT_EQ(Lines{}, roz.run(program).errors);
    interpreted = roz.code("M", "onload");
    interpretedAdd = roz.code("M", "add");
    // A null entry here and a non-null one in the second run show that the two builds really
    // differ; otherwise byte code would be compared with itself.
    EXPECT_EQ(nullptr, roz.action("M", "onload")->llvmEntry);
  }
  CompiledRuntime compiled;
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run(program).errors);
  EXPECT_NE(nullptr, roz.action("M", "onload")->llvmEntry);
  // Two empty vectors would compare equal, so onload's code must be shown to hold something first.
  EXPECT_FALSE(interpreted.empty());
  EXPECT_EQ(interpreted, roz.code("M", "onload"));
  EXPECT_EQ(interpretedAdd, roz.code("M", "add"));
}

TEST(CompiledRuntimeTest, TurnsTheCompiledRuntimeOnForItsLifeAndNests) {
  // The flag is saved rather than assumed to be off, so the last check holds whatever state the
  // test starts in.
  const bool before = ZavuvivivuImplementation::llvmRuntimeEnabled.load();
  {
    CompiledRuntime outer;
    EXPECT_TRUE(LLVMBuilder::initialised());
    EXPECT_TRUE(ZavuvivivuImplementation::llvmRuntimeEnabled.load());
    {
      CompiledRuntime inner;
      EXPECT_TRUE(ZavuvivivuImplementation::llvmRuntimeEnabled.load());
    }
    // The end of the inner scope must put back the value it found, which is on, and not simply
    // switch the runtime off under the outer scope.
    EXPECT_TRUE(ZavuvivivuImplementation::llvmRuntimeEnabled.load());
  }
  EXPECT_EQ(before, ZavuvivivuImplementation::llvmRuntimeEnabled.load());
}

// With a directory, the scope's compilations keep their objects there (both
// streams' and the index); the cache before it comes back at its end.
TEST(CompiledRuntimeTest, KeepsCompiledCodeInItsCacheDirectoryForItsLife) {
  // Declared outside the compiled scope so that the directory outlasts it and its files can still
  // be listed afterwards.
  testsupport::ScratchDirectory scratch("compiledcache");
  const std::string dir = scratch.path() + "/cache";
  const std::string before = LLVMModule::cacheDir;
  {
    CompiledRuntime compiled(dir);
    EXPECT_EQ(dir, LLVMModule::cacheDir);
    RozRunner roz;
    EXPECT_EQ(Lines{"kept"}, roz.run(monitor("", "print \"kept\";")).printed);
  }
  EXPECT_EQ(before, LLVMModule::cacheDir);
  unsigned objects = 0;
  bool index = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "llvm.db") index = true;
    // The name is searched rather than matched at its end because a suffix follows ".o.". One
    // monitor gives one object for each stream, hence the count of 2 below.
    if (name.find(".normal.o.") != std::string::npos || name.find(".profiling.o.") != std::string::npos) ++objects;
  }
  EXPECT_TRUE(index);
  EXPECT_EQ(2u, objects);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
