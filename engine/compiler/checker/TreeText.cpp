/*
 * Flattens a subtree with an explicit stack: a node's text is written on its first visit, its
 * children follow one at a time, and the closing parenthesis comes once none remain.
 */
#include "compiler/checker/TreeText.h"

#include <utility>
#include <vector>

#include <antlr3.h>

namespace com::veloq::zavuvivivu {

namespace {

void appendText(pANTLR3_BASE_TREE node, std::string& out) {
  pANTLR3_STRING text = node->getText(node);
  if (text == nullptr || text->chars == nullptr) {
    out += "(null)";
  } else {
    out.append(reinterpret_cast<const char*>(text->chars), text->len);
  }
}

}  // namespace

bool subtreeText(ANTLR3_BASE_TREE_struct* node, std::size_t limit, std::string& out) {
  out.clear();
  if (node == nullptr) return false;
  // (node, index of the next child to write)
  std::vector<std::pair<pANTLR3_BASE_TREE, ANTLR3_UINT32>> open;
  open.emplace_back(node, 0);
  while (!open.empty()) {
    auto& [current, next] = open.back();
    const ANTLR3_UINT32 children = current->getChildCount(current);
    // Only the root, alone on the stack, gets no leading blank: + over a and b gives "(+ a b)".
    if (next == 0) {
      if (open.size() > 1) out += ' ';
      if (children != 0) out += '(';
      appendText(current, out);
      if (out.size() > limit) return false;
    }
    if (next == children) {
      if (children != 0) out += ')';
      open.pop_back();
    } else {
      // The index is advanced before emplace_back, which may reallocate the stack and leave
      // current and next dangling; neither is used after it.
      auto* child = static_cast<pANTLR3_BASE_TREE>(current->getChild(current, next++));
      open.emplace_back(child, 0);
    }
    if (out.size() > limit) return false;
  }
  return true;
}

}  // namespace com::veloq::zavuvivivu
