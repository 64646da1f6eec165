#include "PluginManagerSupport.h"

#include <cstdlib>
#include <cstring>

#include "vqiaf/VUD_Log.h"

namespace vud {

namespace {

char* copyOf(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

std::string quoted(const char* name) { return std::string("\"") + (name != nullptr ? name : "") + "\""; }

}  // namespace

PluginLibraryInfo* newPluginInfo(const char* name, const TransportSpec* spec) {
  auto* info = reinterpret_cast<PluginLibraryInfo*>(
      vq_LibraryInfo_ctor(sizeof(PluginLibraryInfo), name, spec->isLibrary ? spec->library : nullptr));
  info->isLibrary = spec->isLibrary;
  if (!spec->isLibrary) {
    info->jarName = copyOf(spec->jarName);
    info->className = copyOf(spec->className);
  }
  return info;
}

void deletePluginInfo(PluginLibraryInfo* info) {
  std::free(info->jarName);
  std::free(info->className);
  vq_LibraryInfo_dtor(&info->library);
}

bool samePlugin(const PluginLibraryInfo* info, const TransportSpec* spec) {
  if (!info->isLibrary && !spec->isLibrary) {
    return nullorstrcmp(info->className, spec->className) == 0 || nullorstrcmp(info->jarName, spec->jarName) == 0;
  }
  return info->isLibrary == spec->isLibrary && nullorstrcmp(info->library.libraryName, spec->library) == 0;
}

HashMap* newPluginMap(VQ_HashReleaseFunction release) {
  return vq_HashMap_ctor(vq_String_hash, vq_String_compare, nullptr, release, 16, true);
}

std::vector<std::string> pluginNames(HashMap* map) {
  std::vector<std::string> names;
  HashMapIterator* it = vq_HashMap_first(map);
  for (; vq_HashMapIterator_valid(it); vq_HashMapIterator_next(it)) {
    names.emplace_back(static_cast<const char*>(vq_HashMapIterator_key(it)));
  }
  vq_HashMapIterator_dtor(it);
  return names;
}

bool configured(TransportSpec** specs, const char* name) {
  for (TransportSpec** spec = specs; spec != nullptr && *spec != nullptr; ++spec) {
    if (std::strcmp((*spec)->properties->name, name) == 0) return true;
  }
  return false;
}

void replaceError(char** slot, const std::string& text) {
  std::free(*slot);
  *slot = strdup(text.c_str());
}

void failWith(char** slot, const std::string& prefix, const char* name, const char* reason) {
  const std::string text = prefix + quoted(name);
  VUD_LogError("%s", text.c_str());
  replaceError(slot, text + ": " + (reason != nullptr ? reason : "Unknown"));
}

bool loadEntries(PluginLibraryInfo* info, const char* loadFailurePrefix, const std::vector<EntryLookup>& entries,
                 char** lastError, std::string* optionalError) {
  char* error = nullptr;
  if (!vq_LibraryManager_loadLibrary(&info->library, &error)) {
    failWith(lastError, loadFailurePrefix, info->library.fileName, error);
    std::free(error);
    return false;
  }
  for (const EntryLookup& entry : entries) {
    *entry.slot = vq_LibraryManager_lookup(&info->library, entry.symbol, &error);
    if (*entry.slot != nullptr) continue;
    if (entry.failurePrefix == nullptr) {
      if (optionalError != nullptr) *optionalError = error != nullptr ? error : "";
      std::free(error);
      continue;
    }
    failWith(lastError, entry.failurePrefix, info->library.libraryName, error);
    std::free(error);
    return false;
  }
  return true;
}

bool acceptVersion(uint32_t version, const char* kind, const char* library, char** lastError) {
  if (VQ_PLUGIN_VERSION_MAJOR(version) == 4) return true;
  char head[64];
  std::snprintf(head, sizeof head, "Unable to load v%u.%u %s library ", VQ_PLUGIN_VERSION_MAJOR(version),
                VQ_PLUGIN_VERSION_MINOR(version), kind);
  replaceError(lastError, head + quoted(library) + " (this VUD release only supports v4.x " + kind + "s)");
  if (version < VQ_EVENTTRANSPORT_VERSION) {
    VUD_LogError("%s\nPlease refer to the VUD user guide for instructions on upgrading older %ss to v4.x compliance",
                 *lastError, kind);
  } else {
    VUD_LogError("%s\n", *lastError);
  }
  return false;
}

void resizeStatus(PluginStatusEntry** entries, uint32_t* entryCount, uint32_t count) {
  if (*entries != nullptr && *entryCount == count) return;
  std::free(*entries);
  *entries = static_cast<PluginStatusEntry*>(std::calloc(count + 1, sizeof(PluginStatusEntry)));
  *entryCount = count;
}

void setStatus(PluginStatusEntry* entry, const char* name, const char* text) {
  entry->name = name;
  std::snprintf(entry->status, sizeof entry->status, "%s", text != nullptr ? text : "");
}

bool statusAvailable(uint32_t version) { return version >= VQ_EVENTTRANSPORT_VERSION; }

}  // namespace vud
