/*
 * Creates one global per stream with the same arguments and pairs them as a value.
 */
#include "native/LLVMGlobalVariable.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

#include "native/LLVMLinkage.h"
#include "native/LLVMModule.h"

namespace com::veloq {

LLVMGlobalVariable::LLVMGlobalVariable(LLVMModule* module, llvm::Type* type, bool isConstant, LLVMLinkage linkage,
                                       llvm::Constant* initializer, const std::string& name) {
  // Passing the module to the constructor inserts the global there, and that module then owns and
  // frees it.
  for (unsigned s = 0; s < kStreamCount; ++s) {
    (*this)[s] = new llvm::GlobalVariable(*module->getModule(s), type, isConstant, toLLVM(linkage), initializer, name);
  }
}

LLVMValue LLVMGlobalVariable::asValue() const { return LLVMValue(normal, profiling); }

}  // namespace com::veloq
