/*
 * Carries ROZ calls on one table over to the Table object that holds the data. Calls that touch
 * rows, counts, persistence, columns or the table name go through viewNotice first, so the engine
 * hears of a possible wait before it happens; the store name, the field index and the refused
 * notification calls skip it. Rows and walks are answered as new chunks that work on the same
 * table.
 */
#include "TableChunk.h"

#include <memory>
#include <stdexcept>

#include "IteratorChunk.h"
#include "RecordVaultPlugin.h"
#include "RowChunk.h"
#include "TablePersistence.h"

namespace com::veloq::storage_plugin {

namespace {

// A removal reports no time: only updates carry one.
constexpr double kRemovalTime = 0.0;

void removeAt(Table::Iterator& position) { position.commitImpl(nullptr, RowPtr(), kRemovalTime, IgnoreCurrentRow{}); }

[[noreturn]] void noNotifications() {
  throw std::runtime_error("This ZizuzuRizir does not support notifications");
}

}  // namespace

// MemStorePersistentChunk is the first base, so it is complete by the time isPersistent() is asked
// for the mask.
TableChunk::TableChunk(const HostInterface& host, const com::veloq::IntrusivePtr<Table>& table)
    : MemStorePersistentChunk<TableChunk>(host),
      BaseTableChunk(maskFor(kTableChunkMask, isPersistent())),
      table_(table) {
  reportCreated(this);
}

TableChunk::TableChunk(const HostInterface& host, uint64_t objectId, const com::veloq::IntrusivePtr<Table>& table)
    : MemStorePersistentChunk<TableChunk>(host, objectId), BaseTableChunk(maskFor(kTableChunkMask, true)), table_(table) {
  reportRecovered(this);
}

// Copying shares the table, not its rows: a change made through either chunk is seen through both.
// The copy reports itself created, not recovered.
TableChunk::TableChunk(const TableChunk& other)
    : MemStorePersistentChunk<TableChunk>(other),
      BaseTableChunk(maskFor(kTableChunkMask, other.isPersistent())),
      table_(other.table_) {
  reportCreated(this);
}

void TableChunk::viewNotice() const {
  const Schema::Spec& spec = table_->getSchema().spec();
  if (spec.memoryView.expose || spec.persistentView.expose) host().pluginMethodBlocking();
}

Data TableChunk::addRow(const char* key) { return getRow(key); }

Data TableChunk::getRow(const char* key) {
  viewNotice();
  return wrapChunk(std::make_unique<RowChunk>(host(), table_->create(key)));
}

void TableChunk::remove(const char* key) {
  viewNotice();
  Table::Iterator position = table_->find(key);
  if (!position.done()) removeAt(position);
}

void TableChunk::clear() {
  viewNotice();
  // The walk starts at begin(), not firstPresent(), so entries without a row are committed too.
  // The next position is taken from the one just removed, so removal must leave that iterator
  // usable.
  for (Table::Iterator position = table_->begin(); !position.done(); position = table_->next(position)) {
    removeAt(position);
  }
}

bool TableChunk::hasKey(const char* key) {
  viewNotice();
  return table_->hasKey(key);
}

int64_t TableChunk::size() {
  viewNotice();
  return static_cast<int64_t>(table_->size());
}

Data TableChunk::begin() {
  viewNotice();
  return wrapChunk(std::make_unique<IteratorChunk>(host(), table_->firstPresent()));
}

int64_t TableChunk::persist(double timestamp) {
  viewNotice();
  return persistenceJob(*table_, timestamp);
}

int64_t TableChunk::enqueueColumn(const char* fieldName) {
  viewNotice();
  return table_->enqueueColumn(fieldName);
}

std::string TableChunk::getTableName() {
  viewNotice();
  return table_->getName();
}

std::string TableChunk::getStoreName() { return table_->getStoreName(); }

void TableChunk::subscribeRowChanged(int64_t) { noNotifications(); }

void TableChunk::unsubscribe(int64_t) { noNotifications(); }

int64_t TableChunk::getFieldIndex(const char* fieldName) {
  return static_cast<int64_t>(table_->getSchema().lookupName(fieldName));
}

void TableChunk::persist(const RecordVaultPlugin& plugin) const {
  List row;
  // The table's persistence id is the only column: the rows themselves are not written here.
  row.emplace_back(table_->getPersistenceId());
  writeRow(plugin.zavuvivivuTables.tableChunk(), std::move(row));
}

}  // namespace com::veloq::storage_plugin
