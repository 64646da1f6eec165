#include "compiler/checker/StatementChecks.h"

#include <algorithm>
#include <string>

#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/ConstantLiterals.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/TypeUse.h"
#include "events/ZavuvivivuEventType.h"
#include "logging/LoggingService.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

vqtl::BitSet* topInitialised(Ctx* ctx) {
  auto* top = CHECKER_TOP(ctx, LocalInitialisedVars);
  return top == nullptr ? nullptr : top->initialised;
}

void markInitialised(Ctx* ctx, int32_t localIndex) {
  vqtl::BitSet* initialised = topInitialised(ctx);
  if (localIndex >= 0 && initialised != nullptr) initialised->set(static_cast<unsigned>(localIndex), true);
}

bool isValue(const ExpressionResult& r, const ZavuvivivuType* type) { return r.isInstance && r.type == type; }

// An event type declared inside a monitor or another type.
bool nestedInOwner(const ZavuvivivuType* type) {
  return type != nullptr && dynamic_cast<ZavuvivivuTypeDependent*>(type->getParent()) != nullptr;
}

// What a statement can hand on as an event: an event type whose fields can
// all travel in events, or an any (checked when it runs). The flag alone
// also marks the types such fields may have.
bool routable(const ZavuvivivuType* type) {
  return type == ZavuvivivuType::anyType ||
         (type->isRoutable && dynamic_cast<const ZavuvivivuEventType*>(type) != nullptr);
}

// The routine that turns a value of type into text for enqueue and send:
// on keyword, and its peer index on the value's node.
void toStringRoutine(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type, bool isString) {
  ASTNode* annotation = meta(ctx, keyword);
  annotation->isString = isString;
  if (type == nullptr || isErrorType(type)) return;
  ZavuvivivuRoutine* routine = type->getRoutine("toString");
  annotation->object = routine;
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  if (routine != nullptr && owner != nullptr) meta(ctx, value)->index2 = static_cast<int32_t>(owner->addPeerRoutine(routine));
}

ZavuvivivuType* returnTypeOf(ZavuvivivuAction* action) {
  if (action == nullptr || action->getCallableType() == nullptr) return nullptr;
  return action->getCallableType()->getReturnType();
}

}  // namespace

// --- blocks and initialised sets ---

vqtl::BitSet* enclosingInitialised(Ctx* ctx, vqtl::BitSet* own) {
  const ANTLR3_UINT32 depth = CHECKER_DEPTH(ctx, LocalInitialisedVars);
  if (depth < 2) return own;
  vqtl::BitSet* below = CHECKER_FRAME(ctx, LocalInitialisedVars, depth - 2)->initialised;
  return below == nullptr ? own : below;
}

unsigned afterStatement(Ctx* ctx, Node first, unsigned status, bool* left) {
  if (*left) error(ctx, first, "Statement never reached");
  if (status != 0) *left = true;
  return status;
}

unsigned mergeBranches(vqtl::BitSet& outer, const vqtl::BitSet& first, unsigned firstStatus,
                       const vqtl::BitSet& second, unsigned secondStatus) {
  if (firstStatus == 0 && secondStatus != 0) {
    if (&outer != &first) outer = first;
  } else if (firstStatus != 0 && secondStatus == 0) {
    if (&outer != &second) outer = second;
  } else if (firstStatus == secondStatus) {
    vqtl::BitSet both = first & second;
    outer = both;
  }
  return std::min(firstStatus, secondStatus);
}

SuppressionKeeper::SuppressionKeeper(Ctx* ctx) : ctx_(ctx) {
  if (CHECKER_TOP(ctx_, global) != nullptr) suppressed_ = CHECKER_TOP(ctx_, global)->errorsSuppressed;
}

SuppressionKeeper::~SuppressionKeeper() {
  if (CHECKER_TOP(ctx_, global) != nullptr) CHECKER_TOP(ctx_, global)->errorsSuppressed = suppressed_;
}

LoopLevel::LoopLevel(Ctx* ctx) : ctx_(ctx) {
  if (CHECKER_TOP(ctx_, ActionScope) != nullptr) ++CHECKER_TOP(ctx_, ActionScope)->loopDepth;
}

LoopLevel::~LoopLevel() {
  if (CHECKER_TOP(ctx_, ActionScope) != nullptr) --CHECKER_TOP(ctx_, ActionScope)->loopDepth;
}

// --- control flow ---

void ifCondition(Ctx* ctx, Node keyword, const ExpressionResult& condition) {
  if (!isValue(condition, ZavuvivivuType::boolType)) error(ctx, keyword, "if requires a boolean expression");
}

void whileCondition(Ctx* ctx, Node keyword, ZavuvivivuType* condition) {
  if (condition != ZavuvivivuType::boolType) error(ctx, keyword, "while requires a boolean expression");
}

void bindIfpresent(Ctx* ctx, Node ifpresent, Node ini, const ExpressionResult& value, Node name, Bindings& bound,
                   vqtl::BitSet& thenSet) {
  ZavuvivivuType* type = value.type;
  ZavuvivivuType* boundType = errorType();
  if (type != nullptr && emptiableItself(type)) {
    boundType = type;
  } else if (auto* optional = dynamic_cast<ZavuvivivuOptionalType*>(type)) {
    boundType = optional->getElementType();
  } else {
    error(ctx, ifpresent, "ifpresent requires an instance of an ROZ type which can be empty");
  }
  const std::string text = nodeText(name);
  for (unsigned long i = 0; i < bound.count(); ++i) {
    if (bound[i].second == text) {
      error(ctx, name, "Local variable " + text + " declared twice");
      break;
    }
  }
  const uint32_t slot = declareLocalVariable(ctx, text, boundType, false);
  ASTNode* annotation = meta(ctx, ini);
  annotation->index = slot;
  annotation->result = ExpressionResult(boundType, true);
  thenSet.set(slot, true);
  bound.add(std::make_pair(static_cast<int>(slot), text));
}

void switchSubject(Ctx* ctx, Node switchNode, ZavuvivivuType* type) {
  if (type != ZavuvivivuType::anyType) error(ctx, switchNode, "switch requires an any expression");
}

void clauseVariable(Ctx* ctx, Node clause, const std::string& name, ZavuvivivuType* type, vqtl::BitSet& set,
                    CaseNames* names) {
  const uint32_t slot = declareLocalVariable(ctx, name, type, true);
  ASTNode* annotation = meta(ctx, clause);
  annotation->index = slot;
  annotation->result = ExpressionResult(type, true);
  set.set(slot, true);
  if (names == nullptr) return;
  const std::string caseName = typeNameOrNull(type);
  if (!names->insert(caseName).second) error(ctx, clause, "case " + caseName + " is already defined");
  if (type == ZavuvivivuType::anyType) error(ctx, clause, "any should not be case type");
}

void afterClause(unsigned clauseStatus, const vqtl::BitSet& clauseSet, unsigned* status, vqtl::BitSet& result) {
  *status = std::min(*status, clauseStatus);
  if (clauseStatus != 0) return;
  vqtl::BitSet both = result & clauseSet;
  result = both;
}

void loopVariable(Ctx* ctx, int32_t localIndex) { markInitialised(ctx, localIndex); }

void forSequence(Ctx* ctx, Node forNode, ZavuvivivuType* variable, const ExpressionResult& sequence) {
  auto* sequenceType = sequence.isInstance ? dynamic_cast<ZavuvivivuSequenceType*>(sequence.type) : nullptr;
  if (sequenceType == nullptr) {
    error(ctx, forNode, "for loops only iterate over sequences");
    return;
  }
  ZavuvivivuType* element = sequenceType->getElementType();
  if (variable != element) {
    error(ctx, forNode, "Trying to use a variable of type " + typeNameOrNull(variable) + " to iterate over a sequence of " +
                            typeNameOrNull(element));
  }
  const std::string count = std::to_string(++CHECKER_TOP(ctx, ActionScope)->forCount);
  ASTNode* annotation = meta(ctx, forNode);
  annotation->forIterationIndex = declareLocalVariable(ctx, "::ForIteration::" + count, ZavuvivivuType::integerType, true);
  annotation->forSequenceIndex = declareLocalVariable(ctx, "::ForSequence::" + count, sequenceType, true);
}

int32_t catchVariable(Ctx* ctx, Node name, ZavuvivivuType* type) {
  if (type != ZavuvivivuType::exceptionType) error(ctx, name, "Can only catch com.veloq.exceptions.Exception type");
  declareLocalVariable(ctx, name, type);
  const auto slot = static_cast<int32_t>(meta(ctx, name)->index);
  markInitialised(ctx, slot);
  return slot;
}

void annotateTry(Ctx* ctx, Node tryNode, ZavuvivivuType* caught, int32_t local) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  ASTNode* annotation = meta(ctx, tryNode);
  if (owner != nullptr && caught != nullptr) annotation->index = owner->addPeerType(caught);
  // The whole index: the code generator reports what it cannot encode,
  // where a narrower field would silently name another local.
  annotation->index2 = local;
}

void breakOrContinue(Ctx* ctx, Node keyword, bool isBreak) {
  auto* action = CHECKER_TOP(ctx, ActionScope);
  if (action != nullptr && action->loopDepth > 0) return;
  error(ctx, keyword, isBreak ? "Break statement only allowed within a loop" : "Continue statement only allowed within a loop");
}

void returnStatement(Ctx* ctx, Node keyword, ZavuvivivuType* value) {
  auto* scope = CHECKER_TOP(ctx, ActionScope);
  ZavuvivivuType* returns = returnTypeOf(scope == nullptr ? nullptr : scope->action);
  if (value == nullptr) {
    if (returns != nullptr) {
      error(ctx, keyword, "Trying to return a null value from an action with return type " + typeNameOrNull(returns));
    }
  } else if (CHECKER_TOP(ctx, anonymousEmbeddedAction) != nullptr) {
    error(ctx, keyword, "It is not possible to return a value from a code block associated with a listener");
  } else if (returns == nullptr) {
    error(ctx, keyword, "Trying to return a value from an action which does not return a value.");
  } else if (returns != ZavuvivivuType::anyType && returns != value) {
    error(ctx, keyword, "Trying to return " + getTypeStringIA(value) + " from an action which returns " +
                            getTypeStringIA(returns));
  }
}

void throwStatement(Ctx* ctx, Node keyword, ZavuvivivuType* value) {
  if (value != ZavuvivivuType::exceptionType) error(ctx, keyword, "Can only throw com.veloq.exceptions.Exception type");
}

// --- simple statements ---

void printStatement(Ctx* ctx, Node keyword, const ExpressionResult& value) {
  if (!isValue(value, ZavuvivivuType::stringType)) error(ctx, keyword, "print requires a string expression");
}

void logMessage(Ctx* ctx, Node keyword, const ExpressionResult& message, bool hasEffects) {
  // The message is then built only when its level is enabled.
  if (!hasEffects) setTokenType(ctx, keyword, LOGIF, "conditional log");
  if (!isValue(message, ZavuvivivuType::stringType)) error(ctx, keyword, "log requires a string expression");
}

void logLevel(Ctx* ctx, Node level) {
  const std::string text = nodeText(level);
  // The exact upper-case names OFF to TRACE (a name never reads "#####").
  if (logging::LoggingService::upperStringToLogLevel(text.c_str()) < 0) {
    error(ctx, level, "\"" + text + "\" is not a valid log level. Hint: Only uppercase allowed.");
  }
}

ZavuvivivuType* spawnedAction(Ctx* ctx, Node name) {
  const std::string text = nodeText(name);
  const ExpressionResult found = lookupName(ctx, text, false, name);
  auto* callable = dynamic_cast<ZavuvivivuDynamicCallableType*>(found.type);
  if (callable == nullptr || !found.isConstant()) {
    error(ctx, name, text + " is not an action");
  } else if (callable->getReturnType() != nullptr) {
    error(ctx, name, "Action " + text + " returns a value. Only actions that do not return a value are allowed in spawn statements.");
  }
  return callable;
}

void spawnArguments(Ctx* ctx, Node keyword, Node name, ZavuvivivuType* callee,
                    const vqtl::Vector<ZavuvivivuType*>& argTypes) {
  auto* callable = dynamic_cast<ZavuvivivuDynamicCallableType*>(callee);
  if (callable == nullptr) return;
  WalkSite site(ctx);
  checkArguments(site, callable, name, argTypes);
  ASTNode* annotation = meta(ctx, keyword);
  for (ZavuvivivuType* param : callable->getParamTypes()) annotation->types.add(param);
}

void spawnTarget(Ctx* ctx, Node name, const ExpressionResult& target) {
  if (!isValue(target, ZavuvivivuType::contextType)) error(ctx, name, "Can only spawn to a context");
}

void emitStatement(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type, ZavuvivivuType* channel) {
  if (channel != nullptr && channel != ZavuvivivuType::stringType) error(ctx, keyword, "channel names must be strings");
  const bool isString = type == ZavuvivivuType::stringType;
  if (!isString && !routable(type)) error(ctx, value, "Objects of type \"" + typeNameOrNull(type) + "\" are not emittable");
  meta(ctx, keyword)->isString = isString;
  if (!isString && nestedInOwner(type)) error(ctx, value, "event types declared within a monitor may not be emitted");
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  if (channel == nullptr && owner != nullptr) {
    // The default channel: an unnamed constant of the owner.
    WalkSite site(ctx);
    ZavuvivivuValue empty = ZavuvivivuValue::fromObject(stringLiteral(site, "\"\""));
    ExpressionResult result(owner, owner->addConstant(empty, ZavuvivivuType::stringType, nullptr), false);
    result.isInstance = false;
    meta(ctx, keyword)->result = result;
  }
  recordTypeUse(ctx, value, type, TypeUsage::emit);
}

void routeStatement(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type) {
  if (!routable(type)) error(ctx, keyword, "Objects of type \"" + typeNameOrNull(type) + "\" are not routable");
  recordTypeUse(ctx, value, type, TypeUsage::route);
}

void enqueueValue(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type) {
  const bool isString = type == ZavuvivivuType::stringType;
  if (!isString && !routable(type)) error(ctx, value, "Objects of type \"" + typeNameOrNull(type) + "\" are not enqueueable");
  toStringRoutine(ctx, keyword, value, type, isString);
  recordTypeUse(ctx, value, type, TypeUsage::enqueue);
}

void enqueueTarget(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type, Node target,
                   ZavuvivivuType* targetType) {
  if (target != nullptr) {
    if (targetType != ZavuvivivuType::contextType && targetType != ZavuvivivuType::seqContextType) {
      error(ctx, target, "Can only enqueue to a context or a sequence of contexts");
    }
    if (type == ZavuvivivuType::stringType) error(ctx, value, "Can only enqueue-to events, not strings");
    return;
  }
  warning(ctx, keyword, "Use of \"enqueue\" is deprecated, please use \"send to\" instead");
  if (nestedInOwner(type)) {
    error(ctx, value, "\"enqueue\" is illegal for event types declared within a monitor");
  } else if (type == ZavuvivivuType::anyType) {
    error(ctx, value, "Objects of type \"" + typeNameOrNull(type) + "\" are not enqueueable");
  }
}

void sendValue(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type) {
  if (!routable(type)) error(ctx, keyword, "Objects of type '" + typeNameOrNull(type) + "' cannot be sent");
  toStringRoutine(ctx, keyword, value, type, false);
  recordTypeUse(ctx, value, type, TypeUsage::send);
}

void sendTarget(Ctx* ctx, Node keyword, ZavuvivivuType* targetType) {
  if (targetType != ZavuvivivuType::channelType && targetType != ZavuvivivuType::seqContextType &&
      targetType != ZavuvivivuType::stringType && targetType != ZavuvivivuType::contextType) {
    error(ctx, keyword, "Can only send to a Channel, string, context or a sequence of contexts");
  }
}

void discardResult(Ctx* ctx, Node first, const ExpressionResult& value) {
  if (value.type == nullptr) return;
  error(ctx, first, "Trying to discard the result of a " + typeNameOrNull(value.type) + " expression");
}

// --- assignments and declarations ---

void beginAssignment(Ctx* ctx, Node root) {
  if (root->getType(root) != ASSIGNINIT) return;
  setTokenType(ctx, root, ASSIGN, "assignment (initializer)");
  meta(ctx, root)->isInitialiser = true;
}

void assignmentTarget(Ctx* ctx, ZavuvivivuType* target, int32_t localIndex) {
  auto* frame = CHECKER_TOP(ctx, assignment);
  frame->targetLocal = localIndex;
  frame->targetType = target;
  // The frame of the assignment's own value is not open yet.
  frame->inExpression = CHECKER_TOP(ctx, expression) != nullptr;
}

void endAssignment(Ctx* ctx, Node root, ZavuvivivuType* target, ZavuvivivuType* value, int32_t localIndex) {
  const bool assignable = target == ZavuvivivuType::anyType || target == value ||
                          (target != nullptr && target == ZavuvivivuOptionalType::checkOptionalType(value));
  if (!assignable) {
    error(ctx, root, "assigning " + getTypeStringIA(value) + " to " + getTypeStringIA(target) + " variable");
  }
  // Only now: the value still saw the target as it was before.
  markInitialised(ctx, localIndex);
  meta(ctx, root)->result = ExpressionResult(target, true);
}

void defineConstant(Ctx* ctx, Node name, ZavuvivivuType* declared, Node valueFirst, ZavuvivivuValue value,
                    ZavuvivivuType* type) {
  if (type != declared) {
    error(ctx, name, "assigning " + getTypeStringIA(type) + " to " + getTypeStringIA(declared) + " constant");
  }
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  if (owner == nullptr || type == nullptr || !memberNameClaim(ctx, name)) return;
  const std::string text = nodeText(name);
  ExpressionResult result(owner, owner->addConstant(value, type, text.c_str()), false);
  result.isInstance = false;
  meta(ctx, valueFirst)->result = result;
}

void declareVariable(Ctx* ctx, Node name, ZavuvivivuType* type) {
  if (CHECKER_TOP(ctx, actionBody) != nullptr) {
    declareLocalVariable(ctx, name, type);
    return;
  }
  const std::string text = nodeText(name);
  validateMemberName(ctx, text, name);
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  auto* monitorFrame = CHECKER_TOP(ctx, monitor);
  ZavuvivivuTypeDependent* holder = monitorFrame != nullptr && monitorFrame->monitorType != nullptr
                                        ? static_cast<ZavuvivivuTypeDependent*>(monitorFrame->monitorType)
                                        : owner;
  if (holder == nullptr) return;
  // At least, not exactly: constants, imports and actions are added without
  // this test and may already have passed the limit.
  if (holder->numMemberNames() >= kMemberLimit) {
    error(ctx, name, "Global variable limit reached");
    return;
  }
  if (!memberNameClaim(ctx, name)) return;
  auto* member = new ZavuvivivuMember(text.c_str(), type);
  holder->addMember(member);
  meta(ctx, name)->index = static_cast<uint32_t>(member->index);
}

}  // namespace com::veloq::zavuvivivu::checker
