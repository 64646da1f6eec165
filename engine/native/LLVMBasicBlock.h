// LLVMBasicBlock: a pair of basic blocks, one per stream, created together
// in the two copies of a function (or detached, to be appended later).
//
// Thread safety: a plain value, used by the building thread only.
#ifndef VQENGINE_NATIVE_LLVMBASICBLOCK_H
#define VQENGINE_NATIVE_LLVMBASICBLOCK_H

#include <string>

#include "native/LLVMSplit.h"

namespace llvm {
class BasicBlock;
}

namespace com::veloq {

class LLVMAction;
class LLVMFunction;

class LLVMBasicBlock : public LLVMSplit<llvm::BasicBlock*> {
 public:
  // A block called name at the end of each function of the pair; detached
  // blocks when the pair has no normal-stream function.
  static LLVMBasicBlock Create(const std::string& name, const LLVMFunction& function);
  // The same inside the action's action function pair.
  static LLVMBasicBlock Create(const std::string& name, LLVMAction* action);

  bool empty() const { return normal == nullptr; }
  std::string getName() const;
};

}  // namespace com::veloq

#endif
