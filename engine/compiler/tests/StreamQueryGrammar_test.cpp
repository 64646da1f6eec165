// Stream queries and stream listeners as the parser reads them inside an
// action: the trees of inputs, windows, clauses and projections, where each
// node says it comes from, the doubled 'from', the query scope that keeps the
// query words from being names (and closes on every way out), the nesting
// limit, and the memo that keeps nested trials linear.
#include <gtest/gtest.h>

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
using testsupport::NodePlace;
using testsupport::NodePosition;
using Placed = testsupport::PlacedNode;
using testsupport::ParseHarness;
using testsupport::allOf;
using testsupport::nest;
using testsupport::repeat;
using testsupport::ParseResult;

constexpr int kLine = ActionBodyParse::kBodyLine;

// --- trees -------------------------------------------------------------------

struct Shape {
  const char* statement;
  const char* body;  // the action block's children
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.statement; }

class StreamShape : public ::testing::TestWithParam<Shape> {};

TEST_P(StreamShape, BuildsItsTree) {
  const BodyResult r = ActionBodyParse::parse(GetParam().statement);
  EXPECT_TRUE(r.problems.empty()) << allOf(r.problems);
  EXPECT_EQ(GetParam().body, r.body);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, StreamShape,
    ::testing::Values(
        // Every clause at once, in their fixed order, over an equi-join.
        Shape{"print from a in s1 within 2.0 join b in s2 partition by b.k retain 5 on a.k equals b.k"
              " where a.x > b.x group by a.k having count() > 1 select rstream a.k;",
              "(print (STREAM_QUERY (QUERY_INPUT a s1) (QUERY_INPUT b s2) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW"
              " (WITHIN 2.0)) (EQUIJOINKEY (. a k))) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (PARTITION_BY (. b k))"
              " (RETAIN 5)) (EQUIJOINKEY (. b k))) (where (> (. a x) (. b x))) (GROUP_BY (. a k))"
              " (HAVING (> (LPAREN count) 1)) RSTREAM (SELECT (. a k))))"},
        Shape{"print from a in s1 retain all from b in s2 retain 2 every 2 select a;",
              "(print (STREAM_QUERY (QUERY_INPUT a s1) (QUERY_INPUT b s2) (QUERY_INPUT_PARAMS UNBOUNDED_WINDOW)"
              " (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (RETAIN 2) (EVERY 2))) (SELECT a)))"},
        Shape{"print from t in s partition by a within 1.0 every 2 retain 3 with unique t.k select t;",
              "(print (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (PARTITION_BY a)"
              " (WITHIN 1.0) (EVERY 2) (RETAIN 3) (WITH_UNIQUE (. t k)))) (SELECT t)))"},
        Shape{"print from t in s retain 3 with unique k select t;",
              "(print (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (RETAIN 3)"
              " (WITH_UNIQUE k))) (SELECT t)))"},
        // Queries nest through their sources and clause values.
        Shape{"print from t in all A(x > 1) retain 1 where from u in s select u select t;",
              "(print (STREAM_QUERY (QUERY_INPUT t (EVEXPR_TO_STREAM (all (EVENTTEMPLATE A (NAMEDEVGREATERTHAN x"
              " 1))))) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (RETAIN 1))) (where (STREAM_QUERY (QUERY_INPUT u s)"
              " (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT u))) (SELECT t)))"},
        Shape{"print from t in s select from u in t.history select u;",
              "(print (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT (STREAM_QUERY"
              " (QUERY_INPUT u (. t history)) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT u)))))"},
        // Outside a query the query words are names again.
        Shape{"print from t in s select t; print select + where;",
              "(print (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t)))"
              " (print (+ select where))"}));

INSTANTIATE_TEST_SUITE_P(
    Listeners, StreamShape,
    ::testing::Values(
        Shape{"from t in s select t : v { print v; }",
              "(STREAM_LISTENER (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t)) : v"
              " (LISTENER_ACTION (BLOCK (print v))))"},
        // Any other stream-valued expression after 'from'.
        Shape{"from all A() as v {}",
              "(STREAM_LISTENER (EVEXPR_TO_STREAM (all (EVENTTEMPLATE A))) as v (LISTENER_ACTION BLOCK))"},
        Shape{"from f(1).x : v {}", "(STREAM_LISTENER (. (LPAREN f 1) x) : v (LISTENER_ACTION BLOCK))"},
        Shape{"from select : where {}", "(STREAM_LISTENER select : where (LISTENER_ACTION BLOCK))"},
        Shape{"x := from t in s select t as v {}",
              "(:= x (STREAM_LISTENER (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t))"
              " as v (LISTENER_ACTION BLOCK)))"},
        Shape{"from s : v { from t in v select t : w {} }",
              "(STREAM_LISTENER s : v (LISTENER_ACTION (BLOCK (STREAM_LISTENER (STREAM_QUERY (QUERY_INPUT t v)"
              " (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t)) : w (LISTENER_ACTION BLOCK)))))"}));

TEST(StreamMistakes, AreSyntaxErrors) {
  const char* wrong[] = {
      "print from t in s partition by k select t;",    // a partition clause needs retain or within
      "print from t in s retain 1 within 2.0 select t;",  // within comes first
      "print from t in s every 2 select t;",           // every needs a window
      "print from t in s with unique k select t;",
      "print from t in s retain 1 partition by k select t;",
      "print from t in s select rstream;",
      "print from t in s where x;",
      "print from a in s1 retain 1 join b in s2 retain 1 select a;",  // and keys
      "print from t in s group by select t;",
      "print from t in s;",
      "from t in s select t {}",
      "from t in s select t : v;",
      "from s : v;",
  };
  for (const char* text : wrong) {
    const BodyResult r = ActionBodyParse::parse(text);
    ASSERT_FALSE(r.details.empty()) << text << " parsed as " << r.body;
    EXPECT_TRUE(r.details.front().syntax && r.details.front().error) << text;
    EXPECT_EQ(kLine, r.details.front().line) << text;
  }
}

// --- where nodes stand ----------------------------------------------------------

class StreamPlace : public ::testing::TestWithParam<Placed> {};

TEST_P(StreamPlace, StandsAtItsToken) { EXPECT_TRUE(ActionBodyParse::standsAtItsToken(GetParam())); }

const char* const kJoin =
    "print from a in s1 retain all join #b in s2 within 1.0 every 2 retain 3 with unique x"
    " on (a.k) equals b.k where 1 group by x having y select rstream a;";

INSTANTIATE_TEST_SUITE_P(
    Queries, StreamPlace,
    ::testing::Values(Placed{kJoin, "STREAM_QUERY", 0, "from a"}, Placed{kJoin, "QUERY_INPUT", 0, "a in"},
                      Placed{kJoin, "QUERY_INPUT", 1, "#b"}, Placed{kJoin, "QUERY_INPUT_PARAMS", 0, "a in"},
                      Placed{kJoin, "QUERY_INPUT_PARAMS", 1, "#b"}, Placed{kJoin, "EQUIJOINKEY", 0, "(a.k)"},
                      Placed{kJoin, "EQUIJOINKEY", 1, "b.k"}, Placed{kJoin, "UNBOUNDED_WINDOW", 0, "retain all"},
                      Placed{kJoin, "BOUNDED_WINDOW", 0, "within"}, Placed{kJoin, "WITHIN", 0, "within"},
                      Placed{kJoin, "EVERY", 0, "every"}, Placed{kJoin, "RETAIN", 0, "retain 3"},
                      Placed{kJoin, "WITH_UNIQUE", 0, "with unique"}, Placed{kJoin, "where", 0, "where"},
                      Placed{kJoin, "GROUP_BY", 0, "group"}, Placed{kJoin, "HAVING", 0, "having"},
                      Placed{kJoin, "RSTREAM", 0, "select"}, Placed{kJoin, "SELECT", 0, "select"},
                      Placed{"print from t in s retain 2 select t;", "BOUNDED_WINDOW", 0, "retain"},
                      Placed{"print from t in s partition by k, j retain 2 select t;", "BOUNDED_WINDOW", 0,
                             "retain"},
                      Placed{"print from t in s partition by k, j retain 2 select t;", "PARTITION_BY", 0,
                             "partition"},
                      Placed{"print all A();", "EVEXPR_TO_STREAM", 0, "all"},
                      Placed{"print all A();", "all", 0, "all"}));

INSTANTIATE_TEST_SUITE_P(
    Listeners, StreamPlace,
    ::testing::Values(Placed{"x := from t in s select t : v {}", "STREAM_LISTENER", 0, "from"},
                      Placed{"x := from t in s select t : v {}", ":", 0, ": v"},
                      Placed{"x := from s as v {}", "STREAM_LISTENER", 0, "from"},
                      Placed{"x := from s as v {}", "as", 0, "as"}));

// A window left out is a node of its own without a place in the source:
// line 0, which no source line has.
TEST(StreamPlaces, NoWindowHasNoPosition) {
  int found = 0;
  for (const NodePlace& place : ParseHarness::nodePlaces(ActionBodyParse::wrap("print from t in s select t;"))) {
    if (place.text != "NO_WINDOW") continue;
    ++found;
    EXPECT_EQ(0, place.line);
    EXPECT_EQ(0, place.column);
  }
  EXPECT_EQ(1, found);
}

// --- the doubled 'from' ---------------------------------------------------------

// Only the first 'from' is taken and reported; from the second on the text is
// a listener of its own, so nothing more is reported.
TEST(StreamDoubledFrom, ConsumesOneTokenAndReportsOnce) {
  for (const char* text : {"from from t in ticks select t : v { }", "from from s : v { }",
                           "x := 1; from   from t in ticks retain 2 select t as v { print v; }"}) {
    const std::string statements = text;
    const BodyResult r = ActionBodyParse::parse(statements);
    ASSERT_EQ(1u, r.details.size()) << text << ": " << allOf(r.problems);
    EXPECT_EQ("unexpected token: 'from'", r.details.front().message);
    EXPECT_TRUE(r.details.front().syntax && r.details.front().error);
    EXPECT_EQ(kLine, r.details.front().line);
    EXPECT_EQ(static_cast<int>(statements.find("from")), r.details.front().column) << text;
  }
}

// --- the query scope ------------------------------------------------------------

// The query words are keywords only while a query is being parsed: a query
// that breaks off, wherever it does, leaves them names again for the next
// action.
TEST(StreamQueryScope, ClosesOnEveryWayOut) {
  const char* broken[] = {
      "print from t in s select ;",
      "print from t in s where select t;",
      "print from t in s retain select t;",
      "print from t in from u in s select u where ; select t;",
      "print from t in s partition by k select t;",
      "from t in s where select t : v {}",
      "from t in s select : v {}",
      "from t in s select t : v { print from u in s where ; }",
      "print from t in s retain 1 join select in s retain 1 on t equals u select t;",
      "print from t in s retain 1 join u in s retain 1 on t equals select u;",
  };
  for (const char* statement : broken) {
    const ParseResult r = ParseHarness::parse(ActionBodyParse::wrap(std::string(statement) +
                                                                    " }\naction b() { integer rstream := unique;"));
    EXPECT_EQ(1u, r.details.size()) << statement << ": " << allOf(r.problems);
    EXPECT_NE(std::string::npos, r.tree.find("(ACTION_BODY b (BLOCK (VARIABLEDECL integer rstream)"
                                             " (ASSIGNINIT rstream unique)))"))
        << statement << ": " << r.tree;
  }
}

// Whether a query word is a name depends on the open query, which the memo
// of speculative results cannot see: the trial of a listener tries the word
// after 'from' outside the query, the query's own trials inside it. Trees
// and problems are the same with the memo and without.
TEST(StreamQueryScope, QueryWordsAfterFromAreJudgedInsideTheQuery) {
  const char* statements[] = {
      "x := from select in s select t : v { }",
      "listener l := from where in s select t : v { }",
      "from join in s select t : v { }",
      "x := from select in s retain 1 join u in s retain 1 on a equals b select t : v { }",
      "print from select in s select 1;",
      "x := from t in s select t : select { }",
      "x := from #select in s select #select : where { }",
  };
  for (const char* statement : statements) {
    const std::string text = ActionBodyParse::wrap(statement);
    const CountedParse memo = testsupport::countRuleCalls(text, true);
    const CountedParse plain = testsupport::countRuleCalls(text, false);
    EXPECT_EQ(plain.tree, memo.tree) << statement;
    EXPECT_EQ(plain.problems, memo.problems) << statement;
  }
  // A query word there is refused; outside the query the same word names the
  // listener's variable.
  const BodyResult refused = ActionBodyParse::parse("x := from select in s select 1 : v { }");
  ASSERT_EQ(1u, refused.details.size()) << allOf(refused.problems);
  EXPECT_EQ("unexpected token: 'select'", refused.details.front().message);
  EXPECT_TRUE(ActionBodyParse::parse("x := from t in s select 1 : select { }").problems.empty());
}

// --- nesting -------------------------------------------------------------------

// Queries as sources of queries and listeners in the blocks of listeners
// each hold a level of the nesting guard (the query itself, the listener's
// block): 20,000 levels are refused with one problem.
TEST(StreamNesting, IsRefusedPastTheLimitWithOneProblem) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  const int deep = 20000;
  const std::string forms[] = {
      "print " + repeat("from t in ", deep) + "s" + repeat(" select t", deep) + ";",
      "print " + repeat("from t in ", deep) + "s" + repeat(" retain 1 join u in s retain 1 on t equals u select t", deep) +
          ";",
      repeat("on A() { ", deep) + repeat("}", deep),
      repeat("x := from t in s select t : v { ", deep) + repeat("}", deep),
      repeat("from s : v { ", deep) + repeat("}", deep),
  };
  for (const std::string& form : forms) {
    const ParseResult r = ParseHarness::parse(ActionBodyParse::wrap(form));
    ASSERT_EQ(1u, r.details.size()) << form.substr(0, 30) << ": " << allOf(r.problems);
    EXPECT_EQ("Nesting too deep: more than 1000 levels", r.details.front().message) << form.substr(0, 30);
    EXPECT_EQ(kLine, r.details.front().line);
    EXPECT_EQ("", r.tree);
  }
  // Within the limit they parse.
  const ParseResult r = ParseHarness::parse(
      ActionBodyParse::wrap(repeat("x := from t in s select t : v { ", 300) + repeat("}", 300)));
  EXPECT_TRUE(r.problems.empty()) << allOf(r.problems);
}

// Each of these forms runs trials over what it nests (the input forms of a
// query over its source, the listener trial of an assignment or declaration
// over a whole listener, block included); with the memo each level costs the
// same: 40 levels take twice the rule calls of 20 beyond what 10 take.
TEST(StreamNesting, CostsLinearWork) {
  const struct {
    const char* what;
    std::function<std::string(int)> statements;
  } forms[] = {
      {"query sources", [](int d) { return "print " + nest("from t in ", "s", " select t", d) + ";"; }},
      {"joined query sources",
       [](int d) {
         return "print " + nest("from t in ", "s", " retain 1 join u in s retain 1 on t equals u select t", d) + ";";
       }},
      {"second inputs", [](int d) { return "print " + nest("from t in ", "s", " from u in s select t", d) + ";"; }},
      {"windowed sources",
       [](int d) { return "print " + nest("from t in ", "s", " partition by k retain 2 select t", d) + ";"; }},
      {"queries in where clauses",
       [](int d) { return "print " + nest("from t in s where ", "true", " select t", d) + ";"; }},
      {"listeners in listeners", [](int d) { return nest("on A() { ", "", " }", d); }},
      {"assigned listeners", [](int d) { return nest("x := on A() { ", "", " }", d); }},
      {"declared listeners", [](int d) { return nest("listener l := on A() { ", "", " }", d); }},
      {"stream listeners", [](int d) { return nest("from t in s select t : v { ", "", " }", d); }},
      {"assigned stream listeners", [](int d) { return nest("x := from t in s select t : v { ", "y := 1;", " }", d); }},
      {"assigned listeners over streams", [](int d) { return nest("x := from s : v { ", "y := 1;", " }", d); }},
      {"declared stream listeners",
       [](int d) { return nest("listener l := from t in s select t : v { ", "y := 1;", " }", d); }},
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
