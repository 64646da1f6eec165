// Event expressions and event templates as the parser reads them after 'on':
// the trees of the operator levels, timers and field constraints, where each
// node says it comes from, the missing-action report of a coassigned
// template, the nesting limit, and the memo that keeps nested trials linear.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/ActionBodyParse.h"
#include "testsupport/ParseHarness.h"
#include "testsupport/RuleCallCount.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionBodyParse;
using testsupport::BodyResult;
using testsupport::CountedParse;
using Placed = testsupport::PlacedNode;
using testsupport::ParseHarness;
using testsupport::allOf;
using testsupport::nest;
using testsupport::repeat;
using testsupport::ParseResult;

constexpr int kLine = ActionBodyParse::kBodyLine;

// --- trees -------------------------------------------------------------------

struct Shape {
  const char* eventExpression;  // written as "on <it> {}"
  const char* tree;             // the event expression's tree
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.eventExpression; }

class EventExpressionShape : public ::testing::TestWithParam<Shape> {};

TEST_P(EventExpressionShape, BuildsItsTree) {
  const BodyResult r = ActionBodyParse::parse(std::string("on ") + GetParam().eventExpression + " {}");
  EXPECT_TRUE(r.problems.empty()) << allOf(r.problems);
  EXPECT_EQ(std::string("(on ") + GetParam().tree + " (LISTENER_ACTION BLOCK))", r.body);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, EventExpressionShape,
    ::testing::Values(
        // '->' loosest, then 'or', 'xor', 'and'; each level associates left.
        Shape{"A() -> B() or C() xor D() and E()",
              "(-> (EVENTTEMPLATE A) (or (EVENTTEMPLATE B) (xor (EVENTTEMPLATE C) (and (EVENTTEMPLATE D)"
              " (EVENTTEMPLATE E)))))"},
        Shape{"A() and B() xor C() or D() -> E()",
              "(-> (or (xor (and (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (EVENTTEMPLATE C)) (EVENTTEMPLATE D))"
              " (EVENTTEMPLATE E))"},
        Shape{"A() -> B() -> C()", "(-> (-> (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (EVENTTEMPLATE C))"},
        Shape{"A() xor B() xor C()", "(xor (xor (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (EVENTTEMPLATE C))"},
        Shape{"A() and B() and C()", "(and (and (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (EVENTTEMPLATE C))"},
        // The prefixes bind tighter than 'and'; 'within' tighter than both.
        Shape{"not A() and B()", "(and (not (EVENTTEMPLATE A)) (EVENTTEMPLATE B))"},
        Shape{"not all A()", "(not (all (EVENTTEMPLATE A)))"},
        Shape{"all A() within(1.0)", "(all (within (EVENTTEMPLATE A) 1.0))"},
        Shape{"(A() or B()) within(x + 1.0)", "(within (or (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (+ x 1.0))"},
        Shape{"((A()))", "(EVENTTEMPLATE A)"},
        Shape{"A() as t -> B():u", "(-> (as (EVENTTEMPLATE A) t) (: (EVENTTEMPLATE B) u))"},
        Shape{"unmatched A():a", "(unmatched (: (EVENTTEMPLATE A) a))"},
        Shape{"completed A() and B()", "(and (completed (EVENTTEMPLATE A)) (EVENTTEMPLATE B))"}));

INSTANTIATE_TEST_SUITE_P(
    Timers, EventExpressionShape,
    ::testing::Values(
        Shape{"wait(x * 2.0)", "(wait (* x 2.0))"},
        Shape{"wait(1.0) within(2.0)", "(within (wait 1.0) 2.0)"},
        Shape{"at(5, *, *, *, *, 30)",
              "(at (AT_FIELD (AT_EXPR 5)) (AT_FIELD AT_WILDCARD) (AT_FIELD AT_WILDCARD) (AT_FIELD AT_WILDCARD)"
              " (AT_FIELD AT_WILDCARD) (AT_FIELD (AT_EXPR 30)))"},
        Shape{"at([*/5, 7, 1:3, *], *, *, *, *)",
              "(at (AT_FIELD (AT_DIVISOR 5) (AT_EXPR 7) (AT_RANGE 1 3) AT_WILDCARD) (AT_FIELD AT_WILDCARD)"
              " (AT_FIELD AT_WILDCARD) (AT_FIELD AT_WILDCARD) (AT_FIELD AT_WILDCARD))"},
        Shape{"at(*/n + 1, a + 1 : b, \"*/5\", [x[0]], *)",
              "(at (AT_FIELD (AT_DIVISOR (+ n 1))) (AT_FIELD (AT_RANGE (+ a 1) b)) (AT_FIELD (AT_EXPR \"*/5\"))"
              " (AT_FIELD (AT_EXPR ([ x 0))) (AT_FIELD AT_WILDCARD))"}));

INSTANTIATE_TEST_SUITE_P(
    Templates, EventExpressionShape,
    ::testing::Values(
        Shape{"#select(1)", "(EVENTTEMPLATE select (EVEQUAL 1))"},
        Shape{"A(select = 1, where = *)", "(EVENTTEMPLATE A (NAMEDEVEQUAL select 1) (NAMEDWILDCARD where))"},
        Shape{"any(a = 1)", "(EVENTTEMPLATE any (NAMEDEVEQUAL a 1))"},
        Shape{"A(x = all B(y = 1))",
              "(EVENTTEMPLATE A (NAMEDEVEQUAL x (EVEXPR_TO_STREAM (all (EVENTTEMPLATE B (NAMEDEVEQUAL y 1))))))"},
        // (Round brackets as range ends would unbalance the printed body.)
        Shape{"A(p in [1 : 2], [3 : 4], *)", "(EVENTTEMPLATE A (COLON p ([ 1) (] 2)) (RANGE ([ 3) (] 4)) WILDCARD)"},
        Shape{"A(p = -1, q >= <integer> x)",
              "(EVENTTEMPLATE A (NAMEDEVEQUAL p (UNARY_MINUS 1)) (NAMEDEVGREATERTHANEQUAL q (CAST_TO integer x)))"},
        // A leading '<' is the positional operator, never a cast.
        Shape{"A(<integer> x)", "(EVENTTEMPLATE A (EVLESSTHAN (> integer x)))"},
        // Only a plain name followed by an operator names a field.
        Shape{"A(p.q = 1, f(p) > 2)", "(EVENTTEMPLATE A (EVEQUAL (= (. p q) 1)) (EVEQUAL (> (LPAREN f p) 2)))"},
        Shape{"A(p in [1 + x : f(2)])", "(EVENTTEMPLATE A (COLON p ([ (+ 1 x)) (] (LPAREN f 2))))"}));

TEST(EventExpressionMistakes, AreSyntaxErrors) {
  const char* wrong[] = {
      "A() within 1.0", "A() within(1.0) within(2.0)", "all all A()", "at(1, 2, 3, 4, [])",
      "at([1, 2][0], *, *, *, *)", "5", "A(p = )", "A(p in [1 : 2)", "A() as", "not", "(A()", "A() ->",
      "wait()", "unmatched wait(1.0)", "A(!= 5)", "A(p != )", "A(p in x)",
  };
  for (const char* text : wrong) {
    const BodyResult r = ActionBodyParse::parse(std::string("on ") + text + " {}");
    ASSERT_FALSE(r.details.empty()) << text << " parsed as " << r.body;
    EXPECT_TRUE(r.details.front().syntax && r.details.front().error) << text;
    EXPECT_EQ(kLine, r.details.front().line) << text;
  }
}

// --- where nodes stand ----------------------------------------------------------

class EventExpressionPlace : public ::testing::TestWithParam<Placed> {};

TEST_P(EventExpressionPlace, StandsAtItsToken) { EXPECT_TRUE(ActionBodyParse::standsAtItsToken(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Operators, EventExpressionPlace,
    ::testing::Values(Placed{"on A() -> B() {}", "->", 0, "-> B"}, Placed{"on A() or B() {}", "or", 0, "or"},
                      Placed{"on A() xor B() {}", "xor", 0, "xor"}, Placed{"on A() and B() {}", "and", 0, "and"},
                      Placed{"on A() and all B() {}", "all", 0, "all"},
                      Placed{"on A() and not B() {}", "not", 0, "not"},
                      Placed{"on A() within(1.0) {}", "within", 0, "within"},
                      Placed{"on A() and wait(1.0) {}", "wait", 0, "wait"},
                      Placed{"on A() and unmatched B() {}", "unmatched", 0, "unmatched"},
                      Placed{"on A() and completed B() {}", "completed", 0, "completed"},
                      Placed{"on A() or at(1, 2, 3, 4, 5) {}", "at", 0, "at("}));

INSTANTIATE_TEST_SUITE_P(
    TimerFields, EventExpressionPlace,
    ::testing::Values(Placed{"on at(x + 1, *, *, *, *) {}", "AT_FIELD", 0, "x + 1"},
                      Placed{"on at(1, [5, 6], *, *, *) {}", "AT_FIELD", 1, "[5, 6]"},
                      Placed{"on at(1, 2, 3, 4, */5) {}", "AT_DIVISOR", 0, "/5"},
                      Placed{"on at(1, 2, *, 4, 5) {}", "AT_WILDCARD", 0, "*"},
                      Placed{"on at(1, (2 + 3), *, *, *) {}", "AT_EXPR", 1, "(2 + 3)"},
                      Placed{"on at(1, [4, 9:17], *, *, *) {}", "AT_RANGE", 0, ":17"}));

INSTANTIATE_TEST_SUITE_P(
    Templates, EventExpressionPlace,
    ::testing::Values(Placed{"on A() or com.x.Tick() {}", "EVENTTEMPLATE", 1, "com"},
                      Placed{"on A() or .Tick() {}", "EVENTTEMPLATE", 1, ".Tick"},
                      Placed{"on A() or any() {}", "EVENTTEMPLATE", 1, "any"},
                      Placed{"on A() as t {}", "as", 0, "as"}, Placed{"on A() : t {}", ":", 0, ": t"},
                      Placed{"on A(1, *) {}", "WILDCARD", 0, "*"},
                      Placed{"on A(1, p = *) {}", "NAMEDWILDCARD", 0, "*"},
                      Placed{"on A(p = 1, [1 : 2)) {}", "RANGE", 0, ": 2"},
                      Placed{"on A(p = 1, p in [1 : 2)) {}", "COLON", 0, ": 2"},
                      Placed{"on A(p in [1 : 2)) {}", "[", 0, "[1"}, Placed{"on A(p in [1 : 2)) {}", ")", 0, ")) {}"},
                      Placed{"on A(p = 1, < 2) {}", "EVLESSTHAN", 0, "< 2"},
                      Placed{"on A(p = 1, (a + b) > 3) {}", "EVEQUAL", 0, "(a + b)"},
                      Placed{"on A(p = 1, q >= 3) {}", "NAMEDEVGREATERTHANEQUAL", 0, ">= 3"},
                      Placed{"on A(p = 1) {}", "NAMEDEVEQUAL", 0, "= 1"}));

// --- a coassigned template without an action ---------------------------------

// "on T():t;" is parsed whole, ';' included, and reported once at the
// template's first token with the template's token texts joined; the
// statement after it then serves as the listener's action.
TEST(EventTemplateWithoutAction, IsReportedOnceWithTheTemplatesTokens) {
  const struct {
    const char* listener;
    const char* template_;  // where the report stands
    const char* text;       // the template's text in the report
  } cases[] = {
      {"on Tick():t;", "Tick", "Tick()"},
      {"on Tick(a = 1):t;", "Tick", "Tick(a=1)"},
      {"on Tick(a /* why */ = 1, b in [1 : 2]) : t ;", "Tick", "Tick(a=1,bin[1:2])"},
      {"on com.x.Tick(*) :t;", "com", "com.x.Tick(*)"},
      {"on A() -> any():t;", "any", "any()"},
  };
  for (const auto& c : cases) {
    const std::string statements = std::string(c.listener) + " print 1;";
    const BodyResult r = ActionBodyParse::parse(statements);
    ASSERT_EQ(1u, r.details.size()) << c.listener << ": " << allOf(r.problems);
    EXPECT_EQ(std::string("Error following event template '") + c.text + "'. Hint: is the action missing?",
              r.details.front().message);
    EXPECT_TRUE(r.details.front().error && r.details.front().syntax);
    EXPECT_EQ(kLine, r.details.front().line);
    EXPECT_EQ(static_cast<int>(statements.find(c.template_)), r.details.front().column) << c.listener;
  }
  // With 'as' the template and its coassignment parse normally.
  const BodyResult as = ActionBodyParse::parse("on Tick() as t; print 1;");
  for (const std::string& p : as.problems) EXPECT_EQ(std::string::npos, p.find("is the action missing")) << p;
}

// --- nesting -------------------------------------------------------------------

// Each parenthesised event expression and each template nested in a field
// value holds one level of the nesting guard: 20,000 levels are refused with
// one problem instead of running off the compiler's stack.
TEST(EventExpressionNesting, IsRefusedPastTheLimitWithOneProblem) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  const int deep = 20000;
  const std::string forms[] = {
      "on " + repeat("(", deep) + "A()" + repeat(")", deep) + " {}",
      "on " + repeat("(", deep) + "A()" + repeat(") within(1.0)", deep) + " {}",
      "on " + repeat("A(x = all ", deep) + "A()" + repeat(")", deep) + " {}",
      "on " + repeat("not (", deep) + "A()" + repeat(")", deep) + " {}",
  };
  for (const std::string& form : forms) {
    const ParseResult r = ParseHarness::parse(ActionBodyParse::wrap(form));
    ASSERT_EQ(1u, r.details.size()) << form.substr(0, 30) << ": " << allOf(r.problems);
    EXPECT_EQ("Nesting too deep: more than 1000 levels", r.details.front().message) << form.substr(0, 30);
    EXPECT_EQ(kLine, r.details.front().line);
    EXPECT_EQ("", r.tree);
  }
  // Within the limit they parse.
  const ParseResult r =
      ParseHarness::parse(ActionBodyParse::wrap("on " + repeat("(", 400) + "A()" + repeat(")", 400) + " {}"));
  EXPECT_TRUE(r.problems.empty()) << allOf(r.problems);
}

// The trials that these constructs run (a 'within' after each primary, a
// coassignment after each template, the named forms of each field) would
// re-run the trials of everything nested inside them; the memo of
// speculative results makes each level cost the same, so 40 levels take
// twice the rule calls of 20 beyond what 10 take, with trees and problems as
// without the memo.
TEST(EventExpressionNesting, CostsLinearWork) {
  const struct {
    const char* what;
    std::function<std::string(int)> statements;
  } forms[] = {
      {"parentheses", [](int d) { return "on " + nest("(", "A()", ")", d) + " {}"; }},
      {"bounded parentheses", [](int d) { return "on " + nest("(", "A()", ") within(1.0)", d) + " {}"; }},
      {"negations", [](int d) { return "on " + nest("not (", "A() or B()", ")", d) + " {}"; }},
      {"templates in fields", [](int d) { return "on " + nest("A(x = all ", "A()", ")", d) + " {}"; }},
      {"coassigned templates", [](int d) { return "on " + nest("A(x = all ", "A()", ")", d) + ":t {}"; }},
      {"templates in ranges", [](int d) { return "on " + nest("A(x in [all ", "A()", " : 2])", d) + " {}"; }},
      {"templates in printed streams", [](int d) { return "print " + nest("all A(x = ", "1", ")", d) + ";"; }},
      {"casts in fields", [](int d) { return "on A(x = " + nest("<integer> (", "y", ")", d) + ") {}"; }},
      {"timer fields", [](int d) { return "on at(" + nest("(", "1", ")", d) + ", *, *, *, *) {}"; }},
  };
  for (const auto& form : forms) {
    auto unit = [&](int depth) { return ActionBodyParse::wrap(form.statements(depth)); };
    const std::vector<CountedParse> at = testsupport::countRuleCallsAtDepths(unit, {10, 20, 40});
    for (const CountedParse& parse : at) EXPECT_TRUE(parse.problems.empty()) << form.what << ": " << allOf(parse.problems);
    EXPECT_EQ(2 * (at[1].ruleCalls - at[0].ruleCalls), at[2].ruleCalls - at[1].ruleCalls)
        << form.what << ": " << at[0].ruleCalls << " " << at[1].ruleCalls << " " << at[2].ruleCalls;

    const CountedParse memo = testsupport::countRuleCalls(unit(6), true);
    const CountedParse plain = testsupport::countRuleCalls(unit(6), false);
    EXPECT_EQ(plain.tree, memo.tree) << form.what;
    EXPECT_EQ(plain.problems, memo.problems) << form.what;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
