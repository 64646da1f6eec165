// LoopChecksPass: the loop pass that lets the engine stop a killed monitor
// instance and reschedule a context that has run too long inside native
// loops that never call back into the engine.
//
// It threads a 64-bit counter through every loop (a PHI node
// "prevloopcounter" in the header, 0 on entry) and calls the module's check
// function at the header with the instance, the counter and a mask; the
// check function adds 1 and runs the engine's checks when the new counter has
// no bit in common with the mask. The mask (checkCount) shrinks with the work
// one iteration can do: 31 for an innermost loop without calls of ROZ code,
// down to 0 (check every iteration) for deep nests or loops that call other
// ROZ functions.
//
// The pass runs at the end of the loop optimiser of every type module
// (addLoopchecksFunction registers it); the compile pipeline follows it with
// an inliner at threshold 200, which can inline the small check function.
//
// Thread safety: none. checkFunction is process-wide and set before each
// module is optimised; compilations run one at a time.
#ifndef VQENGINE_NATIVE_LOOPCHECKSPASS_H
#define VQENGINE_NATIVE_LOOPCHECKSPASS_H

#include <cstdint>

#include <llvm/IR/PassManager.h>
#include <llvm/Transforms/Scalar/LoopPassManager.h>

namespace llvm {
class Function;
class Loop;
class PassBuilder;
}  // namespace llvm

namespace com::veloq {

class LoopChecksPass : public llvm::PassInfoMixin<LoopChecksPass> {
 public:
  // The check function of the module being optimised (i8* instance, i64
  // counter, i64 mask) -> i64; null leaves loops alone.
  static llvm::Function* checkFunction;

  // 31 >> (3 * cost / 2), 0 from cost 4 on.
  static uint64_t checkCount(uint64_t cost);

  // The cost of a loop: 0 without subloops, else the largest subloop cost
  // + 1; + 3 at the deepest level whose blocks first show a call or invoke
  // of a function named ".epl." + more (which sets foundCall for the rest of
  // the walk).
  static uint64_t getSubLoopDepthCost(llvm::Loop* loop, bool& foundCall);

  // Instruments one loop (in loop-simplified form: it has a preheader);
  // returns true.
  bool runOnLoop(llvm::Loop* loop);

  // The new pass manager's entry.
  llvm::PreservedAnalyses run(llvm::Loop& loop, llvm::LoopAnalysisManager& manager,
                              llvm::LoopStandardAnalysisResults& results, llvm::LPMUpdater& updater);
};

// Registers LoopChecksPass at the end of the loop optimiser of pipelines
// built by the pass builder.
void addLoopchecksFunction(llvm::PassBuilder& builder);

}  // namespace com::veloq

#endif
