#include "types/NativeCompiler.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq {

namespace {

std::atomic<NativeCompiler*> compiler{nullptr};
std::mutex loading;

// The loader's text, taken over from the helper that allocated it.
std::string takeError(char* error) {
  std::string text = error != nullptr ? error : "";
  vq_free(error);
  return text;
}

// The folder of the library this function is linked into (the engine's),
// with its trailing '/'; empty when the loader cannot tell.
std::string engineLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&engineLibraryFolder), &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Opens the module beside the engine library, else by the loader's search;
// the error names the file and every reason.
void* openModule() {
  std::vector<std::string> candidates;
  const std::string folder = engineLibraryFolder();
  if (!folder.empty()) candidates.push_back(folder + NativeCompiler::kModuleName);
  candidates.emplace_back(NativeCompiler::kModuleName);
  std::string reasons;
  for (const std::string& candidate : candidates) {
    void* handle = nullptr;
    const std::string error = takeError(vq_loadLibraryUTF8(&handle, candidate.c_str()));
    if (handle != nullptr) return handle;
    reasons += (reasons.empty() ? "" : "; ") + error;
  }
  throw NativeCompilerUnavailable(std::string("Cannot load the native compiler ") + NativeCompiler::kModuleName +
                                  ": " + reasons);
}

}  // namespace

NativeCompiler* NativeCompiler::loaded() { return compiler.load(std::memory_order_acquire); }

void NativeCompiler::install(NativeCompiler* made) { compiler.store(made, std::memory_order_release); }

NativeCompiler& NativeCompiler::load() {
  if (NativeCompiler* ready = loaded()) return *ready;
  std::lock_guard<std::mutex> lock(loading);
  if (NativeCompiler* ready = loaded()) return *ready;
  // The module stays loaded for the rest of the process: the type modules
  // and actions it builds hold its code.
  void* handle = openModule();
  if (NativeCompiler* ready = loaded()) return *ready;
  takeError(vq_unloadLibrary(handle));
  throw NativeCompilerUnavailable(std::string("The native compiler ") + kModuleName + " installed no compiler");
}

}  // namespace com::veloq
