// Dynamic libraries loaded by UTF-8 file name, with the loader's own error texts.
#include "vqcommon/vq_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace {

// The loader's text of the last failure on this thread.
char* loaderError() {
  const char* text = dlerror();
  return vq_strdup(text != nullptr ? text : "Unknown error");
}

// dlopen of the native form of a UTF-8 path.
void* openNative(const char* path, int flags) {
  char* native = vq_UTF8ToCstr(path);
  void* handle = dlopen(native, flags);
  vq_free(native);
  return handle;
}

}  // namespace

extern "C" {

char* vq_loadLibraryUTF8(void** handle, const char* path) {
  dlerror();
  *handle = openNative(path, RTLD_NOW);
  if (*handle != nullptr) return nullptr;
  char* error = loaderError();
  // An installed program finds the installation's libraries through its run
  // path, except where a loader in between (a sanitizer's) opens them in
  // its own name: the installation's lib/ is searched by name as well.
  const char* home = std::getenv("VELOQ_HOME");
  if (std::strchr(path, '/') != nullptr || home == nullptr || *home == '\0') return error;
  const std::string installed = std::string(home) + "/lib/" + path;
  *handle = openNative(installed.c_str(), RTLD_NOW);
  if (*handle == nullptr) return error;
  vq_free(error);
  return nullptr;
}

char* vq_findLibrarySymbol(void** address, void* handle, const char* name) {
  // A symbol may have the value null: only dlerror tells a failure apart.
  dlerror();
  void* found = dlsym(handle, name);
  const char* text = dlerror();
  if (text != nullptr) {
    *address = nullptr;
    return vq_strdup(text);
  }
  *address = found;
  return nullptr;
}

char* vq_unloadLibrary(void* handle) {
  if (handle == nullptr) return nullptr;
  dlerror();
  return dlclose(handle) == 0 ? nullptr : loaderError();
}

bool vq_assertUnloadedLibrary(const char* path) {
  void* handle = openNative(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return true;
  // RTLD_NOLOAD still counts a load; give it back so the library can go.
  dlclose(handle);
  return false;
}

}  // extern "C"
