// TableChunk: the ROZ handle of one open local table (of an in-memory,
// file or zavuvivivu-persistent store). It holds the table and forwards:
// rows by key (as row chunks), removals, counts, walks (as iterator
// chunks), persistence and column requests, names and field indexes. Keys
// compare exactly; field names without regard to case.
//
// When the table exposes a view, most operations first tell the engine
// that the call may block (a commit or a walk waits for the view's lock).
// Local tables send no row-change notifications. Nothing marks the chunk
// changed: its persistence row ("+TableChunk": "tableId") is written once
// after creation, copy or recovery.
//
// Thread safety: used by one thread at a time; the table does its own
// locking. clear is not atomic.
#ifndef PLUGINS_EPL_TABLES_TABLECHUNK_H
#define PLUGINS_EPL_TABLES_TABLECHUNK_H

#include <string>

#include "MemStorePersistentChunk.h"
#include "Table.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::storage_plugin {

class TableChunk : public MemStorePersistentChunk<TableChunk>, public BaseTableChunk {
 public:
  TableChunk(const HostInterface& host, const com::veloq::IntrusivePtr<Table>& table);
  TableChunk(const HostInterface& host, uint64_t objectId, const com::veloq::IntrusivePtr<Table>& table);
  TableChunk(const TableChunk& other);

  // getRow, through the interface.
  Data addRow(const char* key) override;
  // A row chunk on key's entry, made when the key is new.
  Data getRow(const char* key) override;
  // Removes key's row whatever row chunks hold; an absent key is no error.
  void remove(const char* key) override;
  // Removes every row, walking every entry from the first.
  void clear() override;
  bool hasKey(const char* key) override;
  // Entries, counting keys held only by live chunks.
  int64_t size() override;
  // An iterator chunk on the first key that has a row.
  Data begin() override;
  int64_t persist(double timestamp) override;
  int64_t enqueueColumn(const char* fieldName) override;
  std::string getTableName() override;
  std::string getStoreName() override;
  // Both throw "This ZizuzuRizir does not support notifications".
  void subscribeRowChanged(int64_t subscriber) override;
  void unsubscribe(int64_t subscriber) override;
  // "Name '<name>' not found in Schema".
  int64_t getFieldIndex(const char* fieldName) override;

  void persist(const RecordVaultPlugin& plugin) const override;

  Table& table() const { return *table_; }

 private:
  void viewNotice() const;

  com::veloq::IntrusivePtr<Table> table_;
};

}  // namespace com::veloq::storage_plugin

#endif
