/*
 * Checks listeners and their timers during the semantic walk, leaving results in the walk's scope
 * frames and in node annotations. A set from listenerReadable can be handed to
 * enterListenerAction, which joins it to the enclosing action's initialised locals and installs
 * the union in the new action's frame. That routine reaches past the top frame to find the
 * enclosing one, so the new scopes must already be pushed when it runs. The timer checks compare
 * type pointers and report a mismatch without stopping the walk.
 */
#include "compiler/checker/ListenerChecks.h"

#include <antlr3.h>

#include <new>
#include <string>
#include <utility>

#include "compiler/ASTNode.h"
#include "compiler/checker/CheckerScopes.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

// A timer or at field takes exactly the type wanted: there is no
// conversion. (An operand that failed has silenced the statement already.)
bool wrongType(ZavuvivivuType* type, ZavuvivivuType* wanted) { return type != wanted; }

// A new action; exhausted memory ends the process in the one orderly way.
template <typename Action, typename... Args>
Action* makeAction(Args&&... args) {
  // Other exceptions from the constructor pass through; just std::bad_alloc is turned into the
  // orderly exit.
  try {
    return new Action(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    vq_outOfMemory();
  }
}

}  // namespace

void beginListener(Ctx* ctx, Node root) {
  // The flag is written for both kinds of root, so a block listener clears the mark that an
  // earlier one in the same action may have left.
  if (auto* frame = CHECKER_TOP(ctx, ActionScope)) frame->oldStyleOn = root->getType(root) == OLD_STYLE_ON;
}

// Works on a copy, so the caller's set stays as it was. The copy is enlarged when shorter than the
// enclosing set and never cut down: a set of size 2 under an enclosing set of size 5 becomes size
// 5, and a target local 4 then has its bit set.
vqtl::BitSet listenerReadable(Ctx* ctx, const vqtl::BitSet& coassigned) {
  vqtl::BitSet readable = coassigned;
  auto* known = CHECKER_TOP(ctx, LocalInitialisedVars);
  if (known != nullptr && known->initialised != nullptr && readable.size() < known->initialised->size()) {
    readable.size(known->initialised->size());
  }
  // A targetLocal of -1 means the assignment gives its value to something other than a local, so
  // there is no bit to set; the test must precede the cast to unsigned.
  if (auto* assignment = CHECKER_TOP(ctx, assignment); assignment != nullptr && assignment->targetLocal != -1) {
    readable.set(static_cast<unsigned>(assignment->targetLocal), true);
  }
  return readable;
}

void recordListenerAction(Ctx* ctx, Node root, Node listenerAction, ZavuvivivuActionNested* action) {
  meta(ctx, root)->object = action;
  meta(ctx, listenerAction)->object = action;
}

void namedListenerAction(Ctx* ctx, Node node) {
  const std::string name = nodeText(node);
  // Being outside a monitor does not end the check: the name is still looked up, so a missing
  // action is reported as well.
  if (CHECKER_TOP(ctx, monitor) == nullptr) {
    error(ctx, node, "Can only call a monitor action directly from on, use " + name + "() instead");
  }
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  ZavuvivivuAction* action = owner == nullptr ? nullptr : owner->getAction(name);
  if (action == nullptr) {
    error(ctx, node, "Action " + name + " not defined");
    return;
  }
  ZavuvivivuDynamicCallableType* callable = action->getCallableType();
  // A null return type means the action returns nothing. One parameter is enough to fail, and an
  // action without a callable type skips this test.
  if (callable != nullptr && (callable->getReturnType() != nullptr || callable->getParamCount() != 0)) {
    error(ctx, node, "Only actions that do not return a value or take parameters can be called by listeners");
  }
}

ZavuvivivuActionNested* enterListenerAction(Ctx* ctx, const char* name, const vqtl::BitSet& readable,
                                            vqtl::BitSet* own, LocalNames* locals) {
  // The top frame is the listener action's own, so the enclosing one lies one below it: with three
  // frames, counted from 0, index 2 is the new one and index 1 the enclosing one.
  const ANTLR3_UINT32 actionDepth = CHECKER_DEPTH(ctx, ActionScope);
  auto* enclosing = actionDepth < 2 ? nullptr : CHECKER_FRAME(ctx, ActionScope, actionDepth - 2);
  // A listener outside every action has no locals to take over; the
  // compiler's placeholder action stands in as its parent.
  ZavuvivivuAction* outer =
      enclosing != nullptr && enclosing->action != nullptr ? enclosing->action : Compiler::errorAction;
  auto* action = makeAction<ZavuvivivuActionNested>(outer, std::string(name), nullptr,
                                                    vqtl::Vector<ZavuvivivuAction::Param>(), true);
  enterAction(ctx, action);
  // Without an owner the action is still made, entered and returned; it is just not registered
  // anywhere.
  if (ZavuvivivuTypeDependent* owner = currentOwner(ctx)) owner->addAction(action);

  // The union goes into own, not into the enclosing set, so locals assigned inside the listener do
  // not become initialised in the enclosing action.
  const ANTLR3_UINT32 knownDepth = CHECKER_DEPTH(ctx, LocalInitialisedVars);
  auto* known = knownDepth < 2 ? nullptr : CHECKER_FRAME(ctx, LocalInitialisedVars, knownDepth - 2);
  *own = known != nullptr && known->initialised != nullptr ? (*known->initialised | readable) : readable;
  // The frame holds plain pointers, so own and locals must outlive its use by the walk.
  CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = own;
  CHECKER_TOP(ctx, LocalScope)->locals = locals;
  return action;
}

void eventExpressionAction(Ctx* ctx, Node root) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  // With no owner nothing is recorded, and object2 on root keeps its former value.
  if (owner == nullptr) return;
  auto* action = makeAction<ZavuvivivuAction>(owner, "::eventExpressionAction::");
  meta(ctx, root)->object2 = action;
  owner->addAction(action);
}

void withinCheck(Ctx* ctx, Node within, ZavuvivivuType* type) {
  if (wrongType(type, ZavuvivivuType::floatType)) {
    error(ctx, within, "within takes a float argument");
  }
}

void waitCheck(Ctx* ctx, Node wait, ZavuvivivuType* type) {
  if (wrongType(type, ZavuvivivuType::floatType)) error(ctx, wait, "wait takes a float argument");
}

void atExprCheck(Ctx* ctx, Node atExpr, ZavuvivivuType* type) {
  // Integer and string pass at once. Otherwise a sequence of integer passes, while a sequence of
  // string, or a null type (for which dynamic_cast gives null), is reported.
  if (type != ZavuvivivuType::integerType && type != ZavuvivivuType::stringType) {
    auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(type);
    if (sequence == nullptr || sequence->getElementType() != ZavuvivivuType::integerType) {
      error(ctx, atExpr, "The at operator takes only integer, string or integer sequence arguments");
    }
  }
  // Runs after an error too, so the node has a result either way.
  meta(ctx, atExpr)->result = ExpressionResult(type, true);
}

void atDivisorCheck(Ctx* ctx, Node atDivisor, ZavuvivivuType* type) {
  if (wrongType(type, ZavuvivivuType::integerType)) {
    error(ctx, atDivisor, "The at divisor operator takes only integer arguments");
  }
}

void atRangeCheck(Ctx* ctx, Node atRange, ZavuvivivuType* low, ZavuvivivuType* high) {
  // Both bounds share one message: two float bounds give one error, not two.
  if (wrongType(low, ZavuvivivuType::integerType) || wrongType(high, ZavuvivivuType::integerType)) {
    error(ctx, atRange, "The at range operator takes only integer arguments");
  }
}

}  // namespace com::veloq::zavuvivivu::checker
