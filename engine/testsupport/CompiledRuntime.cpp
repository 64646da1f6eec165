#include "testsupport/CompiledRuntime.h"

#include "core/ZavuvivivuImplementation.h"
#include "native/LLVMModule.h"
#include "testsupport/NativeBuilderSetup.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Opens the cache in directory, or leaves it closed when directory is empty.
void useCache(const std::string& directory) {
  LLVMModule::closeCache();
  LLVMModule::cacheDir = directory;
  if (!directory.empty()) LLVMModule::openCache();
}

}  // namespace

CompiledRuntime::CompiledRuntime(const std::string& cacheDir)
    : savedEnabled_(ZavuvivivuImplementation::llvmRuntimeEnabled.load()),
      ownCache_(!cacheDir.empty()),
      savedCacheDir_(LLVMModule::cacheDir) {
  prepareNativeCodeOnce();
  if (ownCache_) useCache(cacheDir);
  ZavuvivivuImplementation::llvmRuntimeEnabled = true;
}

CompiledRuntime::~CompiledRuntime() {
  ZavuvivivuImplementation::llvmRuntimeEnabled = savedEnabled_;
  if (!ownCache_) return;
  try {
    useCache(savedCacheDir_);
  } catch (const std::exception&) {
    // The earlier directory went away meanwhile: the cache stays closed.
    LLVMModule::cacheDir.clear();
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport
