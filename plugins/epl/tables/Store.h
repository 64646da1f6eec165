// Store: one named store of tables. Its kind decides what backs its tables:
// nothing (in-memory), the engine's own persistence (zavuvivivu-persistent,
// one "+Stores" row per store), an SQLite file, or a Java cache
// (distributed: a Java store object, whose tables are JCacheTables). The
// store owns its table list, a prepared name map keyed by table name
// without regard to case, and it is where a table is prepared: the table
// maker builds a table for the store's kind (a file store's table is
// created in, loaded from and written back to its SQL table, and a refusal
// names the file and the table; a
// zavuvivivu-persistent one keeps its rows in the engine). A newly prepared
// table announces its exposed scenarios and rows. The visits SendScen,
// ScenarioSnapshot and CloseStore apply one step to a store (and the first
// two to a table, through store_impl::cast_to_memtable).
//
// A file store opened writable (flag 2) owns a transacter: that is how the
// rest of the plug-in knows a store writes its tables to its file.
//
// Shared (shared_ptr) between the registry, the store chunks and jobs.
// Thread safety: the fields are fixed at construction; the table list is
// safe for concurrent use; the mutex serialises the binding of distributed
// tables to their Java tables. Destroying a store first destroys its table
// list, which waits for a running table prepare.
#ifndef PLUGINS_EPL_TABLES_STORE_H
#define PLUGINS_EPL_TABLES_STORE_H

#include <cstdint>
#include <memory>
#include <string>

#include "BaseTable.h"
#include "PreparedCStringMap.h"
#include "Schema.h"
#include "Transacter.h"
#include "ZavuvivivuTables.h"
#include "connectivity/list_t.h"
#include "sqlite/Database.h"
#include "threads/Mutex.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;
class ScenarioChunk;

enum class StoreKind { InMemory = 0, Distributed = 1, ZavuvivivuPersistent = 2, SQLiteFile = 3 };

class Store {
 public:
  // The Java side of a distributed store (StoreJavaSide.h).
  struct JavaSide;

  // Announces a newly prepared table's exposed scenarios, then each of its
  // rows as a new instance of them.
  struct SendScenarioFunctor {
    void operator()(const char* name, const BaseTablePtr& table) const;
  };

  // In-memory.
  explicit Store(const std::string& name);
  // Zavuvivivu-persistent: a fresh persistence id and its row in stores
  // ("+Stores"); std::runtime_error "Failed to update row" when refused.
  Store(const std::string& name, const ZavuvivivuTables::PersistentTable& stores);
  // Zavuvivivu-persistent, rebuilt from its "+Stores" row; "Out of bounds"
  // for a row without values.
  Store(uint64_t id, const com::tarnwell::connectivity10_11_1::list_t& row);
  // SQLite-backed on an opened database, the store file of that name (as
  // the store directory confines it); writable gives it a transacter.
  Store(const std::string& name, std::string file, com::veloq::SQLite::Database database, bool writable,
        bool readOnly);
  // Distributed, over its Java side.
  Store(const std::string& name, std::unique_ptr<JavaSide> java);
  ~Store();

  // Prepares table tableName of store from spec (its zavuvivivu-persistent
  // flag set for such stores) on the job queue; answers the job id, the
  // calling context subscribed. Every call makes a schema and takes a
  // unique id. std::runtime_error "\"\" is not a valid Table name".
  // value is the table's timestamp; extra is for distributed tables only.
  static int64_t prepare(const std::shared_ptr<Store>& store, const RecordVaultPlugin& plugin, const char* tableName,
                         const std::string& extra, double value, const Schema::Spec& spec);

  // Recovery: adds table, rebuilt under name over schema, to store's
  // tables as a prepare of the schema's fields and views would have made
  // it, so that the same prepare after a restart is answered "Already
  // prepared" as in the first life. std::runtime_error "Entry '<name>'
  // duplicated during recovery" when name is there.
  static void addRecovered(const std::shared_ptr<Store>& store, const RecordVaultPlugin& plugin, const char* name,
                           const BaseTablePtr& table, Schema& schema);

  const std::string& getName() const { return name_; }
  StoreKind getKind() const { return kind_; }
  bool isReadOnly() const { return readOnly_; }
  bool isWritable() const { return writable_; }
  uint64_t getPersistenceId() const { return persistenceId_; }
  const com::veloq::SQLite::Database& getDatabase() const { return database_; }
  // The store file's name, as ROZ gave it; "" for other kinds.
  const std::string& getFile() const { return file_; }
  bool hasTransacter() const { return transacter_ != nullptr; }
  // Only when hasTransacter().
  SQLite::Transacter& getTransacter() const { return *transacter_; }

  // std::runtime_error "Only zavuvivivu-persistent stores can be accessed
  // from a persistent monitor" when a persistent monitor calls on a store
  // of another kind.
  void checkCompatibility() const;

  // Announces the exposed scenarios of every prepared table, in name
  // order; sends outside the table list's lock.
  void sendScenario() const;
  // Adds the exposed scenarios of every prepared table to chunk.
  void scenarioSnapshot(ScenarioChunk& chunk) const;

  // Distributed: logs INFO "Closing Distributed ZizuzuRizir '<name>'" and
  // has the store manager close the Java store. Other kinds: nothing.
  void close() const;
  // Only for distributed stores.
  const JavaSide& javaSide() const { return *java_; }
  com::veloq::Mutex& mutex() const { return mutex_; }

 private:
  bool readOnly_ = false;
  std::string name_;
  StoreKind kind_;
  uint64_t persistenceId_ = 0;
  std::string file_;
  com::veloq::SQLite::Database database_;
  bool writable_ = false;
  std::unique_ptr<SQLite::Transacter> transacter_;
  std::unique_ptr<JavaSide> java_;
  mutable com::veloq::Mutex mutex_{"JCacheTable"};

 public:
  // Declared last: destroyed first.
  PreparedCStringMap<BaseTablePtr, SendScenarioFunctor> tables;
};

// The visits of the store registry (applied to each store) and of a store's
// table list (applied to each in-memory table through cast_to_memtable). A
// null store is skipped. Each is used by one thread at a time.

// Announces the exposed scenarios: of every table of a store
// (Store::sendScenario), of one table.
struct SendScen {
  void operator()(const std::shared_ptr<Store>& store) const;
  void operator()(Table& table) const;
};

// Collects scenario descriptions into chunk: of every table of a store
// (Store::scenarioSnapshot), of one table (its exposed views, each under
// its read lock).
struct ScenarioSnapshot {
  ScenarioChunk& chunk;
  void operator()(const std::shared_ptr<Store>& store) const;
  void operator()(Table& table) const;
};

// Closes a store's Java side when it is distributed (Store::close).
struct CloseStore {
  void operator()(const std::shared_ptr<Store>& store) const;
};

namespace store_impl {

// Applies the table visitor to table taken as an in-memory Table; nothing
// for a null entry or a table of another kind.
template <typename V>
void cast_to_memtable(const V& visitor, const BaseTablePtr& table) {
  if (Table* memTable = table ? table->asMemTable() : nullptr) visitor(*memTable);
}

}  // namespace store_impl

}  // namespace com::veloq::storage_plugin

#endif
