#include "BaseZizuzuRizirChunk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Schema.h"
#include "connectivity/get.h"

namespace com::veloq::storage_plugin {

std::string maskToString(uint32_t mask) {
  static constexpr const char* kNames[] = {"Base",      "BaseRow",        "BaseTable", "BaseIterator", "Iterator",
                                           "JCacheIterator", "Row",       "JCacheRow", "Table",        "JCacheTable",
                                           "Store",     "Scenario",       "Persistent"};
  std::string text = "(";
  bool first = true;
  for (uint32_t bit = 0; bit < sizeof kNames / sizeof kNames[0]; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    if (!first) text += " | ";
    text += kNames[bit];
    first = false;
  }
  return text + ")";
}

}  // namespace com::veloq::storage_plugin

namespace com::veloq::storage_plugin {

void BaseRowChunk::validateSchemaImpl(const List& names, const List& types, const Schema& schema) {
  using com::tarnwell::connectivity10_11_1::get;
  if (names.size() != types.size()) throw std::runtime_error("Number of names and types differ");
  std::vector<std::string> fields;
  schema.spec().getFields(fields);
  if (fields.size() != names.size()) throw std::runtime_error("Number of fields differ");
  for (size_t i = 0; i < names.size(); ++i) {
    const char* name = get<const char*>(names.at(i));
    if (std::find(fields.begin(), fields.end(), name) == fields.end())
      throw std::runtime_error("Field name '" + std::string(name) + "' not found in Schema");
    const char* expected = schema.spec().traits[schema.lookupName(name)]->eplName;
    const char* given = get<const char*>(types.at(i));
    if (std::strcmp(expected, given) != 0)
      throw std::runtime_error("Field type mismatch for field '" + std::string(name) + "' expected " + expected +
                               " got " + given);
  }
}

}  // namespace com::veloq::storage_plugin
