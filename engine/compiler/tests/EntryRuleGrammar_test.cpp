// The parser's entry rules for texts that are not a whole source: the
// context and braced part of a type derivation, a single event definition
// and a single type name. None of them opens the `code` scope.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "testsupport/ParseHarness.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ParseHarness;
using testsupport::ParseResult;
using Entry = Compiler::Entry;

struct TreeCase {
  const char* text;
  const char* tree;
};

void expectTrees(Entry entry, const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    ParseResult r = ParseHarness::parseEntry(c.text, entry);
    EXPECT_EQ(c.tree, r.tree) << c.text;
    EXPECT_TRUE(r.problems.empty()) << c.text << "\n first problem: " << (r.problems.empty() ? "" : r.problems[0]);
  }
}

// The first problem is a syntax error (recovery may report more).
void expectSyntaxError(Entry entry, const std::vector<const char*>& texts) {
  for (const char* text : texts) {
    ParseResult r = ParseHarness::parseEntry(text, entry);
    ASSERT_FALSE(r.problems.empty()) << text << "\n tree: " << r.tree;
    EXPECT_TRUE(r.details[0].error && r.details[0].syntax) << text << ": " << r.problems[0];
  }
}

TEST(EntryRuleGrammar, TypeDeriverMovesEventsAheadOfMembersAndHangsTheBracedPart) {
  expectTrees(Entry::typeDeriver, {
      {"{1}", "({ 1)"},
      {"{a + 1}", "({ (+ a 1))"},
      {"package p.q; using x.Y; {1}", "(package p q) (using x Y) ({ 1)"},
      // Interleaved declarations: the event first, both members after it in
      // source order.
      {"integer a; event E { integer i; } string b; {a}",
       "(event E (MEMBERDECL integer i)) (MEMBERDECL integer a) (MEMBERDECL string b) ({ a)"},
      {"@A(1) event E {} @B(2) integer a; {a}",
       "(event E (ANNOTATION A 1)) (MEMBERDECL integer a (ANNOTATION B 2)) ({ a)"},
      {"sequence<E> s; .x.Y y; {s}", "(MEMBERDECL (sequence E) s) (MEMBERDECL (. . x Y) y) ({ s)"},
  });
}

TEST(EntryRuleGrammar, TypeDeriverTellsAStreamQueryFromAnExpression) {
  ParseResult query = ParseHarness::parseEntry("stream<integer> s; {from x in s select x}", Entry::typeDeriver);
  EXPECT_TRUE(query.problems.empty()) << query.problems[0];
  // The query hangs under a SELECT node of its own; no brace is kept.
  EXPECT_EQ(0u, query.types.find("(MEMBERDECL")) << query.types;
  EXPECT_NE(std::string::npos, query.types.find(" (SELECT (STREAM_QUERY")) << query.types;
  EXPECT_EQ(std::string::npos, query.types.find("LCURLY")) << query.types;
  EXPECT_EQ(std::string::npos, query.types.find("RCURLY")) << query.types;

  // Any other first token makes an expression under the opening brace.
  ParseResult expression = ParseHarness::parseEntry("{fromage}", Entry::typeDeriver);
  EXPECT_EQ("(LCURLY IDENTIFIER)", expression.types);
}

TEST(EntryRuleGrammar, TypeDeriverIgnoresWhatFollowsTheBraceAndNeedsOne) {
  expectTrees(Entry::typeDeriver, {
      {"{1} and then ) anything at all ;", "({ 1)"},
      {"{1}}", "({ 1)"},
  });
  // No braced part, a monitor, a wildcard member or a stray token.
  expectSyntaxError(Entry::typeDeriver, {
      "integer a;",
      "",
      "monitor m {} {1}",
      "wildcard integer a; {1}",
      "; {1}",
      "@A(1) {1}",
      "{}",
  });
  ParseResult r = ParseHarness::parseEntry("integer a;", Entry::typeDeriver);
  ASSERT_FALSE(r.details.empty());
  EXPECT_EQ(1, r.details[0].line) << r.problems[0];
}

TEST(EntryRuleGrammar, SoloEventKeepsTheEventAndTheEndOfInput) {
  expectTrees(Entry::soloEvent, {
      {"event E { integer i; }", "(event E (MEMBERDECL integer i)) <EOF>"},
      {"package p; using q.R; event E {}", "(package p) (using q R) (event E) <EOF>"},
  });
  // Exactly one event, nothing else.
  expectSyntaxError(Entry::soloEvent, {
      "event E {} event F {}",
      "monitor m {}",
      "integer a;",
      "",
  });
}

TEST(EntryRuleGrammar, SoloTypeDeclarationIsATypeAndTheEndOfInput) {
  expectTrees(Entry::soloTypeDeclaration, {
      {"integer", "integer <EOF>"},
      {"dictionary<string, sequence<a.B>>", "(dictionary string (sequence (. a B))) <EOF>"},
      {"action<integer> returns string", "(action (ACTION_PARAMS integer) (ACTION_RETURN string)) <EOF>"},
  });
  expectSyntaxError(Entry::soloTypeDeclaration, {"integer string", "", "integer;"});
}

// The declarations inside keep their damage frames: an event broken in a
// wildcard member is dropped and reported, the declarations around it stay.
TEST(EntryRuleGrammar, ABrokenDeclarationIsDroppedAlone) {
  ParseResult deriver = ParseHarness::parseEntry("integer a; event E { wildcard integer ; } string b; {a}", Entry::typeDeriver);
  EXPECT_EQ("(MEMBERDECL integer a) (MEMBERDECL string b) ({ a)", deriver.tree);
  ASSERT_FALSE(deriver.details.empty());
  EXPECT_TRUE(deriver.details[0].error && deriver.details[0].syntax) << deriver.problems[0];

  // One stray token after the event is reported and skipped by the repair.
  ParseResult solo = ParseHarness::parseEntry("event E {} }", Entry::soloEvent);
  EXPECT_EQ("(event E) <EOF>", solo.tree);
  ASSERT_EQ(1u, solo.problems.size());
  EXPECT_TRUE(solo.details[0].error && solo.details[0].syntax) << solo.problems[0];
}

// The entries keep the limits of a whole source: a type nested too deep is
// refused without a tree.
TEST(EntryRuleGrammar, DeepNestingIsRefused) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "sequence<";
  text += "integer";
  for (int i = 0; i < 5000; ++i) text += ">";
  ParseResult r = ParseHarness::parseEntry(text, Entry::soloTypeDeclaration);
  EXPECT_EQ("", r.tree);
  EXPECT_FALSE(r.safe);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
