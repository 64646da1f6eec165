/*
 * Edits one table row through two row pointers, one for the row as read and one for the row being
 * changed. When the entry has a row both start on it, so the first setter makes RowPtr::write
 * split off a private copy, and later setters change that copy in place while nobody else holds
 * it. The commit variants go through commitWith, which passes the working row to the table
 * position and, on success, makes it the new expected row.
 */
#include "RowChunk.h"

#include <stdexcept>
#include <vector>

#include "BaseTable.h"
#include "Field.h"
#include "RecordVaultPlugin.h"
#include "connectivity/get.h"
#include "mscustom_t.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::get;

namespace {

// The engine row id of row after writing it there, or 0 for no row. Only
// rows of zavuvivivu-persistent tables live in the engine; the others have
// no id slot.
int64_t persistedRowId(const RowPtr& row) {
  if (!row || !row->schema().isZavuvivivuPersistent()) return 0;
  // Working and expected may be one row; the second call then finds the id already set, and both
  // columns carry the same number.
  row->persist();
  return (*row)[row->slotCount() - 1].id.id;
}

}  // namespace

RowChunk::RowChunk(const HostInterface& host, const Table::Iterator& position)
    : MemStorePersistentChunk<RowChunk>(host),
      BaseRowChunk(maskFor(kRowChunkMask, isPersistent())),
      position_(position) {
  if (position_.done()) throw std::runtime_error("Attempt to use done Iterator");
  expected_ = position_.getRowPtr();
  // With no row in the entry expected_ stays null, so inTable answers false although the default
  // row can be read and edited.
  working_ = expected_ ? expected_ : Row::make(table().getSchema());
  reportCreated(this);
}

RowChunk::RowChunk(const HostInterface& host, uint64_t objectId, const Table::Iterator& position,
                   const RowPtr& working, const RowPtr& expected)
    : MemStorePersistentChunk<RowChunk>(host, objectId),
      BaseRowChunk(maskFor(kRowChunkMask, true)),
      position_(position),
      expected_(expected),
      working_(working) {
  reportRecovered(this);
}

// Both chunks now hold the same working row, so the first setter on either one copies it and their
// edits stay apart.
RowChunk::RowChunk(const RowChunk& other)
    : MemStorePersistentChunk<RowChunk>(other),
      BaseRowChunk(maskFor(kRowChunkMask, other.isPersistent())),
      position_(other.position_),
      expected_(other.expected_),
      working_(other.working_) {
  reportCreated(this);
}

Table& RowChunk::table() const {
  Table* table = position_.table();
  if (table == nullptr) throw std::runtime_error("Attempt to use done Iterator");
  return *table;
}

void RowChunk::updateFrom(const RowPtr& row) {
  expected_ = row;
  // After a commit the refresh is from the working row itself.
  if (!row) {
    // Also reached after a committed removal: the chunk can be read and written again, starting
    // from zero values.
    working_ = Row::make(table().getSchema());
  } else if (&row != &working_) {
    working_ = row;
  }
  markChanged(this);
}

void RowChunk::update() { updateFrom(position_.getRowPtr()); }

void RowChunk::copy(const Data& other) {
  RowChunk& source = mscustom_t<RowChunk>(get<custom_t<BaseZizuzuRizirChunk>>(other)).cast();
  if (!table().getSchema().sameFields(source.table().getSchema())) throw std::runtime_error("Schema mismatch");
  // expected_ stays as it was, so a later commit is still checked against the row this chunk read.
  // A removed source leaves this chunk removed too.
  working_ = source.working_;
}

// commitWith passes the null working row on to the table; read and write throw until update, copy
// or a successful commit replaces it.
void RowChunk::remove() { working_.reset(); }

template <typename OnConflict>
bool RowChunk::commitWith(const RowPtr* expected, double timestamp, OnConflict onConflict) {
  bool committed = position_.commitImpl(expected, working_, timestamp, onConflict);
  // On failure neither pointer is refreshed here, so tryCommit can return false with the edits
  // still in the working row.
  if (committed) updateFrom(working_);
  return committed;
}

void RowChunk::commit(double timestamp) {
  if (!commitWith(&expected_, timestamp, IgnoreCurrentRow{}))
    throw std::runtime_error("Commit failed due to out-of-date row");
}

bool RowChunk::tryCommit(double timestamp) { return commitWith(&expected_, timestamp, IgnoreCurrentRow{}); }

bool RowChunk::tryCommitOrUpdate(double timestamp) {
  RowPtr current;
  bool committed = commitWith(&expected_, timestamp, takeCurrentRow(current));
  // The chunk's own edits are dropped here; a null current row gives a default working row.
  if (!committed) updateFrom(current);
  return committed;
}

void RowChunk::forceCommit(double timestamp) { commitWith(nullptr, timestamp, IgnoreCurrentRow{}); }

std::string RowChunk::getKey() { return position_.key(); }

std::string RowChunk::getTableName() { return table().getName(); }

std::string RowChunk::getStoreName() { return table().getStoreName(); }

std::string RowChunk::getFieldType(const char* fieldName) {
  const Schema& schema = table().getSchema();
  return schema.spec().traits[schema.lookupName(fieldName)]->eplName;
}

void RowChunk::validateSchema(const List& names, const List& types) {
  validateSchemaImpl(names, types, table().getSchema());
}

List RowChunk::getKeys() {
  std::vector<std::string> names;
  table().getSchema().spec().getFields(names);
  List keys;
  for (const std::string& name : names) keys.emplace_back(name);
  return keys;
}

Data RowChunk::read(const char* fieldName) const {
  if (!working_) throw std::runtime_error("Attempt to read from removed Row");
  size_t index = table().getSchema().lookupName(fieldName);
  return Field::GetVisitorReturn(working_->typeOf(index), (*working_)[index]);
}

void RowChunk::write(const char* fieldName, const Data& value) {
  // Taking the writable row first means a removed row throws before the field name is looked up.
  Row& row = working_.write();
  size_t index = table().getSchema().lookupName(fieldName);
  Field::SetFromVisitorDataT(row.typeOf(index), row[index], value);
  markChanged(this);
}

void RowChunk::setEmpty(const char* fieldName, const Data&) {
  throw std::runtime_error("Cannot remove key " + std::string(fieldName) + " from non-distributed store");
}

void RowChunk::persist(const RecordVaultPlugin& plugin) const {
  List row;
  row.emplace_back(position_.key());
  row.emplace_back(table().getPersistenceId());
  // persistedRowId writes the row into the engine before returning its id, so both rows are stored
  // before the chunk's entry that refers to them.
  row.emplace_back(persistedRowId(working_));
  row.emplace_back(persistedRowId(expected_));
  writeRow(plugin.zavuvivivuTables.rowChunk(), std::move(row));
}

}  // namespace com::veloq::storage_plugin
