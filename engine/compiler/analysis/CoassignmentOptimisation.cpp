// The coassignment optimisation of listeners (EscapeAnalysis.h): a listener
// whose action neither lets its coassigned local escape nor mutates it has
// that local, and the enqueue and send statements of it, marked transient.
#include <antlr3.h>

#include "compiler/ASTNode.h"
#include "compiler/analysis/AnalysisScopes.h"
#include "compiler/analysis/EscapeAnalysis.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::analysis {

namespace {

bool isTemplate(uint32_t type) { return type == EVENTTEMPLATE || type == COLON || type == kAsNode; }

// The size test comes first because a slot may lie past the end of the set; such a slot reads as
// clear.
bool has(const vqtl::BitSet& set, unsigned i) { return i < set.size() && set.get(i); }

}  // namespace

// Under 'all' the template sits one level down, so kAllNode, DOWN, COLON passes while kAllNode,
// DOWN and some other keyword does not. Without 'all' the first type decides alone, and second and
// third are not looked at.
bool optimisableShape(uint32_t first, uint32_t second, uint32_t third) {
  return isTemplate(first) || (first == kAllNode && second == ANTLR3_TOKEN_DOWN && isTemplate(third));
}

uint32_t onDepth(Ctx* ctx) { return ANALYSIS_DEPTH(ctx, on); }

void coassign(Ctx* ctx, Node* identifier) {
  // A coassignment outside every listener (an event expression made a
  // stream) has no record to write to.
  auto* on = ANALYSIS_TOP(ctx, on);
  if (on == nullptr) return;
  const ASTNode* annotation = meta(ANALYSIS_REC(ctx), identifier);
  // -1 stands for a target that is not a local. This must be set before the action body is walked,
  // because enqueued compares the slot of each sent name with it.
  on->coassignLocal = annotation->result.isLocal() ? static_cast<ANTLR3_INT32>(annotation->index) : -1;
  on->coassignNode = identifier;
}

void generalListener(Ctx* ctx, Node* on) {
  if (reporting(ctx)) {
    report("Optimising coassignments: Got a non-optimisable listener tree, line=%i", static_cast<int>(lineOf(on)));
  }
}

void namedActionListener(Ctx* ctx, Node* on) {
  if (reporting(ctx)) {
    report(
        "Optimising coassignments: Not considering optimising on statement as listener is not followed by a "
        "statement/ block (line %i)",
        static_cast<int>(lineOf(on)));
  }
}

void coassignmentDecision(Ctx* ctx, Node* on, bool isAll, const ActionSets& sets, const NodeList& nodes) {
  // An action body with a recognition error has incomplete sets.
  if (!sets.clean) return;
  auto* record = ANALYSIS_TOP(ctx, on);
  if (record == nullptr) return;
  // For slot 3 with escaped {1} and mutated {3}, escapes is false and mutated is true, so nothing
  // gets marked. For slot -1 both are false, and the slot < 0 test further down does the
  // rejecting.
  const ANTLR3_INT32 slot = record->coassignLocal;
  const bool escapes = slot >= 0 && has(sets.escaped, static_cast<unsigned>(slot));
  const bool mutated = slot >= 0 && has(sets.mutated, static_cast<unsigned>(slot));
  const bool logging = reporting(ctx);
  const char* all = isAll ? " all" : "";
  const int line = static_cast<int>(lineOf(on));
  if (logging) {
    const char* how = slot < 0     ? "to a non-local"
                      : escapes    ? "to a local that escapes"
                      : mutated    ? "to a local that does not escape, but is mutated"
                                   : "to a non-escaped local";
    report("Optimising coassignments: Considering optimising on%s EventTemplate: coassign is %s on line %i", all, how,
           line);
  }
  if (slot < 0 || escapes || mutated) return;
  if (logging) report("Optimising coassignments: Got an optimisable tree (on%s EventTemplate), line=%i", all, line);
  if (record->coassignNode != nullptr) meta(ANALYSIS_REC(ctx), record->coassignNode)->transient = true;
  for (Node* node : nodes) {
    meta(ANALYSIS_REC(ctx), node)->transient = true;
    if (logging) {
      report("Optimising coassignments: enqueue to of a transient local will be optimised (for input events), line=%i",
             static_cast<int>(lineOf(node)));
    }
  }
}

// Reads the properties stored on the nested action, so it has to follow endNested, which stores
// them and sets sets.clean. Until then clean is false and the local is not marked.
void streamListenerDecision(Ctx* ctx, Node* identifier, ZavuvivivuAction* nested, const ActionSets& sets) {
  if (identifier == nullptr) return;
  ASTNode* annotation = meta(ANALYSIS_REC(ctx), identifier);
  bool transient = false;
  if (sets.clean && nested != nullptr && annotation->result.isLocal()) {
    const ZavuvivivuMember* member = annotation->result.member;
    const unsigned slot = member != nullptr ? static_cast<unsigned>(member->index) : annotation->index;
    // Both properties must hold. A slot past the end of either set reads as unproven, so the local
    // then keeps its copy.
    transient = has(nested->paramsNotEscaping, slot) && has(nested->paramsNotMutated, slot);
  }
  // Written for either answer, so that a true left by an earlier pass does not outlast a changed
  // result.
  annotation->transient = transient;
  if (reporting(ctx)) {
    report(
        "Optimising coassignments: Considering optimising from <stream>: coassign is %sto a transient (unescaped, "
        "unmutated local) on line %i",
        transient ? "" : "not ", static_cast<int>(lineOf(identifier)));
  }
}

}  // namespace com::veloq::zavuvivivu::analysis
