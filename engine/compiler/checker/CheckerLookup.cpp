// Name lookup and local declarations of the semantic checker: names used as
// values, names of types and namespaces, assignment targets, the locals of
// the action being checked, reserved member names and the use of types.
#include <antlr3.h>

#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/TypeUse.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/EngineLogger.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

using logging::LoggingService;

std::string clauseText(const std::string* clause) { return clause != nullptr ? *clause : std::string(); }

// Where a stream query's input items may be named (the items themselves
// are found as locals afterwards).
void checkInputUse(Ctx* ctx, const std::string& name, Node node) {
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (query == nullptr || query->inputs == nullptr || query->inputs->count() == 0) return;
  const auto& inputs = *query->inputs;
  // At most two inputs are compared, and the second is read only when it exists, so a query with
  // one input never indexes past its list.
  const bool isInput = inputs[0].second == name || (inputs.count() >= 2 && inputs[1].second == name);
  if (!isInput) return;
  auto* lotWise = CHECKER_TOP(ctx, streamQueryLotWiseExpression);
  auto* perItem = CHECKER_TOP(ctx, streamQueryPerItemExpression);
  auto* projection = CHECKER_TOP(ctx, streamQueryProjection);
  // A negative or out-of-range inputIndex owns no input. With inputs a and b and inputIndex 0, a
  // is the clause's own, while b is refused as the opposite input.
  const bool ownInput = perItem != nullptr && perItem->inputIndex >= 0 &&
                        static_cast<unsigned long>(perItem->inputIndex) < inputs.count() &&
                        inputs[static_cast<unsigned long>(perItem->inputIndex)].second == name;
  if (lotWise != nullptr) {
    error(ctx, node, "Illegal to use an input (" + name + ") in " + clauseText(lotWise->clause));
  } else if (perItem != nullptr && !ownInput) {
    error(ctx, node, "Illegal to use the opposite input (" + name + ") in " + clauseText(perItem->clause));
  } else if (projection != nullptr) {
    bool inAggregateCall = false;
    // Any enclosing call counts, not just the innermost: in an aggregate call whose argument is
    // itself an ordinary call on the item, the outer frame still makes the use legal. The index is
    // i - 1 because the unsigned counter stops at 0.
    for (ANTLR3_UINT32 i = CHECKER_DEPTH(ctx, routinecall); i > 0 && !inAggregateCall; --i) {
      inAggregateCall = CHECKER_FRAME(ctx, routinecall, i - 1)->aggregateFamily != nullptr;
    }
    if (!inAggregateCall) {
      // An aggregate projection may name an item outside an aggregate call only within an
      // expression marked as group key. Any other projection accepts the use and just notes that
      // it happened.
      if (projection->aggregateProjection) {
        bool inGroupKey = false;
        for (ANTLR3_UINT32 i = CHECKER_DEPTH(ctx, expression); i > 0 && !inGroupKey; --i) {
          inGroupKey = CHECKER_FRAME(ctx, expression, i - 1)->isGroupKey;
        }
        if (!inGroupKey) {
          error(ctx, node,
                "Illegal to use an input item (" + name +
                    ") in an aggregate projection. Aggregate projections are calculated over a set of input items, "
                    "not individual items.");
        }
      } else {
        projection->usesInputItem = true;
      }
    }
  }
  // The marks are set even when an error was reported above, and on every open call, since a call
  // whose argument's argument names an input depends on that input too.
  for (ANTLR3_UINT32 i = 0; i < CHECKER_DEPTH(ctx, routinecall); ++i) CHECKER_FRAME(ctx, routinecall, i)->usesInput = true;
  if (ownInput) perItem->usesInput = true;
  if (auto* items = CHECKER_TOP(ctx, streamQueryItemsExpression)) items->usesInput = true;
}

}  // namespace

// Never returns null: a failed lookup yields errorType(), so callers can go on without a null
// test. A type that is found is registered as used by the current owner; a namespace is not.
NamedObject* lookupTypeOrNamespace(Ctx* ctx, NamedObject* scope, const std::string& name, Node node) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "SemanticChecker::lookupTypeOrNamespace(%s)", name.c_str());
  }
  NamedObject* found = nullptr;
  if (scope != nullptr) {
    if (auto* space = dynamic_cast<NameSpace*>(scope)) {
      found = space->getChild(name);
    } else {
      // found stays null, so the code below reports a second time. While a global or argument
      // frame is active, this first error has set the suppression and only this message reaches
      // the user.
      error(ctx, node, scope->getFullName() + " is not a namespace");
    }
  } else {
    auto* unit = CHECKER_TOP(ctx, global);
    // The nearest declaration wins: types internal to the monitor, then the names made visible by
    // the view, then the unit's own namespace, then the root. Changing the order changes which
    // object an ambiguous short name means.
    if (auto* monitor = CHECKER_TOP(ctx, monitor); monitor != nullptr && monitor->monitorType != nullptr) {
      found = monitor->monitorType->getInternalType(name);
    }
    if (found == nullptr && unit != nullptr && unit->nameSpaceView != nullptr) found = unit->nameSpaceView->getChild(name);
    if (found == nullptr && unit != nullptr && unit->nameSpace != nullptr) found = unit->nameSpace->getChild(name);
    if (found == nullptr) found = NameStore::root->getChild(name);
  }
  if (found == nullptr) {
    // Called before error() and independently of it, so the compilation hears of the unresolved
    // name even when the message itself is suppressed.
    if (Compiler* compiler = compilerOf(ctx)) compiler->nameNotFound();
    if (scope != nullptr && scope != NameStore::root) {
      error(ctx, node, name + " not found within namespace " + scope->getFullName());
    } else {
      error(ctx, node, "\"" + name + "\" does not exist");
    }
    return errorType();
  }
  // Outside every declaration there is no dependant to record.
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  // Both the error type and a namespace avoid registration: the first has returned already, the
  // second fails the cast.
  if (auto* type = dynamic_cast<ZavuvivivuType*>(found); type != nullptr && owner != nullptr) {
    type->registerDependency(owner);
  }
  return found;
}

namespace {

// The visible local of the current action named name, or null.
ZavuvivivuMember* findLocal(Ctx* ctx, const std::string& name) {
  auto* actionScope = CHECKER_TOP(ctx, ActionScope);
  if (actionScope == nullptr || actionScope->action == nullptr) return nullptr;
  // Every block level is searched with the one hash of the name.
  const uint64_t hash = LocalNames::hashOf(name);
  // Innermost level first, so a local hides one of the same name in an outer block. The map holds
  // the slot number, which indexes the action's own member list; a level without a map is skipped.
  for (ANTLR3_UINT32 i = CHECKER_DEPTH(ctx, LocalScope); i > 0; --i) {
    LocalNames* locals = CHECKER_FRAME(ctx, LocalScope, i - 1)->locals;
    if (locals == nullptr) continue;
    if (auto entry = locals->findHashed(name, hash)) return actionScope->action->members[entry.value()];
  }
  return nullptr;
}

}  // namespace

// Searches like the first steps of lookupName but leaves out checkInputUse and the fallback to
// named objects, so asking the question neither reports anything nor marks a query's input as
// used.
bool namesVariable(Ctx* ctx, const std::string& name) {
  if (findLocal(ctx, name) != nullptr) return true;
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  return owner != nullptr && owner->getMember(name) != nullptr;
}

ExpressionResult lookupName(Ctx* ctx, const std::string& name, bool fromRoot, Node node) {
  if (fromRoot) return ExpressionResult(lookupTypeOrNamespace(ctx, NameStore::root, name, node));
  // Must come before the local search: input items are themselves found as locals, and the return
  // on the next line would otherwise skip the check.
  checkInputUse(ctx, name, node);
  if (ZavuvivivuMember* local = findLocal(ctx, name)) return ExpressionResult(nullptr, local, false);
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  ZavuvivivuMember* member = owner != nullptr ? owner->getMember(name) : nullptr;
  // Only a name that is neither a local nor a member is tried as a type or namespace, so a field
  // hides a type of the same name.
  if (member == nullptr) return ExpressionResult(lookupTypeOrNamespace(ctx, nullptr, name, node));
  auto* actionScope = CHECKER_TOP(ctx, ActionScope);
  ZavuvivivuAction* action = actionScope != nullptr ? actionScope->action : nullptr;
  // Applies to event owners only. In a static action a plain field is refused, while a static
  // member or a constant passes, unless the constant's name is also a routine's. The error action
  // is exempt, as it stands in for a declaration that was not found.
  if (action != nullptr && action->isStatic && action != Compiler::errorAction && !member->isStatic &&
      (owner->getRoutine(name) != nullptr || !member->isConstant) && dynamic_cast<ZavuvivivuEventType*>(owner) != nullptr) {
    error(ctx, node, "Can't reference members from a static action");
  }
  return ExpressionResult(owner, member, !member->isStatic);
}

// The lookup result is returned even after a refusal, so checking of the assignment can continue.
// If both refusals apply, the first one's suppression normally hides the second.
ExpressionResult lookupIdentifierAsLHS(Ctx* ctx, const std::string& name, Node node) {
  ExpressionResult result = lookupName(ctx, name, false, node);
  if (!result.isInstance) error(ctx, node, "Illegal to assign to non-value \"" + name + "\"");
  const bool readOnly = result.isConstant() || (inQueriesUserCode(ctx) && result.dependent != nullptr);
  if (readOnly) error(ctx, node, "Illegal to assign to read-only value \"" + name + "\"");
  return result;
}

// Needs an active ActionScope frame with an action. An invisible local takes a slot in the action
// but gets no name in the block and no initialisation tracking, so source code cannot refer to it.
uint32_t declareLocalVariable(Ctx* ctx, const std::string& name, ZavuvivivuType* type, bool visible) {
  auto* member = new ZavuvivivuMember(name.c_str(), type);
  member->isLocal = true;
  const uint32_t slot = CHECKER_TOP(ctx, ActionScope)->action->addMember(member);
  if (visible) {
    vqtl::BitSet* initialised = CHECKER_TOP(ctx, LocalInitialisedVars)->initialised;
    // The set must cover the index itself: slot 5 needs size 6. It only ever grows here, and the
    // new local's bit is not set, because declaring it gives it no value.
    if (initialised->size() < slot + 1) initialised->size(slot + 1);
    CHECKER_TOP(ctx, LocalScope)->locals->add(slot, name);
  }
  return slot;
}

void declareLocalVariable(Ctx* ctx, Node node, ZavuvivivuType* type) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "SemanticChecker::declareLocalVariable() %p", static_cast<void*>(type));
  }
  const std::string name = nodeText(node);
  // Only the innermost level is searched, so redeclaring a name from an outer block is allowed and
  // hides it. After a clash the local is still created, which leaves the node with a valid index.
  if (CHECKER_TOP(ctx, LocalScope)->locals->find(name)) error(ctx, node, "Local variable " + name + " declared twice");
  meta(ctx, node)->index = declareLocalVariable(ctx, name, type, true);
}

LocalNames* enclosingLocals(Ctx* ctx, LocalNames* own) {
  const ANTLR3_UINT32 depth = CHECKER_DEPTH(ctx, LocalScope);
  // The top level is frame depth - 1, so the one below it is depth - 2: with three levels open,
  // frame 1 is returned. The depth test also keeps the unsigned subtraction from wrapping.
  return depth >= 2 ? CHECKER_FRAME(ctx, LocalScope, depth - 2)->locals : own;
}

// The slots must already exist in the action; this only names them and creates no members. Unlike
// declareLocalVariable, it sets the initialised bit, so the names can be read at once.
void bindLocals(Ctx* ctx, const vqtl::Vector<std::pair<int, std::string>>& bound) {
  vqtl::BitSet* initialised = CHECKER_TOP(ctx, LocalInitialisedVars)->initialised;
  LocalNames* locals = CHECKER_TOP(ctx, LocalScope)->locals;
  for (unsigned long i = 0; i < bound.count(); ++i) {
    const auto slot = static_cast<unsigned>(bound[i].first);
    if (initialised->size() < slot + 1) initialised->size(slot + 1);
    locals->add(slot, bound[i].second);
    initialised->set(slot, true);
  }
}

void validateMemberName(Ctx* ctx, const std::string& name, Node node) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  if (owner == nullptr) return;
  static const char* const kMonitor[] = {"onload", "onunload", "ondie", "onBeginRecovery", "onConcludeRecovery"};
  static const char* const kEvent[] = {"onBeginRecovery", "onConcludeRecovery"};
  static const char* const kAggregate[] = {"init", "add", "remove", "value", "onBeginRecovery", "onConcludeRecovery"};
  // Takes the word array by reference to keep its length, which lets one lambda serve all three
  // lists. The comparison is exact and case-sensitive, and a match is reported without stopping
  // the caller.
  auto refuse = [&](const auto& reserved, const char* kind) {
    for (const char* word : reserved) {
      if (name != word) continue;
      std::string message = kind;
      message.append(" may not have a member called \"").append(name).append("\"");
      error(ctx, node, message);
    }
  };
  // The kind of owner decides the list: "onload" is refused in a monitor but accepted in an event,
  // and "add" is refused in an aggregate only. An owner of any other kind has no reserved names.
  if (dynamic_cast<Monitor*>(owner) != nullptr) {
    refuse(kMonitor, "A monitor");
  } else if (dynamic_cast<ZavuvivivuEventType*>(owner) != nullptr) {
    refuse(kEvent, "An event");
  } else if (isAggregateType(owner)) {
    refuse(kAggregate, "An aggregate");
  }
}

ZavuvivivuType* useType(Ctx* ctx, NamedObject* named, Node node, bool noSelfCheck) {
  WalkSite site(ctx);
  // The qualification selects the function of the enclosing namespace, which works on a WalkSite;
  // this one only wraps the walker context for it.
  return zavuvivivu::useType(site, named, node, noSelfCheck);
}

}  // namespace com::veloq::zavuvivivu::checker
