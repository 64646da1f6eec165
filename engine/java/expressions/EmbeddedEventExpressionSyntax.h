// EmbeddedEventExpressionSyntax: the text of an embedded event expression
// read into its syntax tree, the step before the generator's walk.
//
// readTree refuses, with CompilerException:
//   - a text over kMaxTextLength bytes, before anything else is done:
//     "Parse error in EmbeddedEventExpression: expression text too long"
//     ("ParseException");
//   - a lexical error: "Lexer error in EmbeddedEventExpression: " and the
//     runtime's text (line:column and message), type "CompilerException";
//   - a syntax error: "Parse error in EmbeddedEventExpression: " and the
//     runtime's text, type "ParseException";
//   - operands nested, or a tree grown, deeper than kMaxNesting levels:
//     "Parse error in EmbeddedEventExpression: expression nested too
//     deeply" ("ParseException"), so that neither the parser, nor the walk,
//     nor the deletion of the node tree recurses without bound.
// Any other failure is logged at ERROR ("Internal error parsing
// EmbeddedEventExpression") and passed on unchanged.
//
// treeText gives the tree in the runtime's list form (" ( root child ... )"),
// for tools and tests that look at what a text parses to; typedTreeText
// the same with each node's type number before its text ("65:1"), and
// tokens the lexer's tokens of a text (the lexer's errors as readTree's).
//
// Thread safety: no shared state; a call uses objects of its own.
#ifndef VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONSYNTAX_H
#define VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONSYNTAX_H

#include <cstddef>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class EmbeddedEventExpressionSyntax {
 public:
  static constexpr std::size_t kMaxTextLength = 1024 * 1024;
  static constexpr int kMaxNesting = 256;

  struct Token {
    int type;
    std::string text;
    bool operator==(const Token&) const = default;
  };

  // The tree of text in list form; throws as readTree.
  static std::string treeText(const std::string& text);
  static std::string typedTreeText(const std::string& text);
  // The display names of the token types, indexed by type (the parser's
  // table, which the runtime's error messages quote).
  static std::vector<std::string> tokenNames();
  // The tokens of text up to its end, the end itself not included.
  static std::vector<Token> tokens(const std::string& text);
  // Refuses a text over kMaxTextLength bytes (see the file comment).
  static void checkLength(std::size_t length);
};

}  // namespace com::veloq::zavuvivivu

#endif
