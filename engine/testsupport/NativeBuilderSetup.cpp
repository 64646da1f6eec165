#include "testsupport/NativeBuilderSetup.h"

#include <llvm/IR/Function.h>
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

std::string verifierComplaints(const llvm::Module& module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  llvm::verifyModule(module, &out);
  return out.str();
}

}  // namespace com::veloq::zavuvivivu::testsupport
