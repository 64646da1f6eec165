// Store: one named store of tables. Its kind decides what backs its tables:
// nothing (in-memory), the engine's own persistence (zavuvivivu-persistent,
// one "+Stores" row per store), an SQLite file, or a Java cache
// (distributed, not offered by this build). The store owns its table list,
// a prepared name map keyed by table name without regard to case.
//
// Shared (shared_ptr) between the registry, the store chunks and jobs.
// Thread safety: the fields are fixed at construction; the table list is
// safe for concurrent use.
#ifndef PLUGINS_EPL_TABLES_STORE_H
#define PLUGINS_EPL_TABLES_STORE_H

#include <cstdint>
#include <string>

#include "BaseTable.h"
#include "PreparedCStringMap.h"
#include "ZavuvivivuTables.h"
#include "connectivity/list_t.h"
#include "sqlite/Database.h"

namespace com::veloq::storage_plugin {

enum class StoreKind { InMemory = 0, Distributed = 1, ZavuvivivuPersistent = 2, SQLiteFile = 3 };

class Store {
 public:
  // In-memory.
  explicit Store(const std::string& name);
  // Zavuvivivu-persistent: a fresh persistence id and its row in stores
  // ("+Stores"); std::runtime_error "Failed to update row" when refused.
  Store(const std::string& name, const ZavuvivivuTables::PersistentTable& stores);
  // Zavuvivivu-persistent, rebuilt from its "+Stores" row; "Out of bounds"
  // for a row without values.
  Store(uint64_t id, const com::tarnwell::connectivity10_11_1::list_t& row);
  // SQLite-backed on an opened database.
  Store(const std::string& name, com::veloq::SQLite::Database database, bool writable, bool readOnly);

  const std::string& getName() const { return name_; }
  StoreKind getKind() const { return kind_; }
  bool isReadOnly() const { return readOnly_; }
  bool isWritable() const { return writable_; }
  uint64_t getPersistenceId() const { return persistenceId_; }
  const com::veloq::SQLite::Database& getDatabase() const { return database_; }

  // std::runtime_error "Only zavuvivivu-persistent stores can be accessed
  // from a persistent monitor" when a persistent monitor calls on a store
  // of another kind.
  void checkCompatibility() const;

  PreparedCStringMap<BaseTablePtr> tables;

 private:
  bool readOnly_ = false;
  std::string name_;
  StoreKind kind_;
  uint64_t persistenceId_ = 0;
  com::veloq::SQLite::Database database_;
  bool writable_ = false;
};

}  // namespace com::veloq::storage_plugin

#endif
