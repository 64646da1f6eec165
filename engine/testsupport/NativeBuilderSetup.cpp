#include "testsupport/NativeBuilderSetup.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMSplit.h"
#include "server/ZavuvivivuConfig.h"
#include "testsupport/BuiltinTypes.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Never called: the programs that use it only build IR.
void helperStandIn() {}

}  // namespace

void prepareNativeCodeOnce() {
  static const bool prepared = [] {
    initialiseTypesOnce();
    ZavuvivivuConfig config;
    config.runtimeCompiled = true;
    LLVMBuilder::initialise(config);
    for (LLVMBuiltin* builtin : globalBuiltins) {
      if (builtin->getAddress(kNormalStream) == nullptr && builtin->getAddress(kProfilingStream) == nullptr) {
        const bool profilerOnly = builtin == addActionToProfilerBuiltin || builtin == removeActionFromProfilerBuiltin ||
                                  builtin == resetProfilerStackBuiltin;
        if (!profilerOnly) builtin->setAddress(kNormalStream, reinterpret_cast<void*>(&helperStandIn));
        builtin->setAddress(kProfilingStream, reinterpret_cast<void*>(&helperStandIn));
      }
    }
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
