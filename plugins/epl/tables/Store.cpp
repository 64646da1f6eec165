/*
 * Creates stores of the four kinds, makes their tables, and passes announcements, snapshots and
 * closing on to them. A prepare packs everything a table needs into a Make object and gives it to
 * the store's table list, which uses it to build the table and to tell whether a later prepare
 * asks for the same one. Once a table is ready, SendScenarioFunctor announces its views and then
 * its rows. The visitors go from store to table: their store overload calls a Store method, which
 * applies the table overload to each in-memory table.
 */
#include "Store.h"

#include <strings.h>

#include <stdexcept>
#include <vector>
#include <utility>

#include "JCacheTable.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "SQLiteTable.h"
#include "ScenarioChunk.h"
#include "Singletons.h"
#include "StoreJavaSide.h"
#include "Table.h"
#include "TablePersistence.h"
#include "connectivity/get.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;

Store::Store(const std::string& name) : name_(name), kind_(StoreKind::InMemory) {}

// The row holds the name as its one value, in the position from which the recovery constructor
// below reads it back.
Store::Store(const std::string& name, const ZavuvivivuTables::PersistentTable& stores)
    : name_(name), kind_(StoreKind::ZavuvivivuPersistent), persistenceId_(RecordVaultPlugin::zavuvivivu.getUniqueID()) {
  list_t row;
  row.emplace_back(name_.c_str());
  stores.updateRow(persistenceId_, std::move(row));
}

Store::Store(uint64_t id, const list_t& row)
    : name_(get<const char*>(row.at(0))), kind_(StoreKind::ZavuvivivuPersistent), persistenceId_(id) {}

Store::Store(const std::string& name, std::string file, com::veloq::SQLite::Database database, bool writable,
             bool readOnly)
    : readOnly_(readOnly), name_(name), kind_(StoreKind::SQLiteFile), file_(std::move(file)),
      database_(std::move(database)), writable_(writable) {
  // Uses the member database_, since the parameter has already been moved from. The transacter is
  // declared after the database and so is destroyed before it.
  if (writable_) transacter_ = std::make_unique<SQLite::Transacter>(database_);
}

Store::Store(const std::string& name, std::unique_ptr<JavaSide> java)
    : name_(name), kind_(StoreKind::Distributed), java_(std::move(java)) {}

// Defined here because the header only declares JavaSide, and destroying the unique_ptr to it
// needs the complete type.
Store::~Store() = default;

namespace {

bool exposes(const Schema::Spec& spec) { return spec.memoryView.expose || spec.persistentView.expose; }

// The table maker of a prepare: its parameters are made on every call.
struct Make {
  // Weak because the maker is handed to the store's own table list: a strong pointer kept there
  // would make the store hold itself alive.
  std::weak_ptr<Store> store;
  com::veloq::IntrusivePtr<Schema> schema;
  std::shared_ptr<CachedNewObject> creator;
  std::shared_ptr<const Schema::Spec> spec;
  std::string storeName;
  double timestamp;
  std::string extra;
  // A plain pointer, so the plug-in has to outlive every maker that may still run.
  const RecordVaultPlugin* plugin;

  BaseTablePtr operator()(const char* tableName) const {
    // Holding the strong pointer keeps the store alive until the table is built. If the store has
    // already gone, the result is a null table, which SendScenarioFunctor skips.
    std::shared_ptr<Store> live = store.lock();
    if (!live) return BaseTablePtr();
    if (live->getKind() == StoreKind::Distributed) {
      com::veloq::IntrusivePtr<JCacheTable> table(
          new JCacheTable(live, *schema, tableName, live->javaSide().javaClassLoader), "Store::Make");
      // Checked before openTable, so a refused schema never gets as far as opening the table.
      if (exposes(schema->spec())) throw std::runtime_error("Distributed ZizuzuRizir does not support dataview expose");
      table->openTable(live, extra);
      // The reference count is inside the object, so a second pointer made from the raw one shares
      // it, and the table survives when the local pointer goes.
      return BaseTablePtr(table.get(), "Store::Make");
    }
    com::veloq::IntrusivePtr<Table> table(new Table(*plugin, *creator, store, *schema, tableName, storeName, timestamp),
                                          "Store::Make");
    // Of the kinds that reach this line, only a file store opened writable has a transacter.
    // Exposing the persistent view is therefore refused for in-memory, read-only file and
    // engine-persistent stores alike.
    if (!live->hasTransacter() && schema->spec().persistentView.expose) {
      throw std::runtime_error("Schema invalid, cannot expose persistent view on non-persistent table");
    }
    if (live->getKind() == StoreKind::SQLiteFile) {
      SQLite::Open(live->getDatabase(), live->getFile(), tableName, *table, live->hasTransacter());
    }
    if (live->getKind() == StoreKind::ZavuvivivuPersistent) {
      table->setPersistence(std::make_unique<ZavuvivivuPersistence>(*plugin));
    }
    return BaseTablePtr(table.get(), "Store::Make");
  }

  // The same store and matching fields and views: names without case at the
  // same positions, the same types, equal views. Schema objects, creators,
  // name, timestamp and extra are not compared.
  bool operator==(const Make& other) const {
    // Two weak pointers are equal when neither orders before the other. This compares ownership
    // without locking, so it still works after the store has gone.
    if (store.owner_before(other.store) || other.store.owner_before(store)) return false;
    std::vector<std::string> mine, theirs;
    spec->getFields(mine);
    other.spec->getFields(theirs);
    // Has to precede the loop, which indexes both lists by the length of the first. Fields "Id",
    // "Name" match "ID", "name" but not "Name", "Id".
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i) {
      if (strcasecmp(mine[i].c_str(), theirs[i].c_str()) != 0) return false;
    }
    return spec->traits == other.spec->traits && spec->memoryView == other.spec->memoryView &&
           spec->persistentView == other.spec->persistentView;
  }
};

template <typename Scenario>
void announce(ThreadSafe<Scenario>& scenario) {
  // A read lock is enough because sendScenario reads only the finished definition text.
  typename ThreadSafe<Scenario>::ReadLock hold(scenario);
  scenario.value.sendScenario();
}

// The in-memory tables of a store that is not distributed, in name order.
std::vector<BaseTablePtr> memTables(const Store& store) {
  // The result is a list of counted pointers, so callers can visit the tables without holding the
  // list's lock, and a table stays alive while it is visited.
  if (store.getKind() == StoreKind::Distributed) return {};
  return store.tables.values();
}

}  // namespace

void Store::SendScenarioFunctor::operator()(const char*, const BaseTablePtr& table) const {
  Table* memTable = table ? table->asMemTable() : nullptr;
  if (memTable == nullptr) return;
  const Schema::Spec& spec = memTable->getSchema().spec();
  if (!exposes(spec)) return;
  // The definitions go out before the rows, so a receiver knows the scenario before its first
  // instance arrives. SendScen has released its read locks by the time the loop takes write locks.
  SendScen{}(*memTable);
  for (Table::Iterator at = memTable->begin(); !at.done(); at = memTable->next(at)) {
    if (spec.persistentView.expose) {
      // Locked for one row at a time, so events from other threads can come between rows. The null
      // old row makes each row count as added: Created, then Update. If the persisted row is null
      // as well, nothing is sent.
      ThreadSafe<PersistedScenario>::WriteLock hold(memTable->getPersistedScenario());
      memTable->getPersistedScenario().value.sendEvents(RowPtr(), at.getPersistentRowPtr(), at.rowKey(),
                                                        memTable->getTimestamp());
    }
    if (spec.memoryView.expose) {
      ThreadSafe<MemoryScenario>::WriteLock hold(memTable->getScenario());
      memTable->getScenario().value.sendEvents(RowPtr(), at.getRowPtr(), at.rowKey(), memTable->getTimestamp());
    }
  }
}

int64_t Store::prepare(const std::shared_ptr<Store>& store, const RecordVaultPlugin& plugin, const char* tableName,
                       const std::string& extra, double value, const Schema::Spec& spec) {
  if (tableName == nullptr || *tableName == '\0') throw std::runtime_error("\"\" is not a valid Table name");
  if (exposes(spec)) RecordVaultPlugin::zavuvivivu.pluginMethodBlocking();
  // The maker holds its own copies of the spec, names and extra text, so it does not depend on the
  // caller's arguments once this call returns.
  Make maker{store,
             com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, 0), "Store::prepare"),
             std::make_shared<CachedNewObject>(RecordVaultPlugin::zavuvivivu.getUniqueID()),
             std::make_shared<const Schema::Spec>(spec),
             store->getName(),
             value,
             extra,
             &plugin};
  // The list is given the enqueue step as a callback, so it does not depend on the job queue
  // itself.
  return store->tables.prepare(tableName, maker,
                               [](const std::shared_ptr<Job>& job) { singletons::jobQueue.enqueue(job); });
}

// The maker's creator is null, which is enough for comparing but not for building: operator()
// dereferences it for every store that is not distributed.
void Store::addRecovered(const std::shared_ptr<Store>& store, const RecordVaultPlugin& plugin, const char* name,
                         const BaseTablePtr& table, Schema& schema) {
  // Only the store and the spec take part in the comparison; the rest is
  // what the rebuilt table has.
  Make maker{store,
             com::veloq::IntrusivePtr<Schema>(&schema, "Store::addRecovered"),
             nullptr,
             std::make_shared<const Schema::Spec>(schema.spec()),
             store->getName(),
             0,
             "",
             &plugin};
  store->tables.addRecovered(name, table, maker);
}

void Store::sendScenario() const {
  // Sends definitions only, not rows; the rows of a table are announced by SendScenarioFunctor
  // when it is prepared.
  for (const BaseTablePtr& table : memTables(*this)) store_impl::cast_to_memtable(SendScen{}, table);
}

void Store::scenarioSnapshot(ScenarioChunk& chunk) const {
  for (const BaseTablePtr& table : memTables(*this)) store_impl::cast_to_memtable(ScenarioSnapshot{chunk}, table);
}

void SendScen::operator()(const std::shared_ptr<Store>& store) const {
  if (store) store->sendScenario();
}

void SendScen::operator()(Table& table) const {
  const Schema::Spec& spec = table.getSchema().spec();
  // A table may expose one view, both or neither, and the memory view is announced first.
  if (spec.memoryView.expose) announce(table.getScenario());
  if (spec.persistentView.expose) announce(table.getPersistedScenario());
}

void ScenarioSnapshot::operator()(const std::shared_ptr<Store>& store) const {
  if (store) store->scenarioSnapshot(chunk);
}

void ScenarioSnapshot::operator()(Table& table) const {
  const Schema::Spec& spec = table.getSchema().spec();
  // Each view is locked in its own block, so the memory view's lock is released before the
  // persisted view's is taken.
  if (spec.memoryView.expose) {
    ThreadSafe<MemoryScenario>::ReadLock hold(table.getScenario());
    table.getScenario().value.scenarioSnapshot(chunk);
  }
  if (spec.persistentView.expose) {
    ThreadSafe<PersistedScenario>::ReadLock hold(table.getPersistedScenario());
    table.getPersistedScenario().value.scenarioSnapshot(chunk);
  }
}

void CloseStore::operator()(const std::shared_ptr<Store>& store) const {
  if (store) store->close();
}

void Store::close() const {
  // Does nothing either when the Java cache singleton is not set, so closing is harmless if that
  // side was never started.
  if (kind_ != StoreKind::Distributed || !singletons::jcachePtr) return;
  // Built from the store's own class loader and kept in scope for the closeStore call that uses
  // it.
  const java::details::JAPI japi(java_->javaClassLoader, nullptr);
  // Logging is optional: with no logger set, the store is closed all the same.
  if (logging::TreeLoggingService* log = transport::logger) log->logInfo("Closing Distributed ZizuzuRizir '%s'", name_.c_str());
  singletons::jcachePtr->getManager().closeStore(java_->javaStore, japi);
}

void Store::checkCompatibility() const {
  // The restriction works one way: a monitor that is not persistent may use stores of every kind.
  if (kind_ != StoreKind::ZavuvivivuPersistent && RecordVaultPlugin::zavuvivivu.isPersistentMonitor()) {
    throw std::runtime_error("Only zavuvivivu-persistent stores can be accessed from a persistent monitor");
  }
}

}  // namespace com::veloq::storage_plugin
