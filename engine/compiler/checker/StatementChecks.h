// StatementChecks: what the semantic checker's statement rules do at each
// node, in C++ beside the rules (30-statements.g): the completion status of
// blocks and compound statements, the sets of definitely initialised locals
// that branches and loops keep and merge, the locals that statements bind,
// the checks of conditions, loops, switches, try/catch, returns and throws,
// of print, log, spawn, emit, route, enqueue and send, of assignments,
// constants and variable declarations, and the node annotations and
// re-typings the later passes read.
//
// Completion status: 0 the statement may complete normally, 1 it leaves by
// break or continue, 2 it never completes normally. Compound statements
// take the smallest status of their branches.
//
// Every routine reports through the walk's suppression (CheckerSupport.h)
// and goes on; a missing type is the error type, which raises nothing
// further.
//
// Thread safety: one walk on one thread (CheckerSupport.h).
#ifndef VQENGINE_COMPILER_CHECKER_STATEMENTCHECKS_H
#define VQENGINE_COMPILER_CHECKER_STATEMENTCHECKS_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "compiler/checker/CheckerSupport.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/BitSet.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu::checker {

// The case type names seen so far in one switch.
using CaseNames = std::set<std::string>;
// The names an ifpresent binds: (local index, name) in order.
using Bindings = vqtl::Vector<std::pair<int, std::string>>;

// --- blocks and initialised sets ---

// The initialised set of the LocalInitialisedVars frame below the top one
// (the set a rule that just pushed its own frame merges into); own when
// there is none.
vqtl::BitSet* enclosingInitialised(Ctx* ctx, vqtl::BitSet* own);
// After one statement of a block: reports first as unreachable when an
// earlier statement of the block left (*left), then remembers whether this
// one leaves. Gives status.
unsigned afterStatement(Ctx* ctx, Node first, unsigned status, bool* left);
// Merges two branches into outer by their statuses: the set of the only
// branch that may complete, else the intersection when both end alike,
// else outer unchanged. Gives the smaller status.
unsigned mergeBranches(vqtl::BitSet& outer, const vqtl::BitSet& first, unsigned firstStatus,
                       const vqtl::BitSet& second, unsigned secondStatus);

// Keeps the error suppression of the statement that holds a block across
// the block, whose statements each clear and set it for themselves: a
// compound statement's own error after its block is reported as well.
class SuppressionKeeper {
 public:
  explicit SuppressionKeeper(Ctx* ctx);
  ~SuppressionKeeper();
  SuppressionKeeper(const SuppressionKeeper&) = delete;
  SuppressionKeeper& operator=(const SuppressionKeeper&) = delete;

 private:
  Ctx* ctx_;
  bool suppressed_ = false;
};

// One loop level of the action being checked, for the life of the object
// (break and continue are legal inside).
class LoopLevel {
 public:
  explicit LoopLevel(Ctx* ctx);
  ~LoopLevel();
  LoopLevel(const LoopLevel&) = delete;
  LoopLevel& operator=(const LoopLevel&) = delete;

 private:
  Ctx* ctx_;
};

// --- control flow ---

// Reports at keyword a condition that is not a boolean instance.
void ifCondition(Ctx* ctx, Node keyword, const ExpressionResult& condition);
void whileCondition(Ctx* ctx, Node keyword, ZavuvivivuType* condition);
// One binding of an ifpresent: the bound type chosen from value, the local
// declared (annotated on ini), its bit set in thenSet, appended to bound.
void bindIfpresent(Ctx* ctx, Node ifpresent, Node ini, const ExpressionResult& value, Node name, Bindings& bound,
                   vqtl::BitSet& thenSet);
// The tested value of a switch: it must be an any.
void switchSubject(Ctx* ctx, Node switchNode, ZavuvivivuType* type);
// The switch variable of a clause, a local of type in the innermost block,
// initialised in set; annotated on clause. With names (a case clause), the
// case type must be new to the switch and not any.
void clauseVariable(Ctx* ctx, Node clause, const std::string& name, ZavuvivivuType* type, vqtl::BitSet& set,
                    CaseNames* names);
// The status and result set of a switch after one of its clauses.
void afterClause(unsigned clauseStatus, const vqtl::BitSet& clauseSet, unsigned* status, vqtl::BitSet& result);
// The loop variable of a for statement is initialised in its body.
void loopVariable(Ctx* ctx, int32_t localIndex);
// The end of a for statement: the sequence and the variable's type, the
// hidden counter and sequence copy declared and annotated on forNode.
void forSequence(Ctx* ctx, Node forNode, ZavuvivivuType* variable, const ExpressionResult& sequence);
// The exception variable of a catch clause: checked, declared in the
// clause's scope, initialised in the clause's set; its local index.
int32_t catchVariable(Ctx* ctx, Node name, ZavuvivivuType* type);
// The caught type's peer index and the full local index of the exception
// variable on the TRY node.
void annotateTry(Ctx* ctx, Node tryNode, ZavuvivivuType* caught, int32_t local);
void breakOrContinue(Ctx* ctx, Node keyword, bool isBreak);
// value null: a return without a value.
void returnStatement(Ctx* ctx, Node keyword, ZavuvivivuType* value);
void throwStatement(Ctx* ctx, Node keyword, ZavuvivivuType* value);

// --- simple statements ---

void printStatement(Ctx* ctx, Node keyword, const ExpressionResult& value);
// The message of a log; a message without effects makes the log
// conditional.
void logMessage(Ctx* ctx, Node keyword, const ExpressionResult& message, bool hasEffects);
void logLevel(Ctx* ctx, Node level);
// The action a spawn names, or null after reporting.
ZavuvivivuType* spawnedAction(Ctx* ctx, Node name);
void spawnArguments(Ctx* ctx, Node keyword, Node name, ZavuvivivuType* callee,
                    const vqtl::Vector<ZavuvivivuType*>& argTypes);
void spawnTarget(Ctx* ctx, Node name, const ExpressionResult& target);
// channel null: no 'to' clause.
void emitStatement(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type, ZavuvivivuType* channel);
void routeStatement(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type);
// The value of an enqueue, then its target (target null: none).
void enqueueValue(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type);
void enqueueTarget(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type, Node target,
                   ZavuvivivuType* targetType);
void sendValue(Ctx* ctx, Node keyword, Node value, ZavuvivivuType* type);
void sendTarget(Ctx* ctx, Node keyword, ZavuvivivuType* targetType);
// An expression used as a statement may not leave a value.
void discardResult(Ctx* ctx, Node first, const ExpressionResult& value);

// --- assignments and declarations ---

// Matched the assignment's root: an initialiser becomes an assignment.
void beginAssignment(Ctx* ctx, Node root);
// The target is known: the assignment frame records it for the displays
// and listeners inside the value.
void assignmentTarget(Ctx* ctx, ZavuvivivuType* target, int32_t localIndex);
// The value is checked: assignable, then the target local initialised.
void endAssignment(Ctx* ctx, Node root, ZavuvivivuType* target, ZavuvivivuType* value, int32_t localIndex);
void defineConstant(Ctx* ctx, Node name, ZavuvivivuType* declared, Node valueFirst, ZavuvivivuValue value,
                    ZavuvivivuType* type);
// One name of a variable declaration: a local inside an action body, else a
// monitor variable, refused once the monitor's member table (fields,
// constants, imports and actions together) holds kMemberLimit names.
void declareVariable(Ctx* ctx, Node name, ZavuvivivuType* type);

}  // namespace com::veloq::zavuvivivu::checker

#endif
