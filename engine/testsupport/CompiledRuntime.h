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
// Thread safety: make and destroy on the test's main thread, while no
// compilation runs; scopes nest.
#ifndef VQENGINE_TESTSUPPORT_COMPILEDRUNTIME_H
#define VQENGINE_TESTSUPPORT_COMPILEDRUNTIME_H

#include <string>

namespace com::veloq::zavuvivivu::testsupport {

class CompiledRuntime {
 public:
  // cacheDir: the compiled-code cache's directory for this scope; empty
  // keeps the cache as it is.
  explicit CompiledRuntime(const std::string& cacheDir = "");
  ~CompiledRuntime();
  CompiledRuntime(const CompiledRuntime&) = delete;
  CompiledRuntime& operator=(const CompiledRuntime&) = delete;

 private:
  bool savedEnabled_;
  bool ownCache_;
  std::string savedCacheDir_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
