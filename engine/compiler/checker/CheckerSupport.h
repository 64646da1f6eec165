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

#include <memory>
#include <vector>

#include "compiler/AnnotationBinder.h"
#include "compiler/Compiler.h"
#include "compiler/ExpressionResult.h"
#include "vqtl/BitSet.h"
#include "vqtl/HashMap.h"
#include "vqtl/Vector.h"

struct SemanticChecker_Ctx_struct;
struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {

class AggregateFamilyView;
class AggregateTypeView;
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
class EPLAnnotation;

namespace checker {

using Ctx = SemanticChecker_Ctx_struct;
using Node = ANTLR3_BASE_TREE_struct*;
// The locals of one block level: name to local index in the action.
using LocalNames = vqtl::HashMap<unsigned, std::string>;
// The annotation values written before one declaration, in source order.
using Annotations = AnnotationBinder::Annotations;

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
// Once the client that asked for the compilation has gone: records the
// error RequesterWatch::kAbandoned, on no line (none is at fault), and ends
// the check (CheckEnded), so that nothing more of a source nobody waits for
// is declared.
void stopIfRequesterGone(Ctx* ctx);
// Sets the statement's suppression and that of every open argument.
void suppressErrors(Ctx* ctx, bool suppressed);
// The type whose declarations are being checked (the owner of the live
// TopLevelScope frame); null outside every declaration, where no type use
// is recorded as a dependency.
ZavuvivivuTypeDependent* currentOwner(Ctx* ctx);
// Inside the event type that holds a query's user code.
bool inQueriesUserCode(Ctx* ctx);
// The compiler's error type ("unknown type"), the result of what did not
// resolve; isErrorType tells it.
ZavuvivivuType* errorType();
bool isErrorType(const ZavuvivivuType* type);
// The compiler's error action ("<error>"), against which a body without a
// declared action is checked.
ZavuvivivuAction* errorAction();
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
// Whether name is a visible local or a member of the owner (a variable an
// assignment could target); nothing is reported.
bool namesVariable(Ctx* ctx, const std::string& name);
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

// --- monitors and plug-in imports (CheckerMonitors.cpp) ---

// Whether every monitor is persistent (VQ_ASSUME_PERSISTENT set, to any
// value).
bool assumePersistent();
// Makes the monitor named by name under the unit's namespace and its
// startup action "::startupAction::"; lists the monitor in the log and
// makes it the owner. A name taken already is reported by the name check;
// the monitor is then made under a hidden name so that its body is still
// checked (the failed compilation rolls it back).
void declareMonitor(Ctx* ctx, Node monitorNode, Node name, bool persistent);
// Once every action is declared: "no onload action in monitor <name>", and
// the constant-table indexes of onload, ondie and onunload on the monitor.
void monitorActionsDeclared(Ctx* ctx, Node name);
// After the whole declaration: the monitor's annotations, activation, and
// for a persistent monitor makePersistable's refusal or its persistence
// schema.
void concludeMonitor(Ctx* ctx, Node name, bool persistent, const Annotations& annotations);
// An import of the plug-in named by the string node under the alias: a
// static constant of the owner holding a plug-in value. A plug-in that
// cannot be loaded throws std::runtime_error (the compilation reports it).
void importPlugin(Ctx* ctx, Node pluginName, Node alias);

// --- annotations (CheckerDeclarations.cpp) ---

// The value of an annotation naming named at nameNode with literal
// arguments of argTypes and values; empty after an error.
std::shared_ptr<EPLAnnotation> annotationValue(Ctx* ctx, NamedObject* named, Node nameNode,
                                               const vqtl::Vector<ZavuvivivuType*>& argTypes,
                                               const std::vector<ZavuvivivuValue>& values);
// Applies one declaration's annotations (AnnotationBinder::apply), each
// logged at debug level; refusals and attach failures are errors at node.
void applyAnnotations(Ctx* ctx, const Annotations& annotations, const AnnotationBinder::Target& target,
                      const AnnotationBinder::Attach& attach, Node node);

// --- events, aggregates and fields (CheckerDeclarations.cpp) ---

// An event declaration being walked: its new type, and the visible event
// type of that name it re-declares (null for a first declaration).
struct EventDeclaration {
  ZavuvivivuEventType* type = nullptr;
  ZavuvivivuEventType* existing = nullptr;
};
// Makes the event type (under the monitor being declared, else the unit's
// namespace) and makes it the owner; finds the event it re-declares.
void declareEvent(Ctx* ctx, Node name, EventDeclaration& event);
// After the fields (slots: the index slots they take): the 32-slot limit;
// a first declaration is activated (and a top-level one listed as new), a
// re-declaration goes to the log's destroy list.
void eventFieldsDeclared(Ctx* ctx, Node name, EventDeclaration& event, unsigned slots);
void annotateEvent(Ctx* ctx, Node name, EventDeclaration& event, const Annotations& annotations);
// After the whole declaration: a re-declaration's conformance, reported at
// name; the existing type, else the new one.
ZavuvivivuType* concludeEvent(Ctx* ctx, Node name, EventDeclaration& event);

// The window kinds an aggregate declaration names: 'bounded', 'unbounded'
// or neither.
enum class WindowKind { bounded, unbounded, either };
// Makes the aggregate's family and its type from the parameter types, the
// window kind and the return type; the type becomes the owner and joins the
// log's new types.
void declareAggregate(Ctx* ctx, Node name, const vqtl::Vector<ZavuvivivuType*>& paramTypes, WindowKind kind,
                      ZavuvivivuType* returnType);
// After the bodies: the required actions (the first missing one reported
// at name), then activation.
void concludeAggregate(Ctx* ctx, Node name);

// The most member names (fields, constants, imports, actions) an owner can
// hold: a field or monitor variable is refused once the owner has this many.
constexpr unsigned kMemberLimit = 65536;
// A field of the owner named by nameNode (wildcard: never indexed), after
// checking its annotations; refused when the owner's member names number
// kMemberLimit or more, or the name is taken. The index slots it takes (counted
// also when it is refused).
unsigned declareField(Ctx* ctx, Node nameNode, ZavuvivivuType* type, bool wildcard, const Annotations& annotations);

// --- actions and bodies (CheckerActions.cpp) ---

// Decides the implicit self of an action declared by name (prepending
// "self" and the owner type to names and types when it has one) and reports
// a static action outside an event; true when the action has no self.
bool implicitSelf(Ctx* ctx, Node name, bool isStatic, vqtl::Vector<std::string>& names,
                  vqtl::Vector<ZavuvivivuType*>& types);
// Appends a parameter unless its name is in names already (reported).
void addParameter(Ctx* ctx, Node name, ZavuvivivuType* type, vqtl::Vector<std::string>& names,
                  vqtl::Vector<ZavuvivivuType*>& types);
// The action of the owner declared at prototype: name claim, annotations,
// the checks of the actions the runtime calls by name and of an
// aggregate's actions, registration with the owner.
void declareAction(Ctx* ctx, Node prototype, Node name, ZavuvivivuType* returnType,
                   const vqtl::Vector<std::string>& names, const vqtl::Vector<ZavuvivivuType*>& types, bool noSelf,
                   const Annotations& annotations);
// Binds the body to the owner's action of that name (the error action when
// there is none) and makes the action's generic companion (never linked to
// the error action); initialised and locals receive the parameters.
void enterActionBody(Ctx* ctx, Node body, Node name, vqtl::BitSet& initialised, LocalNames& locals);
// After the body's block (its completion status): clears the suppression
// and reports an action with a return type that may not return.
void concludeActionBody(Ctx* ctx, Node body, unsigned status);

}  // namespace checker
}  // namespace com::veloq::zavuvivivu

#endif
