// LLVMModule: the native module of one ROZ type (or a scratch module named
// "temporary"): its two LLVM modules, one per stream, filled by the builder
// in step, the engine addresses and exception records its code refers to by
// name, and its loop check function. The builder's side lives here: action
// declarations, engine address symbols and exception records.
//
// Thread safety: built by one thread at a time (native compilation runs on
// the injecting thread); every module shares the process's one LLVM context.
#ifndef VQENGINE_NATIVE_LLVMMODULE_H
#define VQENGINE_NATIVE_LLVMMODULE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/LLVMFunction.h"
#include "native/LLVMGlobalVariable.h"
#include "native/LLVMSplit.h"
#include "native/VeloqException_t.h"

namespace llvm {
class LLVMContext;
class Module;
class Type;
}  // namespace llvm

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}

namespace com::veloq {

class LLVMBuilder;

class LLVMModule {
 public:
  // The symbol name, the pair of global declarations and the engine address.
  using Globals = std::map<std::string, std::pair<LLVMGlobalVariable, const void*>>;

  // The process's one LLVM context: every module, parse and clone uses it.
  static llvm::LLVMContext& globalContext();
  // The data layout and triple that both stream modules get.
  static const char* const dataLayoutStr;
  static const char* const targetTripleStr;

  // Both stream modules (identifiers name + ".normal" and name + ".profiling")
  // in the shared context, with the data layout and triple above.
  explicit LLVMModule(const char* name);
  ~LLVMModule();
  LLVMModule(const LLVMModule&) = delete;
  LLVMModule& operator=(const LLVMModule&) = delete;

  const std::string& getName() const { return name_; }
  llvm::Module* getModule(unsigned stream) const { return modules_[stream].get(); }

  // text mangled with escaping when escape is set, behind the stream's prefix
  // when withPrefix is set.
  static std::string mangleName(std::string_view text, bool profiling, bool escape, bool withPrefix);
  // The pair of functions named text mangled with escaping for each stream;
  // empty when either is missing.
  LLVMFunction getFunction(std::string_view text) const;

  // The action function pair of an action of this module: owner name + "." +
  // action name, external and mangled, returning the native type of the
  // action's result and taking the instance and the parameters.
  LLVMFunction declareAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action);
  // The same for an action of another object: found by name when both
  // streams have it, declared otherwise.
  LLVMFunction declareOtherAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action);

  // The engine address symbol called name (escaped when escape is set): a
  // constant external global of type, made on first use; the address is
  // what the symbol is defined as when the module is linked.
  LLVMGlobalVariable lookupOrAddSymbol(const std::string& name, llvm::Type* type, const void* address,
                                       bool escape);
  // Keeps record and gives the globals that stand for it,
  // ".epl.exception." + name + ".except" + a number counted from 0.
  LLVMGlobalVariable newGlobalVException(llvm::Type* type, std::shared_ptr<VeloqException_t> record);

  const Globals& getGlobals() const { return globals_; }
  const std::vector<std::shared_ptr<VeloqException_t>>& getExceptionRecords() const { return exceptions_; }

  const LLVMFunction& getCheckFunction() const { return checkFunction_; }
  void setCheckFunction(const LLVMFunction& function) { checkFunction_ = function; }

 private:
  // Destroyed profiling first, then normal (see the destructor).
  LLVMSplit<std::unique_ptr<llvm::Module>> modules_;
  std::string name_;
  std::vector<std::shared_ptr<VeloqException_t>> exceptions_;
  uint32_t exceptionCounter_ = 0;
  Globals globals_;
  LLVMFunction checkFunction_;
};

}  // namespace com::veloq

#endif
