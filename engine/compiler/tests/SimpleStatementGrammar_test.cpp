// The simple and loop statements of the ROZ grammar: switch, while, for, the
// else branch of ifpresent, spawn, emit, route, enqueue, send, return, throw
// and variable declarations, as trees and problems of a real parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/ActionBodyParse.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionBodyParse;
using testsupport::BodyResult;
using testsupport::NodePosition;

constexpr int kLine = ActionBodyParse::kBodyLine;

const char* const kSwitchHint =
    "Use 'as' with switch expression if expression is not a simple identifier.e.g. use 'switch(evt.field as "
    "varName)'";
const char* const kWhileHint = "Error in 'while' statement. Hint: use while <variable> = <value>, not ':='";

std::string syntaxError(const std::string& message) {
  return "Syntax error on line " + std::to_string(kLine) + ": " + message;
}

struct TreeCase {
  const char* statements;
  const char* body;  // the statements' trees, side by side
};

// Statements that parse cleanly, with the trees the checker expects.
const TreeCase kCleanTrees[] = {
    {"switch (x) { case integer: { } }", "(switch (IFPRESENT_INI x x) (case integer BLOCK))"},
    {"switch (e.f as v) { }", "(switch (IFPRESENT_INI (. e f) v))"},
    {"switch (x) { }", "(switch (IFPRESENT_INI x x))"},
    // A subject that cannot be a name still binds with 'as'.
    {"switch (1 as v) { }", "(switch (IFPRESENT_INI 1 v))"},
    {"switch (f() as v) { }", "(switch (IFPRESENT_INI (LPAREN f) v))"},
    // Words that are names outside a query are simple subjects too.
    {"switch (select) { }", "(switch (IFPRESENT_INI select select))"},
    {"switch (monitor) { }", "(switch (IFPRESENT_INI monitor monitor))"},
    // Cases first, then defaults, each in source order; two defaults are the
    // checker's business.
    {"switch (x) { default: { a(); } case integer: { } case string: { } default: { } }",
     "(switch (IFPRESENT_INI x x) (case integer BLOCK) (case string BLOCK) (default (BLOCK (LPAREN a))) "
     "(default BLOCK))"},
    {"while x < 3 { x := x + 1; }", "(while (< x 3) (BLOCK (:= x (+ x 1))))"},
    {"for e in s { }", "(for e s BLOCK)"},
    {"for e in [1, 2] { print e.toString(); }",
     "(for e (SEQUENCE_DISPLAY 1 2) (BLOCK (print (LPAREN (. e toString)))))"},
    {"spawn f;", "(spawn f)"},
    {"spawn f(1, x) to c;", "(spawn f 1 x to c)"},
    {"spawn f() to c;", "(spawn f to c)"},
    {"spawn f();", "(spawn f)"},
    {"emit e;", "(emit e)"},
    {"emit e to c;", "(emit e to c)"},
    {"route e;", "(route e)"},
    {"enqueue e;", "(enqueue e)"},
    {"enqueue e to c;", "(enqueue e c)"},
    {"send e to c;", "(send e c)"},
    {"return;", "return"},
    {"return a + 1;", "(return (+ a 1))"},
    {"throw e;", "(throw e)"},
    {"integer x;", "(VARIABLEDECL integer x)"},
    {"integer x := 1;", "(VARIABLEDECL integer x) (ASSIGNINIT x 1)"},
    {"integer a, b := 2, c;", "(VARIABLEDECL integer a b c) (ASSIGNINIT b 2)"},
    {"string a := \"s\", b := a;", "(VARIABLEDECL string a b) (ASSIGNINIT a \"s\") (ASSIGNINIT b a)"},
    {"sequence<integer> s := [];", "(VARIABLEDECL (sequence integer) s) (ASSIGNINIT s SEQUENCE_DISPLAY)"},
    // A name written with '#' is the name without it, in the declaration and
    // in the initialiser that assigns to it.
    {"integer #return := 1;", "(VARIABLEDECL integer return) (ASSIGNINIT return 1)"},
    {"switch (#x) { }", "(switch (IFPRESENT_INI x x))"},
};

TEST(SimpleStatementGrammar, BuildsTheTreesOfCleanStatements) {
  for (const TreeCase& c : kCleanTrees) {
    SCOPED_TRACE(c.statements);
    const BodyResult r = ActionBodyParse::parse(c.statements);
    EXPECT_EQ(c.body, r.body);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  }
}

// The node kinds the checker tests: keywords stay keyword nodes, every name
// (the bound copy of a switch subject and the initialised copy of a declared
// name included) is an IDENTIFIER.
TEST(SimpleStatementGrammar, TreesCarryTheNodeKindsTheCheckerTests) {
  const struct {
    const char* statements;
    const char* types;
  } cases[] = {
      {"spawn f(1, x) to c;", "('spawn' IDENTIFIER INTEGER IDENTIFIER 'to' IDENTIFIER)"},
      {"emit e to c;", "('emit' IDENTIFIER 'to' IDENTIFIER)"},
      {"enqueue e to c;", "('enqueue' IDENTIFIER IDENTIFIER)"},
      {"route e;", "('route' IDENTIFIER)"},
      {"return;", "'return'"},
      {"integer a, b := 2;", "(VARIABLEDECL 'integer' IDENTIFIER IDENTIFIER) (ASSIGNINIT IDENTIFIER INTEGER)"},
      {"switch (#x) { default: { } }", "('switch' (IFPRESENT_INI IDENTIFIER IDENTIFIER) ('default' BLOCK))"},
      {"switch (e.f as v) { case E: { } }",
       "('switch' (IFPRESENT_INI (DOT IDENTIFIER IDENTIFIER) IDENTIFIER) ('case' IDENTIFIER BLOCK))"},
      {"for e in s { }", "('for' IDENTIFIER IDENTIFIER BLOCK)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements);
    const BodyResult r = ActionBodyParse::parse(c.statements);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_EQ(c.types, r.types);
  }
}

// A listener-form declaration of a name written with '#' declares and
// initialises the name without it, as the plain form does, so the checker
// finds the local it assigns to.
TEST(SimpleStatementGrammar, ListenerFormNamesDropTheHash) {
  const BodyResult r = ActionBodyParse::parse("listener #l := on A() { }");
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(0u, r.body.find("(VARIABLEDECL listener l) (ASSIGNINIT l (on ")) << r.body;
  EXPECT_EQ((NodePosition{kLine, 9}), ActionBodyParse::nodePosition("listener #l := on A() { }", "l", 1));
}

TEST(SimpleStatementGrammar, MonitorVariablesAreDeclaredAsLocalsAre) {
  const testsupport::ParseResult r = testsupport::ParseHarness::parse("monitor m { integer a := 1, b; string #c; }");
  EXPECT_EQ("(monitor m (VARIABLEDECL integer a b) (ASSIGNINIT a 1) (VARIABLEDECL string c))", r.tree);
  EXPECT_TRUE(r.problems.empty());
}

TEST(SimpleStatementGrammar, SwitchOverAnExpressionWithoutAsGetsTheHintAtItsFirstToken) {
  const struct {
    const char* statements;
    int column;
  } cases[] = {
      {"switch (e.f) { }", 8},
      {"switch ( f() ) { case integer: { } }", 9},
      {"switch (1) { }", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements);
    const BodyResult r = ActionBodyParse::parse(c.statements);
    // The hint is a syntax error: the framed action body drops out, the
    // parse goes on.
    ASSERT_EQ(std::vector<std::string>{syntaxError(kSwitchHint)}, r.problems);
    EXPECT_EQ(c.column, r.details[0].column);
    EXPECT_TRUE(r.details[0].syntax);
  }
}

TEST(SimpleStatementGrammar, SwitchTreeKeepsTheSubjectPositions) {
  // IFPRESENT_INI and the bound copy of a simple name stand where the name
  // does; with 'as', IFPRESENT_INI stands at the expression's first token.
  EXPECT_EQ((NodePosition{kLine, 8}), ActionBodyParse::nodePosition("switch (x) { }", "IFPRESENT_INI"));
  EXPECT_EQ((NodePosition{kLine, 8}), ActionBodyParse::nodePosition("switch (x) { }", "x", 1));
  EXPECT_EQ((NodePosition{kLine, 9}), ActionBodyParse::nodePosition("switch ( e.f as v) { }", "IFPRESENT_INI"));
}

TEST(SimpleStatementGrammar, WhileWithAnAssignmentIsParsedWholeAndHinted) {
  const BodyResult r = ActionBodyParse::parse("x := 0;\n  while b := true; { }");
  ASSERT_EQ(1u, r.problems.size());
  EXPECT_EQ("Syntax error on line 3: " + std::string(kWhileHint), r.problems[0]);
  EXPECT_EQ(2, r.details[0].column);  // the 'while' token

  // Not a complete assignment (no ';'): an ordinary syntax error, no hint.
  const BodyResult noSemicolon = ActionBodyParse::parse("while x := 5 { }");
  ASSERT_FALSE(noSemicolon.problems.empty());
  for (const std::string& p : noSemicolon.problems) EXPECT_EQ(std::string::npos, p.find("Hint")) << p;
  EXPECT_EQ(8, noSemicolon.details[0].column);  // the ':='
}

TEST(SimpleStatementGrammar, IfpresentElseBranchIsAnElseRootedBlock) {
  const BodyResult r = ActionBodyParse::parse("ifpresent a { } else { b := 1; }");
  EXPECT_TRUE(r.problems.empty());
  EXPECT_NE(std::string::npos, r.body.find("(else (BLOCK (:= b 1)))")) << r.body;
}

TEST(SimpleStatementGrammar, MalformedStatementsAreSyntaxErrors) {
  const char* const cases[] = {
      "send e;",                            // 'to' is required
      "spawn f(1;",                         // unclosed arguments
      "integer x := 1",                     // no ';'
      "for e s { }",                        // no 'in'
      "switch (x) { case integer { } }",    // no ':'
      "switch x { }",                       // no '('
      "listener l := on A() { }, m;",       // the listener form declares one name
  };
  for (const char* statements : cases) {
    SCOPED_TRACE(statements);
    const BodyResult r = ActionBodyParse::parse(statements);
    ASSERT_FALSE(r.problems.empty());
    EXPECT_TRUE(r.details[0].error && r.details[0].syntax);
  }
}

TEST(SimpleStatementGrammar, VariableDeclarationNodesCarryTheirPositions) {
  // Plain form: VARIABLEDECL at the ';', ASSIGNINIT and its name at the ':='.
  const std::string plain = "integer a, b := 2 ;";
  EXPECT_EQ((NodePosition{kLine, 18}), ActionBodyParse::nodePosition(plain, "VARIABLEDECL"));
  EXPECT_EQ((NodePosition{kLine, 13}), ActionBodyParse::nodePosition(plain, "ASSIGNINIT"));
  EXPECT_EQ((NodePosition{kLine, 13}), ActionBodyParse::nodePosition(plain, "b", 1));
  // Listener form: VARIABLEDECL and the initialised name at the declared name.
  const std::string listener = "listener l := on A() { }";
  EXPECT_EQ((NodePosition{kLine, 9}), ActionBodyParse::nodePosition(listener, "VARIABLEDECL"));
  EXPECT_EQ((NodePosition{kLine, 9}), ActionBodyParse::nodePosition(listener, "l", 1));
}

TEST(SimpleStatementGrammar, ListenerFormIsTakenOnlyForAListener) {
  const BodyResult onListener = ActionBodyParse::parse("listener l := on A() { }");
  EXPECT_TRUE(onListener.problems.empty());
  EXPECT_EQ(0u, onListener.body.find("(VARIABLEDECL listener l) (ASSIGNINIT l (on ")) << onListener.body;

  // A stream listener, nested in its own action, takes the listener form at
  // every level.
  std::string nested = "y := 1;";
  for (int i = 0; i < 3; ++i) nested = "listener l := from t in s select t : v { " + nested + " }";
  const BodyResult streams = ActionBodyParse::parse(nested);
  EXPECT_TRUE(streams.problems.empty()) << streams.problems.front();
  EXPECT_EQ(0u, streams.body.find("(VARIABLEDECL listener l) (ASSIGNINIT l (STREAM_LISTENER ")) << streams.body;
  size_t levels = 0;
  for (size_t at = streams.body.find("(ASSIGNINIT l (STREAM_LISTENER "); at != std::string::npos;
       at = streams.body.find("(ASSIGNINIT l (STREAM_LISTENER ", at + 1))
    ++levels;
  EXPECT_EQ(3u, levels) << streams.body;

  // A stream query followed by ';' is a value, not a stream listener.
  const BodyResult query = ActionBodyParse::parse("stream<A> s := from a in all A() select a;");
  EXPECT_TRUE(query.problems.empty());
  EXPECT_EQ(0u, query.body.find("(VARIABLEDECL (stream A) s) (ASSIGNINIT s (")) << query.body;
  EXPECT_EQ(std::string::npos, query.body.find("LISTENER_ACTION")) << query.body;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
