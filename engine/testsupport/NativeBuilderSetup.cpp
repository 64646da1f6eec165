#include "testsupport/NativeBuilderSetup.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include "native/LLVMBuilder.h"
#include "core/ZavuvivivuConfig.h"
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

std::vector<std::string> irLines(const llvm::Function& function) {
  std::vector<std::string> lines;
  const std::string text = irText(function);
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

size_t foundInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < wanted.size() && line.find(wanted[at]) != std::string::npos) ++at;
  }
  return at;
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

int invokesOf(const llvm::Function& f, const std::string& callee) {
  int n = 0;
  for (const llvm::BasicBlock& block : f) {
    for (const llvm::Instruction& instruction : block) {
      if (const auto* invoke = llvm::dyn_cast<llvm::InvokeInst>(&instruction)) {
        if (invoke->getCalledFunction() != nullptr && invoke->getCalledFunction()->getName() == callee) ++n;
      }
    }
  }
  return n;
}

std::vector<std::string> blockNames(const llvm::Function& f) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock& block : f) names.push_back(block.getName().str());
  return names;
}

std::vector<std::string> calleesOf(const llvm::Function& f) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock& block : f) {
    for (const llvm::Instruction& instruction : block) {
      if (const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction)) {
        if (call->getCalledFunction() != nullptr) names.push_back(call->getCalledFunction()->getName().str());
      }
    }
  }
  return names;
}

std::string unwindBlockOf(const llvm::Function& f, const std::string& callee) {
  for (const llvm::BasicBlock& block : f) {
    for (const llvm::Instruction& instruction : block) {
      if (const auto* invoke = llvm::dyn_cast<llvm::InvokeInst>(&instruction)) {
        if (invoke->getCalledFunction() != nullptr && invoke->getCalledFunction()->getName() == callee) {
          return invoke->getUnwindDest()->getName().str();
        }
      }
    }
  }
  return "";
}

std::string verifierComplaints(const llvm::Module& module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  llvm::verifyModule(module, &out);
  return out.str();
}

}  // namespace com::veloq::zavuvivivu::testsupport
