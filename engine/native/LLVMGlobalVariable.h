// LLVMGlobalVariable: a pair of global variables, one in each stream module
// of a native module, created with identical arguments. Engine addresses and
// exception records reach generated code through such pairs.
//
// Thread safety: a plain value, used by the building thread only.
#ifndef VQENGINE_NATIVE_LLVMGLOBALVARIABLE_H
#define VQENGINE_NATIVE_LLVMGLOBALVARIABLE_H

#include <string>

#include "native/LLVMFunction.h"
#include "native/LLVMSplit.h"
#include "native/LLVMValue.h"

namespace llvm {
class Constant;
class GlobalVariable;
class Type;
}  // namespace llvm

namespace com::veloq {

class LLVMModule;

class LLVMGlobalVariable : public LLVMSplit<llvm::GlobalVariable*> {
 public:
  LLVMGlobalVariable() = default;
  // The two globals, one in each stream module of module.
  LLVMGlobalVariable(LLVMModule* module, llvm::Type* type, bool isConstant, LLVMLinkage linkage,
                     llvm::Constant* initializer, const std::string& name);

  bool empty() const { return normal == nullptr; }
  LLVMValue asValue() const;
};

}  // namespace com::veloq

#endif
