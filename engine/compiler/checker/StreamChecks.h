// StreamChecks: what the semantic checker's stream rules do at each node,
// in C++ beside the rules: event expressions made streams, stream
// listeners and their coassigned variable, stream queries with their
// inputs, windows, join and group keys and projection, and the nested
// action each clause expression becomes so that the code generator can
// compile it as a callable and the query runtime can call it per item or
// per batch.
//
// Clause actions: a batch-wise clause (within, retain, every) is a nested
// action without extra parameters of the enclosing action (the monitor's
// startup action outside every action); a per-item clause takes the one
// input's item, an items clause every input's item, as parameters after
// the enclosing action's locals. Per-item and items actions are made with
// the placeholder return type while their expression is checked, then
// refined to the expression's type; both are registered with the owner.
//
// Every routine gives its result also after an error (the error type where
// nothing better is known), so the rest of the query is still checked.
//
// Thread safety: one walk on one thread (CheckerSupport.h).
#ifndef VQENGINE_COMPILER_CHECKER_STREAMCHECKS_H
#define VQENGINE_COMPILER_CHECKER_STREAMCHECKS_H

#include <string>

#include "compiler/checker/CheckerSupport.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuActionNested;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::checker {

// The clause names of messages and of the clause actions ("::" + name +
// "::") that take no input side.
namespace clause {
extern const std::string within;
extern const std::string retain;
extern const std::string every;
extern const std::string where;
extern const std::string groupBy;
extern const std::string having;
extern const std::string projection;
}  // namespace clause

// --- event expressions as streams ---

// The stream of the event type the templates of the expression gave
// (itemType); the error type when the template failed.
ZavuvivivuType* eventStream(Ctx* ctx, ZavuvivivuType* itemType);

// --- stream listeners ---

// The item type of the listener's source of type source (the error type
// after reporting a source that is no stream).
ZavuvivivuType* streamListenerItem(Ctx* ctx, Node first, ZavuvivivuType* source);
// The coassignment to name (a new local first when declares or when name
// is no variable yet): checks the target, records it on name and returns
// the locals the listener's action may read (as large as the enclosing
// initialised set).
vqtl::BitSet streamListenerTarget(Ctx* ctx, bool declares, Node name, ZavuvivivuType* itemType);
// Records the listener's nested action on its LISTENER_ACTION node.
void recordStreamListenerAction(Ctx* ctx, Node listenerAction, ZavuvivivuActionNested* action);

// --- queries ---

// Appends an input of the query just pushed; reports a source that is no
// stream at name.
void queryInput(Ctx* ctx, Node name, ZavuvivivuType* source);
// " (left)" or " (right)" by input index when the query has two inputs,
// else empty.
std::string querySide(Ctx* ctx, int inputIndex);
void markNoWindow(Ctx* ctx);
void markUnbounded(Ctx* ctx);
// The checks once both windows are checked: distinct input names, no join
// over an unbounded window, equal join key types.
void queryInputsChecked(Ctx* ctx, Node query);
// A clause node's nested action (object) with, when expected is not null,
// the check of its type against expected.
void clauseChecked(Ctx* ctx, Node clauseNode, ZavuvivivuActionNested* action, ZavuvivivuType* type,
                   ZavuvivivuType* expected, const std::string& place);
// A key of a with unique, join, partition or group by clause: comparable;
// types (not null) gets the type recorded on the key's first node; a join
// key's type goes to the query's key types.
void keyChecked(Ctx* ctx, Node reportAt, Node keyFirst, ZavuvivivuType* type, const char* what, Node typesOn);
void joinKeyChecked(Ctx* ctx, Node keyNode, ZavuvivivuActionNested* action, ZavuvivivuType* type);
// Records the text of a group-by key before the key is checked.
void recordGroupKey(Ctx* ctx, Node key);
// The query's result: a stream of the projection type (the error type when
// the projection failed).
ExpressionResult queryResult(Ctx* ctx, ZavuvivivuType* projection);
// What a type derivation's SELECT request yields: the query's item type as
// a value, or the error-type result when the query gave no stream.
ExpressionResult selectRequestResult(const ExpressionResult& query);

// --- the projection ---

// Whether the query has group-by keys (a projection over sets of items).
bool hasGroupKeys(Ctx* ctx);
void markAggregateProjection(Ctx* ctx);
void rstreamChecked(Ctx* ctx, Node rstream);
// The projection's closing checks and node records; returns its type.
ZavuvivivuType* projectionChecked(Ctx* ctx, Node select, Node having, Node rstream, ZavuvivivuActionNested* action,
                                  ZavuvivivuActionNested* havingAction, ZavuvivivuType* type);

// --- clause expressions ---

// A batch-wise clause's nested action, returning type.
ZavuvivivuActionNested* lotWiseAction(Ctx* ctx, const std::string& name, ZavuvivivuType* type);
// Fills the frames the per-item (inputIndex >= 0) or items (inputIndex -1)
// wrapper pushed: its placeholder nested action becomes the action, own
// the initialised set with the new parameters set, locals the parameter
// map. Returns the placeholder.
ZavuvivivuActionNested* enterClauseAction(Ctx* ctx, const std::string& name, int inputIndex, vqtl::BitSet* own,
                                          LocalNames* locals);
// The clause's closing warning (when it used no input) and its refined
// action, returning type.
ZavuvivivuActionNested* leaveClauseAction(Ctx* ctx, ZavuvivivuActionNested* placeholder, const std::string& name,
                                          int inputIndex, bool usedInput, Node first, ZavuvivivuType* type);

}  // namespace com::veloq::zavuvivivu::checker

#endif
