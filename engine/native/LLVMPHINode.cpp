/*
 * Joins each stream's PHI node with values and blocks of that same stream, so the two streams'
 * control flows stay separate.
 */
#include "native/LLVMPHINode.h"

#include <llvm/IR/Instructions.h>

#include "native/LLVMBasicBlock.h"

namespace com::veloq {

void LLVMPHINode::addIncoming(const LLVMValue& value, const LLVMBasicBlock& block) const {
  for (unsigned s = 0; s < kStreamCount; ++s) (*this)[s]->addIncoming(value[s], block[s]);
}

LLVMValue LLVMPHINode::asValue() const { return LLVMValue(normal, profiling); }

}  // namespace com::veloq
