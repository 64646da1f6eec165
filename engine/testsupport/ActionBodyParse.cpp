/*
 * Wraps statements in a monitor with one action, parses that text through ParseHarness and cuts
 * the action's block back out of the printed tree. Position lookups wrap the statements the same
 * way, so the lines they return count from the wrapped text.
 */
#include "testsupport/ActionBodyParse.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The children of the first (outermost) BLOCK of a printed tree: the text
// between "(BLOCK " and its closing parenthesis; "" for a childless block.
std::string blockChildren(const std::string& printed) {
  const std::string open = "(BLOCK ";
  const size_t start = printed.find(open);
  if (start == std::string::npos) return "";
  // Depth starts at 1 for the parenthesis of the block itself. In "(BLOCK (A x) (B))" it then goes
  // 2, 1, 2, 1 and reaches 0 at the last character, which yields "(A x) (B)".
  int depth = 1;
  for (size_t i = start + open.size(); i < printed.size(); ++i) {
    if (printed[i] == '(') ++depth;
    if (printed[i] == ')' && --depth == 0) return printed.substr(start + open.size(), i - start - open.size());
  }
  return "";
}

}  // namespace

std::string ActionBodyParse::wrap(const std::string& statements) {
  return "monitor m { action a() {\n" + statements + "\n} }";
}

BodyResult ActionBodyParse::parse(const std::string& statements) {
  const ParseResult parsed = ParseHarness::parse(wrap(statements));
  return BodyResult{blockChildren(parsed.tree), blockChildren(parsed.types), parsed.problems, parsed.details};
}

NodePosition ActionBodyParse::nodePosition(const std::string& statements, const std::string& text, int nth) {
  for (const NodePlace& place : ParseHarness::nodePlaces(wrap(statements))) {
    // nth drops only on a text match, since && skips the decrement otherwise: with nth 1 the first
    // match leaves 0 and the second is returned.
    if (place.text == text && nth-- == 0) return {place.line, place.column};
  }
  return {};
}

void PrintTo(const PlacedNode& p, std::ostream* out) { *out << p.node << " in " << p.statement; }

::testing::AssertionResult ActionBodyParse::standsAtItsToken(const PlacedNode& p) {
  const std::string statement = p.statement;
  // The offset serves as the column, which holds only while the text begins on the statement's
  // first line.
  const size_t column = statement.find(p.at);
  if (column == std::string::npos) return ::testing::AssertionFailure() << "\"" << p.at << "\" is not in the statement";
  const NodePosition at = nodePosition(statement, p.node, p.nth);
  const NodePosition expected{kBodyLine, static_cast<int>(column)};
  if (expected == at) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at " << at.line << ":" << at.column << ", expected " << expected.line << ":"
                                       << expected.column;
}

}  // namespace com::veloq::zavuvivivu::testsupport
