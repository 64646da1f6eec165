#include "native/LLVMModule.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include "native/LLVMBuilder.h"
#include "native/LLVMTypes.h"
#include "native/Mangler.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {

const char* const LLVMModule::dataLayoutStr = "e-m:e-i64:64-f80:128-n8:16:32:64-S128";
const char* const LLVMModule::targetTripleStr = "x86_64-unknown-linux-gnu";

llvm::LLVMContext& LLVMModule::globalContext() {
  // Made on first use and kept to the end of the process, so that modules
  // of types destroyed at exit still find it.
  static llvm::LLVMContext* context = new llvm::LLVMContext();
  return *context;
}

LLVMModule::LLVMModule(const char* name) : name_(name) {
  modules_.normal = std::make_unique<llvm::Module>(name_ + ".normal", globalContext());
  modules_.profiling = std::make_unique<llvm::Module>(name_ + ".profiling", globalContext());
  for (unsigned s = 0; s < kStreamCount; ++s) {
    modules_[s]->setDataLayout(dataLayoutStr);
    modules_[s]->setTargetTriple(targetTripleStr);
  }
}

LLVMModule::~LLVMModule() {
  globals_.clear();
  modules_.profiling.reset();
  modules_.normal.reset();
}

std::string LLVMModule::mangleName(std::string_view text, bool profiling, bool escape, bool withPrefix) {
  const unsigned index = !withPrefix ? 0 : (profiling ? 2 : 1);
  return Mangler::mangle(text, index, escape);
}

LLVMFunction LLVMModule::getFunction(std::string_view text) const {
  LLVMFunction function;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    function[s] = modules_[s]->getFunction(mangleName(text, s == kProfilingStream, true, true));
  }
  if (function.normal == nullptr || function.profiling == nullptr) return LLVMFunction();
  return function;
}

namespace {

std::string actionFunctionName(zavuvivivu::ZavuvivivuAction* action) {
  return action->getOwner()->getFullName() + "." + action->getName();
}

}  // namespace

LLVMFunction LLVMModule::declareAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action) {
  zavuvivivu::ZavuvivivuDynamicCallableType* signature = action->getCallableType();
  std::vector<llvm::Type*> parameters{LLVMTypes::int8_ptr_t};
  for (zavuvivivu::ZavuvivivuType* type : signature->getParamTypes()) parameters.push_back(builder->getLLVMType(type));
  auto* type = llvm::FunctionType::get(builder->getLLVMType(signature->getReturnType()), parameters, false);
  return LLVMFunction::Create(type, LLVMLinkage::External, actionFunctionName(action), this, true);
}

LLVMFunction LLVMModule::declareOtherAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action) {
  LLVMFunction found = getFunction(actionFunctionName(action));
  return found.empty() ? declareAction(builder, action) : found;
}

LLVMGlobalVariable LLVMModule::lookupOrAddSymbol(const std::string& name, llvm::Type* type, const void* address,
                                                 bool escape) {
  std::string symbol = escape ? Mangler::mangle(name, 0, true) : name;
  auto found = globals_.find(symbol);
  if (found != globals_.end()) return found->second.first;
  LLVMGlobalVariable globals(this, type, true, LLVMLinkage::External, nullptr, symbol);
  globals_.emplace(std::move(symbol), std::make_pair(globals, address));
  return globals;
}

LLVMGlobalVariable LLVMModule::newGlobalVException(llvm::Type* type, std::shared_ptr<VeloqException_t> record) {
  const void* address = record.get();
  exceptions_.push_back(std::move(record));
  const std::string name = ".epl.exception." + name_ + ".except" + std::to_string(exceptionCounter_++);
  return lookupOrAddSymbol(name, type, address, true);
}

}  // namespace com::veloq
