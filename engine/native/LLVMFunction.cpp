/*
 * Creates and handles functions in pairs, one per stream, so that the building code can treat both
 * copies as one. Create leaves each function in its own stream's LLVM module, and the other
 * methods apply one operation to both halves.
 */
#include "native/LLVMFunction.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include "native/LLVMBasicBlock.h"
#include "native/LLVMLinkage.h"
#include "native/LLVMModule.h"

namespace com::veloq {

LLVMFunction LLVMFunction::Create(llvm::FunctionType* type, LLVMLinkage linkage, const std::string& name,
                                  LLVMModule* module, bool mangle) {
  LLVMFunction function;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Only the stream flag differs between the two mangled names; plain names may be equal because
    // each lives in a separate LLVM module.
    const std::string symbol =
        mangle ? LLVMModule::mangleName(name, s == kProfilingStream, true, true) : name;
    function[s] = llvm::Function::Create(type, toLLVM(linkage), symbol,
                                         module != nullptr ? module->getModule(s) : nullptr);
  }
  return function;
}

void LLVMFunction::setLinkage(LLVMLinkage linkage) const {
  for (unsigned s = 0; s < kStreamCount; ++s) (*this)[s]->setLinkage(toLLVM(linkage));
}

void LLVMFunction::addBasicBlock(const LLVMBasicBlock& block) const {
  for (unsigned s = 0; s < kStreamCount; ++s) block[s]->insertInto((*this)[s]);
}

std::vector<LLVMValue> LLVMFunction::args() const {
  std::vector<LLVMValue> arguments;
  // Both functions have the same type, so the normal one's count serves for both.
  for (unsigned i = 0; i < normal->arg_size(); ++i) arguments.emplace_back(normal->getArg(i), profiling->getArg(i));
  return arguments;
}

std::string LLVMFunction::getName() const { return normal != nullptr ? normal->getName().str() : std::string(); }

LLVMValue LLVMFunction::asValue() const { return LLVMValue(normal, profiling); }

}  // namespace com::veloq
