// testsupport::ParseHarness: parses ROZ text from the parser's entry rule
// `code` through a real Compiler, the way a compilation does, and returns
// what the grammar tests compare: the tree in LISP form and the problems in
// their printed form.
//
//   ParseResult r = ParseHarness::parse("monitor m { action onload() { x := 1; } }");
//   EXPECT_EQ("(monitor m ...)", r.tree);
//   EXPECT_TRUE(r.problems.empty());
//
// Tree form: a node without children prints its text; a node with children
// prints "(" text, then each child after a space, then ")". A nil root (a
// rule result of several nodes) prints its children separated by spaces
// without parentheses, and no tree prints as "". Imaginary nodes print their
// text, which for a node made by a rewrite is its token-type name ("BLOCK",
// "MEMBERDECL") unless the rule gave it a text of its own. `types` has the
// same shape with every node's token-type name in place of its text
// (IDENTIFIER, INTEGER, ...), for telling a name from a keyword.
//
// The parse runs on a thread with a 32 MiB stack, as compilations do on the
// compiler pool, so deeply nested texts behave as they would in the server.
// The printers walk iteratively: any tree prints without recursion.
//
// Thread safety: each call is independent; call from the test's thread.
#ifndef VQENGINE_TESTSUPPORT_PARSEHARNESS_H
#define VQENGINE_TESTSUPPORT_PARSEHARNESS_H

#include <functional>
#include <string>
#include <vector>

#include "compiler/Compiler.h"

struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {
class CodeSource;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// What one parse gave.
struct ParseResult {
  std::string tree;                       // LISP form of the node texts ("" for no tree)
  std::string types;                      // the same shape with token-type names
  std::vector<std::string> problems;      // Problem::prettyPrint, in recording order
  std::vector<Compiler::Problem> details; // the problems themselves (columns included)
  bool safe = true;                       // no problem is an error
};

// Where a node of a tree stands in the source: its text, line and position
// in line (-1 for a node without a token).
struct NodePlace {
  std::string text;
  int line = -1;
  int column = -1;
};

class ParseHarness {
 public:
  // Parses text (up to its first NUL) with an unrestricted code source made
  // from it (file name "ParseHarness.roz").
  static ParseResult parse(const std::string& text);
  // Parses text with the given source in the `code` scope (for example a
  // restricted one, to see declarations vanish).
  static ParseResult parse(const std::string& text, CodeSource* source);
  // --- other entry rules (Compiler::parseEntry) ---
  // Parses text from the given entry rule instead of `code`.
  static ParseResult parseEntry(const std::string& text, Compiler::Entry entry);

  // Parses text as parse(text) does and lists every node of the tree in
  // depth-first pre-order.
  static std::vector<NodePlace> nodePlaces(const std::string& text);

  // The printers above, for a tree a test holds itself.
  static std::string lispTree(ANTLR3_BASE_TREE_struct* tree);
  static std::string lispTypes(ANTLR3_BASE_TREE_struct* tree);

  // Runs work on a new thread with a 32 MiB stack (the compiler pool's) and
  // waits for it; an exception that leaves work is rethrown here.
  static void onCompilerStack(const std::function<void()>& work);

 private:
  // Parses text on the compiler stack with run and reports what it gave.
  static ParseResult parseWith(const std::string& text,
                               const std::function<ANTLR3_BASE_TREE_struct*(Compiler&)>& run);
};

// Texts for the grammar tests: text count times over; inner inside depth
// pairs of open and close; problems one a line, for failure messages.
std::string repeat(const std::string& text, unsigned count);
std::string nest(const std::string& open, const std::string& inner, const std::string& close, unsigned depth);
std::string allOf(const std::vector<std::string>& problems);

}  // namespace com::veloq::zavuvivivu::testsupport

// For tests that parse texts nested past the parse's limit: under
// ThreadSanitizer such a parse runs hundreds of times slower (each allocation
// records the whole, very deep call stack), and a single-threaded parse has
// nothing for it to check. Use it first in the test body (gtest's GTEST_SKIP).
#if defined(__SANITIZE_THREAD__)
#define VQ_SKIP_DEEP_PARSE_UNDER_TSAN() GTEST_SKIP() << "deep recursive parse: too slow under ThreadSanitizer"
#else
#define VQ_SKIP_DEEP_PARSE_UNDER_TSAN() static_cast<void>(0)
#endif

#endif
