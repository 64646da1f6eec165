// Names, reserved words, type names, literals, constant values and displays
// in the ROZ grammar, as trees and problems of a real parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/ActionBodyParse.h"
#include "testsupport/ParseHarness.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionBodyParse;
using testsupport::BodyResult;
using testsupport::ParseHarness;
using testsupport::ParseResult;

// The text starts with the closing quote of the reported word; warningAtBody supplies the opening
// one.
const std::string kSoftWarning =
    "\" may become a language feature in future versions of ROZ, so it is recommended to avoid it for clarity.";
const std::string kQueryWordWarning = "\" may become a reserved query-scoped word in future versions of ROZ";

std::string warningAtBody(const std::string& word, const std::string& rest) {
  return "Line " + std::to_string(ActionBodyParse::kBodyLine) + ": \"" + word + rest;
}

// One row of a table test: the statements to parse, the tree by token text, the tree by token type
// and the exact list of problems. An empty list means that the parse must report nothing.
struct NameCase {
  const char* statements;
  const char* body;
  const char* types;  // nullptr: not checked
  std::vector<std::string> problems;
};

void expectCases(const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    // All rows share the same expectations, so the trace is what tells which statement failed.
    SCOPED_TRACE(c.statements);
    const BodyResult r = ActionBodyParse::parse(c.statements);
    EXPECT_EQ(c.body, r.body);
    if (c.types != nullptr) {
      EXPECT_EQ(c.types, r.types);
    }
    EXPECT_EQ(c.problems, r.problems);
    // Every problem in these tables must be a warning: marked as syntax but not as error. A row
    // that expects a real error cannot go through this helper.
    for (const auto& p : r.details) EXPECT_TRUE(p.syntax && !p.error) << p.message;
  }
}

// The first problem of a parse is a syntax error.
void expectSyntaxError(const std::vector<Compiler::Problem>& problems) {
  // Guards the access to problems[0]. A failed ASSERT leaves only this helper, and the calling
  // test goes on.
  ASSERT_FALSE(problems.empty());
  EXPECT_TRUE(problems[0].error && problems[0].syntax) << problems[0].message;
}

TEST(KeywordAndNameGrammar, ReservedWordsAsNamesGetTheirClassesWarnings) {
  // Case matters: SELECT draws a warning while select draws none. IDENTIFIER in the type trees
  // shows that an accepted word no longer carries its keyword token type, so later stages see an
  // ordinary name. The row with table on both sides of the assignment expects two warnings, one
  // for each occurrence.
  expectCases({
      {"integer table;", "(VARIABLEDECL integer table)", "(VARIABLEDECL 'integer' IDENTIFIER)",
       {warningAtBody("table", kSoftWarning)}},
      {"integer FROM;", "(VARIABLEDECL integer FROM)", "(VARIABLEDECL 'integer' IDENTIFIER)",
       {warningAtBody("FROM", kSoftWarning)}},
      {"integer SELECT;", "(VARIABLEDECL integer SELECT)", "(VARIABLEDECL 'integer' IDENTIFIER)",
       {warningAtBody("SELECT", kQueryWordWarning)}},
      {"integer join;", "(VARIABLEDECL integer join)", "(VARIABLEDECL 'integer' IDENTIFIER)",
       {warningAtBody("join", kSoftWarning)}},
      // Stream-query keywords are plain names outside a stream query.
      {"integer select, largest, having;", "(VARIABLEDECL integer select largest having)",
       "(VARIABLEDECL 'integer' IDENTIFIER IDENTIFIER IDENTIFIER)", {}},
      {"integer monitor;", "(VARIABLEDECL integer monitor)", "(VARIABLEDECL 'integer' IDENTIFIER)", {}},
      // '#' makes any word a name, without warning and without the '#'.
      {"integer #abstract, #return, #monitor;", "(VARIABLEDECL integer abstract return monitor)",
       "(VARIABLEDECL 'integer' IDENTIFIER IDENTIFIER IDENTIFIER)", {}},
      // Tried by the statement's predicates first, warned once, when parsed.
      {"table := table + 1;", "(:= table (+ table 1))", "(ASSIGN IDENTIFIER (PLUS IDENTIFIER INTEGER))",
       {warningAtBody("table", kSoftWarning), warningAtBody("table", kSoftWarning)}},
      // 'join' after a dot is a member name without warning.
      {"x := s.join(y);", "(:= x (LPAREN (. s join) y))", "(ASSIGN IDENTIFIER (LPAREN (DOT IDENTIFIER IDENTIFIER) IDENTIFIER))",
       {}},
  });
}

TEST(KeywordAndNameGrammar, WarningsStandAtTheWord) {
  const BodyResult r = ActionBodyParse::parse("x := 1; integer   window;");
  ASSERT_EQ(1u, r.details.size());
  EXPECT_EQ(ActionBodyParse::kBodyLine, r.details[0].line);
  // Columns count from 0: "x := 1; " fills 0 to 7, "integer" 8 to 14 and three spaces 15 to 17, so
  // the word starts at 18. The warning must point at the word, not at the start of its statement.
  EXPECT_EQ(18, r.details[0].column);
}

TEST(KeywordAndNameGrammar, HardReservedWordIsAnErrorButStillAName) {
  const BodyResult r = ActionBodyParse::parse("integer streamsource;");
  // The list holds exactly one problem, so parsing continues past the reserved word without
  // follow-up errors.
  EXPECT_EQ((std::vector<std::string>{"Syntax error on line 2: \"streamsource\" is reserved for future use"}), r.problems);
  const ParseResult m = ParseHarness::parse("monitor m { integer streamsource; }");
  ASSERT_EQ(1u, m.problems.size());
  // The word itself starts at column 20, after "monitor m { " (12 characters) and "integer " (8).
  EXPECT_EQ(20, m.details[0].column);
}

TEST(KeywordAndNameGrammar, TypeNamesNestToTheLeft) {
  // Each further dot wraps what came before, so com.example.Tick has (. com example) as its left
  // child. A leading dot adds no such level: it is a separate node beside the first name, as in (.
  // . a b). The dictionary row also checks that ">>" closes two nested type lists.
  expectCases({
      {"com.example.Tick t;", "(VARIABLEDECL (. (. com example) Tick) t)", nullptr, {}},
      {"Tick t;", "(VARIABLEDECL Tick t)", "(VARIABLEDECL IDENTIFIER IDENTIFIER)", {}},
      {".Tick t;", "(VARIABLEDECL . Tick t)", "(VARIABLEDECL DOT IDENTIFIER IDENTIFIER)", {}},
      {".a.b t;", "(VARIABLEDECL (. . a b) t)", "(VARIABLEDECL (DOT DOT IDENTIFIER IDENTIFIER) IDENTIFIER)", {}},
      {"select.#event t;", "(VARIABLEDECL (. select event) t)", nullptr, {}},
      {"dictionary<string, sequence<a.B>> d;", "(VARIABLEDECL (dictionary string (sequence (. a B))) d)", nullptr, {}},
  });
}

TEST(KeywordAndNameGrammar, LiteralsAndDisplays) {
  // "5." loses its dot in the text tree, so only the FLOAT token type still tells it from the
  // integer 5. Empty displays are single nodes without children, whereas any() keeps an LPAREN
  // child that the two-argument form does not have.
  expectCases({
      {"x := 5.;", "(:= x 5)", "(ASSIGN IDENTIFIER FLOAT)", {}},
      {"x := 5.0;", "(:= x 5.0)", "(ASSIGN IDENTIFIER FLOAT)", {}},
      {"x := 1.5d;", "(:= x 1.5d)", "(ASSIGN IDENTIFIER DECIMAL)", {}},
      {"x := \"s\";", "(:= x \"s\")", "(ASSIGN IDENTIFIER STRING)", {}},
      {"x := false;", "(:= x false)", "(ASSIGN IDENTIFIER 'false')", {}},
      {"x := [];", "(:= x SEQUENCE_DISPLAY)", "(ASSIGN IDENTIFIER SEQUENCE_DISPLAY)", {}},
      {"x := [a, [true]];", "(:= x (SEQUENCE_DISPLAY a (SEQUENCE_DISPLAY true)))", nullptr, {}},
      {"x := {};", "(:= x DICTIONARY_DISPLAY)", "(ASSIGN IDENTIFIER DICTIONARY_DISPLAY)", {}},
      {"x := {\"a\": 1, \"b\": 2};", "(:= x (DICTIONARY_DISPLAY (: \"a\" 1) (: \"b\" 2)))",
       "(ASSIGN IDENTIFIER (DICTIONARY_DISPLAY (COLON STRING INTEGER) (COLON STRING INTEGER)))", {}},
      {"x := any();", "(:= x (any ()))", "(ASSIGN IDENTIFIER ('any' LPAREN))", {}},
      {"x := any(integer, 5);", "(:= x (any integer 5))", "(ASSIGN IDENTIFIER ('any' 'integer' INTEGER))", {}},
      {"x := any(sequence<any>, []);", "(:= x (any (sequence any) SEQUENCE_DISPLAY))", nullptr, {}},
  });
}

TEST(KeywordAndNameGrammar, DisplayPositionsAreTheirBrackets) {
  // SEQUENCE_DISPLAY does not occur in the source text, so the node has to take its position from
  // the opening bracket: "x := " is five characters, which gives column 5. The dictionary line has
  // one more space and gives 6.
  EXPECT_EQ((testsupport::NodePosition{2, 5}), ActionBodyParse::nodePosition("x := [1];", "SEQUENCE_DISPLAY"));
  EXPECT_EQ((testsupport::NodePosition{2, 6}), ActionBodyParse::nodePosition("x :=  {1: 2};", "DICTIONARY_DISPLAY"));
  // "#x" names x at the position of "#x".
  EXPECT_EQ((testsupport::NodePosition{2, 8}), ActionBodyParse::nodePosition("integer #x;", "x"));
}

TEST(KeywordAndNameGrammar, ConstantValuesAreLiteralsOrNegativeNumbers) {
  const struct {
    const char* value;
    const char* tree;   // the value's tree
    // The declared type in the parsed text is integer for every row, yet strings and booleans are
    // accepted: matching the value to the type is not the grammar's task. In the rows without a
    // minus, the leading space and the closing bracket tie the literal to the end of its parent
    // node.
    const char* types;  // the same with token-type names
  } good[] = {
      {"-5", "(UNARY_MINUS 5)", "(UNARY_MINUS INTEGER)"},
      {"-5.", "(UNARY_MINUS 5)", "(UNARY_MINUS FLOAT)"},
      {"-2.5", "(UNARY_MINUS 2.5)", "(UNARY_MINUS FLOAT)"},
      {"-1.5d", "(UNARY_MINUS 1.5d)", "(UNARY_MINUS DECIMAL)"},
      {"7", " 7)", " INTEGER)"},
      {"\"s\"", " \"s\")", " STRING)"},
      {"true", " true)", " 'true')"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.value);
    const ParseResult r = ParseHarness::parse("monitor m { constant integer c := " + std::string(c.value) + "; }");
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    // The value is searched for as a substring because the tree also contains the monitor and the
    // constant declaration around it.
    EXPECT_NE(std::string::npos, r.tree.find(c.tree)) << r.tree;
    EXPECT_NE(std::string::npos, r.types.find(c.types)) << r.types;
  }
  // A minus is accepted only before a number. Operators, names and a second literal after the
  // value are refused too.
  for (const char* value : {"-\"s\"", "-true", "1 + 2", "x", "- 5 5"}) {
    SCOPED_TRACE(value);
    const ParseResult r = ParseHarness::parse("monitor m { constant integer c := " + std::string(value) + "; }");
    expectSyntaxError(r.details);
  }
}

TEST(KeywordAndNameGrammar, AnnotationArgumentsAreLiteralsSideBySide) {
  const ParseResult r = ParseHarness::parse("monitor m { @a.B(1, \"s\", 2., true) action a() { } }");
  EXPECT_TRUE(r.problems.empty());
  // The arguments follow the annotation's name as direct children, without a list node around
  // them. Empty brackets therefore leave no trace, and @A() becomes (ANNOTATION A).
  EXPECT_NE(std::string::npos, r.tree.find("(ANNOTATION (. a B) 1 \"s\" 2 true)")) << r.tree;
  const ParseResult empty = ParseHarness::parse("monitor m { @A() action a() { } }");
  EXPECT_TRUE(empty.problems.empty());
  EXPECT_NE(std::string::npos, empty.tree.find("(ANNOTATION A)")) << empty.tree;
  // A negative number is not a literal.
  EXPECT_FALSE(ParseHarness::parse("monitor m { @A(-1) action a() { } }").problems.empty());
}

TEST(KeywordAndNameGrammar, AnyDisplayNeedsNothingOrATypeAndAValue) {
  // The brackets take either no argument or exactly a type followed by a value. These rows give a
  // value alone, a type alone and one value too many.
  for (const char* statements : {"x := any(5);", "x := any(integer);", "x := any(integer, 1, 2);"}) {
    SCOPED_TRACE(statements);
    const BodyResult r = ActionBodyParse::parse(statements);
    expectSyntaxError(r.details);
  }
}

TEST(KeywordAndNameGrammar, StreamQueryKeywordsAreNoNamesInsideAQuery) {
  // SELECT is a name with its warning inside a query too.
  const BodyResult upper = ActionBodyParse::parse("x := from SELECT in s select SELECT;");
  EXPECT_EQ((std::vector<std::string>{warningAtBody("SELECT", kQueryWordWarning),
                                      warningAtBody("SELECT", kQueryWordWarning)}),
            upper.problems);
  // The lower-case words, plain names elsewhere, are errors here. The last row shows that join is
  // refused even after a dot, where s.join(y) outside a query passes without a warning.
  for (const char* statements : {"x := from where in s select where;", "x := from largest in s select largest;",
                                 "x := from join in s select 1;", "x := from a in s select a.join(1);"}) {
    SCOPED_TRACE(statements);
    const BodyResult r = ActionBodyParse::parse(statements);
    expectSyntaxError(r.details);
  }
}

// The rules that take a stream-query keyword or 'join' as a name test that no
// stream query is open themselves, although their callers' decisions never
// enter them inside one: entered there, each fails its predicate, which is
// reported as a syntax error, and returns an error node.
struct CapturedFailure {
  int type = 0;
  std::string rule;
  std::string predicate;
};
// The error hook is a plain function pointer and cannot carry state, so it hands its findings to
// the test through this variable. It has to be reset before each run, or a hook that was never
// called would leave the previous values in place.
CapturedFailure captured;

void captureThenReport(ANTLR3_BASE_RECOGNIZER_struct* recognizer, uint8_t** tokenNames) {
  pANTLR3_EXCEPTION ex = recognizer->state->exception;
  captured.type = static_cast<int>(ex->type);
  // Both pointers are tested first, since building a std::string from a null pointer is undefined.
  captured.rule = ex->ruleName != nullptr ? static_cast<const char*>(ex->ruleName) : "";
  captured.predicate = ex->message != nullptr ? static_cast<const char*>(ex->message) : "";
  // Passing the error on keeps the normal reporting in place. Without this call the compiler would
  // record no problem and the count checked after the run would be 0.
  Compiler::handleANTLRParserError(recognizer, tokenNames);
}

TEST(KeywordAndNameGrammar, QueryWordRulesFailTheirPredicateInsideAQuery) {
  using Rule = ANTLR3_BASE_TREE_struct* (*)(pEngineProgramParser);
  const struct {
    const char* word;
    const char* rule;
    // The generated rules return different struct types. Each lambda takes out the tree, and since
    // it captures nothing it converts to the common Rule pointer.
    Rule run;
  } rules[] = {
      {"select", "streamQueryKeywords", [](pEngineProgramParser p) { return p->streamQueryKeywords(p).tree; }},
      {"largest", "streamQueryKeywords", [](pEngineProgramParser p) { return p->streamQueryKeywords(p).tree; }},
      {"join", "joinIdentifier", [](pEngineProgramParser p) { return p->joinIdentifier(p).tree; }},
      {"join", "joinIdentifierAsMember", [](pEngineProgramParser p) { return p->joinIdentifierAsMember(p).tree; }},
  };
  for (const auto& r : rules) {
    SCOPED_TRACE(r.rule);
    {
      // No stream query open: the word is a name.
      Compiler compiler(r.word, nullptr);
      pEngineProgramParser parser = compiler.getParse()->parser;
      ANTLR3_BASE_TREE_struct* tree = r.run(parser);
      EXPECT_EQ(r.word, ParseHarness::lispTree(tree));
      EXPECT_EQ("IDENTIFIER", ParseHarness::lispTypes(tree));
    }
    {
      Compiler compiler(r.word, nullptr);
      pEngineProgramParser parser = compiler.getParse()->parser;
      // Must be installed before the rule runs, as the predicate failure is reported during that
      // call.
      parser->pParser->rec->displayRecognitionError = &captureThenReport;
      captured = CapturedFailure{};
      // A stand-in frame: the rules only test whether the scope has one.
      int openQuery = 0;
      // A non-null top pointer is what makes the query count as open. The address of a local int
      // is enough for that, but nothing may read through it as a real frame.
      parser->pEngineProgramParser_streamQueryTop = reinterpret_cast<pEngineProgramParser_streamQuery_SCOPE>(&openQuery);
      ANTLR3_BASE_TREE_struct* tree = r.run(parser);
      // Cleared while openQuery still exists and before the compiler is destroyed, so that no
      // later code finds the pointer.
      parser->pEngineProgramParser_streamQueryTop = nullptr;
      EXPECT_EQ(ANTLR3_FAILED_PREDICATE_EXCEPTION, captured.type);
      EXPECT_EQ(r.rule, captured.rule);
      // This is the predicate's text as written in the grammar, so rewording the predicate there
      // means changing this string too.
      EXPECT_EQ("!SCOPE_TOP(streamQuery)", captured.predicate);
      // Ends the test when the count is wrong, which keeps the accesses to element 0 below valid.
      ASSERT_EQ(1u, compiler.getProblems().count());
      EXPECT_TRUE(compiler.getProblems()[0].error && compiler.getProblems()[0].syntax);
      EXPECT_EQ(1, compiler.getProblems()[0].line);
      EXPECT_EQ(0, compiler.getProblems()[0].column);
      // The failed rule still returns a tree, whose single node prints as invalid, so callers do
      // not receive a plain name by mistake.
      EXPECT_EQ("<invalid>", ParseHarness::lispTypes(tree));
    }
  }
}

// Each bracket of a display is one level of nesting: a client's deeply nested
// text gets one clear error instead of exhausting the parser's stack.
TEST(KeywordAndNameGrammar, DeeplyNestedDisplaysAreRefused) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  const struct {
    const char* open;
    // Each opening text ends where a value is expected, so it can be repeated: the next level
    // becomes the list element, the value of key 1 or the second argument of any.
    const char* close;
  } brackets[] = {{"[", "]"}, {"{1: ", "}"}, {"any(any, ", ")"}};
  for (const auto& b : brackets) {
    SCOPED_TRACE(b.open);
    // Builds one assignment with depth displays around the value 1. With "[" and depth 2 the text
    // is "x := [[1]];".
    auto nested = [&](int depth) {
      std::string text = "x := ";
      for (int i = 0; i < depth; ++i) text += b.open;
      text += "1";
      for (int i = 0; i < depth; ++i) text += b.close;
      return text + ";";
    };
    // The depths lie on both sides of the limit of 1000 levels: 900 must parse without any problem
    // and 5000 must be refused.
    EXPECT_TRUE(ActionBodyParse::parse(nested(900)).problems.empty());
    const BodyResult deep = ActionBodyParse::parse(nested(5000));
    // One problem only: giving up at the limit must not produce further errors for the thousands
    // of brackets still open.
    ASSERT_EQ(1u, deep.details.size());
    EXPECT_EQ("Nesting too deep: more than 1000 levels", deep.details[0].message);
    EXPECT_TRUE(deep.details[0].error);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
