/*
 * Answers the walkers' questions about tree nodes and types, mostly through the annotation that
 * the compiler behind the recogniser keeps for a node. The compiler comes from the recogniser's
 * userp, so that pointer must be set before a rule asks for an annotation; meta then leads to the
 * object the checker attached. Apart from meta, the node and type helpers give a fixed answer for
 * null, so callers can pass on a missing child.
 */
#include "compiler/analysis/AnalysisNodes.h"

#include <antlr3.h>

#include "compiler/ASTNode.h"
#include "compiler/Compiler.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::analysis {

Compiler* compilerOf(Recognizer* rec) { return static_cast<Compiler*>(rec->state->userp); }

ASTNode* meta(Recognizer* rec, Node* node) { return compilerOf(rec)->getNodeMeta(node); }

ZavuvivivuAction* nestedActionOf(Recognizer* rec, Node* node) {
  if (node == nullptr) return nullptr;
  // The checker keeps listener and clause actions as ZavuvivivuAction
  // (the nested kind derives from it alone).
  return static_cast<ZavuvivivuAction*>(meta(rec, node)->object);
}

ZavuvivivuRoutine* routineOf(Recognizer* rec, Node* node) {
  if (node == nullptr) return nullptr;
  return static_cast<ZavuvivivuRoutine*>(meta(rec, node)->object);
}

int32_t lineOf(Node* node) { return node == nullptr ? 0 : static_cast<int32_t>(node->getLine(node)); }

uint32_t typeOf(Node* node) { return node == nullptr ? 0 : node->getType(node); }

bool holdsNoReferences(const ZavuvivivuType* type) { return type != nullptr && type->isPrimitive; }

bool copiedByValue(const ZavuvivivuType* type) { return type == nullptr || type->isMutable; }

bool mayBeCyclic(const ZavuvivivuType* type) { return type == nullptr || type->hasReferences; }

// A dynamic_cast of null gives null, so a null container falls through both tests and is returned
// as its own element.
const ZavuvivivuType* elementTypeOf(const ZavuvivivuType* container) {
  if (const auto* dictionary = dynamic_cast<const ZavuvivivuDictionaryType*>(container)) {
    return dictionary->getValueType();
  }
  if (const auto* sequence = dynamic_cast<const ZavuvivivuSequenceType*>(container)) return sequence->getElementType();
  return container;
}

ErrorWatch::ErrorWatch(Recognizer* rec) : rec_(rec), errorsBefore_(rec->state->errorCount) {}

bool ErrorWatch::clean() const {
  // The count catches errors already recovered from; the two flags catch one still pending and a
  // failed trial.
  return rec_->state->errorCount == errorsBefore_ && rec_->state->error != ANTLR3_TRUE &&
         rec_->state->failed != ANTLR3_TRUE;
}

}  // namespace com::veloq::zavuvivivu::analysis
