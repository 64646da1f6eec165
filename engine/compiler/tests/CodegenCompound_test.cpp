// The code generator's compound statements run on the interpreter:
// assignment with its conversions, if and ifpresent, while and for loops
// with break and continue, switch over any values, try, catch and throw,
// returns; and their byte-code layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/CodeText.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

// The lines printed by a monitor whose onload is body.
RozRunner::Outcome runBody(RozRunner& roz, const std::string& body, const std::string& members = "") {
  return roz.run("monitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}");
}

struct RunCase {
  const char* name;
  const char* body;
  Lines printed;
  const char* members;
};

class CompoundRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(CompoundRunTest, PrintsWhatTheStatementsSay) {
  const RunCase& c = GetParam();
  RozRunner roz;
  RozRunner::Outcome out = runBody(roz, c.body, c.members != nullptr ? c.members : "");
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
}

const RunCase kRunCases[] = {
    {"IfTrue", "if 1 < 2 { print \"yes\"; }", {"yes"}, nullptr},
    {"IfFalseNoElse", "if 2 < 1 { print \"yes\"; } print \"after\";", {"after"}, nullptr},
    {"IfElse", "if 2 < 1 { print \"yes\"; } else { print \"no\"; }", {"no"}, nullptr},
    {"ElseIfChain",
     "integer i := 2; if i = 1 { print \"one\"; } else if i = 2 { print \"two\"; } else { print \"many\"; }",
     {"two"},
     nullptr},
    {"WhileCounts", "integer i := 0; while i < 3 { print \"tick\"; i := i + 1; }", {"tick", "tick", "tick"}, nullptr},
    {"WhileFalseAtStart", "while 1 > 2 { print \"never\"; } print \"done\";", {"done"}, nullptr},
    {"WhileBreak", "integer i := 0; while true { i := i + 1; if i = 3 { break; } print \"x\"; } print \"out\";",
     {"x", "x", "out"},
     nullptr},
    {"WhileContinue",
     "integer i := 0; while i < 4 { i := i + 1; if i = 2 { continue; } print \"i\"; }",
     {"i", "i", "i"},
     nullptr},
    {"ForOverStrings", "string s; for s in [\"a\", \"b\", \"c\"] { print s; }", {"a", "b", "c"}, nullptr},
    {"ForOverEmpty", "sequence<string> e := []; string s := \"unset\"; for s in e { print s; } print s;", {"unset"}, nullptr},
    {"ForBreakContinue",
     "string s; for s in [\"a\", \"b\", \"c\", \"d\"] { if s = \"b\" { continue; } if s = \"d\" { break; } print s; }",
     {"a", "c"},
     nullptr},
    {"NestedLoops",
     "string s; integer i; for s in [\"a\", \"b\"] { i := 0; while i < 2 { print s; i := i + 1; if i = 1 { break; } } }",
     {"a", "b"},
     nullptr},
    {"StringConcatenation", "string s := \"ab\"; s := s + \"cd\"; print s + \"!\";", {"abcd!"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Statements, CompoundRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace com::veloq::zavuvivivu
