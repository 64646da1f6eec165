// The semantic checker's diagnostics: errors with their suppression, warnings,
// and the walk's compilation and node annotations.
#include <antlr3.h>

#include "compiler/RequesterWatch.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "types/CompilerException.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

// Goes straight to the compilation, with no suppression check of its own; error() applies that
// before it calls here. A null node gives line and column -1, which marks a problem that belongs
// to no place in the source.
void record(Ctx* ctx, Node node, const std::string& message, bool isError) {
  Compiler* compiler = compilerOf(ctx);
  if (compiler == nullptr) return;
  Compiler::Problem problem;
  problem.error = isError;
  problem.syntax = false;
  problem.line = node != nullptr ? static_cast<int32_t>(node->getLine(node)) : -1;
  problem.column = node != nullptr ? static_cast<int32_t>(node->getCharPositionInLine(node)) : -1;
  problem.message = message;
  compiler->addProblem(std::move(problem));
}

}  // namespace

// The user pointer of the recogniser's shared state has to hold the Compiler before any rule
// action runs: the cast is unchecked, and meta() uses the result without a null test.
Compiler* compilerOf(Ctx* ctx) { return static_cast<Compiler*>(ctx->pTreeParser->rec->state->userp); }

// Builds the string from the stored length, not from a terminator. A null node, a node without
// text and a text without characters all give the same "(null)", so callers can put the result
// into a message without testing it.
std::string nodeText(Node node) {
  pANTLR3_STRING text = node != nullptr ? node->getText(node) : nullptr;
  if (text == nullptr || text->chars == nullptr) return "(null)";
  return std::string(reinterpret_cast<const char*>(text->chars), text->len);
}

ASTNode* meta(Ctx* ctx, Node node) { return compilerOf(ctx)->getNodeMeta(node); }

void error(Ctx* ctx, Node node, const std::string& message) {
  if (CHECKER_TOP(ctx, arg) != nullptr) {
    // Inside a call argument: one error per argument, and it silences the
    // rest of the statement as well.
    if (CHECKER_TOP(ctx, arg)->errorReported) return;
    // Both levels are marked: the global flag silences what follows the call, and the loop marks
    // every open argument. An error in the inner argument of f(g(x)) therefore also keeps the
    // outer argument quiet.
    CHECKER_TOP(ctx, global)->errorsSuppressed = true;
    for (ANTLR3_UINT32 i = 0; i < CHECKER_DEPTH(ctx, arg); ++i) CHECKER_FRAME(ctx, arg, i)->errorReported = true;
  } else if (CHECKER_TOP(ctx, global) != nullptr) {
    // With neither an argument nor a global frame active, no flag exists to test, and the error is
    // recorded unconditionally.
    if (CHECKER_TOP(ctx, global)->errorsSuppressed) return;
    CHECKER_TOP(ctx, global)->errorsSuppressed = true;
  }
  record(ctx, node, message, true);
}

void warning(Ctx* ctx, Node node, const std::string& message) { record(ctx, node, message, false); }

// Calls record() and not error(), so the abandonment is reported even when the current statement
// has already used up its one error. The throw then leaves the walk, so callers such as
// declareMonitor run this before they create anything.
void stopIfRequesterGone(Ctx* ctx) {
  if (!compilerOf(ctx)->requesterGone()) return;
  // No line of the source is at fault: the error has none.
  record(ctx, nullptr, RequesterWatch::kAbandoned, true);
  throw CheckEnded();
}

void suppressErrors(Ctx* ctx, bool suppressed) {
  if (CHECKER_TOP(ctx, global) != nullptr) CHECKER_TOP(ctx, global)->errorsSuppressed = suppressed;
  for (ANTLR3_UINT32 i = 0; i < CHECKER_DEPTH(ctx, arg); ++i) CHECKER_FRAME(ctx, arg, i)->errorReported = suppressed;
}

// Reads the top frame on each call, so the answer changes as declarations are entered and left. A
// live frame whose owner is not set yet also gives null.
ZavuvivivuTypeDependent* currentOwner(Ctx* ctx) {
  const auto* top = CHECKER_TOP(ctx, TopLevelScope);
  return top != nullptr ? top->owner : nullptr;
}

// All three conditions must hold: a monitor is open, an event declaration is open, and the owner
// has the reserved local name. lookupIdentifierAsLHS relies on this to make the members there
// read-only.
bool inQueriesUserCode(Ctx* ctx) {
  if (CHECKER_TOP(ctx, monitor) == nullptr || CHECKER_TOP(ctx, eventdeclaration) == nullptr) return false;
  const ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  return owner != nullptr && owner->getLocalName() == "__ElasticQueryUserCode";
}

ZavuvivivuType* errorType() { return dynamic_cast<ZavuvivivuType*>(Compiler::errorType); }

// Compares identity with the one shared error type, not names. Null is not the error type, so a
// caller that may hold null has to test for it separately.
bool isErrorType(const ZavuvivivuType* type) { return type != nullptr && type == errorType(); }

NamedObject* rootNamespace() { return NameStore::root; }

}  // namespace com::veloq::zavuvivivu::checker
