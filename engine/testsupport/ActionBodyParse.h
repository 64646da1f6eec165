// testsupport::ActionBodyParse: parses ROZ statements as the body of an
// action, the place where statement grammar tests need them, and returns the
// body's statements in ParseHarness's LISP form together with the problems.
//
//   BodyResult r = ActionBodyParse::parse("integer x := 1;");
//   EXPECT_EQ("(VARIABLEDECL integer x) (ASSIGNINIT x 1)", r.body);
//
// The statements go into "monitor m { action a() {" + a line break + the
// statements + a line break + "} }", so they start on line 2 at column 0
// (kBodyLine). nodePosition finds a node of such a parse by its text, for the
// tests that check where a node says it comes from.
//
// Thread safety: each call is independent.
#ifndef VQENGINE_TESTSUPPORT_ACTIONBODYPARSE_H
#define VQENGINE_TESTSUPPORT_ACTIONBODYPARSE_H

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/ParseHarness.h"

namespace com::veloq::zavuvivivu::testsupport {

struct BodyResult {
  std::string body;   // the statements of the action body; "" for none or no body
  std::string types;  // the same with token-type names
  std::vector<std::string> problems;       // printed, in recording order
  std::vector<Compiler::Problem> details;  // the problems themselves
};

// Line and column (position in line) of a tree node; line 0 when not found.
struct NodePosition {
  int line = 0;
  int column = 0;
  bool operator==(const NodePosition& other) const { return line == other.line && column == other.column; }
};

// One row of a table of where nodes stand: the nth node (0-based, in
// pre-order) with the text node in the tree of statement must stand at the
// first place where the source text at begins.
struct PlacedNode {
  const char* statement;
  const char* node;
  int nth;
  const char* at;
};
void PrintTo(const PlacedNode& p, std::ostream* out);

class ActionBodyParse {
 public:
  static constexpr int kBodyLine = 2;

  static std::string wrap(const std::string& statements);
  static BodyResult parse(const std::string& statements);
  // The position of the nth node (0-based, in pre-order) with the given text
  // in the tree of the wrapped statements.
  static NodePosition nodePosition(const std::string& statements, const std::string& text, int nth = 0);
  // Whether the row's node stands where the row says (failure: both places).
  static ::testing::AssertionResult standsAtItsToken(const PlacedNode& p);
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
