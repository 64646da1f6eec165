// The syntax tree of an embedded event expression as the ANTLR 2 runtime
// holds it: readTree (see EmbeddedEventExpressionSyntax.h for what it
// refuses). Included only by this folder's sources, which are the only
// ones that see the runtime's headers.
//
// Thread safety: as EmbeddedEventExpressionSyntax.
#ifndef VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONTREE_H
#define VQENGINE_JAVA_EXPRESSIONS_EMBEDDEDEVENTEXPRESSIONTREE_H

#include <antlr/AST.hpp>

#include <string>

namespace com::veloq::zavuvivivu {

// The parser's tree of text (lexer, parser with two tokens of lookahead and
// an AST factory of its own, all gone on return).
antlr::RefAST readEmbeddedEventExpressionTree(const std::string& text);

}  // namespace com::veloq::zavuvivivu

#endif
