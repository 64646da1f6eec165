// Statements of an action body as the parser sees them: the dispatch of each
// statement form, the trees of blocks, assignments, try/catch, listeners and
// conditionals, the hint errors for common mistakes, the nesting limit of
// blocks and "else", and the memoised predicates that keep nested listeners
// and casts from costing time exponential in their depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "testsupport/ActionBodyParse.h"
#include "testsupport/ParseHarness.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionBodyParse;
using testsupport::BodyResult;
using testsupport::NodePosition;
using testsupport::ParseHarness;
using testsupport::repeat;
using testsupport::ParseResult;

constexpr int kLine = ActionBodyParse::kBodyLine;

struct Shape {
  const char* statements;
  const char* body;   // the action block's children
  const char* types;  // the same by token type, where it tells more than the text
};

class StatementShape : public ::testing::TestWithParam<Shape> {};

TEST_P(StatementShape, BuildsItsTree) {
  const BodyResult result = ActionBodyParse::parse(GetParam().statements);
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  EXPECT_EQ(GetParam().body, result.body);
  if (GetParam().types != nullptr) {
    EXPECT_EQ(GetParam().types, result.types);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StatementShape,
    ::testing::Values(
        // Simple keyword statements drop their semicolon.
        Shape{"die; break; continue;", "die break continue", nullptr},
        Shape{"print 1;", "(print 1)", nullptr},
        Shape{"log \"x\" at INFO;", "(log \"x\" INFO)", "('log' STRING IDENTIFIER)"},
        Shape{"log \"x\";", "(log \"x\")", nullptr},
        // Assignments take any expression on the left; the checker judges it.
        Shape{"x := 1;", "(:= x 1)", nullptr},
        Shape{"a.b[1] := 2;", "(:= ([ (. a b) 1) 2)", nullptr},
        Shape{"1 := 2;", "(:= 1 2)", nullptr},
        // A field followed by "=" is a comparison statement, not a hint form.
        Shape{"a.b = 1;", "(= (. a b) 1)", nullptr},
        Shape{"f(1);", "(LPAREN f 1)", nullptr},
        // Braces around key-value pairs are a dictionary, around statements a block.
        Shape{"{\"k\": 1};", "(DICTIONARY_DISPLAY (: \"k\" 1))", nullptr},
        Shape{"{ } { {} try { } catch (Exception e) { print e; } x := 1; }",
              "BLOCK (BLOCK BLOCK (TRY BLOCK (CATCH (e Exception) (BLOCK (print e)))) (:= x 1))", nullptr},
        // Stream-query words are names where no query is open.
        Shape{"select := 1; having := 2;", "(:= select 1) (:= having 2)", nullptr},
        // Listeners: the embedded action, a single statement, the named action.
        Shape{"on A() { }", "(on (EVENTTEMPLATE A) (LISTENER_ACTION BLOCK))", nullptr},
        Shape{"on A() print 1;", "(on (EVENTTEMPLATE A) (LISTENER_ACTION (BLOCK (print 1))))", nullptr},
        Shape{"on A() #go;", "(on (EVENTTEMPLATE A) #go)", "(OLD_STYLE_ON (EVENTTEMPLATE IDENTIFIER) ACTION_ID)"},
        Shape{"x := on A() { }", "(:= x (on (EVENTTEMPLATE A) (LISTENER_ACTION BLOCK)))", nullptr},
        Shape{"x := on A() go;", "(:= x (on (EVENTTEMPLATE A) go))", nullptr},
        // A whole stream listener after ":=" is a listener; a query alone a value.
        Shape{"x := from t in s select t : p { }",
              "(:= x (STREAM_LISTENER (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t)) : p "
              "(LISTENER_ACTION BLOCK)))",
              nullptr},
        Shape{"x := from t in s select t;",
              "(:= x (STREAM_QUERY (QUERY_INPUT t s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t)))", nullptr},
        // Conditionals: "then" makes no difference; "else if" nests.
        Shape{"if x { }", "(if x BLOCK)", nullptr},
        Shape{"if x then { }", "(if x BLOCK)", nullptr},
        Shape{"if x { } else if y { } else { }", "(if x BLOCK (else (if y BLOCK (else BLOCK))))", nullptr},
        Shape{"ifpresent a { }", "(IFPRESENT (IFPRESENT_INI a a) BLOCK)", nullptr},
        Shape{"ifpresent a, b { } else { }", "(IFPRESENT (IFPRESENT_INI a a) (IFPRESENT_INI b b) BLOCK (else BLOCK))",
              nullptr},
        Shape{"ifpresent a.b as c { }", "(IFPRESENT (IFPRESENT_INI (. a b) c) BLOCK)", nullptr},
        Shape{"ifpresent <integer> c { }", "(IFPRESENT (IFPRESENT_INI (CAST_TO integer c) c) BLOCK)", nullptr},
        Shape{"ifpresent <integer> c as d { }", "(IFPRESENT (IFPRESENT_INI (CAST_TO integer c) d) BLOCK)", nullptr},
        // The value drops the "#", the bound name keeps it as written.
        Shape{"ifpresent #c { }", "(IFPRESENT (IFPRESENT_INI c #c) BLOCK)", nullptr}));

TEST(StatementPositions, NodesCarryThePositionsOfTheirTokens) {
  const std::string statements =
      "on A() {\n"
      "}\n"
      "on B() print 1;\n"
      "print 1; try { } catch (E e) { }";
  const auto at = [&](const char* text, int nth) { return ActionBodyParse::nodePosition(statements, text, nth); };
  // A block sits at its opening brace (the action's own is on line 1).
  EXPECT_EQ((NodePosition{1, 23}), at("BLOCK", 0));
  EXPECT_EQ((NodePosition{kLine, 7}), at("BLOCK", 1));
  // A block action sits at its closing brace.
  EXPECT_EQ((NodePosition{kLine + 1, 0}), at("LISTENER_ACTION", 0));
  // A single-statement action and its block both sit at the statement.
  EXPECT_EQ((NodePosition{kLine + 2, 7}), at("LISTENER_ACTION", 1));
  EXPECT_EQ((NodePosition{kLine + 2, 7}), at("BLOCK", 2));
  // TRY and CATCH have no position of their own: they report the line of
  // their first child and column 0, not the column of "try" or "catch".
  EXPECT_EQ((NodePosition{kLine + 3, 0}), at("TRY", 0));
  EXPECT_EQ((NodePosition{kLine + 3, 0}), at("CATCH", 0));
}

constexpr const char* kAssignHint =
    "Error in statement. Hint: use ':=' for assignment. The '=' operator is used for comparison";
constexpr const char* kIfHint = "Error in 'if' statement. Hint: use if <variable> = <value>, not ':='";
constexpr const char* kIfpresentAs = "Expression must be followed by 'as <identifier>'";

// The whole parse of statements in an action: the action's prototype stays
// when its body is dropped.
ParseResult parseInAction(const std::string& statements) {
  return ParseHarness::parse(ActionBodyParse::wrap(statements));
}

bool bodyDropped(const ParseResult& result) {
  return result.tree.find("ACTION_BODY") == std::string::npos &&
         result.tree.find("(ACTION_PROTOTYPE a ACTION_PARAMS)") != std::string::npos;
}

struct Mistake {
  const char* statements;
  const char* message;  // the one problem's message
  int32_t column;       // its position in the statements' line
};

class StatementMistake : public ::testing::TestWithParam<Mistake> {};

// Each mistake is reported once, at its token, and drops the action body.
TEST_P(StatementMistake, ReportsOnceAndDropsTheBody) {
  const ParseResult result = parseInAction(GetParam().statements);
  ASSERT_EQ(1u, result.details.size()) << result.tree;
  EXPECT_EQ(GetParam().message, result.details[0].message);
  EXPECT_TRUE(result.details[0].error);
  EXPECT_EQ(kLine, result.details[0].line);
  EXPECT_EQ(GetParam().column, result.details[0].column);
  EXPECT_TRUE(bodyDropped(result)) << result.tree;
}

INSTANTIATE_TEST_SUITE_P(Hints, StatementMistake,
                         ::testing::Values(Mistake{"x = 1;", kAssignHint, 0},
                                           Mistake{"print 0; x = 1; print 2;", kAssignHint, 9},
                                           Mistake{"integer x = 1;", kAssignHint, 8},
                                           Mistake{"if x := 1; { }", kIfHint, 0},
                                           Mistake{"on A();", "'on' statement does not have an action", 0},
                                           Mistake{"x := on A();", "'on' statement does not have an action", 5},
                                           Mistake{"ifpresent a.b { }", kIfpresentAs, 10},
                                           Mistake{"ifpresent a.b.c(), d { print 1; }", kIfpresentAs, 10}));

// Malformed statements: a syntax error at the offending token, none after it
// inside the statement, and no body. Where recovery leaves the braces
// unpaired, the end of the monitor is met early and reported as well.
TEST(StatementMistakes, MalformedStatementsGiveOneSyntaxError) {
  struct Malformed {
    const char* statements;
    int32_t line;    // of the first problem
    int32_t column;
    bool alone;      // no further problem after the statement
  };
  const Malformed cases[] = {
      // The closing brace of the action is the first token on the next line.
      {"die", kLine + 1, 0, true},                    // missing semicolon
      {"print;", kLine, 5, true},                     // print without a value
      {"\"a\" \"b\";", kLine, 0, true},               // two literals: no statement form
      {"try { }", kLine + 1, 0, true},                // try without catch
      {"if x { } else print 1;", kLine, 14, true},    // else body must be a block or an if
      {"if x := 1 { }", kLine, 5, true},              // no semicolon: no hint, an error at ":="
      {"ifpresent 1 { }", kLine, 10, true},           // a literal needs "as"
      {"x := 1", kLine + 1, 0, true},                 // assignment without its semicolon
      {"from t in s select t;", kLine, 20, true},     // "from" starts a listener, which needs an action
      {"a b c;", kLine, 4, true},                     // three names: the variable declaration's error
      {"on A() go", kLine + 1, 0, true},              // no ";": the action is a statement "go ..."
      {"try { } catch (E e) { } catch (E f) { }", kLine, 24, false},  // a second catch
      {"else { }", kLine, 0, false},                  // else without if
  };
  for (const Malformed& bad : cases) {
    SCOPED_TRACE(bad.statements);
    const ParseResult result = parseInAction(bad.statements);
    ASSERT_FALSE(result.details.empty()) << result.tree;
    EXPECT_TRUE(result.details[0].error);
    EXPECT_EQ(bad.line, result.details[0].line) << result.problems[0];
    EXPECT_EQ(bad.column, result.details[0].column) << result.problems[0];
    if (bad.alone) {
      EXPECT_EQ(1u, result.details.size()) << result.problems.back();
    }
    for (const auto& problem : result.details) EXPECT_EQ(std::string::npos, problem.message.find("Hint"));
    EXPECT_EQ(std::string::npos, result.tree.find("ACTION_BODY")) << result.tree;
  }
}

TEST(StatementListeners, MayOnlyBeCreatedInsideActions) {
  const ParseResult outside = ParseHarness::parse("monitor m {\n  listener l := on A() { }\n}\n");
  ASSERT_EQ(1u, outside.details.size()) << outside.tree;
  EXPECT_EQ("Listeners may only be created inside actions", outside.details[0].message);
  EXPECT_EQ(2, outside.details[0].line);
  EXPECT_EQ(16, outside.details[0].column);

  // Inside an action, and inside the action of another listener, it is fine.
  EXPECT_TRUE(ActionBodyParse::parse("listener l := on A() { listener k := on B() { } }").problems.empty());
}

TEST(StatementNesting, RefusesBlocksAndElsesBeyondTheLimit) {
  const unsigned limit = kMaxParseNesting;
  const auto tooDeep = [](const std::string& statements) {
    const BodyResult result = ActionBodyParse::parse(statements);
    ASSERT_EQ(1u, result.details.size());
    EXPECT_EQ("Nesting too deep: more than 1000 levels", result.details[0].message);
    EXPECT_TRUE(result.details[0].error);
  };
  // The action's own block is the first level.
  const auto blocks = [](unsigned nested) { return repeat("{", nested) + repeat("}", nested); };
  // Each "else" is a level, and so is the block of the last while it is parsed.
  const auto elseIfs = [](unsigned elses) { return "if x { }" + repeat(" else if x { }", elses); };

  EXPECT_TRUE(ActionBodyParse::parse(blocks(limit - 1)).problems.empty());
  tooDeep(blocks(limit));
  tooDeep(blocks(50000));
  EXPECT_TRUE(ActionBodyParse::parse(elseIfs(limit - 2)).problems.empty());
  tooDeep(elseIfs(limit - 1));
  tooDeep(elseIfs(50000));
}

// Texts a client could send to exhaust the compiler thread's stack: each is
// refused with one problem, whatever its depth, and the same constructs just
// under the limit parse.
struct DeepForm {
  const char* name;
  std::string (*text)(unsigned levels);  // levels: guarded levels below the action's block
};

const DeepForm kDeepForms[] = {
    {"nested blocks", [](unsigned n) { return repeat("{", n) + repeat("}", n); }},
    // The last "if" of the chain opens its block inside the last "else".
    {"else-if chain", [](unsigned n) { return "if x { }" + repeat(" else if x { }", n - 1); }},
    // A listener whose action is a single statement that is again a listener:
    // no block is ever opened.
    {"single-statement listeners", [](unsigned n) { return repeat("on A() ", n) + "print 1;"; }},
    {"assigned single-statement listeners", [](unsigned n) { return repeat("x := on A() ", n) + "print 1;"; }},
    {"declared single-statement listeners",
     [](unsigned n) { return repeat("listener l := on A() ", n) + "print 1;"; }},
};

TEST(StatementNesting, DeepTextsGiveOneProblemAndTextsUnderTheLimitParse) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  const unsigned levels = kMaxParseNesting - 1;  // the action's own block is the first level
  for (const DeepForm& form : kDeepForms) {
    SCOPED_TRACE(form.name);
    const BodyResult under = ActionBodyParse::parse(form.text(levels));
    EXPECT_TRUE(under.problems.empty()) << under.problems.front();
    EXPECT_FALSE(under.body.empty());
    for (unsigned tooMany : {levels + 1, 100000u}) {
      const BodyResult deep = ActionBodyParse::parse(form.text(tooMany));
      ASSERT_EQ(1u, deep.details.size()) << tooMany << ": " << deep.problems.back();
      EXPECT_EQ("Nesting too deep: more than 1000 levels", deep.details[0].message);
      EXPECT_TRUE(deep.details[0].error && deep.details[0].syntax);
    }
  }
}

// Counts rule invocations of one parse: every call of a rule from another
// pushes its follow set, so wrapping the push of the recogniser's follow
// stack counts them, speculative ones included.
struct RuleCount {
  static thread_local long calls;
  static thread_local ANTLR3_BOOLEAN (*push)(pANTLR3_STACK, void*, void(ANTLR3_CDECL*)(void*));
  static ANTLR3_BOOLEAN counting(pANTLR3_STACK stack, void* element, void(ANTLR3_CDECL* free)(void*)) {
    ++calls;
    return push(stack, element, free);
  }
};
thread_local long RuleCount::calls = 0;
thread_local ANTLR3_BOOLEAN (*RuleCount::push)(pANTLR3_STACK, void*, void(ANTLR3_CDECL*)(void*)) = nullptr;

long ruleCallsToParse(const std::string& statements) {
  const std::string text = ActionBodyParse::wrap(statements);
  long calls = 0;
  ParseHarness::onCompilerStack([&] {
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "StatementGrammar.roz", text));
    Compiler compiler(text.c_str(), nullptr);
    pANTLR3_STACK following = compiler.getParse()->parser->pParser->rec->state->following;
    RuleCount::calls = 0;
    RuleCount::push = following->push;
    following->push = &RuleCount::counting;
    compiler.parseCode(source.get());
    EXPECT_TRUE(compiler.safe());
    calls = RuleCount::calls;
  });
  return calls;
}

std::string nestedListenerAssignments(unsigned depth) {
  std::string body = "y := 1;";
  for (unsigned i = 0; i < depth; ++i) body = "x := from t in s select t : v { " + body + " }";
  return body;
}

std::string nestedCasts(unsigned depth) { return "x := " + repeat("<integer> ", depth) + "y;"; }

// Speculative parses are memoised: each level of nesting adds the same number
// of rule calls instead of doubling them. Small depths, so that a parser
// without the memo fails here quickly instead of running for hours.
TEST(StatementPredicates, NestedListenersAndCastsCostLinearTime) {
  for (auto nested : {&nestedListenerAssignments, &nestedCasts}) {
    const long at4 = ruleCallsToParse(nested(4));
    const long at8 = ruleCallsToParse(nested(8));
    const long at12 = ruleCallsToParse(nested(12));
    EXPECT_GT(at4, 0);
    EXPECT_EQ(at8 - at4, at12 - at8) << at4 << " " << at8 << " " << at12;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
