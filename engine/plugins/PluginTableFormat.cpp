/*
 * Builds the store schema of a plug-in's table from its names and column lists, and opens that
 * table through the persistence singleton. Opening gives null before any schema is built when
 * persistence is off; otherwise each type name is mapped to a column kind on the way.
 */
#include "plugins/PluginTableFormat.h"

#include <algorithm>
#include <utility>

#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu {

using namespace persistence;

TypeDisc pluginColumnKind(const std::string& typeName) {
  static const std::pair<const char*, TypeDisc> kKinds[] = {
      {"String", STRING},   {"Float", FLOAT},         {"Integer", INTEGER},
      {"Boolean", BOOLEAN}, {"Reference", REFERENCE}, {"Decimal", DECIMAL},
  };
  for (const auto& [name, kind] : kKinds)
    if (typeName == name) return kind;
  return STRING;
}

Schema pluginTableSchema(const std::string& pluginName, const std::string& tableName,
                         const std::vector<std::string>& columnNames, const std::vector<std::string>& columnTypes) {
  // Plug-in "P" with table "T" gives "+Plugin+P+T".
  Schema schema("+Plugin+" + pluginName + "+" + tableName, INDEPENDENT_OBJECT_HEADER);
  // Three names with two types make two columns; the third name is dropped without an error.
  const size_t columns = std::min(columnNames.size(), columnTypes.size());
  for (size_t i = 0; i < columns; ++i) schema.addUserColumn(columnNames[i], pluginColumnKind(columnTypes[i]));
  return schema;
}

bool persistenceEnabled() {
  // The null test must come first, since the store may not exist.
  return PersistInterface::singleton != nullptr && PersistInterface::singleton->isEnabled();
}

std::shared_ptr<PluginStoreTable> openPluginTable(const std::string& pluginName, const std::string& tableName,
                                                  const std::vector<std::string>& columnNames,
                                                  const std::vector<std::string>& columnTypes) {
  if (!persistenceEnabled()) return nullptr;
  return PersistInterface::singleton->openTable<IndependentObjectHeader>(
      pluginTableSchema(pluginName, tableName, columnNames, columnTypes), {}, false);
}

}  // namespace com::veloq::zavuvivivu
