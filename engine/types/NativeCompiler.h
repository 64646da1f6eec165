// NativeCompiler: the engine's one door to the LLVM-based native compiler.
// The compiler (the builder, the type modules, the native code generator)
// lives in a module of its own, "libvqnativecompiler.so", which brings in
// LLVM; the engine opens it the first time native code is needed (the
// compiled runtime being initialised), so a process that never compiles
// native code never maps LLVM. Running code that was compiled needs no
// LLVM: the runner and the run-time helpers stay in the engine.
//
// The module is looked for beside the engine library, then on the loader's
// search path. As it loads, it registers the native code generator in the
// walker table (compiler/TreeWalkers.h) and installs its one compiler here,
// so a process that links the module itself (the native layer's tests)
// finds it already loaded.
//
// Thread safety: load() may be called from any thread; the first call loads
// the module once. The compiler's own operations follow the builder's rules
// (native/LLVMBuilder.h): one compiling thread at a time.
#ifndef VQENGINE_TYPES_NATIVECOMPILER_H
#define VQENGINE_TYPES_NATIVECOMPILER_H

#include <stdexcept>
#include <string>

namespace com::veloq::zavuvivivu {
struct NativeRuntimeConfig;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

class LLVMModule;

// The module could not be loaded or is not the compiler's: names the file
// and the loader's reason.
class NativeCompilerUnavailable : public std::runtime_error {
 public:
  explicit NativeCompilerUnavailable(const std::string& message) : std::runtime_error(message) {}
};

class NativeCompiler {
 public:
  // The module's file name.
  static constexpr const char* kModuleName = "libvqnativecompiler.so";

  // The compiler, its module loaded on the first call. Throws
  // NativeCompilerUnavailable when the module cannot be loaded or installs
  // no compiler.
  static NativeCompiler& load();
  // The compiler when its module is loaded, else null; never loads it.
  static NativeCompiler* loaded();
  // Called once by the module while it loads, with its compiler, which
  // lives as long as the process.
  static void install(NativeCompiler* compiler);

  // Prepares the process for native code when the configuration selects the
  // compiled runtime (LLVMBuilder::initialise).
  virtual void initialise(const zavuvivivu::NativeRuntimeConfig& config) = 0;
  // Whether initialise prepared native code.
  virtual bool initialised() = 0;
  // Compiles, loads and binds the type module of owner (LLVMModule::build).
  virtual void build(LLVMModule* module, zavuvivivu::ZavuvivivuTypeDependent* owner) = 0;
  // Frees a type module that an engine object owns.
  virtual void destroy(LLVMModule* module) = 0;

 protected:
  NativeCompiler() = default;
  ~NativeCompiler() = default;
};

}  // namespace com::veloq

#endif
