// The frame every parser rule shares: the generated parser's context with its
// four scope stacks, the names it installs, and speculative parsing, which is
// silent and remembered (memoised) without changing what a parse produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "testsupport/RuleCallCount.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

extern pANTLR3_UINT8 EngineProgramParserTokenNames[];
// A scope's pop operation is an external function of the generated parser.
void pEngineProgramParser_monitorPop(pEngineProgramParser ctx);

namespace com::veloq::zavuvivivu {
namespace {

// Limit and top of each of the four scopes, in the context's order.
struct ScopeState {
  ANTLR3_UINT32 limit;
  const void* top;
  ANTLR3_UINT32 records;  // scope records the stack holds
};

std::vector<ScopeState> scopesOf(pEngineProgramParser p) {
  return {
      {p->pEngineProgramParser_codeStack_limit, p->pEngineProgramParser_codeTop,
       p->pEngineProgramParser_codeStack->size(p->pEngineProgramParser_codeStack)},
      {p->pEngineProgramParser_monitorStack_limit, p->pEngineProgramParser_monitorTop,
       p->pEngineProgramParser_monitorStack->size(p->pEngineProgramParser_monitorStack)},
      {p->pEngineProgramParser_actionBodyStack_limit, p->pEngineProgramParser_actionBodyTop,
       p->pEngineProgramParser_actionBodyStack->size(p->pEngineProgramParser_actionBodyStack)},
      {p->pEngineProgramParser_streamQueryStack_limit, p->pEngineProgramParser_streamQueryTop,
       p->pEngineProgramParser_streamQueryStack->size(p->pEngineProgramParser_streamQueryStack)},
  };
}

TEST(ParserFrame, ANewParserNamesItselfAndHasEmptyScopes) {
  Compiler compiler("event E {}", {});
  pEngineProgramParser parser = compiler.getParse()->parser;
  pEngineProgramLexer lexer = compiler.getParse()->lexer;
  EXPECT_STREQ(reinterpret_cast<const char*>(parser->getGrammarFileName()), "EngineProgram.g");
  EXPECT_STREQ(reinterpret_cast<const char*>(lexer->getGrammarFileName()), "EngineProgram.g");
  EXPECT_EQ(parser->pParser->rec->state->tokenNames, EngineProgramParserTokenNames);
  for (const ScopeState& scope : scopesOf(parser)) {
    EXPECT_EQ(scope.limit, 0u);
    EXPECT_EQ(scope.top, nullptr);
    EXPECT_EQ(scope.records, 0u);
  }
}

// Popping keeps the record on its stack; the next push hands the same record
// back with its free function cleared, and a pop to limit 0 leaves no top.
TEST(ParserFrame, ScopeRecordsAreReusedAndAnEmptyScopeHasNoTop) {
  Compiler compiler("", {});
  pEngineProgramParser p = compiler.getParse()->parser;

  pEngineProgramParser_monitor_SCOPE outer = p->pEngineProgramParser_monitorPush(p);
  p->pEngineProgramParser_monitorTop = outer;
  pEngineProgramParser_monitor_SCOPE inner = p->pEngineProgramParser_monitorPush(p);
  p->pEngineProgramParser_monitorTop = inner;
  ASSERT_NE(outer, inner);
  EXPECT_EQ(p->pEngineProgramParser_monitorStack_limit, 2u);

  pEngineProgramParser_monitorPop(p);
  EXPECT_EQ(p->pEngineProgramParser_monitorTop, outer);
  pEngineProgramParser_monitorPop(p);
  EXPECT_EQ(p->pEngineProgramParser_monitorTop, nullptr);
  EXPECT_EQ(p->pEngineProgramParser_monitorStack_limit, 0u);

  outer->free = [](pEngineProgramParser_monitor_SCOPE) {};
  pEngineProgramParser_monitor_SCOPE again = p->pEngineProgramParser_monitorPush(p);
  EXPECT_EQ(again, outer);
  EXPECT_EQ(again->free, nullptr);
  EXPECT_EQ(p->pEngineProgramParser_monitorStack->size(p->pEngineProgramParser_monitorStack), 2u);
  p->pEngineProgramParser_monitorTop = again;
  pEngineProgramParser_monitorPop(p);
}

// Every rule that opened a scope has closed it when the entry rule returns,
// also when the parse failed half-way; the records stay for reuse.
TEST(ParserFrame, AParseClosesEveryScopeItOpened) {
  const char* texts[] = {
      "monitor m { action onload() { from e in all E() select e.x : y { print y.toString(); } } }",
      "monitor m { action onload() { from e in all E() select e.x : y { print y.toString(; } } }",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "frame.roz", text));
    Compiler compiler(text, {});
    compiler.parseCode(source.get());
    for (const ScopeState& scope : scopesOf(compiler.getParse()->parser)) {
      EXPECT_EQ(scope.limit, 0u);
      EXPECT_EQ(scope.top, nullptr);
      EXPECT_GE(scope.records, 1u);
    }
  }
}

// --- memoised speculation -------------------------------------------------

// Texts whose statements take the speculative paths (assignments and
// expressions that begin with a name, ":=" written as "=", listeners
// assigned and declared, casts, "if" and "while" conditions), with syntax
// errors inside parts that were speculated on, where a remembered failure
// or success would show first.
const char* const kSpeculated[] = {
    "monitor m { integer i; action onload() { i := 1; a.b := c(1, 2); f(); x = 1; i := i + 1; } }",
    "monitor m { action onload() { on all A() as a { print a.toString(); } listener l := on B() { } } }",
    "monitor m { action onload() { x := <integer> <float> <integer> y; if a = 1 { } else if b { } } }",
    "monitor m { action onload() { x := from t in s select t : v { y := from u in s select u : w { } } } }",
    "monitor m { action onload() { x := from t in s select t : v { y := 1 + ; } z := 2; } }",
    "monitor m { action onload() { a. := 1; b := ; c := 3; while a := 1 { } } }",
    "monitor m { action onload() { x := from t in s select : v { } listener l := on A( { } } }",
    "event E { integer i; } monitor m { sequence<integer> s; action onload() { s := [1, 2]; } }",
    "monitor m { action onload() { try { } catch (E e) { } catch (E f) { } } }",
    "event E { constant sequence<integer> C := 1; sequence<integer, string> s; }",
};

// Speculation is silent: in valid texts whose predicates fail before the
// real alternative is taken (a call statement tried as an assignment, an "if"
// condition tried as an assignment, a cast tried as a listener), nothing is
// reported and the tree holds only what the real parse built.
TEST(ParserFrame, FailedSpeculationReportsNothing) {
  const char* texts[] = {kSpeculated[1], kSpeculated[2], kSpeculated[3], kSpeculated[7]};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const testsupport::CountedParse parse = testsupport::countRuleCalls(text, true);
    EXPECT_TRUE(parse.problems.empty()) << testing::PrintToString(parse.problems);
    EXPECT_EQ(parse.tree.find("Error"), std::string::npos) << parse.tree;
  }
}

TEST(ParserFrame, RememberingSpeculationLeavesTreesAndProblemsUnchanged) {
  for (const char* text : kSpeculated) {
    SCOPED_TRACE(text);
    const testsupport::CountedParse remembered = testsupport::countRuleCalls(text, true);
    const testsupport::CountedParse forgotten = testsupport::countRuleCalls(text, false);
    EXPECT_EQ(remembered.tree, forgotten.tree);
    EXPECT_EQ(remembered.problems, forgotten.problems);
    EXPECT_LE(remembered.ruleCalls, forgotten.ruleCalls);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
