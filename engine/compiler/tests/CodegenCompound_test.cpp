// The code generator's compound statements run on the interpreter:
// assignment with its conversions, if and ifpresent, while and for loops
// with break and continue, switch over any values, try, catch and throw,
// returns; and their byte-code layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/CodeText.h"
#include "testsupport/RozRunner.h"
#include "testsupport/UnitCompilation.h"
#include "types/ZavuvivivuTypeDependent.h"
#include <cstdio>
#include <cstdlib>
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "testsupport/UnitCompilation.h"
#include <cstdlib>
#include <cstdio>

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
    {"SwitchPicksFirstFittingCase",
     "any a := any(string, \"s\"); switch (a) { case integer: { print \"int\"; } case string: { print a; } "
     "default: { print \"other\"; } }",
     {"s"},
     nullptr},
    {"SwitchUnboxesAPrimitiveCase",
     "any a := any(integer, 5); switch (a) { case string: { print \"s\"; } case integer: { if a = 5 { print \"five\"; } } }",
     {"five"},
     nullptr},
    {"SwitchDefault", "any a := any(boolean, true); switch (a) { case integer: { print \"i\"; } default: { print \"d\"; } }",
     {"d"},
     nullptr},
    {"SwitchEmptyAnyTakesDefault", "any a := any(); switch (a) { case integer: { print \"i\"; } default: { print \"d\"; } }",
     {"d"},
     nullptr},
    {"SwitchCasesThatReturn",
     "any a := any(integer, 1); switch (a) { case integer: { print \"i\"; return; } default: { return; } }",
     {"i"},
     nullptr},
    {"UnmatchedSwitchIsCaught",
     "any a := any(); try { switch (a) { case integer: { print \"i\"; } } print \"not here\"; } "
     "catch (com.veloq.exceptions.Exception e) { print \"caught\"; } print \"after\";",
     {"caught", "after"},
     nullptr},
    {"CatchSeesTheThrownValue",
     "any a := any(); try { try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) "
     "{ saved := e; throw e; } } catch (com.veloq.exceptions.Exception f) { if f = saved { print \"same\"; } }",
     {"same"},
     "com.veloq.exceptions.Exception saved;"},
    {"TryWithoutException", "try { print \"body\"; } catch (com.veloq.exceptions.Exception e) { print \"no\"; } print \"end\";",
     {"body", "end"},
     nullptr},
    {"TryWithEmptyHandler",
     "any a := any(); try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) { } print \"end\";",
     {"end"},
     nullptr},
    {"ExceptionInHandlerReachesOuterTry",
     "any a := any(); try { try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) "
     "{ print \"inner\"; switch (a) { case string: { } } } } catch (com.veloq.exceptions.Exception f) { print \"outer\"; }",
     {"inner", "outer"},
     nullptr},
    {"IfpresentBindsTheValues",
     "e.s := \"v\"; any o := any(E, e); ifpresent o as v, o as w { switch (w) { case E: { print w.s; } } } "
     "else { print \"else\"; }",
     {"v"},
     "event E { string s; } E e;"},
    {"IfpresentSkipsTheNamesAfterAnEmptyOne",
     "ifpresent empty as v, side() as w { print \"both\"; } else { print \"else\"; }",
     {"else"},
     "optional<integer> empty; action side() returns optional<integer> { print \"evaluated\"; return empty; }"},
    {"IfpresentEvaluatesTheNextNameAfterAPresentOne",
     "any o := any(integer, 1); ifpresent o as v, side() as w { print \"both\"; } else { print \"else\"; }",
     {"evaluated", "else"},
     "optional<integer> empty; action side() returns optional<integer> { print \"evaluated\"; return empty; }"},
    {"AssignmentBoxesIntoAny", "any a; a := 5; switch (a) { case integer: { if a = 5 { print \"boxed\"; } } }",
     {"boxed"},
     nullptr},
    {"ReturnBoxesIntoAny", "switch (seven() as v) { case integer: { if v = 7 { print \"seven\"; } } }", {"seven"},
     "action seven() returns any { return 7; }"},
    {"SequenceOfAnyBoxesPrimitives",
     "sequence<any> s := [1, \"x\"]; any v; for v in s { switch (v) { case integer: { print \"int\"; } "
     "case string: { print v; } } }",
     {"int", "x"},
     nullptr},
    {"DuplicateKeyRaisesWhenTheLiteralRuns",
     "try { dictionary<string, integer> d := {\"a\": 1, \"a\": 2}; print \"not here\"; } "
     "catch (com.veloq.exceptions.Exception e) { print \"dup\"; }",
     {"dup"},
     nullptr},
    {"DictionaryLiteralWithoutRepeats", "dictionary<string, integer> d := {\"a\": 1, \"b\": 2}; print \"built\";",
     {"built"},
     nullptr},
    {"SpawnStartsAnInstance", "spawn child(\"hi\"); print \"parent\";", {"parent", "hi"},
     "action child(string s) { print s; }"},
    // A break or continue out of a try block closes it: a later exception
    // goes to the handler in force (the outer one), not to the loop's.
    {"BreakOutOfTryClosesIt",
     "any a := any(); try { while true { try { break; } catch (com.veloq.exceptions.Exception e) { print \"stale\"; "
     "return; } } switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"ContinueOutOfNestedTriesClosesThem",
     "any a := any(); integer i := 0; try { while i < 3 { i := i + 1; try { try { continue; } "
     "catch (com.veloq.exceptions.Exception e) { print \"stale\"; return; } } "
     "catch (com.veloq.exceptions.Exception e) { print \"stale\"; return; } } switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"BreakFromAForInsideATry",
     "any a := any(); string s; try { for s in [\"a\", \"b\"] { try { if s = \"a\" { break; } } "
     "catch (com.veloq.exceptions.Exception e) { print \"stale\"; return; } } switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"BreakInsideAHandlerLeavesOnlyTheLoop",
     "any a := any(); while true { try { switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { break; } } "
     "try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"ForInsideTryBreaksOnlyTheLoop",
     "any a := any(); string s; try { for s in [\"a\", \"b\"] { break; } switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { print \"caught\"; }",
     {"caught"},
     nullptr},
    {"StringConcatenation", "string s := \"ab\"; s := s + \"cd\"; print s + \"!\";", {"abcd!"}, nullptr},
};

// An optional type whose "::init::" does not exist yet (its methods come
// when its element type is activated) cannot wrap the value: the
// compilation says so instead of storing the bare value.
TEST(CodegenCompoundTest, AssignmentIntoAnOptionalWithoutItsConstructorIsRefused) {
  RozRunner roz;
  RozRunner::Outcome out = runBody(roz, "o := e;", "event E { } E e; optional<E> o;");
  ASSERT_EQ(1u, out.errors.size());
  EXPECT_NE(std::string::npos, out.errors[0].find("M.E> has no \"::init::\"")) << out.errors[0];
  EXPECT_EQ(Lines{}, out.printed);
}

INSTANTIATE_TEST_SUITE_P(Statements, CompoundRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(Dbg, Code) {
  testsupport::UnitCompilation unit(testsupport::UnitCompilation::Phases::all);
  auto errs = unit.compile(std::getenv("ROZ"));
  for (auto& e : errs) printf("%s\n", e.c_str());
  auto* m = dynamic_cast<ZavuvivivuTypeDependent*>(unit.find("M"));
  if (m) printf("%s\n", testsupport::codeText(*m->getAction("onload")).c_str());
}
}  // namespace
}  // namespace com::veloq::zavuvivivu
