#include "testsupport/CheckerFrame.h"

#include <antlr3.h>

#include "types/CodeSource.h"
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::testsupport {

CheckerFrame::CheckerFrame(const char* text) : walking_(&Compiler::walkMutex), compiler_(text, nullptr) {
  compiler_.parseEntry(Compiler::Entry::soloTypeDeclaration);
  compiler_.semanticCheckerInit();
  ctx_ = static_cast<pSemanticChecker>(compiler_.getChecker());
}

CheckerFrame::CheckerFrame(const char* source, unsigned nodeType)
    : walking_(&Compiler::walkMutex), compiler_(source, nullptr) {
  CodeSource::Ref code(new CodeSource(CodeSource::VUZEZEZOVUVER, "frame.mon", source), "frame");
  std::vector<ANTLR3_BASE_TREE_struct*> pending{compiler_.parseCode(code.get())};
  while (!pending.empty() && subtree_ == nullptr) {
    ANTLR3_BASE_TREE_struct* next = pending.back();
    pending.pop_back();
    if (next == nullptr) continue;
    if (!next->isNilNode(next) && next->getType(next) == nodeType) subtree_ = next;
    for (ANTLR3_UINT32 i = next->getChildCount(next); i > 0; --i) {
      pending.push_back(static_cast<ANTLR3_BASE_TREE_struct*>(next->getChild(next, i - 1)));
    }
  }
  if (subtree_ == nullptr) return;
  nodes_ = antlr3CommonTreeNodeStreamNewTree(subtree_, 1025);
  ctx_ = static_cast<pSemanticChecker>(treeWalkers().semanticChecker.create(nodes_));
  ctx_->pTreeParser->rec->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
  ctx_->pTreeParser->rec->state->userp = &compiler_;
}

CheckerFrame::~CheckerFrame() {
  if (nodes_ == nullptr) return;
  ctx_->free(ctx_);
  nodes_->free(nodes_);
}

ANTLR3_BASE_TREE_struct* CheckerFrame::node() const {
  if (subtree_ != nullptr) return subtree_;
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
