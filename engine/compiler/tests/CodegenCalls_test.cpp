// The code generator's calls: built-in methods (with and without result,
// an integer boxed where `any` is expected), constructors, actions of the
// monitor itself and of other types, calls through action values and
// default construction; laid out as byte code by both builds and run on
// the interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/LLVMSplit.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

const char* const kCalls =
    "event E { integer x; action get() returns integer { return x; } action set(integer v) { x := v; } }\n"
    "monitor M {\n"
    " action other(E e) returns integer { return e.get(); }\n"
    " action otherVoid(E e) { e.set(3); }\n"
    " action construct() returns E { return E(5); }\n"
    " action defaultConstruct() returns E { return new E; }\n"
    " action dynamic(action<> returns integer a) returns integer { return a(); }\n"
    " action dynamicVoid(action<integer> a) { a(1); }\n"
    " action boxed(sequence<any> s) { s.append(5); }\n"
    " action method(sequence<integer> s) returns integer { return s.size(); }\n"
    " action twice(integer a) returns integer { return self2(a) + self2(a); }\n"
    " action self2(integer a) returns integer { return a * 2; }\n"
    " action onload() {\n"
    "   E e := construct(); print other(e).toString(); otherVoid(e); print e.x.toString();\n"
    "   print defaultConstruct().x.toString(); print dynamic(e.get).toString();\n"
    "   sequence<any> s := new sequence<any>; boxed(s); print s[0].toString();\n"
    "   sequence<integer> t := new sequence<integer>; t.append(4); print method(t).toString();\n"
    "   print twice(5).toString(); } }";

struct CallCase {
  const char* action;
  Lines code;
};

class CodegenCallsTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CodegenCallsTest, CompilesTheSameCodeInBothBuilds) {
  const CallCase& c = GetParam();
  EXPECT_EQ(c.code, testsupport::listingOfBothBuilds(kCalls, "M", c.action)) << c.action;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CodegenCallsTest,
    ::testing::Values(
        CallCase{"other", {"LLOAD 00 00", "OTHERCALL 00 00", "RETURN"}},
        CallCase{"otherVoid", {"LLOAD 00 00", "CLOAD 00 0E", "OTHERVOIDCALL 00 01", "RETURNVOID"}},
        CallCase{"construct", {"CLOAD 00 10", "METHOD 00 02", "RETURN"}},
        CallCase{"defaultConstruct", {"DEFCONS 00 00", "RETURN"}},
        // The action value stays below the result until SWAP, POP drops it.
        CallCase{"dynamic", {"LLOAD 00 00", "DYNAMICCALL 00 00 00 00", "SWAP", "POP", "RETURN"}},
        CallCase{"dynamicVoid", {"LLOAD 00 00", "ICONST1", "DYNAMICVOIDCALL 00 00 00 01", "POP", "RETURNVOID"}},
        // 5 passed to an `any` parameter is boxed by the boxed integer's constructor.
        CallCase{"boxed", {"LLOAD 00 00", "CLOAD 00 10", "METHOD 00 11", "VOIDMETHOD 00 03", "RETURNVOID"}},
        CallCase{"method", {"LLOAD 00 00", "METHOD 00 04", "RETURN"}},
        // Both calls carry the callee's constant-table index.
        CallCase{"twice", {"LLOAD 00 00", "SELFCALL 00 0A", "LLOAD 00 00", "SELFCALL 00 0A", "IADD", "RETURN"}}));

TEST(CodegenCallsRunTest, EveryKindOfCallRunsOnTheInterpreter) {
  RozRunner roz;
  RozRunner::Outcome out = roz.run(kCalls);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"5", "3", "0", "3", "any(integer,5)", "1", "20"}), out.printed);
}

// The first line of the IR of M's action in stream that holds what; empty
// when none.
std::string lineOf(RozRunner& roz, const std::string& action, unsigned stream, const std::string& what) {
  const llvm::Function* f = testsupport::CompiledRuntime::builtFunction(roz.action("M", action), stream);
  EXPECT_NE(nullptr, f) << action << " stream " << stream;
  if (f == nullptr) return "";
  for (const std::string& line : testsupport::irLines(*f)) {
    if (line.find(what) != std::string::npos) return line;
  }
  return "";
}

TEST(CodegenCallsNativeTest, OtherCallsPassTheContextBeforeTheReceiver) {
  testsupport::CompiledRuntime compiled;
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run(kCalls).errors);
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // E.get is invoked with the context (the function's first argument)
    // first, then the receiver loaded from the parameter e.
    const std::string call = lineOf(roz, "other", stream, ".E.get(ptr %0, ptr %");
    ASSERT_FALSE(call.empty()) << stream;
    EXPECT_EQ(0u, call.find("  %")) << call;
    EXPECT_NE(std::string::npos, call.find(" = invoke i64 @")) << call;
    const size_t from = call.find("ptr %0, ptr ") + 12;
    const std::string receiver = call.substr(from, call.find(')', from) - from);
    EXPECT_NE("", lineOf(roz, "other", stream, "  " + receiver + " = load ptr, ptr %e,")) << call;
  }
}

TEST(CodegenCallsNativeTest, DynamicCallsNameTheSignatureAndNewTheType) {
  testsupport::CompiledRuntime compiled;
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run(kCalls).errors);
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    // A call through an action value goes to the dynamic-call helper with
    // the context, the value and the arguments; the integer result of
    // action<> returns integer is what dynamic returns, the integer argument
    // of action<integer> is stored into the arguments first.
    const std::string dynamic = lineOf(roz, "dynamic", stream, "invoke i64 @dynamicCallImpl(ptr %0, ptr %");
    ASSERT_FALSE(dynamic.empty()) << stream;
    const std::string result = dynamic.substr(2, dynamic.find(' ', 2) - 2);
    EXPECT_NE("", lineOf(roz, "dynamic", stream, "  ret i64 " + result)) << dynamic;
    EXPECT_NE("", lineOf(roz, "dynamicVoid", stream, "  store i64 1, ptr %"));
    EXPECT_NE("", lineOf(roz, "dynamicVoid", stream, "invoke i64 @dynamicCallImpl(ptr %0, ptr %"));
    EXPECT_NE("", lineOf(roz, "dynamicVoid", stream, "  ret void"));
    // new E default-constructs the type E.
    const std::string type = lineOf(roz, "defaultConstruct", stream, " = load ptr, ptr @.epl.type.");
    ASSERT_NE(std::string::npos, type.find(".E, align 8")) << type;
    const std::string typeValue = type.substr(2, type.find(' ', 2) - 2);
    EXPECT_NE("", lineOf(roz, "defaultConstruct", stream, "call i64 @defConsImpl(ptr %0, ptr " + typeValue + ")"))
        << type;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
