// Action declarations and bodies: the implicit `self`, parameters, the
// checks of the actions the runtime calls by name and of an aggregate's
// "add", "remove" and "value", and the set-up and end of a body.
#include <antlr3.h>

#include <string>

#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "events/ZavuvivivuEventType.h"
#include "types/AggregateTypeView.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

// The owner kinds whose actions the runtime calls by name.
enum class OwnerKind { monitor, event, aggregate, other };

// Classifies by dynamic type. A null owner fails each cast and so comes out as other, for which
// neither the name table nor the aggregate checks apply.
OwnerKind kindOf(ZavuvivivuTypeDependent* owner) {
  if (dynamic_cast<Monitor*>(owner) != nullptr) return OwnerKind::monitor;
  if (dynamic_cast<ZavuvivivuEventType*>(owner) != nullptr) return OwnerKind::event;
  if (isAggregateType(owner)) return OwnerKind::aggregate;
  return OwnerKind::other;
}

// One row of the names the runtime calls: none of them takes parameters
// (beyond `self`) or returns a value.
struct LifecycleName {
  OwnerKind kind;
  const char* name;
};
// A row matches on kind and name together, so "onload" declared in an event is an ordinary action.
// "ondie" has no row because it has two accepted signatures and is handled before the table is
// searched.
constexpr LifecycleName kLifecycleNames[] = {
    {OwnerKind::monitor, "onload"},         {OwnerKind::monitor, "onunload"},
    {OwnerKind::monitor, "onBeginRecovery"}, {OwnerKind::monitor, "onConcludeRecovery"},
    {OwnerKind::event, "onBeginRecovery"},   {OwnerKind::event, "onConcludeRecovery"},
    {OwnerKind::aggregate, "init"},          {OwnerKind::aggregate, "onBeginRecovery"},
    {OwnerKind::aggregate, "onConcludeRecovery"},
};

// Checks a declared action against the signature fixed for its name; a name with no rule for this
// kind of owner passes unchecked. The types include `self` when there is one, and noSelf has the
// sense of implicitSelf's result.
void checkLifecycleAction(Ctx* ctx, OwnerKind kind, Node name, ZavuvivivuType* returnType,
                          const vqtl::Vector<ZavuvivivuType*>& types, bool noSelf) {
  const std::string actionName = nodeText(name);
  if (kind == OwnerKind::monitor && actionName == "ondie") {
    if (returnType != nullptr) error(ctx, name, actionName + " action trying to return a value");
    // Either no parameters at all or exactly the two optionals in this order. The types are
    // compared by full name here, not by pointer as in the aggregate checks.
    const bool fits = types.count() == 0 ||
                      (types.count() == 2 && types[0]->getFullName() == "optional<com.veloq.exceptions.Exception>" &&
                       types[1]->getFullName() == "optional<string>");
    if (!fits) {
      error(ctx, name,
            actionName + " should have no arguments or optional<com.veloq.exceptions.Exception> and optional<string>");
    }
    return;
  }
  for (const LifecycleName& entry : kLifecycleNames) {
    if (entry.kind != kind || actionName != entry.name) continue;
    // The implicit `self` counts as one entry. A non-static "onBeginRecovery" in an event has
    // types {self}, count 1, and passes; with one written parameter the count is 2 and the error
    // is raised.
    if (types.count() != (noSelf ? 0u : 1u)) error(ctx, name, actionName + " action cannot take parameters");
    if (returnType != nullptr) error(ctx, name, actionName + " action trying to return a value");
    return;
  }
}

// "add", "remove" and "value" against the aggregate's signature; "add" and
// "remove" also fix the metadata type.
void checkAggregateAction(Ctx* ctx, Node name, ZavuvivivuType* returnType, const vqtl::Vector<std::string>& names,
                          const vqtl::Vector<ZavuvivivuType*>& types) {
  // Needs an open aggregate declaration whose aggregateType is already set, which declareAggregate
  // does; the caller tests for the scope first.
  auto* declaration = CHECKER_TOP(ctx, aggregateDeclaration);
  AggregateTypeView* aggregate = declaration->aggregateType;
  const std::string actionName = nodeText(name);
  vqtl::Vector<ZavuvivivuType*> expectedTypes;
  vqtl::Vector<std::string> expectedNames;
  // The expected lists start with `self`, as implicitSelf puts it first in the actual ones. For an
  // aggregate over (integer x, float y) they become {aggregate, integer, float} and {"self", "x",
  // "y"}.
  expectedTypes.add(aggregate);
  expectedNames.add("self");
  const auto& argTypes = aggregate->getSig().argTypes;
  for (unsigned long i = 0; i < argTypes.count(); ++i) expectedTypes.add(argTypes[i]);
  for (unsigned long i = 0; i < declaration->paramNames->count(); ++i) expectedNames.add((*declaration->paramNames)[i]);
  if (actionName == "value") {
    // One type means `self` alone. The return type is compared by pointer, so it must be the very
    // type object that the aggregate was declared with.
    if (types.count() != 1 || returnType != aggregate->getReturnType()) {
      error(ctx, name, "Aggregate has an invalid \"value\" action");
    }
  } else if (actionName == "add") {
    // The flag is kept apart from the type because null is a real answer: an "add" that returns
    // nothing settles that there is no metadata. If a "remove" with an extra parameter came first,
    // its type stands and "add" must return it.
    if (!declaration->checkedTypeSet) {
      declaration->checkedType = returnType;
      declaration->checkedTypeSet = true;
    }
    if (!types.equals(expectedTypes) || returnType != declaration->checkedType) {
      error(ctx, name, "Aggregate has an invalid \"add\" action");
    }
    if (!names.equals(expectedNames)) error(ctx, name, "Aggregate has an \"add\" action with mismatched parameter names");
  } else if (actionName == "remove") {
    if (aggregate->getSig().windowKind == AggregateTypeView::unbounded) {
      error(ctx, name, "Unbounded aggregates may not have a \"remove\" action");
    }
    // One parameter beyond the signature is taken as the metadata. With expected {aggregate,
    // integer} and actual {aggregate, integer, M}, 3 equals 2 + 1 and M becomes the metadata type,
    // which a later "add" must then return.
    if (!declaration->checkedTypeSet && types.count() == expectedTypes.count() + 1) {
      declaration->checkedType = types[types.count() - 1];
      declaration->checkedTypeSet = true;
    }
    if (declaration->checkedType != nullptr) {
      expectedTypes.add(declaration->checkedType);
      // The metadata parameter has no counterpart in the aggregate's signature, so its own name is
      // put in the expected list and any name is accepted for it. The names must not be empty
      // here; the entry for `self` sees to that.
      expectedNames.add(names[names.count() - 1]);
    }
    if (!types.equals(expectedTypes) || returnType != nullptr) {
      error(ctx, name, "Aggregate has an invalid \"remove\" action");
    }
    if (!names.equals(expectedNames)) {
      error(ctx, name, "Aggregate has a \"remove\" action with mismatched parameter names");
    }
  }
}

}  // namespace

// One shared action, recognised by comparing pointers. It takes the place of an action that could
// not be found, so a body can still be walked.
ZavuvivivuAction* errorAction() { return Compiler::errorAction; }

// Puts `self` at the front of both lists when the action has one and returns true when it has
// none. It has to run before addParameter, both to keep `self` first and so that a written
// parameter called "self" is then refused as a duplicate.
bool implicitSelf(Ctx* ctx, Node name, bool isStatic, vqtl::Vector<std::string>& names,
                  vqtl::Vector<ZavuvivivuType*>& types) {
  bool hasSelf = false;
  // The event scope is tested first, so an event nested in a monitor follows the event rules:
  // `self` unless static. Elsewhere static is an error, and an aggregate's action gets `self` even
  // after that error.
  if (CHECKER_TOP(ctx, eventdeclaration) != nullptr) {
    hasSelf = !isStatic;
  } else {
    if (isStatic) error(ctx, name, "Illegal to declare static actions outside of events");
    hasSelf = CHECKER_TOP(ctx, aggregateDeclaration) != nullptr;
  }
  auto* ownerType = dynamic_cast<ZavuvivivuType*>(currentOwner(ctx));
  if (hasSelf && ownerType != nullptr) {
    names.add("self");
    types.add(ownerType);
    return false;
  }
  return true;
}

// The two lists run in parallel by index. A duplicate is added to neither, so they stay the same
// length and the action is built without that parameter.
void addParameter(Ctx* ctx, Node name, ZavuvivivuType* type, vqtl::Vector<std::string>& names,
                  vqtl::Vector<ZavuvivivuType*>& types) {
  const std::string parameter = nodeText(name);
  if (names.contains(parameter)) {
    error(ctx, name, "Duplicate parameter name \"" + parameter + "\" in this declaration");
    return;
  }
  names.add(parameter);
  types.add(type);
}

// Builds the action and links it to the prototype's node, then checks its signature. Signature
// errors do not stop it from being added, so enterActionBody can still find it by name.
void declareAction(Ctx* ctx, Node prototype, Node name, ZavuvivivuType* returnType,
                   const vqtl::Vector<std::string>& names, const vqtl::Vector<ZavuvivivuType*>& types, bool noSelf,
                   const Annotations& annotations) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  // Without an owner or a free name no action is made. If a body follows, enterActionBody looks
  // the name up again and uses the error action when nothing is found.
  if (owner == nullptr || !memberNameClaim(ctx, name)) return;
  auto* action = new ZavuvivivuAction(owner, nodeText(name), returnType, types, names, noSelf, false);
  applyAnnotations(
      ctx, annotations, AnnotationBinder::kAction,
      [action](const std::shared_ptr<EPLAnnotation>& annotation) { action->addAnnotation(annotation); }, name);
  meta(ctx, prototype)->object = action;
  const OwnerKind kind = kindOf(owner);
  checkLifecycleAction(ctx, kind, name, returnType, types, noSelf);
  // The scope is tested as well as the kind, because checkAggregateAction reads through the scope
  // without testing it for null.
  if (kind == OwnerKind::aggregate && CHECKER_TOP(ctx, aggregateDeclaration) != nullptr) {
    checkAggregateAction(ctx, name, returnType, names, types);
  }
  // The claim above found the name free, so the owner takes the action.
  owner->addAction(action);
}

// Sets up the walk of a body: finds the declared action, makes its generic companion and fills the
// two output sets from the parameters. The ActionScope it fills in is what concludeActionBody
// reads at the end.
void enterActionBody(Ctx* ctx, Node body, Node name, vqtl::BitSet& initialised, LocalNames& locals) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  const std::string actionName = nodeText(name);
  ZavuvivivuAction* action = owner != nullptr ? owner->getAction(actionName) : nullptr;
  if (action == nullptr) action = errorAction();
  CHECKER_TOP(ctx, ActionScope)->action = action;
  meta(ctx, body)->object = action;
  if (owner != nullptr) {
    vqtl::Vector<std::string> names;
    vqtl::Vector<ZavuvivivuType*> types;
    auto* ownerType = dynamic_cast<ZavuvivivuType*>(owner);
    // The companion of "add" is named "::generic.add", takes one sequence of any in place of the
    // written parameters, and returns any. A non-static action keeps `self` ahead of that
    // sequence.
    if (!action->isStatic && ownerType != nullptr) {
      names.add("self");
      types.add(ownerType);
    }
    names.add("args");
    types.add(ZavuvivivuType::seqAnyType);
    auto* generic =
        new ZavuvivivuAction(owner, "::generic." + actionName, ZavuvivivuType::anyType, types, names, action->isStatic,
                             false);
    // The slot given to ".index" is stored with the companion on the name's node, so the two must
    // be set together.
    const unsigned index = generic->addMember(new ZavuvivivuMember(".index", ZavuvivivuType::integerType));
    ASTNode* nameMeta = meta(ctx, name);
    nameMeta->object = generic;
    nameMeta->index = index;
    owner->addAction(generic);
    // The error action is the process's: a companion linked there would
    // outlive this compilation's roll-back, which frees it with its owner.
    if (action != errorAction()) action->genericCompanion = generic;
  }
  // Done for the error action too, so both outputs are replaced whether or not the action was
  // found.
  initialised = action->paramsInitialised();
  action->paramsScope(locals);
}

void concludeActionBody(Ctx* ctx, Node body, unsigned status) {
  // Suppression left over from an error inside the body would hide the report below, so it is
  // lifted first.
  suppressErrors(ctx, false);
  ZavuvivivuAction* action = CHECKER_TOP(ctx, ActionScope)->action;
  // Nothing is reported for status 2, for an action without a return type, or for the error
  // action, which has no declaration of its own to be held to.
  if (status == 2 || action == errorAction() || action->getCallableType()->getReturnType() == nullptr) return;
  error(ctx, body, "Action \"" + action->getName() + "\" does not always return a value");
}

}  // namespace com::veloq::zavuvivivu::checker
