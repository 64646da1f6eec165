// Lookup of the embedded files by name.
#include "http/StaticData.h"

#include <cstring>
#include <map>
#include <string>

namespace com::veloq {

// Indexes staticData by name once, on the first call, even when threads race, and returns pointers
// into it.
const HTTPFileObject* findStaticFile(const char* name) {
  static const std::map<std::string, const HTTPFileObject*> byName = [] {
    std::map<std::string, const HTTPFileObject*> members;
    // Of equal names, emplace keeps the first.
    for (int i = 0; i < staticDataSize; ++i) members.emplace(staticData[i].name, &staticData[i]);
    return members;
  }();
  // The lookup below builds a std::string from name, which is undefined for null.
  if (name == nullptr) return nullptr;
  auto found = byName.find(name);
  return found == byName.end() ? nullptr : found->second;
}

}  // namespace com::veloq
