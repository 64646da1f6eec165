// LLVMExternal: a function that native code calls by name, described once
// for the whole process by its IR function type and IR name. LLVMBuiltin is
// an engine function (a run-time helper, exported under that same name) with
// one host address per stream: a stream whose address is null gets no call,
// which keeps the profiler's helpers out of the normal stream.
// LLVMClangFunction is a routine of the embedded maths module. Every module
// declares all of them when it starts (LLVMBuilder::setCurrentObject).
//
// Thread safety: made while the engine initialises and read-only afterwards;
// call runs on the compiling thread with that thread's builder.
#ifndef VQENGINE_NATIVE_LLVMEXTERNAL_H
#define VQENGINE_NATIVE_LLVMEXTERNAL_H

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/Twine.h>

#include <string>
#include <vector>

#include "native/LLVMFunction.h"
#include "native/LLVMSplit.h"
#include "native/LLVMValue.h"

namespace llvm {
class FunctionType;
class Type;
}  // namespace llvm

namespace com::veloq {

class LLVMBuilder;
class LLVMModule;

class LLVMExternal {
 public:
  // The function type result(arguments), not variadic; the name is copied.
  LLVMExternal(llvm::Type* result, const std::vector<llvm::Type*>& arguments, const std::string& name);
  virtual ~LLVMExternal() = default;
  LLVMExternal(const LLVMExternal&) = delete;
  LLVMExternal& operator=(const LLVMExternal&) = delete;

  // A call at the builder's insertion point, of the declaration in its
  // current module.
  virtual LLVMValue call(LLVMBuilder* builder, llvm::ArrayRef<LLVMValue> arguments, const llvm::Twine& name) = 0;

  // Declares the function in both stream modules of module: external, under
  // the plain name.
  LLVMFunction createFunctionForModule(LLVMModule* module) const;

  llvm::FunctionType* getFunctionType() const { return type_; }
  const std::string& getName() const { return name_; }

 private:
  llvm::FunctionType* type_;
  std::string name_;
};

class LLVMBuiltin : public LLVMExternal {
 public:
  // function is stored as the address of both streams; the entry appends
  // itself to globalBuiltins.
  template <class Result, class... Arguments>
  LLVMBuiltin(llvm::Type* result, const std::vector<llvm::Type*>& arguments, Result (*function)(Arguments...),
              const std::string& name)
      : LLVMExternal(result, arguments, name) {
    addresses_.normal = addresses_.profiling = reinterpret_cast<void*>(function);
    registerThis();
  }

  // A call in each stream whose address is set; null in the others.
  LLVMValue call(LLVMBuilder* builder, llvm::ArrayRef<LLVMValue> arguments, const llvm::Twine& name) override;

  void* getAddress(unsigned stream) const { return addresses_[stream]; }
  // A null address: no call in that stream from now on.
  void setAddress(unsigned stream, void* address) { addresses_[stream] = address; }

 private:
  void registerThis();

  LLVMSplit<void*> addresses_;
};

class LLVMClangFunction : public LLVMExternal {
 public:
  // The entry appends itself to globalClangFunctions.
  LLVMClangFunction(llvm::Type* result, const std::vector<llvm::Type*>& arguments, const std::string& name);

  // A call in both streams.
  LLVMValue call(LLVMBuilder* builder, llvm::ArrayRef<LLVMValue> arguments, const llvm::Twine& name) override;

  // Where the maths library was loaded: set once it is compiled.
  void* getAddress() const { return address_; }
  void setAddress(void* address) { address_ = address; }

 private:
  void* address_ = nullptr;
};

// Every entry made, in construction order; never emptied.
extern std::vector<LLVMBuiltin*> globalBuiltins;
extern std::vector<LLVMClangFunction*> globalClangFunctions;

}  // namespace com::veloq

#endif
