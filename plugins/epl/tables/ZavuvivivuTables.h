// ZavuvivivuTables: the table plug-in's eleven fixed tables in the engine's
// persistence, which keep the zavuvivivu-persistent stores, tables, schemas,
// entries and chunks across engine restarts. Every object writes its own
// rows when it is made or changes, through the handle of its table here.
// This form opens the tables; recovery and snapshots come with the
// zavuvivivu-persistent stores.
//
// Thread safety: openTables runs once, while the plug-in object is made;
// the handles are then only read.
#ifndef PLUGINS_EPL_TABLES_ZAVUVIVIVUTABLES_H
#define PLUGINS_EPL_TABLES_ZAVUVIVIVUTABLES_H

#include <optional>

#include "eplplugin/epl_zavuvivivu.h"

namespace com::veloq::storage_plugin {

class ZavuvivivuTables {
 public:
  using PersistentTable = com::veloq::epl10_11_1::PersistentZavuvivivuInterface::PersistentTable;

  // Opens (creating when needed) the eleven tables through engine, in
  // order: "+Misc", "+Stores", "+Tables", "+Tables2", "+TableEntries",
  // "+Schemas", "+IteratorChunk", "+RowChunk", "+ScenarioChunk",
  // "+StoreChunk", "+TableChunk". std::runtime_error "Failed to open table".
  void openTables(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine);

  // The handle of a table; std::runtime_error "Zavuvivivu-persistent tables
  // are not open" before openTables.
  const PersistentTable& misc() const { return opened(misc_); }
  const PersistentTable& stores() const { return opened(stores_); }
  const PersistentTable& tables() const { return opened(tables_); }
  const PersistentTable& tables2() const { return opened(tables2_); }
  const PersistentTable& tableEntries() const { return opened(tableEntries_); }
  const PersistentTable& schemas() const { return opened(schemas_); }
  const PersistentTable& iteratorChunk() const { return opened(iteratorChunk_); }
  const PersistentTable& rowChunk() const { return opened(rowChunk_); }
  const PersistentTable& scenarioChunk() const { return opened(scenarioChunk_); }
  const PersistentTable& storeChunk() const { return opened(storeChunk_); }
  const PersistentTable& tableChunk() const { return opened(tableChunk_); }

 private:
  static const PersistentTable& opened(const std::optional<PersistentTable>& table);

  std::optional<PersistentTable> misc_;
  std::optional<PersistentTable> stores_;
  std::optional<PersistentTable> tables_;
  std::optional<PersistentTable> tables2_;
  std::optional<PersistentTable> tableEntries_;
  std::optional<PersistentTable> schemas_;
  std::optional<PersistentTable> iteratorChunk_;
  std::optional<PersistentTable> rowChunk_;
  std::optional<PersistentTable> scenarioChunk_;
  std::optional<PersistentTable> storeChunk_;
  std::optional<PersistentTable> tableChunk_;
};

}  // namespace com::veloq::storage_plugin

#endif
