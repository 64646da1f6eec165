/*
 * Replaces the checkCode entry of the shared walker table with a wrapper that calls the previous
 * entry and then gives the compiler's tree to the test's function. The entry carries no state of
 * its own, so the wrapper finds both in file-level variables, which hold one pair at a time.
 */
#include "testsupport/TamperedCheck.h"

#include <antlr3.h>

#include <utility>
#include <vector>

#include "compiler/Compiler.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

decltype(TreeWalkerRules::checkCode) realCheck = nullptr;
TamperedCheck::Tamper* current = nullptr;

void checkThenTamper(void* checker, CodeSource* source, Compiler::NameStoreLog* log) {
  realCheck(checker, source, log);
  auto* compiler = static_cast<Compiler*>(treeWalkers().semanticChecker.recognizer(checker)->state->userp);
  if (current != nullptr && compiler->getTree() != nullptr) (*current)(compiler->getTree());
}

}  // namespace

TamperedCheck::TamperedCheck(Tamper tamper) : saved_(treeWalkers().rules.checkCode) {
  realCheck = saved_;
  current = new Tamper(std::move(tamper));
  treeWalkers().rules.checkCode = &checkThenTamper;
}

TamperedCheck::~TamperedCheck() {
  treeWalkers().rules.checkCode = saved_;
  delete current;
  current = nullptr;
}

void TamperedCheck::retype(ANTLR3_BASE_TREE_struct* node, unsigned type) {
  pANTLR3_COMMON_TOKEN token = node->getToken(node);
  token->setType(token, type);
}

ANTLR3_BASE_TREE_struct* TamperedCheck::find(ANTLR3_BASE_TREE_struct* root, unsigned type) {
  std::vector<pANTLR3_BASE_TREE> pending{root};
  while (!pending.empty()) {
    pANTLR3_BASE_TREE node = pending.back();
    pending.pop_back();
    if (!node->isNilNode(node) && node->getType(node) == type) return node;
    // Children are pushed last to first, so the first child is popped next: with children A and B,
    // the whole subtree of A is searched before B. A nil node never matches, but its children are
    // still visited.
    for (ANTLR3_UINT32 i = node->getChildCount(node); i-- > 0;) {
      pending.push_back(static_cast<pANTLR3_BASE_TREE>(node->getChild(node, i)));
    }
  }
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu::testsupport
