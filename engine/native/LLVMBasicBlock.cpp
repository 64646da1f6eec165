/*
 * Makes the two basic blocks of a pair together, either appended to both functions or left
 * detached.
 */
#include "native/LLVMBasicBlock.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>

#include "native/LLVMAction.h"
#include "native/LLVMFunction.h"
#include "native/LLVMModule.h"

namespace com::veloq {

LLVMBasicBlock LLVMBasicBlock::Create(const std::string& name, const LLVMFunction& function) {
  LLVMBasicBlock block;
  // Without a normal-stream function both blocks stay detached.
  const bool attach = function.normal != nullptr;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // A detached block has no function to take an LLVM context from, so it uses the global one. A
    // block and the function it later joins must share a context.
    block[s] = llvm::BasicBlock::Create(function.normal != nullptr ? function[s]->getContext()
                                                                    : LLVMModule::globalContext(),
                                        name, attach ? function[s] : nullptr);
  }
  return block;
}

LLVMBasicBlock LLVMBasicBlock::Create(const std::string& name, LLVMAction* action) {
  return Create(name, action->getActionFunction());
}

// An empty pair has an empty name.
std::string LLVMBasicBlock::getName() const { return normal != nullptr ? normal->getName().str() : std::string(); }

}  // namespace com::veloq
