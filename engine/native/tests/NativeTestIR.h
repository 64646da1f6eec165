// Small IR for the native back end's tests: functions written straight
// through the LLVM API into a module, the one-time set-up of the back end,
// and the capture of what the back end logs.
#ifndef VQENGINE_NATIVE_TESTS_NATIVETESTIR_H
#define VQENGINE_NATIVE_TESTS_NATIVETESTIR_H

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/LoggingService.h"
#include "native/LLVMModule.h"
#include "runtime/EngineLogger.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::nativetest {

inline llvm::LLVMContext& context() { return LLVMModule::globalContext(); }
inline llvm::Type* i64() { return llvm::Type::getInt64Ty(context()); }
inline llvm::Type* f64() { return llvm::Type::getDoubleTy(context()); }
inline llvm::PointerType* ptr() { return llvm::PointerType::getUnqual(context()); }

// i64 name() { return value; }
inline llvm::Function* defineConstant(llvm::Module& module, const std::string& name, int64_t value) {
  auto* function = llvm::Function::Create(llvm::FunctionType::get(i64(), false), llvm::GlobalValue::ExternalLinkage,
                                          name, module);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(context(), "entry", function));
  b.CreateRet(llvm::ConstantInt::get(i64(), value));
  return function;
}

// i64 name(ptr, ptr) { return value; }: an action's engine entry.
inline llvm::Function* defineEntry(llvm::Module& module, const std::string& name, int64_t value) {
  auto* function = llvm::Function::Create(llvm::FunctionType::get(i64(), {ptr(), ptr()}, false),
                                          llvm::GlobalValue::ExternalLinkage, name, module);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(context(), "entry", function));
  b.CreateRet(llvm::ConstantInt::get(i64(), value));
  return function;
}

// Prepares the process for native code once per test program, as an
// engine with the compiled runtime is (no cache).
inline void initialiseOnce() { zavuvivivu::testsupport::prepareNativeCodeOnce(); }

// Records the engine log for the life of the object, from DEBUG up.
class LogCapture {
 public:
  LogCapture() : saved_(zavuvivivu::logger) {
    recording_.tree.setThreshold(logging::LoggingService::DEBUG);
    zavuvivivu::logger = &recording_.tree;
  }
  ~LogCapture() { zavuvivivu::logger = saved_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> at(int level) { return recording_.linesAt(level); }
  std::vector<std::string> startingWith(const std::string& prefix) { return recording_.linesStartingWith(prefix); }
  bool contains(const std::string& text) {
    for (const auto& line : recording_.lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() { recording_.clear(); }

 private:
  zavuvivivu::testsupport::RecordingTree recording_;
  logging::LoggingService* saved_;
};

}  // namespace com::veloq::nativetest

#endif
