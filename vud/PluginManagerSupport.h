// PluginManagerSupport: what the transport and codec managers share about
// their plug-ins: the record of a configured plug-in and whether a new
// specification names the same one, the texts of load, lookup and version
// failures, the replaceable last error, and the status array.
//
// Internal to libvqiaf.
//
// Thread safety: none; the managers run on the adapter's control thread.
#ifndef VUD_PLUGINMANAGERSUPPORT_H
#define VUD_PLUGINMANAGERSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "vqcommon/vq_hashmap.h"
#include "vqiaf/vq_TransportManager.h"

namespace vud {

// The record for spec under name: library name, file name, the Java names
// copied, the is-library flag.
PluginLibraryInfo* newPluginInfo(const char* name, const TransportSpec* spec);
// Frees the Java names and the record, unloading its library.
void deletePluginInfo(PluginLibraryInfo* info);
// Two Java plug-ins are the same when their class names or their jar names
// are equal; otherwise when their library names are (absent names equal).
bool samePlugin(const PluginLibraryInfo* info, const TransportSpec* spec);

// A map from the plug-in's name (its record's) to its record; removing an
// entry runs release, which destroys the plug-in.
HashMap* newPluginMap(VQ_HashReleaseFunction release);
// Calls f(name, record) on each of the map's plug-ins in map order until it
// answers false.
template <typename F>
void forEachPlugin(HashMap* map, F f) {
  HashMapIterator* it = vq_HashMap_first(map);
  for (; vq_HashMapIterator_valid(it); vq_HashMapIterator_next(it)) {
    if (!f(static_cast<const char*>(vq_HashMapIterator_key(it)),
           static_cast<PluginLibraryInfo*>(vq_HashMapIterator_value(it)))) {
      break;
    }
  }
  vq_HashMapIterator_dtor(it);
}
// The names of the map's entries, in map order.
std::vector<std::string> pluginNames(HashMap* map);
// Whether name is one of the specs' names.
bool configured(TransportSpec** specs, const char* name);

// Replaces *slot (freeing the old text) with text.
void replaceError(char** slot, const std::string& text);
// "<prefix>\"<name>\"" logged at ERROR; the last error becomes that text,
// ": " and the plug-in's reason ("Unknown" when null).
void failWith(char** slot, const std::string& prefix, const char* name, const char* reason);

// Loads info's library and looks up symbols in order, storing each address
// in the matching slot. On a failure the text is logged, kept as the last
// error; a symbol with a null failure prefix only leaves its slot null and
// the loader's text in *optionalError. Returns whether the library loaded
// and every required symbol was found.
struct EntryLookup {
  const char* symbol;
  void** slot;
  const char* failurePrefix;  // null: an optional entry
};
bool loadEntries(PluginLibraryInfo* info, const char* loadFailurePrefix, const std::vector<EntryLookup>& entries,
                 char** lastError, std::string* optionalError = nullptr);

// Refuses a version other than 4.x of kind ("transport" or "codec"): the
// last error, and at ERROR the upgrade hint for versions below 4.0. Answers
// whether the version is accepted.
bool acceptVersion(uint32_t version, const char* kind, const char* library, char** lastError);

// Makes *entries hold count plug-ins and the end entry, reusing the array
// when the count is the same.
void resizeStatus(PluginStatusEntry** entries, uint32_t* entryCount, uint32_t count);
// Copies at most 1023 characters of text.
void setStatus(PluginStatusEntry* entry, const char* name, const char* text);
// The status of a plug-in whose version predates status reports.
bool statusAvailable(uint32_t version);

}  // namespace vud

#endif
