// StorageScenario: a table's rows offered as a read-only "dataview"
// scenario. Each table has two, the memory view (rows as committed) and the
// persisted view (rows as last written to the table's file). This form
// holds the scenario naming that both kinds share:
//   "DV_MEMST_" + escape(store) + "_" + escape(table) + suffix
// where escape puts a backslash before every "_" and every backslash, and
// the suffix is "_memory" or "_persisted". decodeScenarioName gives the
// store and table back.
//
// Thread safety: the static operations may be called from any thread.
#ifndef PLUGINS_EPL_TABLES_STORAGESCENARIO_H
#define PLUGINS_EPL_TABLES_STORAGESCENARIO_H

#include <string>
#include <utility>

namespace com::veloq::storage_plugin {

class StorageScenario {
 public:
  static constexpr const char* kMemorySuffix = "_memory";
  static constexpr const char* kPersistedSuffix = "_persisted";

  static std::string scenarioName(const std::string& storeName, const std::string& tableName, const char* suffix);
  // (store, table) of a scenario name: two empty names for a name of 9
  // characters or fewer; the 9 characters of the prefix are not compared.
  static std::pair<std::string, std::string> decodeScenarioName(const std::string& name);
};

}  // namespace com::veloq::storage_plugin

#endif
