#include "native/LoopChecksPass.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Passes/PassBuilder.h>

#include <string>
#include <vector>

#include "runtime/EngineLogger.h"

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::engineLog;

llvm::Function* LoopChecksPass::checkFunction = nullptr;

uint64_t LoopChecksPass::checkCount(uint64_t cost) {
  const uint64_t shift = 3 * cost / 2;
  return shift >= 5 ? 0 : 31u >> shift;
}

namespace {

// A call or invoke of ROZ code: a callee named ".epl." followed by more.
bool callsRozCode(const llvm::Instruction& instruction) {
  const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
  if (call == nullptr) return false;
  const llvm::Value* callee = call->getCalledOperand();
  if (callee == nullptr || !callee->hasName()) return false;
  const llvm::StringRef name = callee->getName();
  return name.size() > 4 && name.starts_with(".epl.");
}

}  // namespace

uint64_t LoopChecksPass::getSubLoopDepthCost(llvm::Loop* loop, bool& foundCall) {
  const std::vector<llvm::Loop*> subLoops(loop->getSubLoops().begin(), loop->getSubLoops().end());
  uint64_t cost = 0;
  for (llvm::Loop* sub : subLoops) {
    const uint64_t subCost = getSubLoopDepthCost(sub, foundCall) + 1;
    if (subCost > cost) cost = subCost;
  }
  if (!foundCall) {
    for (llvm::BasicBlock* block : loop->blocks()) {
      for (const llvm::Instruction& instruction : *block) {
        if (callsRozCode(instruction)) {
          foundCall = true;
          break;
        }
      }
      if (foundCall) break;
    }
    if (foundCall) cost += 3;
  }
  return cost;
}

bool LoopChecksPass::runOnLoop(llvm::Loop* loop) {
  llvm::BasicBlock* header = loop->getHeader();
  llvm::Function* function = header->getParent();
  llvm::BasicBlock* predecessor = loop->getLoopPredecessor();
  if (predecessor == nullptr || function->arg_empty()) {
    // The loop optimiser gives every loop a preheader; a loop that still has
    // none (entered from several places) is left without checks rather
    // than ending the process.
    engineLog(LoggingService::ERROR, "Cannot analyse loop in func %s : predecessor = %p",
              function->getName().str().c_str(), static_cast<void*>(predecessor));
    return true;
  }
  llvm::Value* instance = function->getArg(0);
  llvm::Type* int64 = llvm::Type::getInt64Ty(function->getContext());

  llvm::IRBuilder<> builder(header, header->getFirstInsertionPt());
  llvm::PHINode* counter = builder.CreatePHI(int64, 2, "prevloopcounter");
  counter->addIncoming(llvm::ConstantInt::get(int64, 0), predecessor);

  bool foundCall = false;
  const uint64_t cost = getSubLoopDepthCost(loop, foundCall);
  const uint64_t count = checkCount(cost);
  engineLog(LoggingService::DEBUG,
            "LLVM loop checks pass: Using a checkCount of %lu for loop in %s which contains %lu subloops (or calls) "
            "(After inlining)",
            static_cast<unsigned long>(count), function->getName().str().c_str(), static_cast<unsigned long>(cost));

  builder.SetInsertPoint(header, header->getFirstInsertionPt());
  llvm::Value* next = builder.CreateCall(checkFunction, {instance, counter, llvm::ConstantInt::get(int64, count)});

  // One incoming entry per branch into the header from inside the loop (a
  // block that branches there twice is listed twice).
  std::vector<llvm::BasicBlock*> latches;
  for (llvm::BasicBlock* from : llvm::predecessors(header))
    if (from != predecessor) latches.push_back(from);
  for (llvm::BasicBlock* latch : latches) counter->addIncoming(next, latch);
  return true;
}

llvm::PreservedAnalyses LoopChecksPass::run(llvm::Loop& loop, llvm::LoopAnalysisManager& /*manager*/,
                                            llvm::LoopStandardAnalysisResults& /*results*/,
                                            llvm::LPMUpdater& /*updater*/) {
  // Definitions imported for inlining (available_externally) are not
  // emitted from this module; their own module instrumented them.
  if (checkFunction == nullptr || loop.getHeader()->getParent()->hasAvailableExternallyLinkage()) {
    return llvm::PreservedAnalyses::all();
  }
  runOnLoop(&loop);
  // The control flow is unchanged: a PHI node and a call were added.
  return llvm::getLoopPassPreservedAnalyses();
}

void addLoopchecksFunction(llvm::PassBuilder& builder) {
  builder.registerLoopOptimizerEndEPCallback(
      [](llvm::LoopPassManager& loops, llvm::OptimizationLevel) { loops.addPass(LoopChecksPass()); });
}

}  // namespace com::veloq
