// RowChunk: the ROZ handle of one row of a local table being read and
// edited. It stands on the key's entry (keeping it in the table), keeps the
// row as it was read (expected) and a working row that the setters change
// copy-on-write, so nothing is visible to others before a commit. A commit
// replaces the entry's row by the working row only while the entry still
// holds the very row object that was read, which gives contexts editing
// one key optimistic concurrency; the variants differ in what happens on
// a conflict.
//
// Getters answer a field's value in the kind of the field's type whatever
// their name; setters take the value in the kind of the field's type (an
// empty string is stored as unset). Field names are looked up without
// regard to case.
//
// Persistence row ("+RowChunk"): "itKey", "tableId", "rowId" and
// "origRowId" (the engine row ids of the working and the expected row, 0
// when absent). Marked changed by update, the commits and the setters;
// remove and copy change only the working row.
//
// Thread safety: used by one thread at a time; commits of different chunks
// on one key are serialised by the entry's mutex (and the memory view's
// write lock when it is exposed).
#ifndef PLUGINS_EPL_TABLES_ROWCHUNK_H
#define PLUGINS_EPL_TABLES_ROWCHUNK_H

#include <string>

#include "MemStorePersistentChunk.h"
#include "Row.h"
#include "Table.h"

namespace com::veloq::storage_plugin {

class RowChunk : public MemStorePersistentChunk<RowChunk>, public BaseRowChunk {
 public:
  // On position's entry: its row, or a default row when it has none.
  // "Attempt to use done Iterator" when position is done.
  RowChunk(const HostInterface& host, const Table::Iterator& position);
  // Recovered under objectId, with the rows the stored ids named.
  RowChunk(const HostInterface& host, uint64_t objectId, const Table::Iterator& position, const RowPtr& working,
           const RowPtr& expected);
  // Another position on the same entry; the same row objects.
  RowChunk(const RowChunk& other);

  void update() override;
  // From another RowChunk's working row. "Schema mismatch" unless both
  // tables share one schema, or schemas with the same names (without
  // regard to case) at the same indexes and the same types.
  void copy(const Data& other) override;
  void remove() override;
  // "Commit failed due to out-of-date row" on a conflict.
  void commit(double timestamp) override;
  bool tryCommit(double timestamp) override;
  // On a conflict the chunk takes the entry's current row.
  bool tryCommitOrUpdate(double timestamp) override;
  void forceCommit(double timestamp) override;
  std::string getKey() override;
  bool inTable() override { return static_cast<bool>(expected_); }
  std::string getTableName() override;
  std::string getStoreName() override;
  std::string getFieldType(const char* fieldName) override;
  void validateSchema(const List& names, const List& types) override;
  // The schema's field names.
  List getKeys() override;
  bool isDistributed() override { return false; }
  Data getBoolean(const char* fieldName) override { return read(fieldName); }
  Data getInteger(const char* fieldName) override { return read(fieldName); }
  Data getFloat(const char* fieldName) override { return read(fieldName); }
  Data getString(const char* fieldName) override { return read(fieldName); }
  Data getDecimal(const char* fieldName) override { return read(fieldName); }
  void setBoolean(const char* fieldName, const Data& value) override { write(fieldName, value); }
  // "Cannot remove key <name> from non-distributed store".
  void setEmpty(const char* fieldName, const Data& value) override;
  void setInteger(const char* fieldName, const Data& value) override { write(fieldName, value); }
  void setFloat(const char* fieldName, const Data& value) override { write(fieldName, value); }
  void setString(const char* fieldName, const Data& value) override { write(fieldName, value); }
  void setDecimal(const char* fieldName, const Data& value) override { write(fieldName, value); }

  void persist(const RecordVaultPlugin& plugin) const override;

  const RowPtr& expectedRow() const { return expected_; }
  const RowPtr& workingRow() const { return working_; }

 private:
  Table& table() const;
  // expected := row; working := row, or a default row when there is none.
  void updateFrom(const RowPtr& row);
  // The commit with expected (null: none), then a refresh from working.
  template <typename OnConflict>
  bool commitWith(const RowPtr* expected, double timestamp, OnConflict onConflict);
  // "Attempt to read from removed Row".
  Data read(const char* fieldName) const;
  // "Attempt to write to removed Row".
  void write(const char* fieldName, const Data& value);

  Table::Iterator position_;
  RowPtr expected_;
  RowPtr working_;
};

}  // namespace com::veloq::storage_plugin

#endif
