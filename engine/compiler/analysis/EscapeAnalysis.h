// EscapeAnalysis: what the rules of the optimisation-analysis walker
// (OptimisationAnalysis.g) do. Inside every action body and nested action
// the walk follows which locals each value may be (EscapeExprResult) and
// marks locals of the routine being analysed as escaped, returned or
// mutated when such a value is stored, passed on, returned or changed; at
// the end of a body it stores the complements on the routine
// (ZavuvivivuRoutine::setEscapeMutationProperties) and notes a change in
// the pass's flag. The listener rules mark coassigned locals that need no
// copy (CoassignmentOptimisation.cpp).
//
// Messages ("Escape analysis: ...", "Mutation analysis: ...", "Optimising
// coassignments: ...") are written only in the logging pass, at DEBUG on
// the category "veloq.applicationEvents" of the engine's logger.
//
// A value's set of locals (LocalSet) lists only the slots it holds, so that
// an expression costs nothing per local of its routine.
//
// Thread safety: one walk, one thread.
#ifndef VQENGINE_COMPILER_ANALYSIS_ESCAPEANALYSIS_H
#define VQENGINE_COMPILER_ANALYSIS_ESCAPEANALYSIS_H

#include <cstdint>
#include <vector>

#include "compiler/analysis/AnalysisNodes.h"
#include "vqtl/BitSet.h"

struct OptimisationAnalysis_Ctx_struct;

namespace com::veloq::zavuvivivu::analysis {

using Ctx = OptimisationAnalysis_Ctx_struct;

// Local slots, ascending, each once. Values hold few.
class LocalSet {
 public:
  static LocalSet of(unsigned slot);
  // The set slots of bits.
  static LocalSet of(const vqtl::BitSet& bits);
  void add(unsigned slot);
  void unite(const LocalSet& other);
  const std::vector<unsigned>& slots() const { return slots_; }

 private:
  std::vector<unsigned> slots_;
};

// The value of one expression.
struct EscapeExprResult {
  // A constant reached with a dot, or, inside an event type, a name that is
  // neither a local nor a field (a type name).
  bool untracked = false;
  // Slot i: the value may be local slot i of the routine being analysed, or
  // hold a reference taken from it.
  LocalSet valueLocals;
};
using EscapeValues = std::vector<EscapeExprResult>;

// The three sets of one routine's analysis, and whether its body was walked
// without a recognition error (only then are they stored or used).
struct ActionSets {
  vqtl::BitSet escaped;
  vqtl::BitSet returned;
  vqtl::BitSet mutated;
  bool clean = false;
};

// The nodes of an optimisable listener's enqueue and send statements.
using NodeList = std::vector<Node*>;

// Whether the bound local of a switch clause escapes or is mutated there.
struct ClauseUse {
  bool escapes = false;
  bool mutates = false;
  ClauseUse& operator|=(const ClauseUse& other) {
    escapes = escapes || other.escapes;
    mutates = mutates || other.mutates;
    return *this;
  }
};

// LValueType: how an assignment target is reached.
constexpr int kPlainTarget = 0;
constexpr int kInitialisedTarget = 1;
constexpr int kLoopVariable = 2;

// --- routines ---
// Points the top ActionScope record at routine (may be null) and at the
// three sets, sized to the routine's slots.
void openActionScope(Ctx* ctx, ZavuvivivuAction* routine, ActionSets& sets);
// The action of an ACTION_BODY node becomes the routine of the top record.
void beginActionBody(Ctx* ctx, Node* body, ActionSets& sets);
// Stores the body's properties when clean.
void endActionBody(Ctx* ctx, ActionSets& sets, bool clean);
// A nested action's end: when clean, the enclosing action's locals it reads
// escape there ("into " name, at first's line) and its properties are
// stored; sets.clean records clean.
void endNested(Ctx* ctx, const char* name, ZavuvivivuAction* nested, Node* first, ActionSets& sets, bool clean);

// --- marking ---
// Marks the set's locals escaped in the top record (the one below it when
// outer); nothing without such a record.
void escapeValue(Ctx* ctx, const LocalSet& locals, int32_t line, const char* how, bool outer);
// Marks the set's locals mutated in the top record; nothing without one.
void mutateValue(Ctx* ctx, const LocalSet& locals, int32_t line, const char* how);
// Applies routine's properties (every property clear for a null routine)
// to the passed values (receivers first when withReceivers and the routine
// has a receiver) and adds what it may return to result. A position beyond
// a property set counts as clear.
void routineCall(Ctx* ctx, const ZavuvivivuRoutine* routine, int32_t line, const EscapeValues& receivers,
                 const EscapeValues& arguments, EscapeExprResult& result, bool withReceivers);

// --- values ---
void unite(EscapeExprResult& into, const EscapeExprResult& part);
void plusValue(Ctx* ctx, Node* plus, const EscapeExprResult& a, const EscapeExprResult& b, EscapeExprResult& out);
void memberValue(Ctx* ctx, Node* name, const EscapeExprResult& object, EscapeExprResult& out);
void entryValue(Ctx* ctx, Node* bracket, const EscapeExprResult& container, EscapeExprResult& out);
void nameValue(Ctx* ctx, Node* name, EscapeExprResult& out);
void selfValue(Ctx* ctx, Node* node, EscapeExprResult& out);
// The receiver of a named call keeps its position, untracked or not (an
// untracked one as an empty value).
void addReceiver(Ctx* ctx, const EscapeExprResult& receiver, EscapeValues& receivers);
void addSelfReceiver(Ctx* ctx, EscapeValues& receivers);
// METHOD_CALL, SELF_CALL and OTHER_CALL; a self call always passes its
// receiver, the others when the callee was reached through an instance.
void namedCall(Ctx* ctx, Node* call, bool selfCall, const EscapeValues& receivers, const EscapeValues& arguments,
               EscapeExprResult& out);
void dynamicCall(Ctx* ctx, Node* call, const EscapeExprResult& callee, const EscapeValues& arguments,
                 EscapeExprResult& out);
void constructorCall(Ctx* ctx, Node* call, const EscapeValues& arguments, EscapeExprResult& out);

// --- statements ---
int lvalueTypeOf(Recognizer* rec, Node* assign);
void assigned(Ctx* ctx, Node* assign, const EscapeExprResult& value);
void memberTarget(Ctx* ctx, Node* dot, const EscapeExprResult& object);
void entryTarget(Ctx* ctx, Node* bracket, const EscapeExprResult& container, const EscapeExprResult& key);
void nameTarget(Ctx* ctx, Node* name, int lvalueType);
void loopDone(Ctx* ctx, Node* forNode, const EscapeExprResult& sequence, int32_t loopLocal);
void ifpresentBinding(Ctx* ctx, Node* ifpresent, const EscapeExprResult& value);
ClauseUse clauseUse(Ctx* ctx, Node* clause);
void switchDone(Ctx* ctx, Node* binding, const EscapeExprResult& value, const ClauseUse& use);
void spawned(Ctx* ctx, Node* spawn, const EscapeValues& arguments);
void returned(Ctx* ctx, const EscapeExprResult& value);
void cyclicSent(Ctx* ctx, Node* statement, const EscapeExprResult& value, const char* how);
// enqueue and send of value (toTarget: with a target).
void enqueued(Ctx* ctx, Node* statement, const EscapeExprResult& value, bool toTarget);

// --- listeners (CoassignmentOptimisation.cpp) ---
// Whether a listener whose first child is of type first (then second and
// third, the nodes after it) has the optimisable form: one template,
// coassigned or not, optionally under 'all'.
bool optimisableShape(uint32_t first, uint32_t second, uint32_t third);
// How many `on` records are live.
uint32_t onDepth(Ctx* ctx);
void coassign(Ctx* ctx, Node* identifier);
void generalListener(Ctx* ctx, Node* on);
void namedActionListener(Ctx* ctx, Node* on);
void coassignmentDecision(Ctx* ctx, Node* on, bool isAll, const ActionSets& sets, const NodeList& nodes);
void streamListenerDecision(Ctx* ctx, Node* identifier, ZavuvivivuAction* nested, const ActionSets& sets);

// --- the logging pass ---
// Whether this pass writes messages and the application-events category is
// enabled at DEBUG.
bool reporting(Ctx* ctx);
// Writes one message at DEBUG on the application-events category.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace com::veloq::zavuvivivu::analysis

#endif
