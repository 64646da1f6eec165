// testsupport::CompiledRuntime: a scope in which ROZ compiles to native code
// and runs as native code, as in an engine started with the compiled runtime.
// The first scope of a test program prepares the process for native code
// (LLVMBuilder::initialise, once per process); every scope turns the
// compiled runtime on for its life and puts the previous setting back when
// it ends, so that RozRunner and UnitCompilation made inside it compile
// their actions natively and MThread runs them through the native runner.
//
//   testsupport::CompiledRuntime compiled;
//   testsupport::RozRunner roz;
//   EXPECT_EQ(std::vector<std::string>{"3"}, roz.run("monitor M { action onload() { print (1 + 2).toString(); } }").printed);
//
// With a cache directory, compiled code is kept in it and found there again
// by later compilations of the same source (the directory is used only for
// the scope's life; the one before it, if any, is reopened at the end).
//
// While a scope lives, every type's native modules are kept as the builder
// left them (before optimisation), a copy per type replaced by the type's
// next compilation, so that tests can read the IR of an action's functions
// in both streams (builtFunction, builtModule; NativeBuilderSetup.h prints
// and inspects them). The copies go with the outermost scope.
//
// Thread safety: make and destroy on the test's main thread, while no
// compilation runs; scopes nest. Read the copies while no compilation runs.
#ifndef VQENGINE_TESTSUPPORT_COMPILEDRUNTIME_H
#define VQENGINE_TESTSUPPORT_COMPILEDRUNTIME_H

#include <string>
#include <vector>

namespace llvm {
class Function;
class Module;
}  // namespace llvm

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class CompiledRuntime {
 public:
  // cacheDir: the compiled-code cache's directory for this scope; empty
  // keeps the cache as it is.
  explicit CompiledRuntime(const std::string& cacheDir = "");
  ~CompiledRuntime();
  CompiledRuntime(const CompiledRuntime&) = delete;
  CompiledRuntime& operator=(const CompiledRuntime&) = delete;

  // The module of stream (kNormalStream 0, kProfilingStream 1) of the type
  // of full name typeName, as last built in a live scope; null when none.
  static const llvm::Module* builtModule(const std::string& typeName, unsigned stream);
  // The function of action in stream, from its owner's built module; null
  // when none.
  static const llvm::Function* builtFunction(const ZavuvivivuAction* action, unsigned stream);
  // The function in stream named text (owner full name "." name, as the
  // module names an action's or a nested action's function) of the type
  // typeName's built module; null when none.
  static const llvm::Function* builtFunction(const std::string& typeName, const std::string& text, unsigned stream);

 private:
  bool savedEnabled_;
  bool outermost_;
  bool ownCache_;
  std::string savedCacheDir_;
};

// The listing of type's action when source is compiled by the byte-code
// build and again by the native build (in a CompiledRuntime scope; each in a
// runner of its own): both must compile it without errors and emit the same
// code.
std::vector<std::string> listingOfBothBuilds(const std::string& source, const std::string& type,
                                             const std::string& action);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
