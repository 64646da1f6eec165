// LocalTrackingSupport: what the rules of the local-tracking walker
// (LocalTracking.g) do: size and seed the set of slots a nested action
// reads, mark a read in every live nested action, store the set.
//
// Thread safety: one walk, one thread.
#ifndef VQENGINE_COMPILER_ANALYSIS_LOCALTRACKINGSUPPORT_H
#define VQENGINE_COMPILER_ANALYSIS_LOCALTRACKINGSUPPORT_H

#include "compiler/analysis/AnalysisNodes.h"

struct LocalTracking_Ctx_struct;

namespace vqtl {
class BitSet;
}

namespace com::veloq::zavuvivivu::analysis {

// used becomes one clear bit per slot of nested, with bit 0 (the receiver)
// set unless nested is static. Nothing for a null action.
void beginUsedLocals(const ZavuvivivuAction* nested, vqtl::BitSet& used);
// Stores used as nested's usedLocals (nothing for a null action).
void storeUsedLocals(ZavuvivivuAction* nested, const vqtl::BitSet& used);
// A read of the name: when it names a local, its slot is marked in every
// live nested action (innermost first) that has more slots than the slot
// number.
void markRead(LocalTracking_Ctx_struct* ctx, Node* name);

}  // namespace com::veloq::zavuvivivu::analysis

#endif
