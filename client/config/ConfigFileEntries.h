// ConfigFileEntries: reading one category of the categorised configuration
// file (vq_configfile.h), the older "-Xconfig" form of configuration, as a
// list of "Key=value" entries.
//
// The start-up readers (environment, connection dispatcher, message
// receivers) each take their own category from the same loaded file; these
// helpers keep the walk and the handle release in one place.
//
// Thread safety: as for the configuration file: one thread walks a given
// file at a time.
#ifndef VQCLIENT_CONFIG_CONFIGFILEENTRIES_H
#define VQCLIENT_CONFIG_CONFIGFILEENTRIES_H

#include <cstring>

#include "vqcommon/vq_configfile.h"

namespace com::veloq {

// Calls fn(entry) for each entry of the category, in file order. Nothing
// happens when file is null or has no such category. The category handle is
// released also when fn throws; the exception then propagates.
template <typename Fn>
void forEachConfigFileEntry(VQ_ConfigFile* file, const char* category, Fn&& fn) {
  if (file == nullptr) return;
  struct Handle {
    VQ_ConfigFileCategory* cat;
    ~Handle() { VQ_ConfigFileCategory_Release(cat); }
  } handle{VQ_ConfigFile_GetCategory(file, category)};
  if (handle.cat == nullptr) return;
  for (const char* entry = VQ_ConfigFileCategory_GetFirstEntry(handle.cat); entry != nullptr;
       entry = VQ_ConfigFileCategory_GetNextEntry(handle.cat)) {
    fn(entry);
  }
}

// The text after "<key>=" when entry begins with it (case-sensitive), or
// null. The result points into entry.
inline const char* configFileEntryValue(const char* entry, const char* key) {
  size_t length = std::strlen(key);
  if (std::strncmp(entry, key, length) != 0 || entry[length] != '=') return nullptr;
  return entry + length + 1;
}

}  // namespace com::veloq

#endif
