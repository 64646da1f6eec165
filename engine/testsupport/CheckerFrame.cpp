#include "testsupport/CheckerFrame.h"

#include <antlr3.h>

namespace com::veloq::zavuvivivu::testsupport {

CheckerFrame::CheckerFrame(const char* text) : walking_(&Compiler::walkMutex), compiler_(text, nullptr) {
  compiler_.parseEntry(Compiler::Entry::soloTypeDeclaration);
  compiler_.semanticCheckerInit();
  ctx_ = static_cast<pSemanticChecker>(compiler_.getChecker());
}

CheckerFrame::~CheckerFrame() = default;

ANTLR3_BASE_TREE_struct* CheckerFrame::node() const {
  ANTLR3_BASE_TREE_struct* tree = compiler_.getTree();
  // A rule giving several nodes hangs them under a nil root.
  if (tree->isNilNode(tree)) return static_cast<ANTLR3_BASE_TREE_struct*>(tree->getChild(tree, 0));
  return tree;
}

std::vector<std::string> CheckerFrame::messages() const {
  std::vector<std::string> out;
  const auto& problems = compiler_.getProblems();
  for (unsigned long i = 0; i < problems.count(); ++i) {
    out.push_back((problems[i].error ? "" : "warning: ") + problems[i].message);
  }
  return out;
}

}  // namespace com::veloq::zavuvivivu::testsupport
