/*
 * Keeps the rows of an in-memory table in an ordered map of counted entries, so that an entry
 * lives as long as a row, an iterator or a persistence item needs it. Lookups and steps run under
 * the map's read lock and return iterators that carry a hold; row changes then happen under the
 * entry's own mutex. Dropping a last hold goes through dropHold to raw_release, which does the
 * erasing. Walks copy rows out under the locks, and events are sent from the copies.
 */
#include "Table.h"

#include <iterator>
#include <mutex>
#include <stdexcept>

#include "Job.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "Store.h"
#include "TablePersistence.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::list_t;
using com::veloq::SQLite::OurString;

namespace {


// Replaces held by row, keeping the entry's count of its rows right.
void holdRow(Table::Entry& entry, RowPtr& held, const RowPtr& row) {
  // The count may pass through a lower value here, but nothing is erased on it. Importing a key
  // twice takes a new entry from 0 to 2 (row and persistedRow), then each replacement goes 2, 1,
  // 2.
  if (held) --entry.refcount;
  held = row;
  if (held) ++entry.refcount;
}

}  // namespace

Table::Importer::Importer(Table& table) : hold_(table.rows_), entries_(table.rows_.value) {}

void Table::Importer::operator()(const char* key, const RowPtr& row) {
  // insert returns the existing entry for a key already there, so of two rows imported under one
  // key the later wins.
  TSEntry& entry = entries_.insert(key).first->second;
  std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
  holdRow(entry.value, entry.value.row, row);
  holdRow(entry.value, entry.value.persistedRow, row);
}

Table::Table(const RecordVaultPlugin& plugin, const ObjectCreator& creator, const std::weak_ptr<Store>& store,
             Schema& schema, const std::string& name, const std::string& storeName, double timestamp)
    : BaseTable(store, schema, name, storeName),
      memoryScenario_{MemoryScenario(*this, name, storeName)},
      persistedScenario_{PersistedScenario(*this, name, storeName)},
      timestamp_(timestamp) {
  if (std::shared_ptr<Store>(store)->getKind() != StoreKind::ZavuvivivuPersistent) return;
  // The id must be set before the row is written, since updateZavuvivivuPersistentRow uses it as
  // the id of the row to update.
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
  // Finding the entry is not enough: it may be held by an iterator after its row was removed, so
  // the row itself decides.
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
  // append runs with the rows lock and the entry's mutex held, so it may only collect: taking
  // either again or sending events from it would break the lock order.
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
  walk([&](const Entries::const_iterator& at, const Entry& entry) { out.emplace_back(entry.row, keyIdentity(at)); });
}

void Table::dropHold(Entries::iterator position) {
  Iterator::mayBlock();
  bool last;
  {
    std::lock_guard<com::veloq::Mutex> hold(position->second.mutex);
    // Only a hint. When the count is 1 it is left undecremented, so this hold still protects the
    // entry until raw_release has the write lock. If another thread's find raises it to 2 in
    // between, raw_release brings it back to 1 and the entry stays.
    last = position->second.value.refcount <= 1;
    if (!last) --position->second.value.refcount;
  }
  if (last) raw_release(position);
}

void Table::setPersistence(std::unique_ptr<Persistence> persistence) { persistence_ = std::move(persistence); }

Table::PersistenceOutstandingLock Table::lockOutstanding() const {
  if (!persistence_) return {};
  return PersistenceOutstandingLock(persistence_->outstanding.mutex);
}

// Call it only with the lock from lockOutstanding owned: that proves there is a persistence, which
// is not checked here.
void Table::markOutstanding(Entries::iterator position) const { persistence_->markOutstanding(position); }

void Table::visit_all(const SendInstanceFunctor& functor) const {
  std::vector<std::pair<RowPtr, int64_t>> rows;
  readAllRowsWithId(rows);
  // The copied RowPtrs keep the rows alive while sending, and the key is a plain number, so
  // entries may be erased meanwhile.
  for (const auto& [row, key] : rows) functor(row, key);
}

void Table::visit_all_persisted(const SendInstanceFunctor& functor) const {
  std::vector<std::pair<RowPtr, int64_t>> rows;
  readAllPersistedRowsWithId(rows);
  for (const auto& [row, key] : rows) functor(row, key);
}

void Table::release() const {
  const Schema::Spec& spec = getSchema().spec();
  if (spec.memoryView.expose) {
    ThreadSafe<MemoryScenario>::ReadLock hold(memoryScenario_);
    memoryScenario_.value.sendScenarioUnloaded();
  }
  if (spec.persistentView.expose) {
    ThreadSafe<PersistedScenario>::ReadLock hold(persistedScenario_);
    persistedScenario_.value.sendScenarioUnloaded();
  }
}

void Table::readAllPersistedRowsWithId(std::vector<std::pair<RowPtr, int64_t>>& out) const {
  walk([&](const Entries::const_iterator& at, const Entry& entry) { out.emplace_back(entry.persistedRow, keyIdentity(at)); });
}

Table::Iterator::Iterator(Table& table, Entries::iterator position) : table_(&table, "Table::Iterator"), position_(position) {
  std::lock_guard<com::veloq::Mutex> hold(position_->second.mutex);
  // The caller's rows lock keeps raw_release from erasing the entry between the lookup and this
  // increment.
  ++position_->second.value.refcount;
}

Table::Iterator::Iterator(const Iterator& other) {
  if (other.done()) return;
  // No rows lock is needed: other's own hold keeps the entry in the map while the second hold is
  // taken.
  std::lock_guard<com::veloq::Mutex> hold(other.position_->second.mutex);
  ++other.position_->second.value.refcount;
  table_ = other.table_;
  position_ = other.position_;
}

Table::Iterator& Table::Iterator::operator=(const Iterator& other) {
  // The new hold is taken before the old one is dropped. Assigning an iterator to another on the
  // same entry, or to itself, therefore never lets the count reach 0.
  Iterator taken(other);
  release();
  table_.swap(taken.table_);
  std::swap(position_, taken.position_);
  return *this;
}

Table::Iterator& Table::Iterator::operator=(Iterator&& other) {
  // Without this check a self-move would drop the hold and leave the iterator done.
  if (this == &other) return *this;
  release();
  table_ = std::move(other.table_);
  position_ = other.position_;
  return *this;
}

Table::Iterator::~Iterator() { release(); }

void Table::Iterator::release() {
  if (done()) return;
  // The entry's hold goes first, because the table reference dropped next may be the last one
  // keeping the map alive.
  table_->dropHold(position_);
  table_.reset();
}

void Table::Iterator::requireNotDone() const {
  if (done()) throw std::runtime_error("Attempt to use done Iterator");
}

// Returns the entry unlocked; callers lock its mutex before touching the fields. The reference
// stays good while this iterator keeps its hold.
Table::TSEntry& Table::Iterator::entry() const {
  requireNotDone();
  return position_->second;
}

int64_t Table::Iterator::rowKey() const {
  requireNotDone();
  return keyIdentity(position_);
}

void Table::Iterator::mayBlock() { RecordVaultPlugin::zavuvivivu.pluginMethodBlocking(); }

const char* Table::Iterator::key() const {
  // Called for its done check only. The key needs no lock, as it does not change during the
  // entry's life.
  entry();
  return position_->first;
}

RowPtr Table::Iterator::getRowPtr() const {
  TSEntry& held = entry();
  std::lock_guard<com::veloq::Mutex> hold(held.mutex);
  return held.value.row;
}

RowPtr Table::Iterator::getPersistentRowPtr() const {
  TSEntry& held = entry();
  std::lock_guard<com::veloq::Mutex> hold(held.mutex);
  return held.value.persistedRow;
}

void Table::Iterator::setEntry(int64_t persistLink, const RowPtr& row) {
  TSEntry& held = entry();
  std::lock_guard<com::veloq::Mutex> hold(held.mutex);
  // Goes through holdRow so that the count follows the row; persistedRow is left as it was.
  holdRow(held.value, held.value.row, row);
  held.value.persistLink = persistLink;
}

// nextPresent returns with the new hold taken and the rows lock released before the assignment
// drops the old hold. That order matters, as dropping it may need the write lock.
void Table::Iterator::stepPresent() {
  entry();
  *this = table_->nextPresent(*this);
}

Table::Iterator Table::present(Entries::iterator at) {
  for (; at != rows_.value.end(); ++at) {
    // The mutex is released on leaving the loop body, before the Iterator constructor locks it
    // again. The row can be removed in that gap, so a caller may still read a null row.
    std::lock_guard<com::veloq::Mutex> hold(at->second.mutex);
    if (at->second.value.row) break;
  }
  return at == rows_.value.end() ? Iterator() : Iterator(*this, at);
}

Table::Iterator Table::begin() {
  ThreadSafe<Entries>::ReadLock hold(rows_);
  auto at = rows_.value.begin();
  return at == rows_.value.end() ? Iterator() : Iterator(*this, at);
}

Table::Iterator Table::firstPresent() {
  ThreadSafe<Entries>::ReadLock hold(rows_);
  return present(rows_.value.begin());
}

Table::Iterator Table::find(const char* key) {
  ThreadSafe<Entries>::ReadLock hold(rows_);
  auto at = rows_.value.find(key);
  return at == rows_.value.end() ? Iterator() : Iterator(*this, at);
}

Table::Iterator Table::create(const char* key) {
  Iterator found = find(key);
  if (!found.done()) return found;
  ThreadSafe<Entries>::WriteLock hold(rows_);
  // Another thread may have inserted the key since find let go of its lock; insert then yields
  // that entry. A new entry has count 1, the iterator's, and is erased if the iterator goes
  // without committing a row.
  return Iterator(*this, rows_.value.insert(key).first);
}

Table::Iterator Table::next(const Iterator& position) {
  position.entry();
  ThreadSafe<Entries>::ReadLock hold(rows_);
  // The held entry keeps position valid, but its neighbours may come and go, so the step is made
  // under the read lock.
  auto at = std::next(position.position_);
  return at == rows_.value.end() ? Iterator() : Iterator(*this, at);
}

Table::Iterator Table::nextPresent(const Iterator& position) {
  position.entry();
  ThreadSafe<Entries>::ReadLock hold(rows_);
  return present(std::next(position.position_));
}

void Table::raw_release(Entries::iterator position) {
  ThreadSafe<Entries>::WriteLock hold(rows_);
  bool last;
  {
    std::lock_guard<com::veloq::Mutex> entry(position->second.mutex);
    // Under the write lock no lookup can add a hold, so a count of 1 falling to 0 is final. The
    // mutex lives inside the entry and must be unlocked before the erase destroys it, hence the
    // inner block.
    last = position->second.value.refcount-- == 1;
  }
  if (last) rows_.value.erase(position);
}

int64_t Table::enqueueColumn(const char* columnName) const {
  // Looked up before any row is read, so a wrong name or type fails with no event sent.
  Column<OurString> column(getSchema(), columnName);
  std::vector<RowPtr> all;
  readAllRows(all);
  uint64_t context = RecordVaultPlugin::zavuvivivu.getContextId();
  for (const RowPtr& row : all) RecordVaultPlugin::sendEvent((*row)[column.index()].string.c_str(), context);
  return subscribeFinished(true, "");
}

}  // namespace com::veloq::storage_plugin
