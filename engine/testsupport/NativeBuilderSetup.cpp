#include "testsupport/NativeBuilderSetup.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include "native/LLVMBuilder.h"
#include "server/ZavuvivivuConfig.h"
#include "testsupport/BuiltinTypes.h"

namespace com::veloq::zavuvivivu::testsupport {

void prepareNativeCodeOnce() {
  static const bool prepared = [] {
    initialiseTypesOnce();
    ZavuvivivuConfig config;
    config.runtimeCompiled = true;
    LLVMBuilder::initialise(config);
    return true;
  }();
  (void)prepared;
}

std::string irText(const llvm::Module& module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  module.print(out, nullptr);
  return out.str();
}

std::string irText(const llvm::Function& function) {
  std::string text;
  llvm::raw_string_ostream out(text);
  function.print(out);
  return out.str();
}

int callsOf(const llvm::Function& f, const std::string& callee) {
  int n = 0;
  for (const llvm::BasicBlock& block : f) {
    for (const llvm::Instruction& instruction : block) {
      if (const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction)) {
        if (call->getCalledFunction() != nullptr && call->getCalledFunction()->getName() == callee) ++n;
      }
    }
  }
  return n;
}

std::string verifierComplaints(const llvm::Module& module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  llvm::verifyModule(module, &out);
  return out.str();
}

}  // namespace com::veloq::zavuvivivu::testsupport
