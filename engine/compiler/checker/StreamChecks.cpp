/*
 * Checks stream listeners and stream queries as the tree is walked, and leaves types and actions
 * on the nodes. The functions keep no state of their own: they meet in the streamQuery and
 * streamQueryProjection frames on top of the scope stacks, which one function fills and a later
 * one reads. Inputs come first, then windows and keys, then the checks over all inputs, then the
 * projection, which relies on the flags set before it. Around a per-item or items expression,
 * enterClauseAction opens a nested action and leaveClauseAction closes it with the type found. An
 * error is reported and a substitute result returned, so checking continues.
 */
#include "compiler/checker/StreamChecks.h"

#include <antlr3.h>

#include <cstddef>
#include <string>

#include "compiler/ASTNode.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/OperatorTyping.h"
#include "compiler/checker/TreeText.h"
#include "compiler/checker/TypeUse.h"
#include "types/AggregateTypeView.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::checker {

namespace clause {
const std::string within = "within";
const std::string retain = "retain";
const std::string every = "every";
const std::string where = "where";
const std::string groupBy = "group by";
const std::string having = "having";
const std::string projection = "projection";
}  // namespace clause

namespace {

using Inputs = vqtl::Vector<std::pair<ZavuvivivuType*, std::string>>;

// Null stands both for no query on the stack and for a query frame without an input list; callers
// treat the two alike.
const Inputs* queryInputs(Ctx* ctx) {
  auto* query = CHECKER_TOP(ctx, streamQuery);
  return query == nullptr ? nullptr : query->inputs;
}

// Null doubles as the test for "not a stream". A null source gives null as well, because
// dynamic_cast passes null through, so callers need no check before the call.
ZavuvivivuType* streamItem(ZavuvivivuType* source) {
  auto* stream = dynamic_cast<ZavuvivivuStreamType*>(source);
  return stream == nullptr ? nullptr : stream->elementType;
}

void expectType(Ctx* ctx, ZavuvivivuType* actual, ZavuvivivuType* expected, const std::string& place, Node node) {
  WalkSite site(ctx);
  assertExpressionType(site, actual, expected, place, node);
}

// A clause action belongs to the owner being checked, which deletes it
// with its other actions.
ZavuvivivuActionNested* registered(Ctx* ctx, ZavuvivivuActionNested* action) {
  if (ZavuvivivuTypeDependent* owner = currentOwner(ctx)) owner->addAction(action);
  return action;
}

// The action a clause action nests in: that of the given ActionScope
// frame, else the monitor's startup action; outside both (a walk set up
// without either) the compiler's placeholder action stands in.
ZavuvivivuAction* clauseParent(Ctx* ctx, pSemanticChecker_ActionScope_SCOPE enclosing) {
  if (enclosing != nullptr && enclosing->action != nullptr) return enclosing->action;
  auto* monitor = CHECKER_TOP(ctx, monitor);
  if (monitor != nullptr && monitor->startupAction != nullptr) return monitor->startupAction;
  return Compiler::errorAction;
}

std::string clauseActionName(const std::string& name) { return "::" + name + "::"; }

}  // namespace

// --- event expressions as streams ---

ZavuvivivuType* eventStream(Ctx* ctx, ZavuvivivuType* itemType) {
  // Null and the error type both end as the plain error type, so a stream of the error type is
  // never built and later checks can recognise the failure.
  return itemType == nullptr || isErrorType(itemType) ? errorType() : streamOf(ctx, itemType);
}

// --- stream listeners ---

ZavuvivivuType* streamListenerItem(Ctx* ctx, Node first, ZavuvivivuType* source) {
  if (ZavuvivivuType* item = streamItem(source)) return item;
  error(ctx, first, "Input to a stream listener needs a stream but got a " + typeNameOrNull(source));
  return errorType();
}

// Declaration, lookup and type check run in this order because the lookup must already find a
// newly declared local. The returned set holds at most two locals: the coassigned one and the one
// an enclosing assignment writes to.
vqtl::BitSet streamListenerTarget(Ctx* ctx, bool declares, Node name, ZavuvivivuType* itemType) {
  auto* known = CHECKER_TOP(ctx, LocalInitialisedVars);
  vqtl::BitSet readable(known != nullptr && known->initialised != nullptr ? known->initialised->size() : 0);
  const std::string text = nodeText(name);
  // A name that is no variable yet is a new local of the item type, as with
  // 'as'.
  if (declares || !namesVariable(ctx, text)) declareLocalVariable(ctx, text, itemType, true);
  ExpressionResult target = lookupIdentifierAsLHS(ctx, text, name);
  // Only a local has a slot to mark as readable. A target that is not local is accepted when a
  // monitor is being checked, and then adds nothing to the set.
  if (target.isLocal()) {
    readable.set(static_cast<unsigned>(target.member->index), true);
  } else if (CHECKER_TOP(ctx, monitor) == nullptr) {
    error(ctx, name, "Can only coassign to local and monitor variables");
  }
  // When an enclosing assignment targets a local, that local counts as readable too; -1 means the
  // assignment has no local target.
  if (auto* assignment = CHECKER_TOP(ctx, assignment); assignment != nullptr && assignment->targetLocal != -1) {
    readable.set(static_cast<unsigned>(assignment->targetLocal), true);
  }
  // A target that names no value was reported by the lookup.
  if (target.type != nullptr) {
    // A sequence variable can take either a whole sequence or one element. With a target of
    // sequence<integer>, an item of the same sequence type is compared with the target itself,
    // while an integer item is compared with the element type integer. A float item is then
    // reported against integer, not against the sequence.
    ZavuvivivuType* expected = target.type;
    auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(target.type);
    if (itemType != target.type && sequence != nullptr && target.isInstance) expected = sequence->getElementType();
    expectType(ctx, itemType, expected, "the coassigned expression", name);
  }
  meta(ctx, name)->result = target;
  return readable;
}

// The pointer is stored as the base ZavuvivivuAction, as at the other places here that set object,
// so a reader must take it back as that type.
void recordStreamListenerAction(Ctx* ctx, Node listenerAction, ZavuvivivuActionNested* action) {
  meta(ctx, listenerAction)->object = static_cast<ZavuvivivuAction*>(action);
}

// --- queries ---

void queryInput(Ctx* ctx, Node name, ZavuvivivuType* source) {
  ZavuvivivuType* item = streamItem(source);
  // A bad input is still appended, with the error type as its item. Clauses address inputs by
  // index and joins are recognised by their count, so dropping it would shift or hide the others.
  if (item == nullptr) {
    error(ctx, name, "Query input needs an expression of type stream but got a " + typeNameOrNull(source));
    item = errorType();
  }
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (query != nullptr && query->inputs != nullptr) query->inputs->add(std::make_pair(item, nodeText(name)));
}

// Call this once all inputs are appended: after the first of two the count is still 1 and the
// result is empty. With both present, index 0 gives " (left)" and index 1 gives " (right)".
std::string querySide(Ctx* ctx, int inputIndex) {
  const Inputs* inputs = queryInputs(ctx);
  if (inputs == nullptr || inputs->count() != 2) return std::string();
  return inputIndex == 0 ? " (left)" : " (right)";
}

// The flag belongs to the whole query and is not cleared here, so one unwindowed input is enough
// to mark it. rstreamChecked reads it later.
void markNoWindow(Ctx* ctx) {
  if (auto* query = CHECKER_TOP(ctx, streamQuery)) query->joinNoWindow = true;
}

// One unbounded window marks the whole query. queryInputsChecked objects to it for joins, and
// rstreamChecked objects whatever the number of inputs.
void markUnbounded(Ctx* ctx) {
  if (auto* query = CHECKER_TOP(ctx, streamQuery)) query->joinUnbounded = true;
}

void queryInputsChecked(Ctx* ctx, Node queryNode) {
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (query == nullptr || query->inputs == nullptr) return;
  const Inputs& inputs = *query->inputs;
  if (inputs.count() == 2 && inputs[0].second == inputs[1].second) {
    error(ctx, queryNode, "Query inputs must be given distinct names");
  }
  // The flag alone is no error: a query with a single input may have an unbounded window.
  if (inputs.count() >= 2 && query->joinUnbounded) {
    error(ctx, queryNode, "Joins may not be performed over unbounded windows");
  }
  // Both sides of a join name their key; a lone key has nothing to match.
  if (query->joinKeyTypes != nullptr && query->joinKeyTypes->count() >= 2) {
    // The first key's type serves as the expected one, so with keys string and integer the message
    // concerns the second key.
    expectType(ctx, (*query->joinKeyTypes)[1], (*query->joinKeyTypes)[0], "the second equijoin key", queryNode);
  }
}

// The action is recorded before the type is checked, so the node carries it even when the check
// fails. A null expected type skips the check.
void clauseChecked(Ctx* ctx, Node clauseNode, ZavuvivivuActionNested* action, ZavuvivivuType* type,
                   ZavuvivivuType* expected, const std::string& place) {
  meta(ctx, clauseNode)->object = static_cast<ZavuvivivuAction*>(action);
  if (expected != nullptr) expectType(ctx, type, expected, place, clauseNode);
}

// The type added to typesOn is the one already recorded on keyFirst, not the type argument, so the
// key expression must have been annotated before this call.
void keyChecked(Ctx* ctx, Node reportAt, Node keyFirst, ZavuvivivuType* type, const char* what, Node typesOn) {
  assertComparable(ctx, type, what, reportAt);
  if (typesOn != nullptr) meta(ctx, typesOn)->types.add(meta(ctx, keyFirst)->result.type);
}

// Key types are appended in call order, even for a key that is not comparable. queryInputsChecked
// compares entries 0 and 1, so it has to run after both calls.
void joinKeyChecked(Ctx* ctx, Node keyNode, ZavuvivivuActionNested* action, ZavuvivivuType* type) {
  meta(ctx, keyNode)->object = static_cast<ZavuvivivuAction*>(action);
  assertComparable(ctx, type, "an equijoin key", keyNode);
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (query != nullptr && query->joinKeyTypes != nullptr) query->joinKeyTypes->add(type);
}

void recordGroupKey(Ctx* ctx, Node key) {
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (query == nullptr || query->groupKeys == nullptr) return;
  std::string text;
  // A missing key still adds an entry, so hasGroupKeys counts the query as grouped.
  if (key == nullptr) {
    text = "(null)";
  } else {
    subtreeText(key, static_cast<std::size_t>(-1), text);
  }
  query->groupKeys->add(text);
}

ExpressionResult queryResult(Ctx* ctx, ZavuvivivuType* projection) {
  if (projection == nullptr || isErrorType(projection)) return ExpressionResult();
  return ExpressionResult(streamOf(ctx, projection), true);
}

// Reverses queryResult: a stream of T becomes a value of type T.
ExpressionResult selectRequestResult(const ExpressionResult& query) {
  ZavuvivivuType* item = streamItem(query.type);
  return item == nullptr ? ExpressionResult() : ExpressionResult(item, true);
}

// --- the projection ---

bool hasGroupKeys(Ctx* ctx) {
  auto* query = CHECKER_TOP(ctx, streamQuery);
  return query != nullptr && query->groupKeys != nullptr && query->groupKeys->count() != 0;
}

// This has to happen before the projection is closed, since leaveClauseAction uses the flag to
// hold back a warning and projectionChecked uses it to retype the select node.
void markAggregateProjection(Ctx* ctx) {
  if (auto* projection = CHECKER_TOP(ctx, streamQueryProjection)) projection->aggregateProjection = true;
}

// Both flags must be final by now, so the windows of all inputs have to be handled first. The two
// tests are independent, and a query can get both messages.
void rstreamChecked(Ctx* ctx, Node rstream) {
  auto* query = CHECKER_TOP(ctx, streamQuery);
  if (query == nullptr) return;
  if (query->joinUnbounded) {
    error(ctx, rstream, "It is illegal to take the rstream of a query over an unbounded window");
  }
  if (query->joinNoWindow) {
    error(ctx, rstream, "It is illegal to take the rstream of a query with any unwindowed input");
  }
}

ZavuvivivuType* projectionChecked(Ctx* ctx, Node select, Node having, Node rstream, ZavuvivivuActionNested* action,
                                  ZavuvivivuActionNested* havingAction, ZavuvivivuType* type) {
  auto* projection = CHECKER_TOP(ctx, streamQueryProjection);
  const bool aggregate = projection != nullptr && projection->aggregateProjection;
  if (aggregate) {
    if (rstream != nullptr) error(ctx, select, "It is illegal to take the rstream of an aggregate projection");
    // The node itself changes its token type, so whatever reads the tree afterwards sees an
    // aggregate select instead of a plain one.
    setTokenType(ctx, select, AGGREGATESELECT, "AGGREGATESELECT");
  }
  ASTNode* selectMeta = meta(ctx, select);
  selectMeta->object = static_cast<ZavuvivivuAction*>(action);
  ASTNode* havingMeta = having != nullptr ? meta(ctx, having) : nullptr;
  // The having node carries two actions: its own in object and the projection's in object2.
  if (havingMeta != nullptr) {
    havingMeta->object = static_cast<ZavuvivivuAction*>(havingAction);
    havingMeta->object2 = static_cast<ZavuvivivuAction*>(action);
  }
  if (projection != nullptr && projection->aggregates != nullptr) {
    // Both nodes receive the aggregates in the same order, so a position in one types list means
    // the same aggregate in the other.
    for (unsigned long i = 0; i < projection->aggregates->count(); ++i) {
      ZavuvivivuType* called = (*projection->aggregates)[i];
      selectMeta->types.add(called);
      if (havingMeta != nullptr) havingMeta->types.add(called);
    }
  }
  // aggregate is true only when projection is not null, so the dereference needs no test of its
  // own.
  if (aggregate && !projection->hasAggregateCall) {
    error(ctx, select, "Must use an aggregate function in an aggregate projection");
  }
  return type;
}

// --- clause expressions ---

ZavuvivivuActionNested* lotWiseAction(Ctx* ctx, const std::string& name, ZavuvivivuType* type) {
  // No frame is pushed for a batch-wise clause, so the top ActionScope frame is already the
  // enclosing action; enterClauseAction has to look one frame lower.
  ZavuvivivuAction* parent = clauseParent(ctx, CHECKER_TOP(ctx, ActionScope));
  return registered(ctx, new ZavuvivivuActionNested(parent, clauseActionName(name), type,
                                                    vqtl::Vector<ZavuvivivuAction::Param>(), false));
}

ZavuvivivuActionNested* enterClauseAction(Ctx* ctx, const std::string& name, int inputIndex, vqtl::BitSet* own,
                                          LocalNames* locals) {
  // The wrapper's frames are pushed: the enclosing ones sit below them.
  const ANTLR3_UINT32 actionDepth = CHECKER_DEPTH(ctx, ActionScope);
  // With a depth of 3 the wrapper's own frame is number 2 and the enclosing one is number 1. With
  // a depth of 1 there is no enclosing action, and clauseParent falls back to the startup action.
  ZavuvivivuAction* parent =
      clauseParent(ctx, actionDepth < 2 ? nullptr : CHECKER_FRAME(ctx, ActionScope, actionDepth - 2));

  vqtl::Vector<ZavuvivivuAction::Param> items;
  if (const Inputs* inputs = queryInputs(ctx)) {
    // A negative index takes every input in query order. An index past the end takes none, so the
    // action gets no item parameter.
    if (inputIndex < 0) {
      for (unsigned long i = 0; i < inputs->count(); ++i) items.add((*inputs)[i]);
    } else if (static_cast<unsigned long>(inputIndex) < inputs->count()) {
      items.add((*inputs)[static_cast<unsigned long>(inputIndex)]);
    }
  }
  ZavuvivivuActionNested* action = registered(
      ctx, new ZavuvivivuActionNested(parent, clauseActionName(name), ZavuvivivuType::dummyType, items, false));
  enterAction(ctx, action);

  // The set starts from what is initialised around the clause, so a local readable there can be
  // read inside the clause too.
  const ANTLR3_UINT32 knownDepth = CHECKER_DEPTH(ctx, LocalInitialisedVars);
  auto* known = knownDepth < 2 ? nullptr : CHECKER_FRAME(ctx, LocalInitialisedVars, knownDepth - 2);
  *own = known != nullptr && known->initialised != nullptr ? *known->initialised : vqtl::BitSet();
  for (unsigned long i = 0; i < items.count(); ++i) {
    // Item parameters fill the last slots and have a value from the start. With paramCount 5 and
    // two items, bits 4 and 3 are set.
    own->set(action->paramCount - 1 - static_cast<unsigned>(i), true);
  }
  // The frames keep these pointers, so own and locals must outlive the check of the clause
  // expression.
  CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = own;
  action->paramsScope(*locals);
  CHECKER_TOP(ctx, LocalScope)->locals = locals;
  return action;
}

ZavuvivivuActionNested* leaveClauseAction(Ctx* ctx, ZavuvivivuActionNested* placeholder, const std::string& name,
                                          int inputIndex, bool usedInput, Node first, ZavuvivivuType* type) {
  if (!usedInput) {
    const Inputs* inputs = queryInputs(ctx);
    // A per-item clause names the one input it should have used. An items clause gets a general
    // warning, which is left out for an aggregate projection.
    if (inputIndex >= 0) {
      const bool named = inputs != nullptr && static_cast<unsigned long>(inputIndex) < inputs->count();
      const std::string input = named ? (*inputs)[static_cast<unsigned long>(inputIndex)].second : std::string();
      warning(ctx, first, "Should be using " + input + " in " + name);
    } else {
      auto* projection = CHECKER_TOP(ctx, streamQueryProjection);
      if (projection == nullptr || !projection->aggregateProjection) {
        warning(ctx, first, "Should be using an input item in " + name);
      }
    }
  }
  // The result is a new action with the checked type, separate from the placeholder. Nodes should
  // be given this one, since the placeholder keeps its dummy return type.
  return registered(ctx, placeholder->refinedCopy(type, std::string(), vqtl::Vector<ZavuvivivuAction::Param>()));
}

}  // namespace com::veloq::zavuvivivu::checker
