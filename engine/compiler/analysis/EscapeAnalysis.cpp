/*
 * Carries the set of locals a value may refer to up from each expression, and turns what a
 * statement does with that value into marks on the routine being analysed. openActionScope comes
 * first, since the top record only points at the caller's ActionSets. Value functions then fill an
 * EscapeExprResult, and statement functions hand its slots to escapeValue, mutateValue or
 * returned. Calls go through routineCall, which reads the properties stored on the callee.
 * endActionBody and endNested store the finished sets, and a store that reports a change raises
 * the pass's flag.
 */
#include "compiler/analysis/EscapeAnalysis.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "compiler/ASTNode.h"
#include "compiler/analysis/AnalysisScopes.h"
#include "logging/CustomLogger.h"
#include "logging/LoggingService.h"
#include "runtime/CategoryLogger.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::analysis {

using com::veloq::logging::LoggingService;

namespace {

pOptimisationAnalysis_ActionScope_SCOPE topAction(Ctx* ctx) { return ANALYSIS_TOP(ctx, ActionScope); }

unsigned slotsOf(const ZavuvivivuAction* action) { return static_cast<unsigned>(action->members.count()); }

// An index past the end reads as clear. For a routine's paramsNot... sets that means nothing has
// been proven about the position, so routineCall assumes the worst.
bool has(const vqtl::BitSet& set, unsigned i) { return i < set.size() && set.get(i); }

// The name of slot i of routine, for messages.
const char* localName(const ZavuvivivuAction* routine, unsigned i) {
  if (routine == nullptr || i >= slotsOf(routine) || routine->members[i] == nullptr) return "<unknown>";
  return routine->members[i]->name;
}

// The static type the checker gave the subtree whose root is node.
ZavuvivivuType* typeAt(Ctx* ctx, Node* node) {
  return node == nullptr ? nullptr : meta(ANALYSIS_REC(ctx), node)->result.type;
}

// Gives null for a child that does not exist; typeAt, typeOf and lineOf accept that null.
Node* childOf(Node* node, unsigned i) {
  if (node == nullptr || i >= node->getChildCount(node)) return nullptr;
  return static_cast<Node*>(node->getChild(node, i));
}

// A live eventdeclaration record means that a bare name may be a field of the event, in which case
// it stands for the receiver in slot 0.
bool insideEvent(Ctx* ctx) { return ANALYSIS_TOP(ctx, eventdeclaration) != nullptr; }

void markPassChanged(Ctx* ctx) {
  auto* pass = ANALYSIS_TOP(ctx, code);
  if (pass != nullptr && pass->changed != nullptr) *pass->changed = true;
}

void storeProperties(Ctx* ctx, ZavuvivivuAction* routine, const ActionSets& sets) {
  // Only a store that reports a change raises the flag; storing the same properties again leaves
  // it as it was.
  if (routine->setEscapeMutationProperties(&sets.escaped, &sets.returned, &sets.mutated, true)) markPassChanged(ctx);
}

}  // namespace

// --- sets of locals ---

LocalSet LocalSet::of(unsigned slot) {
  LocalSet set;
  set.slots_.push_back(slot);
  return set;
}

LocalSet LocalSet::of(const vqtl::BitSet& bits) {
  LocalSet set;
  // Scanning upwards leaves the slots sorted, which add and unite depend on for their binary
  // search and merge.
  for (unsigned i = 0; i < bits.size(); ++i) {
    if (bits.get(i)) set.slots_.push_back(i);
  }
  return set;
}

void LocalSet::add(unsigned slot) {
  // Adding 3 to {1, 4} finds the place of 4 and inserts before it, giving {1, 3, 4}; adding 4
  // finds it present and changes nothing.
  auto at = std::lower_bound(slots_.begin(), slots_.end(), slot);
  if (at == slots_.end() || *at != slot) slots_.insert(at, slot);
}

void LocalSet::unite(const LocalSet& other) {
  if (other.slots_.empty()) return;
  if (slots_.empty()) {
    slots_ = other.slots_;
    return;
  }
  std::vector<unsigned> both;
  both.reserve(slots_.size() + other.slots_.size());
  // Both inputs are sorted without repeats, so the merge is too: {1, 3} and {3, 5} give {1, 3, 5}.
  std::set_union(slots_.begin(), slots_.end(), other.slots_.begin(), other.slots_.end(), std::back_inserter(both));
  slots_ = std::move(both);
}

// --- the logging pass ---

bool reporting(Ctx* ctx) {
  auto* pass = ANALYSIS_TOP(ctx, code);
  // The pass's own flag is tested first, so a pass that does not log never asks for the logger.
  if (pass == nullptr || !pass->logging) return false;
  logging::CustomLogger* log = applicationEventsLogger();
  return log != nullptr && log->isEnabled(LoggingService::DEBUG);
}

void report(const char* format, ...) {
  logging::CustomLogger* log = applicationEventsLogger();
  if (log == nullptr || !log->isEnabled(LoggingService::DEBUG)) return;
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  // vasprintf allocates the text, which is freed after the call. On failure text must not be used
  // or freed, hence the early return.
  const int n = vasprintf(&text, format, args);
  va_end(args);
  if (n < 0) return;
  // The finished text goes in as an argument of "%s", because a percent sign in it would otherwise
  // be read as a conversion.
  log->callLogger(LoggingService::DEBUG, "%s", static_cast<const char*>(text));
  free(text);
}

// --- routines ---

void openActionScope(Ctx* ctx, ZavuvivivuAction* routine, ActionSets& sets) {
  // The walker must have pushed an ActionScope record already, as it is used without a test. The
  // record keeps bare pointers into sets, so sets has to outlive it.
  auto* record = topAction(ctx);
  record->routine = routine;
  record->escaped = &sets.escaped;
  record->returned = &sets.returned;
  record->mutated = &sets.mutated;
  // The pointers are in place before this return, so the record never points at the sets of a
  // routine analysed earlier.
  if (routine == nullptr) return;
  const unsigned slots = slotsOf(routine);
  sets.escaped.size(slots);
  sets.returned.size(slots);
  sets.mutated.size(slots);
}

void beginActionBody(Ctx* ctx, Node* body, ActionSets& sets) {
  openActionScope(ctx, nestedActionOf(ANALYSIS_REC(ctx), body), sets);
}

void endActionBody(Ctx* ctx, ActionSets& sets, bool clean) {
  // Recorded even when nothing is stored, since the listener decisions look at sets.clean before
  // they use the sets.
  sets.clean = clean;
  ZavuvivivuAction* routine = topAction(ctx)->routine;
  // After a recognition error some statements went unwalked: their marks
  // are missing, so the properties would claim too much.
  if (!clean || routine == nullptr) return;
  storeProperties(ctx, routine, sets);
}

// Must run while the nested action's record is still on top: the escape is marked in the record
// below it, which is the enclosing action's.
void endNested(Ctx* ctx, const char* name, ZavuvivivuAction* nested, Node* first, ActionSets& sets, bool clean) {
  sets.clean = clean;
  if (!clean || nested == nullptr) return;
  vqtl::BitSet used = nested->getUsedLocals();
  // Cuts the used slots down to those that belong to the enclosing action. With outerMemberCount
  // 3, used slots {1, 2, 4} become {1, 2}, and those two escape there.
  used.size(nested->outerMemberCount);
  const std::string how = std::string("into ") + name;
  escapeValue(ctx, LocalSet::of(used), lineOf(first), how.c_str(), true);
  storeProperties(ctx, nested, sets);
}

// --- marking ---

void escapeValue(Ctx* ctx, const LocalSet& locals, int32_t line, const char* how, bool outer) {
  const ANTLR3_UINT32 live = ANALYSIS_DEPTH(ctx, ActionScope);
  // The depth test keeps the unsigned live - 2 from wrapping round. With three live records, outer
  // picks record 1, as the outermost is record 0.
  if (live == 0 || (outer && live < 2) || locals.slots().empty()) return;
  auto* target = outer ? ANALYSIS_RECORD(ctx, ActionScope, live - 2) : topAction(ctx);
  const bool logging = reporting(ctx);
  for (unsigned i : locals.slots()) {
    // Tested before the bit is set, so that a slot is reported only for the first use that marks
    // it.
    if (logging && !has(*target->escaped, i)) {
      report("Escape analysis: Variable %i (%s) (or reference member of it) escapes %s on line %i", static_cast<int>(i),
             localName(target->routine, i), how, static_cast<int>(line));
    }
    target->escaped->set(i, true);
  }
}

// Marks only the routine being walked. An enclosing action's locals used in a nested action are
// covered by the escape that endNested marks.
void mutateValue(Ctx* ctx, const LocalSet& locals, int32_t line, const char* how) {
  auto* target = topAction(ctx);
  if (target == nullptr || locals.slots().empty()) return;
  const bool logging = reporting(ctx);
  for (unsigned i : locals.slots()) {
    if (logging && !has(*target->mutated, i)) {
      report("Mutation analysis: Variable %i (%s) (or member of it) is mutated %s on line %i", static_cast<int>(i),
             localName(target->routine, i), how, static_cast<int>(line));
    }
    target->mutated->set(i, true);
  }
}

void routineCall(Ctx* ctx, const ZavuvivivuRoutine* routine, int32_t line, const EscapeValues& receivers,
                 const EscapeValues& arguments, EscapeExprResult& result, bool withReceivers) {
  // Without a routine to mark, the result is left as it came in as well.
  if (topAction(ctx) == nullptr) return;
  const bool passReceivers = routine != nullptr && !routine->isStatic && withReceivers;
  // Receivers take the first positions of the routine's property sets. With one receiver and two
  // arguments, position 0 is the receiver and positions 1 and 2 are the arguments; when no
  // receiver is passed, the arguments start at 0.
  const size_t offset = passReceivers ? receivers.size() : 0;
  const size_t count = offset + arguments.size();
  for (size_t i = 0; i < count; ++i) {
    const EscapeExprResult& value = i < offset ? receivers[i] : arguments[i - offset];
    const auto position = static_cast<unsigned>(i);
    // The three tests are independent, so one value can escape, flow into the result and be
    // mutated by the same call.
    if (routine == nullptr || !has(routine->paramsNotEscaping, position)) {
      escapeValue(ctx, value.valueLocals, line, "via routine parameter", false);
    }
    // A parameter that may be returned makes the result stand for the argument too. If f may
    // return its parameter and x is slot 2, the value of f(x) holds slot 2, and assigning that
    // value marks x as escaped.
    if (routine == nullptr || !has(routine->paramsNotReturned, position)) result.valueLocals.unite(value.valueLocals);
    if (routine == nullptr || !has(routine->paramsNotMutated, position)) {
      mutateValue(ctx, value.valueLocals, line, "as a routine parameter");
    }
  }
}

// --- values ---

void unite(EscapeExprResult& into, const EscapeExprResult& part) { into.valueLocals.unite(part.valueLocals); }

void plusValue(Ctx* ctx, Node* plus, const EscapeExprResult& a, const EscapeExprResult& b, EscapeExprResult& out) {
  // Only a string sum carries its operands' references.
  if (typeAt(ctx, plus) != ZavuvivivuType::stringType) return;
  // Replaces what out held, while the return above leaves it as the caller passed it.
  out.valueLocals = a.valueLocals;
  out.valueLocals.unite(b.valueLocals);
}

// For a local in slot 2, reading an integer field gives an empty value, since no reference can
// leave that way. Reading a field that may hold references gives {2}, because a change made
// through it reaches the same object.
void memberValue(Ctx* ctx, Node* name, const EscapeExprResult& object, EscapeExprResult& out) {
  const ASTNode* annotation = meta(ANALYSIS_REC(ctx), name);
  if (annotation->result.isConstant()) {
    out.untracked = true;
    return;
  }
  const ZavuvivivuMember* member = annotation->result.member;
  if (member != nullptr && holdsNoReferences(member->type)) return;
  // Also reached when the checker gave no member: with the type unknown, the object's locals are
  // kept. The untracked flag is copied along with them.
  out = object;
}

void entryValue(Ctx* ctx, Node* bracket, const EscapeExprResult& container, EscapeExprResult& out) {
  // Child 0 of the bracket is the container. Reading an entry of a sequence of integers yields no
  // locals; a container of unknown type keeps all of its own.
  const ZavuvivivuType* containerType = typeAt(ctx, childOf(bracket, 0));
  if (holdsNoReferences(elementTypeOf(containerType))) return;
  out = container;
}

void nameValue(Ctx* ctx, Node* name, EscapeExprResult& out) {
  const ASTNode* annotation = meta(ANALYSIS_REC(ctx), name);
  if (annotation->result.isLocal()) {
    out.valueLocals.add(annotation->index);
    return;
  }
  // Outside an event declaration a name that is not a local contributes nothing, as there is no
  // receiver it could stand for.
  if (annotation->result.isConstant() || !insideEvent(ctx)) return;
  const ZavuvivivuMember* member = annotation->result.member;
  if (member == nullptr) {
    out.untracked = true;  // a type name
    return;
  }
  // A field of the event written without self: read as self.field.
  if (!holdsNoReferences(member->type)) out.valueLocals.add(0);
}

void selfValue(Ctx* ctx, Node* node, EscapeExprResult& out) {
  const ZavuvivivuMember* member = meta(ANALYSIS_REC(ctx), node)->result.member;
  // A field read through the implicit receiver holds what the field holds;
  // an action bound to the receiver (a closure) holds the receiver.
  if (typeOf(node) == IMPLICITSELF && member != nullptr && holdsNoReferences(member->type)) return;
  // The receiver is slot 0 of the routine, the same slot that a bare event field is mapped to.
  out.valueLocals.add(0);
}

void addReceiver(Ctx*, const EscapeExprResult& receiver, EscapeValues& receivers) {
  if (receiver.untracked) {
    // The empty value holds the place. routineCall uses the number of receivers as the offset of
    // the arguments, so leaving this one out would check each argument against its neighbour's
    // properties.
    receivers.emplace_back();
  } else {
    receivers.push_back(receiver);
  }
}

void addSelfReceiver(Ctx*, EscapeValues& receivers) {
  receivers.emplace_back();
  receivers.back().valueLocals.add(0);
}

void namedCall(Ctx* ctx, Node* call, bool selfCall, const EscapeValues& receivers, const EscapeValues& arguments,
               EscapeExprResult& out) {
  // The receiver counts when the callee was reached through an instance.
  const bool withReceivers = selfCall || meta(ANALYSIS_REC(ctx), childOf(call, 0))->result.hasChildInstance;
  routineCall(ctx, routineOf(ANALYSIS_REC(ctx), call), lineOf(call), receivers, arguments, out, withReceivers);
}

// The target is unknown, so the null routine makes each argument escape, count as mutated and flow
// into the result.
void dynamicCall(Ctx* ctx, Node* call, const EscapeExprResult& callee, const EscapeValues& arguments,
                 EscapeExprResult& out) {
  routineCall(ctx, nullptr, lineOf(call), EscapeValues(), arguments, out, true);
  // The callee value may be an action bound to a receiver, and running it could let that receiver
  // out, so its locals escape too.
  escapeValue(ctx, callee.valueLocals, lineOf(call), "via possible closure call", false);
}

void constructorCall(Ctx* ctx, Node* call, const EscapeValues& arguments, EscapeExprResult& out) {
  // With no receivers to pass, the offset in routineCall is 0 and the arguments are checked from
  // position 0.
  routineCall(ctx, routineOf(ANALYSIS_REC(ctx), call), lineOf(call), EscapeValues(), arguments, out, true);
}

// --- statements ---

int lvalueTypeOf(Recognizer* rec, Node* assign) {
  // A missing node counts as a plain target.
  return assign != nullptr && meta(rec, assign)->isInitialiser ? kInitialisedTarget : kPlainTarget;
}

// The walk does not follow aliases from one local to another, so the assigned value's locals
// escape whatever the target is: x := y marks y, even when x is a local itself.
void assigned(Ctx* ctx, Node* assign, const EscapeExprResult& value) {
  const bool initialiser = lvalueTypeOf(ANALYSIS_REC(ctx), assign) != kPlainTarget;
  escapeValue(ctx, value.valueLocals, lineOf(assign), initialiser ? "in initializer" : "in assignment", false);
}

void memberTarget(Ctx* ctx, Node* dot, const EscapeExprResult& object) {
  mutateValue(ctx, object.valueLocals, lineOf(dot), "as lvalue");
}

void entryTarget(Ctx* ctx, Node* bracket, const EscapeExprResult& container, const EscapeExprResult& key) {
  mutateValue(ctx, container.valueLocals, lineOf(bracket), "as lvalue");
  const auto* dictionary = dynamic_cast<const ZavuvivivuDictionaryType*>(typeAt(ctx, childOf(bracket, 0)));
  // A dictionary keeps a reference to a key it does not copy, so the key's locals escape; a copied
  // key stays independent of the caller's object.
  if (dictionary != nullptr && !copiedByValue(dictionary->getKeyType())) {
    escapeValue(ctx, key.valueLocals, lineOf(bracket), "as dictionary key in lvalue", false);
  }
}

void nameTarget(Ctx* ctx, Node* name, int lvalueType) {
  auto* record = topAction(ctx);
  if (record == nullptr) return;
  const ASTNode* annotation = meta(ANALYSIS_REC(ctx), name);
  const int32_t line = lineOf(name);
  if (annotation->result.isLocal()) {
    const unsigned slot = annotation->index;
    switch (lvalueType) {
      case kLoopVariable:
        if (auto* loop = ANALYSIS_TOP(ctx, forSequence)) {
          // The loop variable gets no mutated mark here; if it did, loopDone would take every such
          // variable as changed and let the sequence escape. A variable already mutated is stored
          // as -1, which loopDone treats as escaping.
          loop->loopLocal = has(*record->mutated, slot) ? -1 : static_cast<ANTLR3_INT32>(slot);
        }
        break;
      case kInitialisedTarget:
        mutateValue(ctx, LocalSet::of(slot), line, "in initializer");
        break;
      case kPlainTarget:
        mutateValue(ctx, LocalSet::of(slot), line, "as lvalue");
        break;
      default:
        break;
    }
    // A local is finished here, so it cannot also count as a change to the event's receiver below.
    return;
  }
  // A field of the event written without self: the receiver is changed.
  if (insideEvent(ctx)) mutateValue(ctx, LocalSet::of(0), line, "as member of event is in lvalue");
}

// Has to run after the loop body is walked, when the marks on the loop variable are there to read.
// They are kept per slot for the whole routine, so a mark made before the loop counts too.
void loopDone(Ctx* ctx, Node* forNode, const EscapeExprResult& sequence, int32_t loopLocal) {
  auto* record = topAction(ctx);
  if (record == nullptr) return;
  // Child 1 is the sequence. Elements without references cannot lead back to it, whatever happens
  // to the loop variable.
  if (holdsNoReferences(elementTypeOf(typeAt(ctx, childOf(forNode, 1))))) return;
  const bool loopVariableEscapes = loopLocal < 0 || has(*record->escaped, static_cast<unsigned>(loopLocal)) ||
                                   has(*record->returned, static_cast<unsigned>(loopLocal)) ||
                                   has(*record->mutated, static_cast<unsigned>(loopLocal));
  if (loopVariableEscapes) {
    escapeValue(ctx, sequence.valueLocals, lineOf(forNode), "in for statement (to an lvalue that escapes)", false);
  }
}

// The value's locals escape unconditionally: unlike in a switch, the marks on the bound identifier
// are not consulted.
void ifpresentBinding(Ctx* ctx, Node* ifpresent, const EscapeExprResult& value) {
  escapeValue(ctx, value.valueLocals, lineOf(ifpresent), "in ifpresent statement (to an identifier that escapes)",
              false);
}

ClauseUse clauseUse(Ctx* ctx, Node* clause) {
  ClauseUse use;
  auto* record = topAction(ctx);
  if (record == nullptr) return use;
  // The clause's annotation holds the slot of its bound local. Ask after the clause's statements
  // are walked, as earlier the marks are not there yet.
  const unsigned slot = meta(ANALYSIS_REC(ctx), clause)->index;
  use.escapes = has(*record->escaped, slot);
  use.mutates = has(*record->mutated, slot);
  return use;
}

// The bound local is another name for the switched value, so its marks are passed on. If the value
// may be slot 1 and use has only mutates set, slot 1 is marked mutated and not escaped.
void switchDone(Ctx* ctx, Node* binding, const EscapeExprResult& value, const ClauseUse& use) {
  if (use.escapes) {
    escapeValue(ctx, value.valueLocals, lineOf(binding), "in switch statement (to an identifier that escapes)",
                false);
  }
  if (use.mutates) {
    mutateValue(ctx, value.valueLocals, lineOf(binding), "in switch statement (to an identifier that mutates)");
  }
}

// The arguments are marked mutated without looking at the spawned routine's properties.
void spawned(Ctx* ctx, Node* spawn, const EscapeValues& arguments) {
  for (const EscapeExprResult& argument : arguments) {
    mutateValue(ctx, argument.valueLocals, lineOf(spawn), "as a spawn parameter");
  }
}

void returned(Ctx* ctx, const EscapeExprResult& value) {
  auto* record = topAction(ctx);
  if (record == nullptr) return;
  // Kept apart from escaped: for a returned parameter, the caller's routineCall adds the argument
  // to the call's result, and what the caller does with that result decides.
  for (unsigned slot : value.valueLocals.slots()) record->returned->set(slot, true);
}

void cyclicSent(Ctx* ctx, Node* statement, const EscapeExprResult& value, const char* how) {
  // Child 0 is the value sent. A type that cannot form cycles leaves no mark, while an unknown
  // type is treated as cyclic.
  if (!mayBeCyclic(typeAt(ctx, childOf(statement, 0)))) return;
  mutateValue(ctx, value.valueLocals, lineOf(statement), how);
}

void enqueued(Ctx* ctx, Node* statement, const EscapeExprResult& value, bool toTarget) {
  Node* first = childOf(statement, 0);
  if (toTarget && typeOf(first) == IDENTIFIER) {
    // A plain name sent to a target: the coassignment optimisation's.
    auto* on = ANALYSIS_TOP(ctx, on);
    auto* optimisation = ANALYSIS_TOP(ctx, OnOptimisation);
    const ASTNode* annotation = meta(ANALYSIS_REC(ctx), first);
    // Only the listener that opened the optimisation record counts: the
    // sends of a listener nested in its action are that listener's own.
    if (on != nullptr && optimisation != nullptr && annotation->result.isLocal() &&
        ANALYSIS_DEPTH(ctx, on) == optimisation->onDepth &&
        static_cast<ANTLR3_INT32>(annotation->index) == on->coassignLocal) {
      // coassignmentDecision marks collected nodes transient if the local qualifies. With onDepth
      // 2, a send inside a nested listener is met at depth 3 and is not collected, even if its
      // slot number matches.
      optimisation->enqueueNodes->push_back(statement);
    }
    return;
  }
  const char* how = typeOf(statement) == kSendNode ? "as cyclical type is send-to"
                        : (toTarget ? "as cyclical type is enqueued-to" : "as cyclical type is enqueued");
  cyclicSent(ctx, statement, value, how);
}

}  // namespace com::veloq::zavuvivivu::analysis
