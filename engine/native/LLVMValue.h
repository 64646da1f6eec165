// LLVMValue: a pair of IR values, one per stream (LLVMSplit.h), which every
// native-code emitter takes and returns. An empty pair (both null) stands for
// "no value" where an operand is optional.
//
// Thread safety: a plain value; the IR it names belongs to the one thread
// that builds it.
#ifndef VQENGINE_NATIVE_LLVMVALUE_H
#define VQENGINE_NATIVE_LLVMVALUE_H

#include <string>

#include "native/LLVMSplit.h"

namespace llvm {
class Type;
class Value;
}  // namespace llvm

namespace com::veloq {

class LLVMValue : public LLVMSplit<llvm::Value*> {
 public:
  LLVMValue() = default;
  LLVMValue(llvm::Value* normalValue, llvm::Value* profilingValue) {
    normal = normalValue;
    profiling = profilingValue;
  }
  // One value serving both streams (constants are unique in the one context).
  static LLVMValue both(llvm::Value* value) { return LLVMValue(value, value); }

  bool empty() const { return normal == nullptr && profiling == nullptr; }
  // The IR type of the normal-stream value, and that type printed.
  llvm::Type* getType() const;
  std::string getTypeName() const;
  // On a pair of calls or invokes: the function-level nounwind, respectively
  // noreturn, attribute on both.
  void setDoesNotThrow() const;
  void setDoesNotReturn() const;
};

}  // namespace com::veloq

#endif
