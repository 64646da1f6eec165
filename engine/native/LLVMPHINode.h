// LLVMPHINode: a pair of PHI nodes, one per stream.
//
// Thread safety: a plain value, used by the building thread only.
#ifndef VQENGINE_NATIVE_LLVMPHINODE_H
#define VQENGINE_NATIVE_LLVMPHINODE_H

#include "native/LLVMSplit.h"
#include "native/LLVMValue.h"

namespace llvm {
class PHINode;
}

namespace com::veloq {

class LLVMBasicBlock;

class LLVMPHINode : public LLVMSplit<llvm::PHINode*> {
 public:
  // Adds the incoming value of each stream from the block of that stream.
  void addIncoming(const LLVMValue& value, const LLVMBasicBlock& block) const;
  LLVMValue asValue() const;
  // The code generator keeps a PHI as a value (LLVMBuilder::addIncoming).
  operator LLVMValue() const { return asValue(); }
};

}  // namespace com::veloq

#endif
