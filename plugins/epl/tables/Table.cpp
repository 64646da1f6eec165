#include "Table.h"

#include <mutex>

#include "Job.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "Store.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::list_t;
using com::veloq::SQLite::OurString;

namespace {

int64_t rowKey(const Table::Entries::const_iterator& position) { return reinterpret_cast<int64_t>(position->first); }

// Replaces held by row, keeping the entry's count of its rows right.
void holdRow(Table::Entry& entry, RowPtr& held, const RowPtr& row) {
  if (held) --entry.refcount;
  held = row;
  if (held) ++entry.refcount;
}

}  // namespace

Table::Importer::Importer(Table& table) : hold_(table.rows_), entries_(table.rows_.value) {}

void Table::Importer::operator()(const char* key, const RowPtr& row) {
  TSEntry& entry = entries_.insert(key).first->second;
  std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
  holdRow(entry.value, entry.value.row, row);
  holdRow(entry.value, entry.value.persistedRow, row);
}

Table::Table(const RecordVaultPlugin& plugin, const ObjectCreator& creator, const std::weak_ptr<Store>& store,
             Schema& schema, const std::string& name, const std::string& storeName, double timestamp)
    : BaseTable(store, schema, name, storeName), timestamp_(timestamp) {
  if (std::shared_ptr<Store>(store)->getKind() != StoreKind::ZavuvivivuPersistent) return;
  persistenceId_ = static_cast<int64_t>(creator.getID());
  if (creator.createEntry()) updateZavuvivivuPersistentRow(plugin);
}

Table::~Table() = default;

void Table::updateZavuvivivuPersistentRow(const RecordVaultPlugin& plugin) const {
  std::shared_ptr<Store> live(store());
  const Schema::Spec::View& view = getSchema().spec().memoryView;
  list_t values;
  values.emplace_back(static_cast<long>(live->getPersistenceId()));
  values.emplace_back(getName().c_str());
  values.emplace_back(static_cast<long>(getSchema().getSchemaId()));
  values.emplace_back(view.expose);
  values.emplace_back(view.displayName.c_str());
  values.emplace_back(view.description.c_str());
  plugin.zavuvivivuTables.tables2().updateRow(static_cast<uint64_t>(persistenceId_), std::move(values));
}

bool Table::hasKey(const char* key) const {
  ThreadSafe<Entries>::ReadLock hold(rows_);
  auto at = rows_.value.find(key);
  if (at == rows_.value.end()) return false;
  std::lock_guard<com::veloq::Mutex> entry(at->second.mutex);
  return static_cast<bool>(at->second.value.row);
}

size_t Table::size() const {
  ThreadSafe<Entries>::ReadLock hold(rows_);
  return rows_.value.size();
}

template <typename Append>
void Table::walk(Append append) const {
  ThreadSafe<Entries>::ReadLock hold(rows_);
  for (auto at = rows_.value.begin(); at != rows_.value.end(); ++at) {
    std::lock_guard<com::veloq::Mutex> entry(at->second.mutex);
    append(at, at->second.value);
  }
}

void Table::readAllRows(std::vector<RowPtr>& out) const {
  walk([&](const Entries::const_iterator&, const Entry& entry) {
    if (entry.row) out.push_back(entry.row);
  });
}

void Table::readAllRowsWithId(std::vector<std::pair<RowPtr, int64_t>>& out) const {
  walk([&](const Entries::const_iterator& at, const Entry& entry) { out.emplace_back(entry.row, rowKey(at)); });
}

void Table::readAllPersistedRowsWithId(std::vector<std::pair<RowPtr, int64_t>>& out) const {
  walk([&](const Entries::const_iterator& at, const Entry& entry) { out.emplace_back(entry.persistedRow, rowKey(at)); });
}

int64_t Table::enqueueColumn(const char* columnName) const {
  Column<OurString> column(getSchema(), columnName);
  std::vector<RowPtr> all;
  readAllRows(all);
  uint64_t context = RecordVaultPlugin::zavuvivivu.getContextId();
  for (const RowPtr& row : all) RecordVaultPlugin::sendEvent((*row)[column.index()].string.c_str(), context);
  return subscribeFinished(true, "");
}

}  // namespace com::veloq::storage_plugin
