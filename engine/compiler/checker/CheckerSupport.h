// CheckerSupport: the routines the semantic checker's rule actions share.
// They take the walker context first, read and set the scope frames the
// rules pushed, and report through the compilation held in the walker's
// shared state (Compiler::addProblem). Nothing here keeps state of its own.
//
// Diagnostics: at most one error per statement or declaration outside call
// arguments, one per call argument; warnings always. The rules clear the
// suppression as each statement or declaration begins (suppressErrors).
//
// Thread safety: one walk on one thread, under the compiler's walk lock
// (Compiler::walkMutex).
#ifndef VQENGINE_COMPILER_CHECKER_CHECKERSUPPORT_H
#define VQENGINE_COMPILER_CHECKER_CHECKERSUPPORT_H

#include <cstdint>
#include <string>
#include <utility>

#include "compiler/Compiler.h"
#include "compiler/ExpressionResult.h"
#include <vector>
#include "vqtl/BitSet.h"
#include "vqtl/HashMap.h"
#include "vqtl/Vector.h"

struct SemanticChecker_Ctx_struct;
struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {

class AggregateFamily;
class AggregateType;
class CodeSource;
class Monitor;
class NamedObject;
class NamedParent;
class NameSpace;
class NameSpaceView;
class ZavuvivivuAction;
class ZavuvivivuEventType;
class ZavuvivivuMember;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

namespace checker {

using Ctx = SemanticChecker_Ctx_struct;
using Node = ANTLR3_BASE_TREE_struct*;
// The locals of one block level: name to local index in the action.
using LocalNames = vqtl::HashMap<unsigned, std::string>;

// --- the walk's compilation and its nodes (CheckerDiagnostics.cpp) ---

// The compilation running the walk (the shared state's user pointer).
Compiler* compilerOf(Ctx* ctx);
// The node's text, "(null)" when it has none.
std::string nodeText(Node node);
// The annotation of node (Compiler::getNodeMeta).
ASTNode* meta(Ctx* ctx, Node node);

// --- diagnostics (CheckerDiagnostics.cpp) ---

// Records an error at node, unless suppressed: inside a call argument once
// per argument, elsewhere once until the suppression is cleared.
void error(Ctx* ctx, Node node, const std::string& message);
// Records a warning at node; never suppressed.
void warning(Ctx* ctx, Node node, const std::string& message);
// Sets the statement's suppression and that of every open argument.
void suppressErrors(Ctx* ctx, bool suppressed);
// Inside the event type that holds a query's user code.
bool inQueriesUserCode(Ctx* ctx);
// The compiler's error type ("unknown type"), the result of what did not
// resolve; isErrorType tells it.
ZavuvivivuType* errorType();
bool isErrorType(const ZavuvivivuType* type);
// The root namespace.
NamedObject* rootNamespace();

// --- scope set-up shared by the entry rules (SemanticCheckerEntries.cpp) ---

// Fills the global frame just pushed: root namespace, the view (made and
// handed to the log's scratch list when makeView), source, log, flag;
// clears the suppression.
void enterUnit(Ctx* ctx, bool makeView, CodeSource* source, Compiler::NameStoreLog* log, bool fieldsOnly);
// Fills the ActionScope frame just pushed for action.
void enterAction(Ctx* ctx, ZavuvivivuAction* action);
// The owner "::typederiver::" under the unit's namespace with its action
// "::typederiver::"; both become the top frames' owner and action and the
// owner is deleted with the log.
void makeTypeDeriverOwner(Ctx* ctx);

// --- namespaces of a unit (CheckerUnit.cpp) ---

// Enters (making it when missing) the namespace named by one part of the
// unit's package declaration.
void enterPackagePart(Ctx* ctx, Node part);
// Makes what the parts of a using declaration name visible by its short
// name.
void useDeclaration(Ctx* ctx, const std::vector<Node>& parts);

// --- aggregate families (CheckerAggregates.cpp) ---

// Whether named is an aggregate family, and the file that defined its first
// aggregate type (empty when unknown).
bool isAggregateFamily(NamedObject* named);
std::string aggregateFamilyFile(NamedObject* named);
// Whether owner is an aggregate type declared in ROZ.
bool isAggregateType(ZavuvivivuTypeDependent* owner);

// --- name checks and re-typing (CheckerNames.cpp) ---

// Reports a clash of node's name with what parent (null: the unit's
// namespace) holds; with checkUsing also with a name made visible by
// "using". With existingEvent, a visible event of that name is handed back
// there instead of being reported.
void checkName(Ctx* ctx, Node node, bool checkUsing, ZavuvivivuEventType** existingEvent, NamedParent* parent);
// True when node's name is free among the owner's members; else reports.
bool memberNameClaim(Ctx* ctx, Node node);
// Re-types node (and with Recursive every node below it) for the later
// passes; nothing while the analysis service is live.
void setTokenType(Ctx* ctx, Node node, unsigned type, const char* text);
void setTokenTypeRecursive(Ctx* ctx, Node node, unsigned type, const char* text);

// --- lookups and locals (CheckerLookup.cpp) ---

// A type or namespace by simple name, within scope or (null) by the unit's
// search order; errorType after reporting when nothing is found.
NamedObject* lookupTypeOrNamespace(Ctx* ctx, NamedObject* scope, const std::string& name, Node node);
// A name used as a value: locals, then the owner's members, then named
// objects; fromRoot searches the root namespace only.
ExpressionResult lookupName(Ctx* ctx, const std::string& name, bool fromRoot, Node node);
// lookupName for an assignment's target; refuses non-values and read-only
// values.
ExpressionResult lookupIdentifierAsLHS(Ctx* ctx, const std::string& name, Node node);
// A new local of the current action; its index. visible: named in the
// innermost block and tracked (not yet initialised).
uint32_t declareLocalVariable(Ctx* ctx, const std::string& name, ZavuvivivuType* type, bool visible);
// The same for node's name, reporting a second declaration in one block
// level; the index goes to node's annotation.
void declareLocalVariable(Ctx* ctx, Node node, ZavuvivivuType* type);
// The map of the LocalScope level below the top one; own when there is none.
LocalNames* enclosingLocals(Ctx* ctx, LocalNames* own);
// Enters each (local index, name) pair in the innermost level and marks the
// local initialised.
void bindLocals(Ctx* ctx, const vqtl::Vector<std::pair<int, std::string>>& bound);
// Refuses member names reserved for the owner's kind.
void validateMemberName(Ctx* ctx, const std::string& name, Node node);
// named as a type used by the owner (registered as its dependant); errorType
// after reporting when it is no type or, unless noSelfCheck, the owner
// itself inside a field declaration.
ZavuvivivuType* useType(Ctx* ctx, NamedObject* named, Node node, bool noSelfCheck);

// --- types (CheckerTypes.cpp) ---

// How a recorded type is used (the analysis service's type flags).
enum class TypeUsage : uint32_t { enqueue = 2, route = 3, emit = 4, send = 5, value = 6 };
// Records the type used at node for the analysis service.
void recordTypeUse(Ctx* ctx, Node node, ZavuvivivuType* type, TypeUsage usage = TypeUsage::value);
// Reports "It is illegal to use a <type> as <what>" for a type without
// hashing.
void assertComparable(Ctx* ctx, ZavuvivivuType* type, const char* what, Node node);
// Whether a value of type can already be empty by itself (any, listener,
// context, stream and action values), so that no optional holds it and
// ifpresent tests it as it is.
bool emptiableItself(const ZavuvivivuType* type);
// The type of an optional of element, or errorType after reporting.
ZavuvivivuType* optionalOf(Ctx* ctx, ZavuvivivuType* element, Node node);
// A named type given as an instance type: errorType after reporting one that
// cannot be (annotation types).
ZavuvivivuType* instantiable(Ctx* ctx, ZavuvivivuType* type, Node node);
// The container and action types of the owner's type declarations, made on
// first use; dictionaryOf reports a key type without hashing.
ZavuvivivuType* sequenceOf(Ctx* ctx, ZavuvivivuType* element);
ZavuvivivuType* dictionaryOf(Ctx* ctx, ZavuvivivuType* key, ZavuvivivuType* value, Node node);
ZavuvivivuType* streamOf(Ctx* ctx, ZavuvivivuType* element);
ZavuvivivuType* actionOf(Ctx* ctx, ZavuvivivuType* returnType, const std::vector<ZavuvivivuType*>& params);
// A field of the owner, of type and node's name (a type derivation's
// members); wildcard fields are not indexed.
void declareField(Ctx* ctx, Node nameNode, ZavuvivivuType* type, bool wildcard);

}  // namespace checker
}  // namespace com::veloq::zavuvivivu

#endif
