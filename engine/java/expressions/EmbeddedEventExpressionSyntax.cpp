#include "java/expressions/EmbeddedEventExpressionSyntax.h"

#include <antlr/ASTFactory.hpp>
#include <antlr/CommonAST.hpp>
#include <antlr/RecognitionException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include <sstream>
#include <utility>
#include <vector>

#include "EmbeddedEventExpressionLexer.hpp"
#include "EmbeddedEventExpressionParser.hpp"
#include "types/CompilerException.h"
#include "java/expressions/EmbeddedEventExpressionTree.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

namespace {

using logging::LoggingService;

const char* const kParseError = "Parse error in EmbeddedEventExpression: ";
const char* const kLexerError = "Lexer error in EmbeddedEventExpression: ";

[[noreturn]] void tooDeep() {
  throw CompilerException(std::string(kParseError) + "expression nested too deeply", "ParseException");
}

// The parser's node. Releasing a node releases its next sibling from
// inside its destructor, so the runtime's own node would recurse once per
// sibling (a long field list would exhaust the stack); this one unlinks
// its siblings one after the other first. Children nest no deeper than the
// nesting limit allows.
class SiblingUnlinkingAST : public antlr::CommonAST {
 public:
  ~SiblingUnlinkingAST() override {
    antlr::RefAST next = getNextSibling();
    setNextSibling(antlr::nullAST);
    while (next) {
      antlr::RefAST after = next->getNextSibling();
      next->setNextSibling(antlr::nullAST);
      next = after;
    }
  }
  const char* typeName() const override { return "SiblingUnlinkingAST"; }
  antlr::RefAST clone() const override { return antlr::RefAST(new SiblingUnlinkingAST(*this)); }
  static antlr::RefAST factory() { return antlr::RefAST(new SiblingUnlinkingAST); }
};

// The depth of tree, counted without recursion.
int treeDepth(const antlr::RefAST& root) {
  int deepest = 0;
  std::vector<std::pair<antlr::RefAST, int>> pending;
  for (antlr::RefAST node = root; node; node = node->getNextSibling()) pending.emplace_back(node, 1);
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    for (antlr::RefAST child = node->getFirstChild(); child; child = child->getNextSibling()) {
      pending.emplace_back(child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace

void EmbeddedEventExpressionSyntax::checkLength(std::size_t length) {
  if (length > kMaxTextLength) {
    throw CompilerException(std::string(kParseError) + "expression text too long", "ParseException");
  }
}

antlr::RefAST readEmbeddedEventExpressionTree(const std::string& text) {
  EmbeddedEventExpressionSyntax::checkLength(text.size());
  std::istringstream in(text);
  EmbeddedEventExpressionLexer lexer(in);
  EmbeddedEventExpressionParser parser(lexer);  // two tokens of lookahead
  antlr::ASTFactory factory("SiblingUnlinkingAST", &SiblingUnlinkingAST::factory);
  parser.initializeASTFactory(factory);
  parser.setASTFactory(&factory);
  try {
    parser.eventexpression();
  } catch (antlr::TokenStreamRecognitionException& e) {
    throw CompilerException(kLexerError + e.toString(), "CompilerException");
  } catch (antlr::RecognitionException& e) {
    throw CompilerException(kParseError + e.toString(), "ParseException");
  } catch (EmbeddedEventExpressionParser::NestingTooDeep&) {
    tooDeep();
  } catch (...) {
    engineLog(LoggingService::ERROR, "Internal error parsing EmbeddedEventExpression");
    throw;
  }
  antlr::RefAST tree = parser.getAST();
  // Operator chains are loops in the parser but nest in the tree, which
  // the walk and the node tree's deletion follow recursively.
  if (treeDepth(tree) > EmbeddedEventExpressionSyntax::kMaxNesting) tooDeep();
  return tree;
}

namespace {

// The runtime's own list form recurses once per sibling; this one does
// not. A null entry on the stack closes a parenthesis.
template <typename Label>
std::string listForm(const std::string& text, const Label& label) {
  std::string out;
  std::vector<antlr::RefAST> pending;
  antlr::RefAST root = readEmbeddedEventExpressionTree(text);
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    antlr::RefAST node = pending.back();
    pending.pop_back();
    if (!node) {
      out += " )";
      continue;
    }
    if (antlr::RefAST next = node->getNextSibling()) pending.push_back(next);
    if (antlr::RefAST child = node->getFirstChild()) {
      out += " ( " + label(node);
      pending.push_back(antlr::RefAST());
      pending.push_back(child);
    } else {
      out += " " + label(node);
    }
  }
  return out;
}

}  // namespace

std::string EmbeddedEventExpressionSyntax::treeText(const std::string& text) {
  return listForm(text, [](const antlr::RefAST& node) { return node->getText(); });
}

std::string EmbeddedEventExpressionSyntax::typedTreeText(const std::string& text) {
  return listForm(text,
                  [](const antlr::RefAST& node) { return std::to_string(node->getType()) + ":" + node->getText(); });
}

std::vector<std::string> EmbeddedEventExpressionSyntax::tokenNames() {
  const char* const* names = EmbeddedEventExpressionParser::vocabularyNames();
  std::vector<std::string> out;
  for (int type = 0; type < EmbeddedEventExpressionParser::vocabularySize() && names[type] != nullptr; ++type) {
    out.emplace_back(names[type]);
  }
  return out;
}

std::vector<EmbeddedEventExpressionSyntax::Token> EmbeddedEventExpressionSyntax::tokens(const std::string& text) {
  checkLength(text.size());
  std::istringstream in(text);
  EmbeddedEventExpressionLexer lexer(in);
  std::vector<Token> out;
  try {
    for (antlr::RefToken token = lexer.nextToken(); token->getType() != antlr::Token::EOF_TYPE;
         token = lexer.nextToken()) {
      out.push_back({token->getType(), token->getText()});
    }
  } catch (antlr::TokenStreamRecognitionException& e) {
    throw CompilerException(kLexerError + e.toString(), "CompilerException");
  } catch (antlr::RecognitionException& e) {
    throw CompilerException(kLexerError + e.toString(), "CompilerException");
  }
  return out;
}

}  // namespace com::veloq::zavuvivivu
