/*
 * Records which local slots the code of a nested action reads, as a bit set with one bit per slot.
 * A set passes through three steps: it is sized and seeded, then filled by markRead while its
 * scope is on the walker's stack, then copied to the action.
 */
#include "compiler/analysis/LocalTrackingSupport.h"

#include "LocalTracking.h"
#include "compiler/ASTNode.h"
#include "types/ZavuvivivuAction.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu::analysis {

namespace {
unsigned slotsOf(const ZavuvivivuAction* action) { return static_cast<unsigned>(action->members.count()); }
}  // namespace

void beginUsedLocals(const ZavuvivivuAction* nested, vqtl::BitSet& used) {
  if (nested == nullptr) return;
  used.size(slotsOf(nested));
  if (!nested->isStatic && used.size() > 0) used.set(0, true);
}

void storeUsedLocals(ZavuvivivuAction* nested, const vqtl::BitSet& used) {
  if (nested == nullptr) return;
  if (nested->usedLocals) {
    *nested->usedLocals = used;
  } else {
    nested->usedLocals = used;
  }
}

void markRead(LocalTracking_Ctx_struct* ctx, Node* name) {
  const ANTLR3_UINT32 live = ctx->pLocalTracking_actionNestedStack_limit;
  if (live == 0) return;
  const ASTNode* annotation = meta(ctx->pTreeParser->rec, name);
  if (!annotation->result.isLocal()) return;
  const unsigned slot = annotation->index;
  for (ANTLR3_UINT32 i = live; i-- > 0;) {
    auto* record = static_cast<pLocalTracking_actionNested_SCOPE>(
        ctx->pLocalTracking_actionNestedStack->get(ctx->pLocalTracking_actionNestedStack, i));
    // The slot test keeps the write inside the set: slot 5 is marked for an action with 6 slots
    // and skipped for one with 5.
    if (record->nestedAction != nullptr && slot < slotsOf(record->nestedAction)) record->used->set(slot, true);
  }
}

}  // namespace com::veloq::zavuvivivu::analysis
