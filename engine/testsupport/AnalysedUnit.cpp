/*
 * Compiles a source through UnitCompilation and, in the callback that is handed the compiler,
 * copies the tree into flat records which the node lookups then scan. The records are cleared
 * before each compilation, so they describe the last one alone. Types and actions are instead
 * looked up by name in the unit.
 */
#include "testsupport/AnalysedUnit.h"

#include <antlr3.h>

#include "compiler/ASTNode.h"
#include "compiler/MonCompiler.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

std::string textOf(pANTLR3_BASE_TREE node) {
  // Both a missing string and one without characters become "", as a std::string must not be built
  // from a null pointer.
  pANTLR3_STRING text = node->getText(node);
  return text == nullptr || text->chars == nullptr ? std::string() : std::string(reinterpret_cast<char*>(text->chars));
}

}  // namespace

std::vector<std::string> AnalysedUnit::compile(const std::string& text) {
  nodes_.clear();
  return unit_.compile(text, [this](MonCompiler& compiler) {
    // Pre-order without recursion: trees may be deep.
    std::vector<pANTLR3_BASE_TREE> pending;
    if (compiler.getTree() != nullptr) pending.push_back(compiler.getTree());
    while (!pending.empty()) {
      pANTLR3_BASE_TREE node = pending.back();
      pending.pop_back();
      // A nil node is ANTLR's bare holder for a list of trees: it gets no record, but its children
      // are still visited below.
      if (!node->isNilNode(node)) {
        const ASTNode* annotation = compiler.getNodeMeta(node);
        AnalysedNode record;
        record.type = node->getType(node);
        record.text = textOf(node);
        record.line = static_cast<int>(node->getLine(node));
        record.transient = annotation->transient;
        record.action = static_cast<ZavuvivivuAction*>(annotation->object);
        nodes_.push_back(record);
      }
      // Children are pushed last to first so that the first is popped next: for A, B, C the stack
      // receives C, B, A. Testing before the decrement ends the unsigned count at 0, also for a
      // node without children.
      for (ANTLR3_UINT32 i = node->getChildCount(node); i-- > 0;) {
        pending.push_back(static_cast<pANTLR3_BASE_TREE>(node->getChild(node, i)));
      }
    }
  });
}

std::vector<AnalysedNode> AnalysedUnit::nodesOf(uint32_t type, const std::string& text) const {
  std::vector<AnalysedNode> found;
  for (const AnalysedNode& node : nodes_) {
    if (node.type == type && (text.empty() || node.text == text)) found.push_back(node);
  }
  return found;
}

AnalysedNode AnalysedUnit::first(uint32_t type, const std::string& text) const {
  std::vector<AnalysedNode> found = nodesOf(type, text);
  return found.empty() ? AnalysedNode() : found.front();
}

ZavuvivivuTypeDependent* AnalysedUnit::type(const std::string& name) const {
  // The cast gives null also when the name belongs to something that is not a
  // ZavuvivivuTypeDependent.
  return dynamic_cast<ZavuvivivuTypeDependent*>(unit_.find(name));
}

ZavuvivivuAction* AnalysedUnit::action(const std::string& typeName, const std::string& action) const {
  ZavuvivivuTypeDependent* owner = type(typeName);
  return owner == nullptr ? nullptr : owner->getAction(action);
}

std::vector<unsigned> bitsOf(const vqtl::BitSet& set) {
  std::vector<unsigned> bits;
  for (unsigned i = 0; i < set.size(); ++i) {
    if (set.get(i)) bits.push_back(i);
  }
  return bits;
}

}  // namespace com::veloq::zavuvivivu::testsupport
