/*
 * Gives expressions their types from the inside out: the functions take the results of the
 * operands, report errors at a node, and leave indexes, results and new token types on the tree.
 * beginExpression and endExpression enclose an expression. A call goes through callKind once its
 * callee is typed, and through callResult once its arguments are. State shared between them lives
 * in the scope frames behind CHECKER_TOP, such as the log statement, the call, the projection and
 * the query, so the right frame must be on top when a function runs.
 */
#include "compiler/checker/ExpressionChecks.h"

#include <string>

#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/ConstantLiterals.h"
#include "compiler/checker/TreeText.h"
#include "compiler/checker/TypeUse.h"
#include "types/Monitor.h"
#include "events/ZavuvivivuEventType.h"
#include "types/AggregateFamilyView.h"
#include "types/AggregateTypeView.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

bool isCallable(const ZavuvivivuType* type) { return dynamic_cast<const ZavuvivivuDynamicCallableType*>(type) != nullptr; }

// The routine a constant member of dependent holds.
ZavuvivivuRoutine* routineOf(ZavuvivivuTypeDependent* dependent, ZavuvivivuMember* member) {
  // The cast below relies on the callers, which ask only about constant members of action type,
  // whose constant is a routine.
  if (dependent == nullptr || member == nullptr || member->index < 0) return nullptr;
  return static_cast<ZavuvivivuRoutine*>(dependent->getConstant(static_cast<unsigned>(member->index), nullptr).p);
}

// The owner's peer-routine index of routine, 0 when there is no owner.
uint32_t peerRoutine(Ctx* ctx, ZavuvivivuRoutine* routine) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  return owner == nullptr || routine == nullptr ? 0u : owner->addPeerRoutine(routine);
}

uint32_t peerType(Ctx* ctx, ZavuvivivuType* type) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  return owner == nullptr ? 0u : owner->addPeerType(type);
}

// Division, remainder, indexing and calls with effects make a log
// statement evaluate its expression unconditionally.
void markLogEffects(Ctx* ctx) {
  // The flag is raised here and not lowered, so a single division anywhere in the statement
  // decides for the whole of it.
  if (CHECKER_TOP(ctx, log) != nullptr) CHECKER_TOP(ctx, log)->hasEffects = true;
}

uint32_t memberIndex(const ZavuvivivuMember* member) {
  // No member reads as 0, the same as a member at index 0, so the index alone does not tell the
  // two apart. A negative index wraps: -1 becomes 4294967295.
  return member == nullptr ? 0u : static_cast<uint32_t>(member->index);
}

}  // namespace

// --- the site of a walk ---

void WalkSite::error(CheckSite::Node* node, const std::string& message) { checker::error(ctx_, node, message); }
ZavuvivivuTypeDependent* WalkSite::owner() const { return currentOwner(ctx_); }
bool WalkSite::inMemberDeclaration() const { return CHECKER_TOP(ctx_, memberdeclaration) != nullptr; }
bool WalkSite::fromPackage() const { return compilerOf(ctx_)->isVIZ(); }

// --- expression entry and exit ---

bool takeCallee(Ctx* ctx) {
  // Reads and clears the flag in one step: the first expression after it was set is the callee,
  // and the arguments that follow get false. The flag sits in the innermost call's frame, so a
  // nested call does not disturb the outer one.
  auto* call = CHECKER_TOP(ctx, routinecall);
  if (call == nullptr || !call->calleePending) return false;
  call->calleePending = false;
  return true;
}

bool beginExpression(Ctx* ctx, Node start) {
  ASTNode* annotation = meta(ctx, start);
  // 0 is a valid key index, so -1 stands for no key. It is set before the tests because the early
  // returns below leave it as the final value.
  annotation->groupKeyIndex = -1;
  auto* projection = CHECKER_TOP(ctx, streamQueryProjection);
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (projection == nullptr || !projection->aggregateProjection || query == nullptr || query->groupKeys == nullptr) {
    return false;
  }
  const vqtl::Vector<std::string>& keys = *query->groupKeys;
  size_t longest = 0;
  // A text longer than the longest key cannot match, so that length is passed on to subtreeText:
  // keys a.b and a.price give 7.
  for (unsigned long i = 0; i < keys.count(); ++i) longest = std::max(longest, keys[i].size());
  std::string text;
  if (keys.count() == 0 || !subtreeText(start, longest, text)) return false;
  for (unsigned long i = 0; i < keys.count(); ++i) {
    // Keys match by text, not by meaning, so a + b does not match a key b + a. Of two equal keys
    // the first index wins.
    if (keys[i] == text) {
      // The expression's own frame must already be open, or the mark would land on the enclosing
      // expression.
      CHECKER_TOP(ctx, expression)->isGroupKey = true;
      annotation->groupKeyIndex = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

void endExpression(Ctx* ctx, Node start, const ExpressionResult& r, bool groupKey) {
  meta(ctx, start)->result = r;
  if (groupKey) {
    // The subtree is marked first and start afterwards, so that GROUPKEY is what remains on start;
    // in the other order the recursive pass could overwrite it.
    setTokenTypeRecursive(ctx, start, DUMMYAST, "DUMMY");
    setTokenType(ctx, start, GROUPKEY, "GROUPKEY");
  }
  // Keeps one bad operand from causing another report in every expression around it.
  if (isErrorType(r.type)) suppressErrors(ctx, true);
  // Only an expression that names a type, like the callee of a constructor call, is a use of that
  // type; a value of the type is not.
  if (r.type != nullptr && !r.isInstance) recordTypeUse(ctx, start, r.type);
}

// --- the alternatives of `expression` ---

void binaryExpression(ExpressionResult& out, Ctx* ctx, Node op, BinaryOperator kind, ZavuvivivuType* left,
                      ZavuvivivuType* right) {
  if (kind == BinaryOperator::divide || kind == BinaryOperator::modulo) markLogEffects(ctx);
  WalkSite site(ctx);
  ZavuvivivuType* result = checkBinaryOperator(site, kind, nodeText(op), left, right, op);
  // An ordering comparison can raise on values that cannot be ordered.
  if (kind == BinaryOperator::ordering) meta(ctx, op)->index = peerType(ctx, ZavuvivivuType::exceptionType);
  valueOf(out, result);
}

void unaryExpression(ExpressionResult& out, Ctx* ctx, Node op, UnaryOperator kind, ZavuvivivuType* operand) {
  WalkSite site(ctx);
  // The signs are spelled out so that a report tells a unary minus from the binary operator with
  // the same symbol.
  const std::string text = kind == UnaryOperator::minus  ? std::string("unary minus")
                           : kind == UnaryOperator::plus ? std::string("unary plus")
                                                         : nodeText(op);
  valueOf(out, checkUnaryOperator(site, kind, text, operand, op));
}

void constantResult(ExpressionResult& out, Ctx* ctx, ZavuvivivuValue value, ZavuvivivuType* type) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  // With an owner the value goes into its constants and the result refers to it by index. Without
  // one there is no place to keep it, so the value is dropped and only its type goes on.
  if (owner == nullptr) {
    valueOf(out, type);
  } else {
    out = ExpressionResult(owner, owner->addConstant(value, type, nullptr), false);
  }
}

void valueOf(ExpressionResult& out, ZavuvivivuType* type) { out = ExpressionResult(type, true); }

void castExpression(ExpressionResult& out, Ctx* ctx, Node cast, Node typeNode, ZavuvivivuType* target,
                    ZavuvivivuType* operand) {
  WalkSite site(ctx);
  checkCast(site, target, operand, typeNode);
  // A refused cast still has the target type, so the expressions around it are checked against
  // what was written.
  valueOf(out, target);
  ASTNode* annotation = meta(ctx, cast);
  annotation->index = peerType(ctx, target);
  annotation->result = out;
}

void memberAccess(ExpressionResult& result, Ctx* ctx, Node dot, const ExpressionResult& inner, Node name, bool callee) {
  const std::string text = nodeText(name);
  // result is cleared before inner is read, so the caller must not pass the same object for both.
  result = ExpressionResult();
  if (inner.type != nullptr) {
    WalkSite site(ctx);
    // The member is read on the next line without a null test, so this relies on getMember giving
    // a member object even for a name it has reported.
    ZavuvivivuMember* member = getMember(site, inner.type, text, name, false, false);
    const bool instanceAction = member->isConstant && !member->isStatic;
    if (inner.isInstance) {
      result = ExpressionResult(inner.type, member, true);
      // In obj.act without a call the dot becomes CLOSUREDOT and carries the routine's peer index.
      // In obj.act() callee is true and the dot stays as it is. A variable member that holds an
      // action is not constant, so reading it makes no closure.
      if (!callee && isCallable(result.type) && instanceAction) {
        // The action is used as a value, bound to the instance.
        meta(ctx, dot)->index = peerRoutine(ctx, routineOf(inner.type, member));
        setTokenType(ctx, dot, CLOSUREDOT, "CLOSUREDOT");
      }
    } else {
      if (!member->isConstant) error(ctx, name, "Illegal to access instance members without an instance");
      result = ExpressionResult(inner.type, member, false);
      // The warning is left out when the type's parent is itself a ZavuvivivuTypeDependent; a type
      // without a parent does get it.
      if (isCallable(result.type) && instanceAction &&
          dynamic_cast<ZavuvivivuTypeDependent*>(inner.type->getParent()) == nullptr) {
        // Child 0 is the expression left of the dot, so the warning points at the type's name and
        // not at the member.
        auto* start = static_cast<Node>(dot->getChild(dot, 0));
        warning(ctx, start,
                "Calling a non-static action on a type is deprecated and will be removed. Call the method directly "
                "on an instance instead");
      }
    }
    ASTNode* annotation = meta(ctx, name);
    annotation->index = memberIndex(member);
    annotation->result = result;
  } else if (inner.object != nullptr) {
    result = ExpressionResult(lookupTypeOrNamespace(ctx, inner.object, text, name));
    meta(ctx, name)->index = 0;
  } else {
    error(ctx, name, "Unable to look up member \"" + text + "\" on a non-existent object");
  }
}

void indexExpression(ExpressionResult& out, Ctx* ctx, Node bracket, ZavuvivivuType* container, ZavuvivivuType* index) {
  WalkSite site(ctx);
  valueOf(out, checkIndexing(site, container, index, bracket));
  markLogEffects(ctx);
}

void nameExpression(ExpressionResult& result, Ctx* ctx, Node name, bool fromRoot, bool callee) {
  const std::string text = nodeText(name);
  result = lookupName(ctx, text, fromRoot, name);
  if (result.isLocal()) {
    auto* known = CHECKER_TOP(ctx, LocalInitialisedVars);
    const auto index = static_cast<unsigned>(result.member->index);
    // Without a record, or with an index beyond its end, the local counts as not initialised: a
    // record of size 3 covers locals 0 to 2, so local 3 is reported.
    const bool initialised = known != nullptr && known->initialised != nullptr &&
                             index < known->initialised->size() && known->initialised->get(index);
    if (!initialised) error(ctx, name, "Local variable \"" + text + "\" might not have been initialised");
  }
  ASTNode* annotation = meta(ctx, name);
  annotation->index = memberIndex(result.member);
  const bool inType = CHECKER_TOP(ctx, eventdeclaration) != nullptr || CHECKER_TOP(ctx, aggregateDeclaration) != nullptr;
  // Inside an event or aggregate declaration a bare member name stands for a member of the current
  // instance, so the token is changed to show the implied receiver. Locals and statics have no
  // receiver and keep theirs.
  if (inType && result.member != nullptr && !result.member->isLocal && !result.member->isStatic) {
    if (!callee && isCallable(result.type) && result.isConstant()) {
      // Replaces the member index stored above, because a closure is made from the routine and not
      // from the member's slot.
      annotation->index = peerRoutine(ctx, routineOf(result.dependent, result.member));
      setTokenType(ctx, name, IMPLICITSELF_CLOSURE, "IMPLICITSELF_CLOSURE");
    } else {
      setTokenType(ctx, name, IMPLICITSELF, "IMPLICITSELF");
    }
  }
}

ZavuvivivuType* instanceType(Ctx* ctx, Node first, const ExpressionResult& e) {
  if (e.object == nullptr) {
    error(ctx, first, "Expecting a value, but got a call to an action/method that returns nothing");
  } else if (!e.isInstance) {
    // Stays empty for other objects, such as a plain type, and the message then goes straight on
    // to the quoted name. The texts bring their own leading space for this reason.
    std::string kind;
    if (dynamic_cast<ZavuvivivuEventType*>(e.object) != nullptr) kind = " an event type";
    if (dynamic_cast<AggregateFamilyView*>(e.object) != nullptr) kind = " an aggregate function";
    if (dynamic_cast<NameSpace*>(e.object) != nullptr) kind = " a namespace";
    if (dynamic_cast<Monitor*>(e.object) != nullptr) kind = " a monitor";
    error(ctx, first, "Expecting a value, but got" + kind + " \"" + e.object->getFullName() + "\"");
  }
  // The result is not null even after a report: a namespace gives errorType(), while a type used
  // as a value is reported and still returned.
  return e.type == nullptr ? errorType() : e.type;
}

// --- calls ---

CallKind callKind(Ctx* ctx, Node call, const ExpressionResult& callee) {
  CallKind kind;
  // This test comes before isCallable because the name of an action type would pass that one too,
  // though it names a type and not an action to call.
  if (!callee.isInstance && callee.type != nullptr) {
    kind.kind = CallKind::constructor;
    setTokenType(ctx, call, CONSTRUCTOR, "CONSTRUCTOR");
  } else if (auto* family = dynamic_cast<AggregateFamilyView*>(callee.object)) {
    kind.kind = CallKind::aggregate;
    kind.family = family;
    // Must be set before the arguments are walked: an aggregate call among them finds it in the
    // loop below and is reported as nested.
    CHECKER_TOP(ctx, routinecall)->aggregateFamily = family;
    const std::string name = family->getLocalName();
    if (auto* projection = CHECKER_TOP(ctx, streamQueryProjection)) {
      if (projection->usesInputItem) {
        error(ctx, call, "Illegal to call aggregate function " + name + " in a non-aggregate projection");
      }
      projection->aggregateProjection = true;
      projection->hasAggregateCall = true;
    } else {
      error(ctx, call, "Illegal to call aggregate function " + name + " outside of a projection");
    }
    // Frames below the top are the enclosing calls.
    for (ANTLR3_UINT32 i = CHECKER_DEPTH(ctx, routinecall) - 1; i > 0; --i) {
      // At depth 3, i runs over 2 and 1 and reads frames 1 and 0, leaving out the call's own frame
      // 2, which was marked above. Stopping at i > 0 keeps the unsigned i - 1 from wrapping.
      if (CHECKER_FRAME(ctx, routinecall, i - 1)->aggregateFamily != nullptr) {
        error(ctx, call,
              "Illegal to call an aggregate function (" + name + ") as an argument to another aggregate function");
      }
    }
    setTokenType(ctx, call, AGGREGATECALL, "AGGREGATECALL");
  } else if (isCallable(callee.type)) {
    if (callee.isConstant()) {
      kind.kind = CallKind::routine;
      ZavuvivivuRoutine* routine = routineOf(callee.dependent, callee.member);
      if (routine != nullptr && routine->hasSideEffects) markLogEffects(ctx);
      if (dynamic_cast<ZavuvivivuMethod*>(routine) != nullptr) {
        setTokenType(ctx, call, METHOD_CALL, "method call");
      } else if (routine != nullptr && routine->getOwner() == currentOwner(ctx)) {
        // A null routine fails this test and becomes an OTHER_CALL with peer index 0.
        setTokenType(ctx, call, SELF_CALL, "call to local action");
      } else {
        setTokenType(ctx, call, OTHER_CALL, "call");
      }
      ASTNode* annotation = meta(ctx, call);
      annotation->object = routine;
      annotation->index = peerRoutine(ctx, routine);
    } else {
      kind.kind = CallKind::dynamic;
      // Which action the value will hold is not known until it runs, so effects are assumed.
      markLogEffects(ctx);
      setTokenType(ctx, call, DYNAMIC_CALL, "DYNAMIC_CALL");
    }
  } else if (callee.type != nullptr) {
    error(ctx, call, "Trying to use a value of type \"" + callee.type->getFullName() + "\" as an action");
  } else {
    error(ctx, call, "Trying to use a void value as an action");
  }
  return kind;
}

namespace {

void appendParamTypes(ASTNode* annotation, ZavuvivivuDynamicCallableType* callable) {
  // Appends to the list, so a second run on the same node would double the parameter types.
  for (ZavuvivivuType* t : callable->getParamTypes()) annotation->types.add(t);
}

ExpressionResult aggregateCallResult(Ctx* ctx, Node call, Node calleeStart, AggregateFamilyView* family,
                                     const vqtl::Vector<ZavuvivivuType*>& argTypes) {
  auto* projection = CHECKER_TOP(ctx, streamQueryProjection);
  // callKind has already reported an aggregate call outside a projection, so this adds no second
  // report.
  if (projection == nullptr) return ExpressionResult();
  using Sig = AggregateTypeView::Sig;
  // The three variants are fetched up front so that wrong arguments and a wrong kind of source get
  // different messages.
  AggregateTypeView* bounded = family->get(Sig(argTypes, AggregateTypeView::bounded));
  AggregateTypeView* unbounded = family->get(Sig(argTypes, AggregateTypeView::unbounded));
  AggregateTypeView* either = family->get(Sig(argTypes, AggregateTypeView::either));
  const std::string name = family->getLocalName();
  if (bounded == nullptr && unbounded == nullptr && either == nullptr) {
    error(ctx, call, "Aggregate function " + name + " does not take these parameters");
    return ExpressionResult();
  }
  auto* query = CHECKER_TOP(ctx, streamQuery);
  const bool joinUnbounded = query != nullptr && query->joinUnbounded;
  // The exact variant goes before the one for either kind. A function with only a bounded variant,
  // used in an unbounded join, ends with chosen null and the message about unbounded sources.
  // Without a query the source counts as bounded.
  AggregateTypeView* chosen = joinUnbounded ? unbounded : bounded;
  if (chosen == nullptr) chosen = either;
  if (chosen == nullptr) {
    error(ctx, call,
          "Aggregate function " + name + " does not support " + (joinUnbounded ? "unbounded sources" : "bounded sources"));
    return ExpressionResult();
  }
  WalkSite site(ctx);
  useType(site, chosen, call, false);
  // A call without arguments, like count(), has nowhere to put an input item and gets no warning.
  // usesInput is read from the call's frame, which must still be open here.
  if (argTypes.count() > 0 && !CHECKER_TOP(ctx, routinecall)->usesInput) {
    warning(ctx, calleeStart, "Should be calling the aggregate function " + name + " with an input item");
  }
  ASTNode* annotation = meta(ctx, call);
  for (unsigned long i = 0; i < chosen->getSig().argTypes.count(); ++i) annotation->types.add(chosen->getSig().argTypes[i]);
  annotation->typeObject = chosen;
  if (projection->aggregates != nullptr) projection->aggregates->add(chosen);
  return ExpressionResult(chosen->getReturnType(), true);
}

}  // namespace

ExpressionResult callResult(Ctx* ctx, Node call, const ExpressionResult& callee, const CallKind& kind,
                            const vqtl::Vector<ZavuvivivuType*>& argTypes) {
  WalkSite site(ctx);
  switch (kind.kind) {
    case CallKind::constructor: {
      ZavuvivivuRoutine* routine = getConstructor(site, callee.type, call, argTypes);
      ASTNode* annotation = meta(ctx, call);
      annotation->object = routine;
      annotation->index = peerRoutine(ctx, routine);
      appendParamTypes(annotation, routine->getCallableType());
      // An event type's constructor shares its action type with those of
      // the types with the same fields: it returns the receiver's stand-in.
      return ExpressionResult(routine->ownSig().returnType, true);
    }
    case CallKind::aggregate:
      return aggregateCallResult(ctx, call, static_cast<Node>(call->getChild(call, 0)), kind.family, argTypes);
    case CallKind::routine:
    case CallKind::dynamic: {
      // The cast holds because callKind gives these two kinds only after isCallable accepted the
      // callee's type, so callee must be the one kind was made from.
      auto* callable = static_cast<ZavuvivivuDynamicCallableType*>(callee.type);
      checkArguments(site, callable, call, argTypes);
      appendParamTypes(meta(ctx, call), callable);
      return ExpressionResult(callable->getReturnType(), true);
    }
    case CallKind::none:
      break;
  }
  return ExpressionResult();
}

ZavuvivivuType* defaultConstructed(Ctx* ctx, Node newNode, ZavuvivivuType* type) {
  // After the report the type is still recorded and returned, so checking goes on with the type
  // that was written.
  if (type->isPrimitive) error(ctx, newNode, "It is illegal to use 'new' to construct a non-reference type");
  meta(ctx, newNode)->index = peerType(ctx, type);
  return type;
}

// --- literals ---

ZavuvivivuValue integerValue(Ctx* ctx, Node literal, bool negated) {
  WalkSite site(ctx);
  // The minus is converted together with the digits: 9223372036854775808 fits when negated, but on
  // its own it is one above the largest 64-bit integer.
  return ZavuvivivuValue::fromInt(integerLiteral(site, nodeText(literal).c_str(), negated, literal));
}

ZavuvivivuValue floatValue(Ctx* ctx, Node literal, bool negated) {
  WalkSite site(ctx);
  return ZavuvivivuValue::fromFloat(floatLiteral(site, nodeText(literal).c_str(), negated, literal));
}

ZavuvivivuValue decimalValue(Ctx* ctx, Node literal, bool negated) {
  WalkSite site(ctx);
  ZavuvivivuValue value;
  // The literal arrives as an encoded bit pattern, so it is stored as raw bits and not converted
  // as a number.
  value.u = decimalLiteral(site, nodeText(literal).c_str(), negated, literal);
  return value;
}

ZavuvivivuValue stringValue(Ctx* ctx, Node literal) {
  WalkSite site(ctx);
  return ZavuvivivuValue::fromObject(stringLiteral(site, nodeText(literal).c_str()));
}

// --- assignment targets ---

ZavuvivivuType* lvalueMember(Ctx* ctx, Node name, ZavuvivivuType* objectType) {
  WalkSite site(ctx);
  // Passes true where memberAccess, which reads the member, passes false.
  ZavuvivivuMember* member = getMember(site, objectType, nodeText(name), name, true, false);
  meta(ctx, name)->index = memberIndex(member);
  return member->type;
}

ZavuvivivuType* lvalueEntry(Ctx* ctx, Node bracket, ZavuvivivuType* container, ZavuvivivuType* index) {
  WalkSite site(ctx);
  ZavuvivivuType* type = checkIndexing(site, container, index, bracket);
  meta(ctx, bracket)->result = ExpressionResult(type, true);
  return type;
}

ZavuvivivuType* lvalueName(Ctx* ctx, Node name, int32_t* localIndex) {
  ExpressionResult r = lookupIdentifierAsLHS(ctx, nodeText(name), name);
  if (r.member != nullptr) {
    ASTNode* annotation = meta(ctx, name);
    annotation->index = memberIndex(r.member);
    annotation->result = r;
    // Written only for a local variable, so the caller must set a starting value to recognise the
    // other targets.
    if (r.isLocal()) *localIndex = r.member->index;
  }
  return r.type == nullptr ? errorType() : r.type;
}

ZavuvivivuType* notAnLvalue(Ctx* ctx, Node first) {
  error(ctx, first, "Attempting to assign to a non-lvalue. Can only assign to variables, members or entries");
  return errorType();
}

void endLvalue(Ctx* ctx, ZavuvivivuType* type) {
  // A target that already failed should not be reported again when the assigned value is compared
  // with it.
  if (isErrorType(type)) suppressErrors(ctx, true);
}

}  // namespace com::veloq::zavuvivivu::checker
