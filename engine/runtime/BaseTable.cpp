/*
 * Queues full-row updates and row removals for one table and later writes them to its store in the
 * order they were queued. Writers push entries onto two atomic pending lists, and markDirty then
 * registers the table with the store's front. takeSnapshot detaches those lists into the snapshot
 * lists, which preCommit merges by order number, writes and frees. A thread inside an
 * IntoTakenSnapshot scope skips the pending lists and adds straight to the snapshot lists. An
 * entry belongs to the table from the push until preCommit or the destructor frees it.
 */
#include "runtime/BaseTable.h"

#include "runtime/RowIterator.h"
#include "runtime/TableFront.h"
#include "runtime/TableInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

template <typename Entry>
void freeList(Entry* entry) {
  while (entry != nullptr) {
    Entry* next = entry->next;
    delete entry;
    entry = next;
  }
}

// Pushes entry at the head of list without a lock.
template <typename Entry>
void push(std::atomic<Entry*>& list, Entry* entry) {
  Entry* head = list.load();
  // A failed compare_exchange_weak loads the current head into head, so each retry links entry to
  // the newest head; a spurious failure just costs another round. Once the exchange succeeds,
  // another thread may take and free entry, so it must not be touched afterwards.
  do {
    entry->next = head;
  } while (!list.compare_exchange_weak(head, entry));
}

// An operator new that is not noexcept must not return null, so a failed allocation goes to
// vq_outOfMemory.
void* allocateEntry(size_t size) {
  void* block = Platform::trackedAlloc(size);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

// Moves the pending list to the snapshot list, ahead of what is there.
// Reverses a newest-first list.
template <typename Entry>
Entry* oldestFirst(Entry* entry) {
  // Relinks in place without allocating: 3, 2, 1 becomes 1, 2, 3. The pointer passed in ends up as
  // the tail, so callers must continue with the returned head.
  Entry* reversed = nullptr;
  while (entry != nullptr) {
    Entry* next = entry->next;
    entry->next = reversed;
    reversed = entry;
    entry = next;
  }
  return reversed;
}

template <typename Entry>
void take(std::atomic<Entry*>& pending, Entry*& snapshot) {
  // One exchange detaches the whole list; a concurrent push lands either in the taken list or on
  // the emptied one, never in between.
  Entry* taken = pending.exchange(nullptr);
  if (taken == nullptr) return;
  if (snapshot == nullptr) {
    snapshot = taken;
    return;
  }
  // Entries left from an earlier snapshot are older, so they go behind the taken ones: 4, 3 taken
  // before 2, 1 gives 4, 3, 2, 1. oldestFirst depends on that order.
  Entry* tail = taken;
  while (tail->next != nullptr) tail = tail->next;
  tail->next = snapshot;
  snapshot = taken;
}

// Set on the persistence thread while it writes handed-over changes.
thread_local bool intoTakenSnapshot = false;

}  // namespace

void* BaseTable::UpdateEntry::operator new(size_t size) { return allocateEntry(size); }
void BaseTable::UpdateEntry::operator delete(void* block) { Platform::trackedFree(block); }
void* BaseTable::RemovalEntry::operator new(size_t size) { return allocateEntry(size); }
void BaseTable::RemovalEntry::operator delete(void* block) { Platform::trackedFree(block); }

BaseTable::BaseTable(std::shared_ptr<TableInterface> store, const Schema& schema)
    : store_(std::move(store)), schema_(schema) {}

// Entries still queued are freed without being written.
BaseTable::~BaseTable() {
  freeList(pendingUpdates_.load());
  freeList(pendingRemovals_.load());
  freeList(snapshotUpdates_);
  freeList(snapshotRemovals_);
}

void BaseTable::markDirty() {
  if (dirty_.load()) return;
  TableFront& store = *TableFront::current();
  AutoMutex lock(&store.getDirtyTablesMutex());
  // Two threads can both pass the unlocked test, so the flag is tested again under the mutex;
  // otherwise the table would be listed twice.
  if (dirty_.load()) return;
  dirty_.store(true);
  store.addDirtyTableLocked(shared_from_this());
}

// The caller owns the raw entry until it passes it to pushUpdate; fillUserCells deletes it if it
// throws.
BaseTable::UpdateEntry* BaseTable::newUpdateEntry() const {
  auto* entry = new UpdateEntry;
  entry->row.setTypes(schema_.getTypes().data());
  entry->row.checkSize(schema_.columnCount());
  return entry;
}

void BaseTable::fillUserCells(UpdateEntry* entry, const TypedValuesImpl<8, 1>& values) const {
  const unsigned headerCount = schema_.headerCount();
  if (values.size() > schema_.userColumnCount()) {
    delete entry;
    throw PersistenceException(schema_, "More values (" + std::to_string(values.size()) + ") than user columns");
  }
  TypedValuesImpl<8, 3>& row = entry->row;
  row.checkSize(headerCount + values.size());
  const TypeDisc* kinds = schema_.getTypes().data();
  // User cells start after the header cells: with two header columns, values[0] goes to cell 2 and
  // takes the kind of column 2.
  for (unsigned i = 0; i < values.size(); ++i) row.setValue(headerCount + i, kinds[headerCount + i], values[i]);
}

// The flag is a plain bool, not a count, so scopes must not nest on one thread: the inner
// destructor would end the outer scope too.
BaseTable::IntoTakenSnapshot::IntoTakenSnapshot() { intoTakenSnapshot = true; }
BaseTable::IntoTakenSnapshot::~IntoTakenSnapshot() { intoTakenSnapshot = false; }

void BaseTable::pushUpdate(UpdateEntry* entry) {
  // Updates and removals draw from the same counter, which lets preCommit interleave the two
  // lists. Relaxed order is enough for handing out distinct numbers.
  entry->order = queued_.fetch_add(1, std::memory_order_relaxed);
  if (intoTakenSnapshot) {
    // Plain pointer writes suffice here because the snapshot lists belong to the persistence
    // thread.
    entry->next = snapshotUpdates_;
    snapshotUpdates_ = entry;
    ++snapshotCount_;
    // A table that was unchanged at the snapshot is not on the commit list yet and must join it
    // for this commit to reach the entry.
    if (!listedForCommit) TableFront::current()->listForCommit(shared_from_this());
    return;
  }
  push(pendingUpdates_, entry);
  pendingCount_.fetch_add(1, std::memory_order_relaxed);
  markDirty();
}

void BaseTable::removeRow(TypedValuesImpl<2, 2>&& key) {
  auto* entry = new RemovalEntry;
  entry->key = std::move(key);
  if (entry->key.getTypes() == nullptr) entry->key.setTypes(schema_.getTypes().data());
  entry->order = queued_.fetch_add(1, std::memory_order_relaxed);
  if (intoTakenSnapshot) {
    entry->next = snapshotRemovals_;
    snapshotRemovals_ = entry;
    ++snapshotCount_;
    if (!listedForCommit) TableFront::current()->listForCommit(shared_from_this());
    return;
  }
  push(pendingRemovals_, entry);
  pendingCount_.fetch_add(1, std::memory_order_relaxed);
  markDirty();
}

void BaseTable::takeSnapshot() {
  // The flag must be cleared before the lists are taken. In the reverse order, a writer could push
  // after the take, still see the flag set and skip listing the table, leaving its entry stranded
  // until a later change.
  dirty_.store(false);
  take(pendingUpdates_, snapshotUpdates_);
  take(pendingRemovals_, snapshotRemovals_);
  // Adds rather than assigns, since entries of an earlier snapshot may still be waiting in the
  // lists.
  snapshotCount_ += pendingCount_.exchange(0, std::memory_order_relaxed);
}

size_t BaseTable::preCommit(bool log) {
  // Both lists are newest first: merge them oldest first, so that the store
  // sees the changes of one key in the order they were queued.
  UpdateEntry* const updateList = oldestFirst(snapshotUpdates_);
  RemovalEntry* const removalList = oldestFirst(snapshotRemovals_);
  snapshotUpdates_ = nullptr;
  snapshotRemovals_ = nullptr;
  snapshotCount_ = 0;

  size_t updates = 0;
  size_t deletes = 0;
  // Read once, so the whole batch is either written or dropped. Dropped entries are still counted
  // in the result and freed.
  const bool write = live_.load() && store_ != nullptr;
  // These cursors advance while updateList and removalList keep the heads for freeList.
  UpdateEntry* update = updateList;
  RemovalEntry* removal = removalList;
  while (update != nullptr || removal != nullptr) {
    // Takes the lower order number first: updates 1 and 4 with removal 2 run as update 1, removal
    // 2, update 4, so a row written again after its removal survives.
    if (removal == nullptr || (update != nullptr && update->order < removal->order)) {
      if (write) store_->updateRow(std::move(update->row));
      update = update->next;
      ++updates;
    } else {
      if (write) store_->removeRow(std::move(removal->key));
      removal = removal->next;
      ++deletes;
    }
  }
  freeList(updateList);
  freeList(removalList);
  if (log) {
    engineLog(com::veloq::logging::LoggingService::INFO, "Persistence: Database: table \"%s\" %lu INSERTs, %lu DELETES",
              schema_.getName().c_str(), static_cast<unsigned long>(updates), static_cast<unsigned long>(deletes));
  }
  return updates + deletes;
}

std::vector<TypedValuesImpl<8, 3>> BaseTable::readAllRows() {
  AutoMutex lock(TableFront::current());
  std::vector<TypedValuesImpl<8, 3>> rows;
  if (store_ == nullptr) return rows;
  // Declared after the lock, so the iterator is destroyed before the mutex is released.
  std::unique_ptr<RowIterator> it(store_->queryAll());
  for (; it->valid(); ++*it) {
    rows.push_back(it->values());
    rows.back().setTypes(schema_.getTypes().data());
  }
  return rows;
}

void BaseTable::decodeHeader(const TypedValuesImpl<8, 3>& row, CellValue* out) const {
  const unsigned headerCount = schema_.headerCount();
  for (unsigned i = 0; i < headerCount; ++i) {
    // A row with fewer cells than the header leaves the remaining outputs zero.
    out[i].u = 0;
    if (i >= row.size()) continue;
    if (schema_.getTypes()[i] != REFERENCE_OR_STRING) {
      out[i] = row[i];
      continue;
    }
    const char* text = row[i].s;
    if (!detail::parseReferenceText(text, out[i].u)) {
      throw PersistenceException(schema_, std::string("Malformed reference in key column ") + schema_.getNames()[i] +
                                              ": \"" + (text == nullptr ? "null" : text) + "\"");
    }
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
