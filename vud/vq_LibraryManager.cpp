#include "vqiaf/vq_LibraryManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "vqcommon/vq_library.h"
#include "vqiaf/VUD_Log.h"

namespace {

char* copyOf(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

// A name that the dynamic loader would take as a path, or that climbs out
// of a folder, could make it load any file.
bool validLibraryName(const char* name) {
  return std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

char* invalidName(const char* name) {
  const std::string text = std::string("Invalid library name \"") + name + "\"";
  return strdup(text.c_str());
}

}  // namespace

extern "C" {

LibraryInfo* vq_LibraryInfo_ctor(size_t size, const char* name, const char* libraryName) {
  auto* info = static_cast<LibraryInfo*>(std::calloc(1, size < sizeof(LibraryInfo) ? sizeof(LibraryInfo) : size));
  if (info == nullptr) return nullptr;
  info->name = copyOf(name);
  if (libraryName != nullptr) {
    info->libraryName = copyOf(libraryName);
    info->fileName = strdup((std::string("lib") + libraryName + ".so").c_str());
  }
  return info;
}

void vq_LibraryInfo_dtor(LibraryInfo* info) {
  if (info == nullptr) return;
  if (info->handle != nullptr) {
    VUD_LogInfo("Unloading library %s", info->name);
    if (char* error = vq_unloadLibrary(info->handle)) {
      VUD_LogWarn("Failed to unload library %s: %s", info->name, error);
      std::free(error);
    }
  }
  std::free(info->name);
  std::free(info->libraryName);
  std::free(info->fileName);
  std::free(info);
}

bool vq_LibraryManager_loadLibrary(LibraryInfo* info, char** error) {
  if (info->libraryName == nullptr || !validLibraryName(info->libraryName)) {
    *error = invalidName(info->libraryName != nullptr ? info->libraryName : "");
    return false;
  }
  VUD_LogInfo("Loading library %s", info->name);
  *error = vq_loadLibraryUTF8(&info->handle, info->fileName);
  return *error == nullptr;
}

bool vq_LibraryManager_unloadLibrary(LibraryInfo* info, char** error) {
  VUD_LogInfo("Unloading library %s", info->name);
  *error = vq_unloadLibrary(info->handle);
  if (*error != nullptr) return false;
  info->handle = nullptr;
  return true;
}

void* vq_LibraryManager_lookup(LibraryInfo* info, const char* symbol, char** error) {
  void* address = nullptr;
  *error = vq_findLibrarySymbol(&address, info->handle, symbol);
  return *error == nullptr ? address : nullptr;
}

int nullorstrcmp(const char* a, const char* b) {
  if (a != nullptr && b != nullptr) return std::strcmp(a, b);
  if (a == nullptr && b == nullptr) return 0;
  return a == nullptr ? -1 : 1;
}

}  // extern "C"
