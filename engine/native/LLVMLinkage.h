// The LLVM linkage of each LLVMLinkage, for the native layer's sources that
// include LLVM themselves.
//
// Thread safety: a pure function.
#ifndef VQENGINE_NATIVE_LLVMLINKAGE_H
#define VQENGINE_NATIVE_LLVMLINKAGE_H

#include <llvm/IR/GlobalValue.h>

#include "native/LLVMFunction.h"

namespace com::veloq {

inline llvm::GlobalValue::LinkageTypes toLLVM(LLVMLinkage linkage) {
  switch (linkage) {
    case LLVMLinkage::Internal:
      return llvm::GlobalValue::InternalLinkage;
    case LLVMLinkage::Private:
      return llvm::GlobalValue::PrivateLinkage;
    case LLVMLinkage::AvailableExternally:
      return llvm::GlobalValue::AvailableExternallyLinkage;
    case LLVMLinkage::External:
      break;
  }
  return llvm::GlobalValue::ExternalLinkage;
}

}  // namespace com::veloq

#endif
