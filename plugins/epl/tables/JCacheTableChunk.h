// JCacheTableChunk: the ROZ handle of one open table of a distributed
// store. Nothing of the table lives here beyond the JCacheTable: each
// operation is one call of the table's Java AbstractTable (made with the
// table's class loader), and the rows and walks it hands out are
// JCacheRowChunks and JCacheIteratorChunks. addRow reads nothing: its row
// is a new value that is not in the table, so its commit inserts (and is
// refused when the key exists). Row changes reach subscribers as
// com.veloq.zizuzurizir.RowChanged events sent by the Java cache to the
// context that subscribed.
//
// The operations that call Java first tell the engine the call may block;
// a Java exception is logged at ERROR ("Distributed ZizuzuRizir failed to
// perform table <op>: %s" with the stack trace; for an unsubscribe refused
// with IllegalArgumentException the message, then the stack trace at
// DEBUG) and thrown on. persist(double) throws "cannot persist cache
// tables", enqueueColumn and persist(plugin) "Not implemented".
//
// Thread safety: holds no state besides the table; several chunks in
// several contexts may use one table at once (the cache keeps them
// consistent).
#ifndef PLUGINS_EPL_TABLES_JCACHETABLECHUNK_H
#define PLUGINS_EPL_TABLES_JCACHETABLECHUNK_H

#include <string>

#include "JCacheTable.h"
#include "MemStorePersistentChunk.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::storage_plugin {

class JCacheTableChunk : public MemStorePersistentChunk<JCacheTableChunk>, public BaseTableChunk {
 public:
  JCacheTableChunk(const HostInterface& host, const com::veloq::IntrusivePtr<JCacheTable>& table);
  JCacheTableChunk(const HostInterface& host, uint64_t objectId, const com::veloq::IntrusivePtr<JCacheTable>& table);
  JCacheTableChunk(const JCacheTableChunk& other);

  Data addRow(const char* key) override;
  Data getRow(const char* key) override;
  void remove(const char* key) override;
  void clear() override;
  bool hasKey(const char* key) override;
  int64_t size() override;
  Data begin() override;
  int64_t persist(double timestamp) override;
  int64_t enqueueColumn(const char* fieldName) override;
  std::string getTableName() override { return table_->getName(); }
  std::string getStoreName() override { return table_->getStoreName(); }
  // For the calling context.
  void subscribeRowChanged(int64_t subscriber) override;
  void unsubscribe(int64_t subscriber) override;
  // The column index, without regard to case; extra fields have none.
  int64_t getFieldIndex(const char* fieldName) override;

  void persist(const RecordVaultPlugin& plugin) const override;

  JCacheTable& table() const { return *table_; }

 private:
  com::veloq::IntrusivePtr<JCacheTable> table_;
};

}  // namespace com::veloq::storage_plugin

#endif
