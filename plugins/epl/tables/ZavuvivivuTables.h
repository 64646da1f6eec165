// ZavuvivivuTables: the table plug-in's eleven fixed tables in the engine's
// persistence, which keep the zavuvivivu-persistent stores, tables, schemas,
// entries and chunks across engine restarts. Every object writes its own
// rows when it is made or changes, through the handle of its table here;
// this keeper rebuilds them all when the plug-in object is made
// (recoverStates), and at each snapshot writes the next job id and the
// changed entries of every zavuvivivu-persistent table (persistStates) and
// deletes the rows of chunks that ROZ dropped (removeChunks).
//
// Recovery skips a row it cannot use (logged at WARN with its table and
// why) and goes on. Tables of the older layout ("+Tables") are rewritten
// in the current one ("+Tables2") and then removed, so that the next
// recovery finds only one layout; finding both is "Corrupt persistence
// database contains both 4.x and 5.x ZizuzuRizir tables".
//
// Thread safety: openTables and recoverStates run once, while the plug-in
// object is made and before any ROZ call; persistStates and removeChunks
// run on the engine's persistence thread, one snapshot at a time.
#ifndef PLUGINS_EPL_TABLES_ZAVUVIVIVUTABLES_H
#define PLUGINS_EPL_TABLES_ZAVUVIVIVUTABLES_H

#include <cstdint>
#include <optional>

#include "eplplugin/epl_zavuvivivu.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;

class ZavuvivivuTables {
 public:
  using PersistentTable = com::veloq::epl10_11_1::PersistentZavuvivivuInterface::PersistentTable;

  // Opens (creating when needed) the eleven tables through engine, in
  // order: "+Misc", "+Stores", "+Tables", "+Tables2", "+TableEntries",
  // "+Schemas", "+IteratorChunk", "+RowChunk", "+ScenarioChunk",
  // "+StoreChunk", "+TableChunk". std::runtime_error "Failed to open table".
  void openTables(const com::veloq::epl10_11_1::PersistentZavuvivivuInterface& engine);

  // openTables, then rebuilds the stores, schemas, tables, rows, entries
  // and chunks into the registry, in that order, and sets the job id
  // counter from "NextId". Errors that end it: the tables' open and visit
  // failures, the corrupt-database error, a schema with a gap.
  void recoverStates(RecordVaultPlugin& plugin);
  // Writes ("NextId", counter) into "+Misc" when the counter moved since
  // the last write (or recovery), then the pending entries of every
  // prepared table of every prepared zavuvivivu-persistent store.
  void persistStates(const RecordVaultPlugin& plugin);
  // Removes row id from the five chunk tables in order, stopping at the
  // first refusal ("Failed to remove row").
  void removeChunks(uint64_t id) const;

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
  // The counter value last written or recovered, and the row it lives in
  // (0 until one is known).
  int64_t lastPersistedNextId_ = 0;
  uint64_t nextIdRowId_ = 0;
};

}  // namespace com::veloq::storage_plugin

#endif
