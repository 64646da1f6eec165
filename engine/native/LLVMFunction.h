// LLVMFunction: a pair of IR functions, the first in a module's normal-stream
// LLVM module, the second in its profiling-stream module, with the same type
// and linkage. Functions of ROZ code carry the stream's prefix in their names
// so that both copies can live in one shared object; run-time helpers keep
// their plain names.
//
// Thread safety: a plain value, used by the building thread only.
#ifndef VQENGINE_NATIVE_LLVMFUNCTION_H
#define VQENGINE_NATIVE_LLVMFUNCTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "native/LLVMSplit.h"
#include "native/LLVMValue.h"

namespace llvm {
class Function;
class FunctionType;
}  // namespace llvm

namespace com::veloq {

class LLVMBasicBlock;
class LLVMModule;

// The linkages that native code uses, kept free of LLVM's headers.
enum class LLVMLinkage : uint8_t { External, Internal, Private, AvailableExternally };

class LLVMFunction : public LLVMSplit<llvm::Function*> {
 public:
  // One function in each of the module's two LLVM modules. With mangle set,
  // each is named by the module's mangling for its stream (escaped, stream
  // prefix added); without it both carry name unchanged. Without a module
  // the two functions belong to none.
  static LLVMFunction Create(llvm::FunctionType* type, LLVMLinkage linkage, const std::string& name,
                             LLVMModule* module, bool mangle);

  bool empty() const { return normal == nullptr; }
  void setLinkage(LLVMLinkage linkage) const;
  // Appends each block at the end of its function.
  void addBasicBlock(const LLVMBasicBlock& block) const;
  // The arguments as pairs, in parameter order.
  std::vector<LLVMValue> args() const;
  // The normal-stream function's name.
  std::string getName() const;
  // The pair as values (a callee).
  LLVMValue asValue() const;
};

}  // namespace com::veloq

#endif
