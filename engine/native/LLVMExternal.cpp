/*
 * Describes the functions that generated code calls by name and emits those calls. Making an entry
 * puts it on a process-wide list. For a call, the builder supplies the entry's declaration in its
 * current module and the instruction is created from that pair.
 */
#include "native/LLVMExternal.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>

#include "native/BaseChildBuilder.h"
#include "native/LLVMBuilder.h"

namespace com::veloq {

// The lists hold bare pointers and own nothing, so an entry has to live as long as the lists are
// read.
std::vector<LLVMBuiltin*> globalBuiltins;
std::vector<LLVMClangFunction*> globalClangFunctions;

LLVMExternal::LLVMExternal(llvm::Type* result, const std::vector<llvm::Type*>& arguments, const std::string& name)
    : type_(llvm::FunctionType::get(result, arguments, false)), name_(name) {}

LLVMFunction LLVMExternal::createFunctionForModule(LLVMModule* module) const {
  return LLVMFunction::Create(type_, LLVMLinkage::External, name_, module, false);
}

void LLVMBuiltin::registerThis() { globalBuiltins.push_back(this); }

LLVMValue LLVMBuiltin::call(LLVMBuilder* builder, llvm::ArrayRef<LLVMValue> arguments, const llvm::Twine& name) {
  const LLVMFunction& function = builder->helperDeclaration(this);
  LLVMValue calls;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // A stream without an address or a declaration is skipped, and its half of the returned pair
    // stays null.
    if (addresses_[s] == nullptr || function[s] == nullptr) continue;
    std::vector<llvm::Value*> values;
    values.reserve(arguments.size());
    for (const LLVMValue& argument : arguments) values.push_back(argument[s]);
    calls[s] = builder->stream(s).CreateCall(function[s], values, name);
  }
  return calls;
}

LLVMClangFunction::LLVMClangFunction(llvm::Type* result, const std::vector<llvm::Type*>& arguments,
                                     const std::string& name)
    : LLVMExternal(result, arguments, name) {
  globalClangFunctions.push_back(this);
}

LLVMValue LLVMClangFunction::call(LLVMBuilder* builder, llvm::ArrayRef<LLVMValue> arguments,
                                  const llvm::Twine& name) {
  // No address is tested here, unlike in LLVMBuiltin::call, so the call goes into both streams.
  const LLVMFunction& function = builder->helperDeclaration(this);
  return builder->CreateCall(function, std::vector<LLVMValue>(arguments.begin(), arguments.end()), name.str());
}

}  // namespace com::veloq
