/*
 * Feeds source texts and hand-made problems to the compiler and checks the wording, place and
 * number of the problems, the tree that is left, and what survives from one parse to the next.
 * Many tests go through ParseHarness, which returns a tree as text with copies of the problems;
 * others build a Compiler and call its damage, nesting or error hooks by hand to reach states a
 * text would not isolate. Some state outlives a single compiler: the recognisers kept by a thread,
 * the name store and the list of destroyed types. Tests touching these therefore rely on scopes
 * ending in a set order.
 */
#include "compiler/Compiler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "logging/LoggingService.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ParseHarness.h"
#include "testsupport/TestTreeWalker.h"
#include "types/NameStore.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ParseHarness;
using testsupport::ParseResult;
using testsupport::TestTreeWalker;

// The column is fixed at 0, so this suits tests that look at the kind, line or message; those
// about order build the Problem themselves.
Compiler::Problem problemAt(bool error, bool syntax, int line, const std::string& message) {
  return Compiler::Problem{error, syntax, line, 0, message};
}

// ---------------------------------------------------------------- problems

TEST(CompilerProblemTest, PrintsByKindAndLine) {
  struct Case {
    Compiler::Problem problem;
    const char* printed;
  } cases[] = {
      {problemAt(true, true, 3, "unexpected token: 'x'"), "Syntax error on line 3: unexpected token: 'x'"},
      {problemAt(true, false, 7, "no such type"), "Error on line 7: no such type"},
      {problemAt(false, false, 12, "unused"), "Line 12: unused"},
      {problemAt(false, true, 12, "reserved"), "Line 12: reserved"},
      {problemAt(true, true, -1, "alone"), "alone"},
      {problemAt(false, false, -1, "alone too"), "alone too"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed, c.problem.prettyPrint());
}

TEST(CompilerProblemTest, OrdersByLineThenColumnSigned) {
  const Compiler::Problem none{true, false, -1, -1, "a"};
  const Compiler::Problem early{true, false, 2, 9, "b"};
  const Compiler::Problem later{true, false, 2, 10, "c"};
  const Compiler::Problem same{false, true, 2, 10, "d"};
  EXPECT_TRUE(none < early);
  EXPECT_TRUE(early < later);
  EXPECT_FALSE(later < early);
  EXPECT_FALSE(later < same);
  EXPECT_FALSE(same < later);
}

// The syntax flag decides. A checker message uses backquotes to wrap names and loses them, while
// in a parser message the backquote may be the very character found in the text, so removing it
// would leave an empty pair of quotes.
TEST(CompilerProblemTest, OnlyNonParserMessagesLoseTheirBackquotes) {
  Compiler compiler("", nullptr);
  compiler.addProblem(Compiler::Problem{true, false, 1, 0, "type `a.B` unknown"});
  compiler.addProblem(Compiler::Problem{true, true, 2, 0, "found '`'"});
  ASSERT_EQ(2u, compiler.getProblems().count());
  EXPECT_EQ("type a.B unknown", compiler.getProblems()[0].message);
  EXPECT_EQ("found '`'", compiler.getProblems()[1].message);
  // Every backquote goes, doubled ones included, and nothing is put in its place.
  EXPECT_EQ("abc", NamedObject::deAliasForHumans("`a`b``c"));
}

// Only the error flag counts here: both problems have syntax false, yet the second one ends
// safety.
TEST(CompilerProblemTest, SafeUntilAnError) {
  Compiler compiler("", nullptr);
  EXPECT_TRUE(compiler.safe());
  compiler.addProblem(problemAt(false, false, 1, "warning"));
  EXPECT_TRUE(compiler.safe());
  compiler.addProblem(problemAt(true, false, 2, "error"));
  EXPECT_FALSE(compiler.safe());
}

// Punctuation is not quoted throughout: DOT comes back as its bare token name, like STRING and
// INTEGER, whereas the generated T__138 stands for a keyword and gives the keyword's text.
TEST(CompilerTokenNameTest, PunctuationQuotedIdentifierDescribedOthersByName) {
  struct Case {
    unsigned type;
    const char* name;
  } cases[] = {
      {RSHIFT, "'>>'"},      {LCURLY, "'{'"},         {RCURLY, "'}'"},
      {SEMICOLON, "';'"},    {LPAREN, "'('"},         {RPAREN, "')'"},
      {LESSTHAN, "'<'"},     {ASSIGN, "':='"},        {GREATERTHAN, "'>'"},
      {COMMA, "','"},        {EQUAL, "'='"},          {COLON, "':'"},
      {FOLLOWBY, "'->'"},    {LBRACKET, "'['"},       {RBRACKET, "']'"},
      {ASTERISK, "'*'"},     {DIV, "'/'"},            {LSHIFT, "'<<'"},
      {LESSTHANEQUAL, "'<='"}, {GREATERTHANEQUAL, "'>='"}, {NOTEQUAL, "'!='"},
      {PLUS, "'+'"},         {MINUS, "'-'"},          {MOD, "'%'"},
      {IDENTIFIER, "an identifier"}, {DOT, "DOT"}, {T__138, "'monitor'"},
      {STRING, "STRING"}, {INTEGER, "INTEGER"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, Compiler::getTokenName(c.type)) << c.type;
  // A keyword is named by its text in quotes.
  EXPECT_EQ("'from'", Compiler::getTokenName(202));
}

// ---------------------------------------------------------------- recogniser errors

TEST(CompilerLexerErrorTest, OneProblemPerCompilationWithTheCharacterAndLine) {
  ParseResult r = ParseHarness::parse("monitor m {\n}\n?\n?\n");
  ASSERT_EQ(1u, r.problems.size()) << r.problems.back();
  EXPECT_EQ("Syntax error on line 3: unexpected char: '?'", r.problems[0]);
  EXPECT_EQ(0, r.details[0].column);
  EXPECT_FALSE(r.safe);
}

TEST(CompilerLexerErrorTest, MessagesForLineEndsTextEndsAndBrokenUtf8) {
  struct Case {
    std::string text;
    const char* printed;
  } cases[] = {
      {"monitor m {}\n\xC3\xA9", "Syntax error on line 2: unexpected char: '\xC3\xA9'"},
      {"monitor m {}\n\xE2\x82", "Syntax error on line 2: unexpected char indicates it is longer than the file. "
                                 "This suggests a malformed UTF-8 character"},
      {"monitor m {}\n#\n", "Syntax error on line 2: unexpected end of line"},
      {"monitor m { string s := \"abc", "Syntax error on line 1: string not terminated: it runs from here to the end "
                                         "of the code"},
      // Named at the line it begins on, not at the end of the code.
      {"monitor m {\n  action onload() {\n    print \"abc;\n  }\n}\n",
       "Syntax error on line 3: string not terminated: it runs from here to the end of the code"},
      {"monitor m {\n  string s := \"a\\\"b\n}\n",
       "Syntax error on line 2: string not terminated: it runs from here to the end of the code"},
  };
  for (const Case& c : cases) {
    ParseResult r = ParseHarness::parse(c.text);
    ASSERT_FALSE(r.problems.empty()) << c.text;
    // Only the first problem is compared, since the parser may add others after the lexer's.
    EXPECT_EQ(c.printed, r.problems[0]) << c.text;
  }
}

TEST(CompilerParserErrorTest, MissingTokenAtTheEndIsReportedAtTheEndOfTheText) {
  ParseResult r = ParseHarness::parse("\npackage a.b");
  ASSERT_EQ(1u, r.problems.size());
  EXPECT_EQ("Syntax error on line 2: expecting ';', found end of code", r.problems[0]);
  EXPECT_EQ(11, r.details[0].column);
}

TEST(CompilerParserErrorTest, AMissingTokenRepairedInPlaceNamesTheTokenFoundInstead) {
  ParseResult r = ParseHarness::parse("package a.b\nmonitor m {}\n");
  ASSERT_EQ(1u, r.problems.size());
  EXPECT_EQ("Syntax error on line 2: expecting ';', found 'monitor'", r.problems[0]);
  EXPECT_NE(std::string::npos, r.tree.find("(monitor m")) << r.tree;
}

TEST(CompilerParserErrorTest, TwoReportsAtOnePlaceGiveOneProblemAndADamagedFrameReportsNoMore) {
  Compiler compiler("monitor m", nullptr);
  pANTLR3_BASE_RECOGNIZER recognizer = compiler.getParse()->parser->pParser->rec;
  // Builds an exception at the current token, the first of the text, without running a rule. The
  // handler needs one in place to report.
  recognizer->exConstruct(recognizer);
  Compiler::handleANTLRParserError(recognizer, nullptr);
  Compiler::handleANTLRParserError(recognizer, nullptr);
  ASSERT_EQ(1u, compiler.getProblems().count());
  EXPECT_EQ("Syntax error on line 1: unexpected token: 'monitor'", compiler.getProblems()[0].prettyPrint());

  // The syntax error added by hand marks this frame as damaged. It brings the count to two, and
  // the report made below must not raise it to three.
  compiler.openDamage();
  compiler.addProblem(Compiler::Problem{true, true, 5, 0, "first in the frame"});
  pANTLR3_TOKEN_STREAM tokens = compiler.getParse()->tokens->tstream;
  // Moves on to the next token, so that the last report is at a new place. Otherwise the check for
  // repeated places could drop it and the damaged frame would not be tested.
  tokens->istream->consume(tokens->istream);
  recognizer->exConstruct(recognizer);
  Compiler::handleANTLRParserError(recognizer, nullptr);
  EXPECT_EQ(2u, compiler.getProblems().count());
}

TEST(CompilerParserErrorTest, UnexpectedTokenNamesItsText) {
  ParseResult r = ParseHarness::parse("monitor m {\n  ] \n}\n");
  ASSERT_FALSE(r.problems.empty());
  // The prefix up to and including the space after the colon is 24 characters long. The wording
  // after it is left open, apart from the quoted bracket.
  EXPECT_EQ("Syntax error on line 2: ", r.problems[0].substr(0, 24));
  EXPECT_NE(std::string::npos, r.problems[0].find("']'")) << r.problems[0];
}

// ---------------------------------------------------------------- damage frames

TEST(CompilerDamageTest, ASyntaxErrorDropsTheTreeOfItsFrameOnly) {
  // Frames nest and close in reverse order of opening. The problem marks the innermost open frame,
  // and closing a marked frame sets the caller's tree pointer to null; the outer frame stays
  // unmarked and its pointer is left alone. The zeroed nodes serve only as addresses to compare.
  Compiler compiler("", nullptr);
  ANTLR3_COMMON_TREE outerNode{}, innerNode{};
  pANTLR3_BASE_TREE outer = &outerNode.baseTree;
  pANTLR3_BASE_TREE inner = &innerNode.baseTree;
  compiler.openDamage();
  compiler.openDamage();
  compiler.addProblem(problemAt(true, true, 1, "syntax"));
  compiler.closeDamage(&inner);
  compiler.closeDamage(&outer);
  EXPECT_EQ(nullptr, inner);
  EXPECT_EQ(&outerNode.baseTree, outer);
}

// A frame is marked only by a problem with both flags set. The two added while it is open have one
// each: a warning about syntax and an error that is not about syntax.
TEST(CompilerDamageTest, WarningsAndCheckerErrorsDoNotDamage) {
  Compiler compiler("", nullptr);
  ANTLR3_COMMON_TREE node{};
  pANTLR3_BASE_TREE tree = &node.baseTree;
  compiler.openDamage();
  compiler.addProblem(problemAt(false, true, 1, "reserved word"));
  compiler.addProblem(problemAt(true, false, 1, "checker"));
  compiler.closeDamage(&tree);
  EXPECT_EQ(&node.baseTree, tree);
  // With no frame open nothing is marked, and a close pops nothing.
  compiler.addProblem(problemAt(true, true, 1, "syntax"));
  compiler.closeDamage(&tree);
  EXPECT_EQ(&node.baseTree, tree);
}

TEST(CompilerDamageTest, TwoSyntaxErrorsInOneDeclarationGiveOneProblem) {
  // Both errors fall in the frame of the one member declaration, whose
  // unrecovered error leaves the frame for the event's close: E goes.
  ParseResult r = ParseHarness::parse("event E { integer ] ] ; }\nevent F { integer i; }\n");
  ASSERT_EQ(1u, r.problems.size()) << r.problems[1];
  EXPECT_EQ("Syntax error on line 1: unexpected token: ']'", r.problems[0]);
  // The spaces around the letter make the search match the event's name as a word, not a letter
  // inside another one.
  EXPECT_EQ(std::string::npos, r.tree.find(" E ")) << r.tree;
  EXPECT_NE(std::string::npos, r.tree.find(" F ")) << r.tree;
}

// ---------------------------------------------------------------- nesting limits

TEST(CompilerNestingTest, RefusingALevelReportsOnceAndGivesUpTheText) {
  // The limit itself is still allowed: exactly kMaxParseNesting entries succeed and the next is
  // refused. The second refusal adds no further problem.
  Compiler compiler("a b c d", nullptr);
  for (unsigned i = 0; i < kMaxParseNesting; ++i) ASSERT_TRUE(compiler.enterNesting());
  EXPECT_FALSE(compiler.enterNesting());
  EXPECT_FALSE(compiler.enterNesting());
  compiler.leaveNesting();
  compiler.leaveNesting();
  // Once refused, shallower levels are refused too: the text is abandoned.
  EXPECT_FALSE(compiler.enterNesting());
  ASSERT_EQ(1u, compiler.getProblems().count());
  EXPECT_EQ("Syntax error on line 1: Nesting too deep: more than 1000 levels", compiler.getProblems()[0].prettyPrint());
  EXPECT_TRUE(compiler.nestingRefused());
  // The test consumed none of the four tokens, yet the next one is now the end of the text. A
  // parser that has been refused thus sees the end and can unwind without reading the rest.
  pANTLR3_TOKEN_STREAM tokens = compiler.getParse()->tokens->tstream;
  EXPECT_EQ(ANTLR3_TOKEN_EOF, static_cast<int>(tokens->_LT(tokens, 1)->getType(tokens->_LT(tokens, 1))));
}

// Wraps a literal in the given number of bracket pairs: 2 gives "integer i := ((1));".
std::string bracketed(unsigned levels) {
  return "monitor m { action onload() { integer i := " + std::string(levels, '(') + "1" + std::string(levels, ')') +
         "; } }";
}

// One bracket more than the limit must fail whatever the surrounding declarations use up. The good
// case stays 10 below it to leave room for the levels that those take.
TEST(CompilerNestingTest, TheParseRefusesTooDeepBracketsWithOneProblemAndNoTree) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  ParseResult deep = ParseHarness::parse(bracketed(kMaxParseNesting + 1));
  ASSERT_EQ(1u, deep.problems.size()) << deep.problems[1];
  EXPECT_EQ("Syntax error on line 1: Nesting too deep: more than 1000 levels", deep.problems[0]);
  EXPECT_EQ("", deep.tree);
  ParseResult fine = ParseHarness::parse(bracketed(kMaxParseNesting - 10));
  EXPECT_TRUE(fine.problems.empty()) << fine.problems[0];
}

// Makes a flat sum: 2 gives "1+1+1". Without brackets the parse nesting hardly grows, but each
// operator puts the sum so far one level deeper in the tree.
std::string chain(unsigned operators) {
  std::string expression = "1";
  for (unsigned i = 0; i < operators; ++i) expression += "+1";
  return "monitor m { action onload() { integer i := " + expression + "; } }";
}

// This limit is separate from the bracket limit, as the 10000 in the message shows: thousands of
// operators pass the parser's own nesting check and are refused for the depth of the finished
// tree. The margins of 10 and 20 allow for the nodes around the expression.
TEST(CompilerNestingTest, TreesDeeperThanTheWalkersMayGoAreRefused) {
  ParseResult deep = ParseHarness::parse(chain(Compiler::kMaxTreeDepth + 10));
  ASSERT_EQ(1u, deep.problems.size()) << deep.problems[0];
  EXPECT_EQ("Syntax error on line 1: Nesting too deep: more than 10000 levels", deep.problems[0]);
  EXPECT_EQ("", deep.tree);
  ParseResult fine = ParseHarness::parse(chain(Compiler::kMaxTreeDepth - 20));
  EXPECT_TRUE(fine.problems.empty()) << fine.problems[0];
  EXPECT_NE("", fine.tree);
}

// ---------------------------------------------------------------- recognisers kept for the next parse

// Texts parsed one after another on one thread give what each gives on a
// thread of its own: nothing of a parse (its tokens, memos, errors, a text
// given up for its depth, the entry rule it ran) reaches the next.
TEST(CompilerParseReuseTest, TextsParsedInARowGiveWhatEachGivesAlone) {
  struct Text {
    std::string text;
    bool solo = false;  // parsed from the soloevent entry rule
  };
  // Failing, abandoned and clean texts alternate, as do the two entry rules, so that leftovers of
  // one kind would show in the next result. The first and last texts are the same and must give
  // the same result after all that lies between.
  const std::vector<Text> texts = {
      {"monitor m { action onload() { integer i := 1; } }"},
      {"monitor m {\n}\n?\n"},
      {"package a.b\nmonitor m {}\n"},
      {chain(Compiler::kMaxTreeDepth + 10)},
      {"event E { integer x; string s; }", true},
      {"\n\npackage a.b"},
      {"monitor m { action onload() { string s := \"caf\xC3\xA9\"; on all A() as a { log s; } } }"},
      {"monitor m { action onload() { integer i := ((((1)))); } }"},
      {"event ] {", true},
      {"monitor m { action onload() { integer i := 1; } }"},
  };
  std::vector<ParseResult> inARow;
  // The whole row runs inside one call, and so on one thread; recognisers are kept per thread, and
  // separate calls might not meet the same ones.
  ParseHarness::onCompilerStack([&] {
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "ParseHarness.roz", ""));
    for (const Text& t : texts) {
      // Declared inside the loop so that it is destroyed before the next text begins, which is
      // when its recognisers can pass on. The tree and problems are therefore copied into the
      // result first.
      Compiler compiler(t.text.c_str(), nullptr);
      ANTLR3_BASE_TREE_struct* tree =
          t.solo ? compiler.parseEntry(Compiler::Entry::soloEvent) : compiler.parseCode(source.get());
      ParseResult r;
      r.tree = ParseHarness::lispTree(tree);
      for (unsigned long i = 0; i < compiler.getProblems().count(); ++i) {
        r.problems.push_back(compiler.getProblems()[i].prettyPrint());
        r.details.push_back(compiler.getProblems()[i]);
      }
      inARow.push_back(std::move(r));
    }
  });
  ASSERT_EQ(texts.size(), inARow.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].text.substr(0, 80));
    const ParseResult alone = texts[i].solo ? ParseHarness::parseEntry(texts[i].text, Compiler::Entry::soloEvent)
                                            : ParseHarness::parse(texts[i].text);
    EXPECT_EQ(alone.tree, inARow[i].tree);
    EXPECT_EQ(alone.problems, inARow[i].problems);
    ASSERT_EQ(alone.details.size(), inARow[i].details.size());
    // Columns need their own check because the printed problems show only the line.
    for (size_t p = 0; p < alone.details.size(); ++p) EXPECT_EQ(alone.details[p].column, inARow[i].details[p].column);
  }
}

// The second parse on a thread runs on the recognisers the first left
// (marked here in a field of theirs that no parse touches); those of a
// parse whose recognisers a caller changed, or that never ran a rule, are
// not kept.
TEST(CompilerParseReuseTest, AFinishedParseLeavesItsRecognisersToTheNextOnItsThread) {
  constexpr ANTLR3_UINT32 kMark = 4321;
  auto stateOf = [](Compiler& compiler) { return compiler.getParse()->parser->pParser->rec->state; };
  ParseHarness::onCompilerStack([&] {
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "ParseHarness.roz", ""));
    {
      // Each compiler has a block of its own: the hand-over happens when it is destroyed, so the
      // next must not be built before that.
      Compiler first("monitor m {}", nullptr);
      first.parseCode(source.get());
      stateOf(first)->sizeHint = kMark;
    }
    {
      Compiler second("monitor n {}", nullptr);
      EXPECT_EQ(kMark, stateOf(second)->sizeHint);
      // Never parsed: freed, and the thread keeps nothing.
    }
    {
      Compiler third("monitor o {}", nullptr);
      // The mark is gone because the second compiler took the kept recognisers and, never having
      // parsed, freed them. This one started on new ones.
      EXPECT_NE(kMark, stateOf(third)->sizeHint);
      third.parseCode(source.get());
      stateOf(third)->sizeHint = kMark;
      // A changed hook: the recognisers are not kept either.
      third.getParse()->parser->pParser->rec->memoize = nullptr;
    }
    {
      Compiler fourth("monitor p {}", nullptr);
      EXPECT_NE(kMark, stateOf(fourth)->sizeHint);
    }
    {
      // A text of more tokens than one pool of the token factory holds:
      // its grown pools could not all be freed after a reset, so its
      // recognisers are not kept.
      std::string many = "monitor q { action a() { integer i := 0;";
      // Each round adds six tokens, so 800 rounds give at least 4800.
      for (int i = 0; i < 800; ++i) many += " i := i + 1;";
      many += " } }";
      Compiler fifth(many.c_str(), nullptr);
      fifth.parseCode(source.get());
      // maxPool is the index of the last pool, so a value above 0 proves that a second one was
      // made. Without this check a larger pool size would leave the case untested.
      ASSERT_GT(fifth.getParse()->lexer->pLexer->rec->state->tokFactory->maxPool, 0);
      stateOf(fifth)->sizeHint = kMark;
    }
    Compiler sixth("monitor r {}", nullptr);
    EXPECT_NE(kMark, stateOf(sixth)->sizeHint);
  });
}

// ---------------------------------------------------------------- trees and walkers

TEST(CompilerTreeTest, NodeMetadataIsMadeOnceAndDefaultsToTheErrorType) {
  Compiler compiler("", nullptr);
  // Zeroed so that the user pointer u starts out null; the metadata is stored there, and a stray
  // value would be taken for metadata already made.
  ANTLR3_COMMON_TREE a{}, b{};
  ASTNode* meta = compiler.getNodeMeta(&a.baseTree);
  EXPECT_EQ(meta, compiler.getNodeMeta(&a.baseTree));
  EXPECT_NE(meta, compiler.getNodeMeta(&b.baseTree));
  EXPECT_EQ(meta, a.baseTree.u);
  ASSERT_NE(nullptr, Compiler::errorType);
  EXPECT_EQ(dynamic_cast<ZavuvivivuType*>(Compiler::errorType), meta->result.type);
  // A failed cast gives null, and two nulls would pass the comparison above, so the type is also
  // checked by itself.
  EXPECT_NE(nullptr, meta->result.type);
  EXPECT_EQ(nullptr, meta->typeObject);
  EXPECT_EQ(-1, meta->groupKeyIndex);
  EXPECT_EQ(0u, meta->types.count());
}

TEST(CompilerTreeTest, LispOutputIndentsEveryGroup) {
  Compiler compiler("package a.b;", nullptr);
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "lisp.roz", "package a.b;"));
  ASSERT_NE(nullptr, compiler.parseCode(source.get()));
  const std::string flat = ParseHarness::lispTree(compiler.getTree());
  std::string expected;
  int depth = 0;
  for (char c : flat) {
    // The depth grows before an opening bracket is indented and shrinks after a closing one is, so
    // a pair lines up. For "(a (b c))" the outer brackets are indented by 4 spaces and the inner
    // ones by 8, each on a new line.
    if (c == '(') expected += "\n" + std::string(4 * ++depth, ' ');
    if (c == ')') expected += "\n" + std::string(4 * depth--, ' ');
    expected += c;
  }
  std::ostringstream out;
  compiler.outputLispTree(out);
  EXPECT_EQ(expected + "\n", out.str());
}

TEST(CompilerTreeTest, WalkerErrorsAreLoggedNotRecorded) {
  // Must be in place before semanticCheckerInit makes the checker, since the walk and reject calls
  // below work on the test's walker.
  testsupport::TestTreeWalker::ScopedInstall walkers;
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  Compiler compiler("package a.b;", nullptr);
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "walk.roz", "package a.b;"));
  ASSERT_NE(nullptr, compiler.parseCode(source.get()));
  compiler.semanticCheckerInit();
  ASSERT_NE(nullptr, compiler.getChecker());
  EXPECT_FALSE(TestTreeWalker::walk(compiler.getChecker()).empty());
  // Makes the walker report a tree it cannot accept. That is a failure inside the compiler and not
  // in the user's text, so it goes to the log and the problem list stays empty.
  TestTreeWalker::reject(compiler.getChecker());
  EXPECT_EQ(0u, compiler.getProblems().count());
  EXPECT_TRUE(log.has("INTERNAL COMPILER ERROR: Semantic checker was passed an invalid function by the parser. "
                      "This should not happen and certainly corresponds to a malformed ROZ input."));
}

// ---------------------------------------------------------------- name-store log

TEST(CompilerNameStoreLogTest, LiveWhileAnyLogLives) {
  EXPECT_FALSE(Compiler::NameStoreLog::live());
  {
    Compiler::NameStoreLog outer(true);
    {
      // Made under the locks the outer log holds: its end must not end the
      // outer log's liveness.
      Compiler::NameStoreLog inner(false);
      EXPECT_TRUE(Compiler::NameStoreLog::live());
    }
    // A plain flag cleared by the inner log would fail here; liveness has to last until the
    // outermost log ends.
    EXPECT_TRUE(Compiler::NameStoreLog::live());
  }
  EXPECT_FALSE(Compiler::NameStoreLog::live());
}

// Where RecordedType destructors write their names; null turns recording off. It points to a
// vector local to the test, so it must be reset before that vector goes.
std::vector<std::string>* destroyed = nullptr;

// Enters the name store under its root when built and notes its own destruction, which lets a test
// see both whether and in what order a log deleted its types.
class RecordedType : public testsupport::FakeType {
 public:
  RecordedType(const char* name) : FakeType(name, NameStore::root), name_(name) {}
  ~RecordedType() override {
    if (destroyed != nullptr) destroyed->push_back(name_);
  }

 private:
  std::string name_;
};

TEST(CompilerNameStoreLogTest, UndoesWhatIsStillRecordedLastFirst) {
  NameStore::makingBuiltins = false;
  std::vector<std::string> order;
  destroyed = &order;
  RecordedType* kept;
  {
    Compiler::NameStoreLog log(true);
    // The watermark is the last id given out before the log began: with nextId at 50 it is 49.
    EXPECT_EQ(static_cast<int32_t>(NameStore::nextId) - 1, log.getWatermark());
    log.types().addToEnd(new RecordedType("logTest.first"));
    log.types().addToEnd(new RecordedType("logTest.second"));
    // Built while the log is live but never added to its list, so the log's end leaves it alone.
    kept = new RecordedType("logTest.kept");
  }
  // Last first, so that a later type, which may depend on an earlier one, goes before it.
  EXPECT_EQ((std::vector<std::string>{"logTest.second", "logTest.first"}), order);
  EXPECT_EQ(nullptr, NameStore::lookup("logTest.first", true));
  {
    // Committed: emptied lists leave the objects in the name store.
    Compiler::NameStoreLog log(true);
    log.types().addToEnd(kept);
    log.types().clear();
  }
  EXPECT_NE(nullptr, NameStore::lookup("logTest.kept", true));
  {
    NameStore::Locker locked;
    // No log owns this type any more, so the test deletes it, holding the name store's lock
    // because the deletion changes the store. The destructor still records into the local vector,
    // so the pointer is reset only afterwards.
    delete kept;
  }
  destroyed = nullptr;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
