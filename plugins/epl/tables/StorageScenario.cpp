#include "StorageScenario.h"

namespace com::veloq::storage_plugin {

namespace {

constexpr size_t kPrefixLength = 9;  // "DV_MEMST_"

std::string escape(const std::string& name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    if (c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string StorageScenario::scenarioName(const std::string& storeName, const std::string& tableName,
                                          const char* suffix) {
  return "DV_MEMST_" + escape(storeName) + "_" + escape(tableName) + suffix;
}

std::pair<std::string, std::string> StorageScenario::decodeScenarioName(const std::string& name) {
  std::pair<std::string, std::string> names;
  if (name.size() <= kPrefixLength) return names;
  std::string* into = &names.first;
  for (size_t i = kPrefixLength; i < name.size(); ++i) {
    char c = name[i];
    if (c == '\\' && i + 1 < name.size() && (name[i + 1] == '_' || name[i + 1] == '\\')) {
      *into += name[++i];
    } else if (c == '_') {
      if (into == &names.second) break;
      into = &names.second;
    } else {
      *into += c;
    }
  }
  return names;
}

}  // namespace com::veloq::storage_plugin
