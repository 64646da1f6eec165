// ListenerChecks: what the semantic checker's listener and event-expression
// rules do at each node, in C++ beside the rules: the listener's two
// actions (the nested action that runs its block and the action that will
// build its event expression), the locals a listener action may read
// because every firing coassigns them, the listener that names a monitor
// action, and the type checks of 'within', 'wait' and the 'at' fields.
//
// Coassigned sets are indexed by local index in the enclosing action; the
// listener action takes the enclosing action's locals over as its leading
// parameters, so the same indexes hold inside it.
//
// Thread safety: one walk on one thread (CheckerSupport.h).
#ifndef VQENGINE_COMPILER_CHECKER_LISTENERCHECKS_H
#define VQENGINE_COMPILER_CHECKER_LISTENERCHECKS_H

#include "compiler/checker/CheckerSupport.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuActionNested;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::checker {

// --- `on` ---

// Marks the current action's listener as one that names an action (root
// OLD_STYLE_ON) or one with a block ('on'); coassignments read the mark.
void beginListener(Ctx* ctx, Node root);
// The locals the listener action may read besides the enclosing ones: the
// coassigned set, as large as the enclosing set, with the local that an
// enclosing assignment gives the listener to.
vqtl::BitSet listenerReadable(Ctx* ctx, const vqtl::BitSet& coassigned);
// Records the listener action on the listener's root and LISTENER_ACTION
// node.
void recordListenerAction(Ctx* ctx, Node root, Node listenerAction, ZavuvivivuActionNested* action);
// The checks of a listener that names the monitor action at node.
void namedListenerAction(Ctx* ctx, Node node);

// --- listener actions ---

// Fills the scopes `anonymousEmbeddedAction` pushed: a new nested action
// named name (made unique) inside the enclosing action, added to the
// owner; own becomes the initialised set (the enclosing set united with
// readable) and locals the new local-name level. Returns the new action.
ZavuvivivuActionNested* enterListenerAction(Ctx* ctx, const char* name, const vqtl::BitSet& readable,
                                            vqtl::BitSet* own, LocalNames* locals);

// --- event expressions ---

// The action that builds the values of the event expression rooted at
// root, added to the owner and recorded on root.
void eventExpressionAction(Ctx* ctx, Node root);

// --- timers; each type is what the value check gave ---

void withinCheck(Ctx* ctx, Node within, ZavuvivivuType* type);
void waitCheck(Ctx* ctx, Node wait, ZavuvivivuType* type);
// Also records the value's type on the AT_EXPR node for the later passes.
void atExprCheck(Ctx* ctx, Node atExpr, ZavuvivivuType* type);
void atDivisorCheck(Ctx* ctx, Node atDivisor, ZavuvivivuType* type);
void atRangeCheck(Ctx* ctx, Node atRange, ZavuvivivuType* low, ZavuvivivuType* high);

}  // namespace com::veloq::zavuvivivu::checker

#endif
