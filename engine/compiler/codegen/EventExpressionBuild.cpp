/*
 * Out-of-line helpers for the event-expression record; the node class is only forward-declared in
 * the header, and deleting a tree needs its full definition.
 */
#include "compiler/codegen/EventExpressionBuild.h"

#include "types/CompilerException.h"
#include "events/EventExpressionNode.h"

namespace com::veloq::zavuvivivu::codegen {

void discardTree(EventExpressionNode* root) { delete root; }

ZavuvivivuAction* namedListenerAction(ZavuvivivuTypeDependent* owner, Node node) {
  // An empty name is reported as (null); a null owner raises the same exception as an unknown
  // action.
  std::string name = textOf(node);
  if (name.empty()) name = "(null)";
  ZavuvivivuAction* action = owner != nullptr ? owner->getAction(name) : nullptr;
  if (action == nullptr) {
    throw CompilerException(lineOf(node), "action " + name + " has not been defined", kInternalException);
  }
  return action;
}

// The three lists are parallel, so they must grow together.
void addCoassignment(EventExpressionInfo& info, uint16_t slot, bool local, bool optimised) {
  info.target.coassignSlots.add(slot);
  info.target.coassignToParam.add(local);
  info.target.coassignCaptured.add(optimised);
}

}  // namespace com::veloq::zavuvivivu::codegen
