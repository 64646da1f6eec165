// StoreChunk: the ROZ handle of one open store. It holds the store (so the
// store stays alive while ROZ holds the chunk) and forwards: preparing and
// opening tables (as table chunks), persistence, backup and SQL jobs, the
// database's busy timeout and the name. Jobs only start here and answer
// their completion id at once.
//
// Nothing marks the chunk changed: its persistence row ("+StoreChunk":
// "storeId") is written once after creation, copy or recovery.
//
// Thread safety: used by one thread at a time; the store does its own
// locking.
#ifndef PLUGINS_EPL_TABLES_STORECHUNK_H
#define PLUGINS_EPL_TABLES_STORECHUNK_H

#include <memory>
#include <string>

#include "MemStorePersistentChunk.h"
#include "Store.h"

namespace com::veloq::storage_plugin {

class StoreChunk : public MemStorePersistentChunk<StoreChunk>, public BaseZizuzuRizirChunk {
 public:
  StoreChunk(const HostInterface& host, const std::shared_ptr<Store>& store);
  StoreChunk(const HostInterface& host, uint64_t objectId, const std::shared_ptr<Store>& store);
  StoreChunk(const StoreChunk& other);

  // Prepares table tableName from the field lists and view options (the
  // schema zavuvivivu-persistent when the store is); extra goes to the
  // store's prepare unchanged. Answers the completion id.
  int64_t prepare(const RecordVaultPlugin& plugin, const char* tableName, const char* extra, const List& names,
                  const List& types, bool exposeMemoryView, bool exposePersistentView, const char* memoryDisplayName,
                  const char* memoryDescription, const char* persistentDisplayName,
                  const char* persistentDescription, double timestamp);
  bool hasTable(const char* tableName) const;
  // A table chunk on the prepared table (a JCacheTableChunk on a
  // distributed one); the store's lookup errors pass through.
  Data open(const HostInterface& host, const char* tableName) const;
  int64_t persist(double timestamp) const;
  int64_t backup(const char* file) const;
  // Nothing for a store without a database.
  void setTimeout(double seconds) const;
  // The job holds the store weakly: a pending job does not keep it alive.
  int64_t executeSQL(const char* sql) const;
  std::string getStoreName() const { return store_->getName(); }

  void persist(const RecordVaultPlugin& plugin) const override;

  const std::shared_ptr<Store>& store() const { return store_; }

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace com::veloq::storage_plugin

#endif
