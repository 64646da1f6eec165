#include "testsupport/ActionBodyParse.h"

#include <antlr3.h>

#include "compiler/CodeSource.h"
#include "compiler/ParserSupport.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The children of the first (outermost) BLOCK of a printed tree: the text
// between "(BLOCK " and its closing parenthesis; "" for a childless block.
std::string blockChildren(const std::string& printed) {
  const std::string open = "(BLOCK ";
  const size_t start = printed.find(open);
  if (start == std::string::npos) return "";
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
  NodePosition found;
  const std::string source = wrap(statements);
  ParseHarness::onCompilerStack([&] {
    CodeSource::Ref code(new CodeSource(CodeSource::VUZEZEZOVUVER, "ActionBodyParse.roz", source));
    Compiler compiler(source.c_str(), nullptr);
    std::vector<pANTLR3_BASE_TREE> pending{compiler.parseCode(code.get())};
    while (!pending.empty()) {
      pANTLR3_BASE_TREE node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      if (text == grammarText(node, "") && nth-- == 0) {
        found = {static_cast<int>(node->getLine(node)), static_cast<int>(node->getCharPositionInLine(node))};
        return;
      }
      for (ANTLR3_UINT32 i = node->getChildCount(node); i > 0; --i)
        pending.push_back(static_cast<pANTLR3_BASE_TREE>(node->getChild(node, i - 1)));
    }
  });
  return found;
}

}  // namespace com::veloq::zavuvivivu::testsupport
