// StorageScenario: a table's rows offered as a read-only "dataview"
// scenario to dashboards. Each table has two, built with the table whether
// or not they are exposed: the memory view (MemoryScenario, rows as
// committed, told by every successful commit) and the persisted view
// (PersistedScenario, rows as last written to the table's file, told by
// persistence). Every row of the view is a scenario instance whose values
// are the row's fields as text.
//
// Naming: "DV_MEMST_" + escape(store) + "_" + escape(table) + suffix,
// where escape puts a backslash before every "_" and every backslash, and
// the suffix is "_memory" or "_persisted". decodeScenarioName gives the
// store and table back.
//
// Events ("com.veloq.scenario.*" texts) go to the emit context
// (RecordVaultPlugin::emitter_context) and are dropped while it is 0.
// Instance ids are handed out per scenario from 0 in the order rows first
// appear in its events; Deleted forgets a row's id, so a key removed and
// added again is a new instance.
//
// Thread safety: the table keeps each scenario in a ThreadSafe holder.
// Events that name instances (and so change the id map) are sent under its
// write lock; the definition, the snapshot and the unload event read fixed
// fields only and need its read lock.
#ifndef PLUGINS_EPL_TABLES_STORAGESCENARIO_H
#define PLUGINS_EPL_TABLES_STORAGESCENARIO_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "Row.h"
#include "Schema.h"

namespace com::veloq::storage_plugin {

class ScenarioChunk;
class Table;

class StorageScenario {
 public:
  static constexpr const char* kMemorySuffix = "_memory";
  static constexpr const char* kPersistedSuffix = "_persisted";

  virtual ~StorageScenario();
  StorageScenario(const StorageScenario&) = default;
  StorageScenario& operator=(const StorageScenario&) = delete;

  // One "com.veloq.scenario.Instance" for every present row of the view,
  // in key order.
  virtual void sendAllInstances(int64_t requestId) = 0;

  void sendScenario() const;
  // Reports the change of one row: added gives Created then Update,
  // changed gives Update, removed gives InstanceDied then Deleted.
  void sendEvents(const RowPtr& oldRow, const RowPtr& newRow, int64_t rowKey, double timestamp);
  // std::runtime_error "Attempt to read from removed Row" for a null row.
  void sendCreated(int64_t rowKey, const RowPtr& row);
  // The next two send nothing for a null row.
  void sendUpdate(int64_t rowKey, const RowPtr& row, double timestamp);
  void sendInstance(const RowPtr& row, int64_t requestId, int64_t rowKey);
  void sendRequestInstancesDone(int64_t requestId) const;
  void sendInstanceDied(int64_t rowKey);
  void sendDeleted(int64_t rowKey);
  void sendScenarioUnloaded() const;

  int64_t getInstanceId(int64_t rowKey);
  void removeInstanceId(int64_t rowKey);

  void scenarioSnapshot(ScenarioChunk& chunk) const;

  const std::string& getScenarioName() const { return scenarioName_; }
  const std::string& getDisplayName() const { return displayName_; }
  const std::string& getDescription() const { return description_; }
  const std::string& getDefinition() const { return definition_; }

  static std::string scenarioName(const std::string& storeName, const std::string& tableName, const char* suffix);
  // (store, table) of a scenario name: two empty names for a name of 9
  // characters or fewer; the 9 characters of the prefix are not compared.
  static std::pair<std::string, std::string> decodeScenarioName(const std::string& name);

 protected:
  // table is the owner: a scenario lives inside its table, so it points
  // back without a counted reference (one would keep the table alive
  // forever).
  StorageScenario(Table& table, const std::string& tableName, const std::string& storeName,
                  const Schema::Spec::View& view, const char* displayKind, const char* descriptionKind,
                  const char* nameSuffix);

  Table& table() const { return *table_; }

 private:
  void send(const char* text) const;

  int64_t nextInstanceId_ = 0;
  std::map<int64_t, int64_t> instanceIds_;
  Table* table_;
  std::string storeName_;
  std::string tableName_;
  std::string scenarioName_;
  std::string displayName_;
  std::string description_;
  std::string definition_;
};

// Follows the table's current rows.
class MemoryScenario : public StorageScenario {
 public:
  MemoryScenario(Table& table, const std::string& tableName, const std::string& storeName);
  void sendAllInstances(int64_t requestId) override;
};

// Follows the rows as written to the table's file.
class PersistedScenario : public StorageScenario {
 public:
  PersistedScenario(Table& table, const std::string& tableName, const std::string& storeName);
  void sendAllInstances(int64_t requestId) override;
};

}  // namespace com::veloq::storage_plugin

#endif
