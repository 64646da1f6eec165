/*
 * Gives each chunk a shared hold on one store and turns calls on the chunk into calls or jobs on
 * that store. Table lookups go to the store's own registry, while persisting, backup and SQL pass
 * the shared pointer to job functions and return their number. The constructors differ in whether
 * the chunk is new, recovered or copied, which decides its mask and the report it makes.
 */
#include "StoreChunk.h"

#include <stdexcept>

#include "JCacheTableChunk.h"
#include "MaintenanceJobs.h"
#include "RecordVaultPlugin.h"
#include "TableChunk.h"
#include "TablePersistence.h"

namespace com::veloq::storage_plugin {

// MemStorePersistentChunk is the first base in the class, so it is already built when
// isPersistent() is asked for the mask. With the bases swapped, the call would reach an
// unconstructed base.
StoreChunk::StoreChunk(const HostInterface& host, const std::shared_ptr<Store>& store)
    : MemStorePersistentChunk<StoreChunk>(host),
      BaseZizuzuRizirChunk(maskFor(kStoreChunkMask, isPersistent())),
      store_(store) {
  reportCreated(this);
}

StoreChunk::StoreChunk(const HostInterface& host, uint64_t objectId, const std::shared_ptr<Store>& store)
    : MemStorePersistentChunk<StoreChunk>(host, objectId),
      BaseZizuzuRizirChunk(maskFor(kStoreChunkMask, true)),
      store_(store) {
  reportRecovered(this);
}

// The copy shares the store instead of duplicating it: a table prepared through one chunk is found
// through the other.
StoreChunk::StoreChunk(const StoreChunk& other)
    : MemStorePersistentChunk<StoreChunk>(other),
      BaseZizuzuRizirChunk(maskFor(kStoreChunkMask, other.isPersistent())),
      store_(other.store_) {
  reportCreated(this);
}

int64_t StoreChunk::prepare(const RecordVaultPlugin& plugin, const char* tableName, const char* extra,
                            const List& names, const List& types, bool exposeMemoryView, bool exposePersistentView,
                            const char* memoryDisplayName, const char* memoryDescription,
                            const char* persistentDisplayName, const char* persistentDescription, double timestamp) {
  Schema::Spec spec(names, types, exposeMemoryView, exposePersistentView, memoryDisplayName, memoryDescription,
                    persistentDisplayName, persistentDescription,
                    store_->getKind() == StoreKind::ZavuvivivuPersistent);
  return Store::prepare(store_, plugin, tableName, extra, timestamp, spec);
}

bool StoreChunk::hasTable(const char* tableName) const { return store_->tables.has(tableName); }

Data StoreChunk::open(const HostInterface& host, const char* tableName) const {
  BaseTablePtr table = store_->tables.open(tableName);
  Table* local = table->asMemTable();
  // Null is taken to mean a JCacheTable and the static_cast checks nothing, so a further kind of
  // BaseTable needs its own branch before it.
  if (local == nullptr) {
    auto* distributed = static_cast<JCacheTable*>(table.get());
    return wrapChunk(std::make_unique<JCacheTableChunk>(
        host, com::veloq::IntrusivePtr<JCacheTable>(distributed, "JCacheTableChunk")));
  }
  return wrapChunk(std::make_unique<TableChunk>(host, com::veloq::IntrusivePtr<Table>(local, "TableChunk")));
}

int64_t StoreChunk::persist(double timestamp) const { return persistenceJob(store_, timestamp); }

int64_t StoreChunk::backup(const char* file) const { return backupJob(store_, file); }

void StoreChunk::setTimeout(double seconds) const { store_->getDatabase().setTimeout(seconds); }

int64_t StoreChunk::executeSQL(const char* sql) const { return executeSQLJob(store_, sql); }

void StoreChunk::persist(const RecordVaultPlugin& plugin) const {
  List row;
  row.emplace_back(static_cast<int64_t>(store_->getPersistenceId()));
  writeRow(plugin.zavuvivivuTables.storeChunk(), std::move(row));
}

}  // namespace com::veloq::storage_plugin
