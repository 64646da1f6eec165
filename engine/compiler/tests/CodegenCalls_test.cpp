// The code generator's calls: built-in methods (with and without result,
// an integer boxed where `any` is expected), constructors, actions of the
// monitor itself and of other types, calls through action values and
// default construction; laid out as byte code by both builds and run on
// the interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/CodeListing.h"
#include "testsupport/RecordingBuilder.h"
#include "testsupport/RecordingWalker.h"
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

// The first line of the record that starts with prefix and holds what.
std::string recorded(const std::string& prefix, const std::string& what) {
  for (const std::string& line : testsupport::RecordingBuilder::record()) {
    if (line.rfind(prefix, 0) == 0 && line.find(what) != std::string::npos) return line;
  }
  return "";
}

TEST(CodegenCallsNativeTest, OtherCallsPassTheContextBeforeTheReceiver) {
  testsupport::RecordingWalker::ScopedInstall recording;
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run(kCalls).errors);
  const std::string call = recorded("other.entry: ", "CreateOtherCall(other, line 3, ");
  ASSERT_FALSE(call.empty());
  const size_t from = call.find("line 3, ") + 8;
  const std::string context = call.substr(from, call.find(',', from) - from);
  EXPECT_NE(std::string::npos, call.find("get, [" + context + ", %")) << call;
}

TEST(CodegenCallsNativeTest, DynamicCallsNameTheSignatureAndNewTheType) {
  testsupport::RecordingWalker::ScopedInstall recording;
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run(kCalls).errors);
  EXPECT_NE("", recorded("dynamic.entry: ", "dynamicCall(dynamic, line 7, "));
  EXPECT_NE(std::string::npos, recorded("dynamic.entry: ", "dynamicCall(").find("action<> returns integer, %"));
  EXPECT_NE(std::string::npos, recorded("dynamicVoid.entry: ", "dynamicCall(").find("action<integer>, %"));
  EXPECT_NE("", recorded("defaultConstruct.entry: ", ", E)"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
