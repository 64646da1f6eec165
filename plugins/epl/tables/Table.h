// Table: the in-memory table of a store, a set of rows keyed by a string
// and compared exactly (strcmp), so walks run in byte order of the keys
// ("A" before "a"). Each key has an entry: the current row (null while
// the key has none), the row as last written to the table's file, and the
// bookkeeping of its holders. Rows are immutable shared values (see
// Row.h): readers copy a RowPtr out, writers replace the entry's row in
// one step.
//
// Entry invariant: refcount = (1 if row) + (1 if persistedRow) + the
// iterators standing on the entry + the persistence items naming it. The
// entry's position, and so the address of its key, is stable for its
// life; that address is the row's identity in scenario events (rowKey).
//
// In a zavuvivivu-persistent store the table has its own "+Tables2" row.
//
// The table carries its two scenario views (StorageScenario.h), built
// whether or not they are exposed; a commit through an iterator tells the
// memory view when the schema exposes it.
//
// Thread safety: every member may be called from any thread. The
// reader/writer lock of rows guards the map (lookups and walks read,
// inserting and erasing entries write); each entry's mutex guards its
// fields. Lock order: a scenario's lock, then the rows lock, then an
// entry's mutex; the rows lock is never taken while an entry's mutex is
// held. Walks that send events
// copy the rows first and send outside every lock.
#ifndef PLUGINS_EPL_TABLES_TABLE_H
#define PLUGINS_EPL_TABLES_TABLE_H

#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BaseTable.h"
#include "CStringMap.h"
#include "Row.h"
#include "StorageScenario.h"
#include "ThreadSafe.h"

namespace com::veloq::storage_plugin {

class ObjectCreator;
class RecordVaultPlugin;

// Hands each row of a walk to a scenario as an instance of one request.
struct SendInstanceFunctor {
  StorageScenario& scenario;
  int64_t requestId;
  void operator()(const RowPtr& row, int64_t rowKey) const { scenario.sendInstance(row, requestId, rowKey); }
};

// The conflict callbacks of a commit: ignore the current row, or take it
// into the caller's RowPtr.
struct IgnoreCurrentRow {
  void operator()(const RowPtr&) const {}
};
struct TakeCurrentRow {
  RowPtr& current;
  void operator()(const RowPtr& row) const { current = row; }
};
inline TakeCurrentRow takeCurrentRow(RowPtr& current) { return TakeCurrentRow{current}; }

// The success callback that reports a change: moves the row being replaced
// out into the caller's RowPtr.
struct TakeOldRow {
  RowPtr& old;
  void operator()(RowPtr& replaced) const { old = std::move(replaced); }
};
inline TakeOldRow takeOldRow(RowPtr& old) { return TakeOldRow{old}; }

class Table : public BaseTable {
 public:
  struct Entry {
    bool dirty = false;     // committed since last handed to persistence
    uint64_t refcount = 0;  // see the invariant above
    RowPtr row;             // null: no row under the key
    RowPtr persistedRow;    // as last written to the table's file
    int64_t persistLink = 0;  // see TablePersistence.h

    // Replaces row by newRow when row is still *expected (a null *expected
    // matches no row), or always when expected is null. On success
    // onSuccess(row) sees the replaced row first (it may move it out); on a
    // conflict onConflict(row) sees the current row and nothing changes.
    // The caller holds the entry's mutex.
    template <typename OnSuccess, typename OnConflict>
    bool commit(const RowPtr* expected, const RowPtr& newRow, OnSuccess& onSuccess, OnConflict& onConflict) {
      if (expected != nullptr && !(row == *expected)) {
        onConflict(row);
        return false;
      }
      if (row) --refcount;
      onSuccess(row);
      row = newRow;
      if (row) ++refcount;
      return true;
    }
  };
  using TSEntry = ThreadSafe<Entry>::Compact;
  using Entries = CStringMap<TSEntry, true>;

  class Persistence;  // TablePersistence.h
  struct PersistenceEntry;

  // Fills the table from its file: holds the write lock of the rows for
  // its life and sets both the row and the persisted row of a key (new or
  // not). Imported rows are clean: they are in the file already.
  class Importer {
   public:
    explicit Importer(Table& table);
    void operator()(const char* key, const RowPtr& row);

   private:
    ThreadSafe<Entries>::WriteLock hold_;
    Entries& entries_;
  };

  // A position on one entry that keeps the entry (and the table) alive
  // while it is held, also after the entry's row has gone; a done
  // iterator stands nowhere and holds nothing. Reads, steps and commits
  // through a done iterator fail with "Attempt to use done Iterator".
  // One iterator object is used by one thread at a time.
  class Iterator {
   public:
    Iterator() = default;  // done
    Iterator(const Iterator& other);
    Iterator& operator=(const Iterator& other);
    // Moves take over the hold: other is left done.
    Iterator(Iterator&& other) noexcept : table_(std::move(other.table_)), position_(other.position_) {}
    Iterator& operator=(Iterator&& other);
    // Tells the engine the method may block: the last hold waits for the
    // table's write lock to erase the entry.
    ~Iterator();

    bool done() const { return !table_; }
    // The table, or null when done.
    Table* table() const { return table_.get(); }
    const char* key() const;
    // The entry's row identity (Table::keyIdentity).
    int64_t rowKey() const;
    RowPtr getRowPtr() const;
    RowPtr getPersistentRowPtr() const;
    // To the next entry that has a row; done at the end.
    void stepPresent();
    // Recovery: the entry's row becomes row and its "+TableEntries" row id
    // persistLink, without a commit (nothing is dirty or reported).
    void setEntry(int64_t persistLink, const RowPtr& row);

    // Entry::commit on the iterator's entry (null newRow removes the row);
    // the first success after the entry was clean marks it dirty and, when
    // the table has a persistence, makes it outstanding there.
    template <typename OnSuccess, typename OnConflict>
    bool commitImpl(const RowPtr* expected, const RowPtr& newRow, OnSuccess onSuccess, OnConflict onConflict);

    // The commit that callers use: as above, and when the schema exposes
    // the memory view the change is reported to it (timestamp goes into
    // its update event) under the scenario's write lock, so the events of
    // two commits never interleave. May block: tells the engine first.
    template <typename OnConflict>
    bool commitImpl(const RowPtr* expected, const RowPtr& newRow, double timestamp, OnConflict onConflict);

   private:
    friend class Table;
    // Takes a hold on position; the caller holds a lock of the rows.
    Iterator(Table& table, Entries::iterator position);
    // "Attempt to use done Iterator".
    void requireNotDone() const;
    TSEntry& entry() const;
    // Tells the engine that the calling method may block.
    static void mayBlock();
    void release();

    com::veloq::IntrusivePtr<Table> table_;
    Entries::iterator position_{};
  };

  // Made on the job-queue thread by the store's table maker or by
  // recovery. In a zavuvivivu-persistent store the table takes its id
  // from creator and writes its "+Tables2" row when creator says so
  // ("Failed to update row"). std::bad_weak_ptr when the store has gone.
  Table(const RecordVaultPlugin& plugin, const ObjectCreator& creator, const std::weak_ptr<Store>& store,
        Schema& schema, const std::string& name, const std::string& storeName, double timestamp);
  ~Table() override;

  Table* asMemTable() override { return this; }

  // Writes the table's "+Tables2" row: the store's id, the name, the
  // schema's id and the memory view's options. "Failed to update row";
  // std::bad_weak_ptr when the store has gone.
  void updateZavuvivivuPersistentRow(const RecordVaultPlugin& plugin) const;

  // Whether key has a row now.
  bool hasKey(const char* key) const;
  // Every entry, also those without a row that are still held.
  size_t size() const;
  // The rows in key order.
  void readAllRows(std::vector<RowPtr>& out) const;
  // Every entry in key order with its rowKey, the row possibly null.
  void readAllRowsWithId(std::vector<std::pair<RowPtr, int64_t>>& out) const;
  void readAllPersistedRowsWithId(std::vector<std::pair<RowPtr, int64_t>>& out) const;

  // Positionings; each is done at the end.
  Iterator begin();
  Iterator firstPresent();
  // Exactly key.
  Iterator find(const char* key);
  // The entry of key, inserted without a row when there is none.
  Iterator create(const char* key);
  Iterator next(const Iterator& position);
  Iterator nextPresent(const Iterator& position);

  // Drops one hold on the entry at position: a decrement, or raw_release
  // when it may be the last. Tells the engine that the method may block.
  // Call it with no entry mutex held.
  void dropHold(Entries::iterator position);

  // The table's persistence, or null; set while the table is made, before
  // anyone else sees it. Replaces any earlier one.
  void setPersistence(std::unique_ptr<Persistence> persistence);
  Persistence* getPersistence() const { return persistence_.get(); }

  // Drops one hold on the entry at position, erasing the entry when it
  // was the last. Takes the write lock of the rows: never call it while
  // holding their read lock or an entry's mutex.
  void raw_release(Entries::iterator position);

  // Sends the text of the string column of every row, in key order, as an
  // event to the calling context, and returns the id of a finished job
  // whose completion event follows them. "Name '<name>' not found in
  // Schema" or "Incompatible column type".
  int64_t enqueueColumn(const char* columnName) const;

  ThreadSafe<MemoryScenario>& getScenario() { return memoryScenario_; }
  ThreadSafe<PersistedScenario>& getPersistedScenario() { return persistedScenario_; }
  // One instance event per present row (current rows, or rows as
  // persisted), in key order; no table lock is held while sending. The
  // caller holds the scenario's write lock.
  void visit_all(const SendInstanceFunctor& functor) const;
  void visit_all_persisted(const SendInstanceFunctor& functor) const;
  // Withdraws the exposed scenarios ("com.veloq.scenario.ScenarioUnloaded").
  void release() const;

  // The row identity of the entry at position in scenario events (the
  // address of its key).
  static int64_t keyIdentity(Entries::const_iterator position) {
    return reinterpret_cast<int64_t>(position->first);
  }

  double getTimestamp() const { return timestamp_; }
  int64_t getPersistenceId() const { return persistenceId_; }

 private:
  template <typename Append>
  void walk(Append append) const;
  // The first entry from at on that has a row; the caller holds the read
  // lock of the rows.
  Iterator present(Entries::iterator at);

  // The outstanding list's mutex, held; an empty lock without persistence.
  using PersistenceOutstandingLock = std::unique_lock<com::veloq::Mutex>;
  PersistenceOutstandingLock lockOutstanding() const;
  void markOutstanding(Entries::iterator position) const;

  ThreadSafe<Entries> rows_;
  std::unique_ptr<Persistence> persistence_;
  // Destroyed before the persistence and the entries, the persisted view
  // first.
  ThreadSafe<MemoryScenario> memoryScenario_;
  ThreadSafe<PersistedScenario> persistedScenario_;
  double timestamp_;
  int64_t persistenceId_ = 0;
};

template <typename OnSuccess, typename OnConflict>
bool Table::Iterator::commitImpl(const RowPtr* expected, const RowPtr& newRow, OnSuccess onSuccess,
                                 OnConflict onConflict) {
  TSEntry& held = entry();
  {
    std::lock_guard<com::veloq::Mutex> hold(held.mutex);
    // Already known to the persistence: nothing more to mark.
    if (held.value.dirty) return held.value.commit(expected, newRow, onSuccess, onConflict);
  }
  // The outstanding list before the entry, so that a request cannot get
  // between moving the list and clearing the flag.
  PersistenceOutstandingLock outstanding = table_->lockOutstanding();
  std::lock_guard<com::veloq::Mutex> hold(held.mutex);
  bool committed = held.value.commit(expected, newRow, onSuccess, onConflict);
  if (committed && !held.value.dirty) {
    if (outstanding.owns_lock()) {
      table_->markOutstanding(position_);
      ++held.value.refcount;
    }
    held.value.dirty = true;
  }
  return committed;
}

template <typename OnConflict>
bool Table::Iterator::commitImpl(const RowPtr* expected, const RowPtr& newRow, double timestamp,
                                 OnConflict onConflict) {
  requireNotDone();
  if (!table_->getSchema().spec().memoryView.expose) {
    return commitImpl(expected, newRow, [](const RowPtr&) {}, onConflict);
  }
  mayBlock();
  ThreadSafe<MemoryScenario>& scenario = table_->getScenario();
  ThreadSafe<MemoryScenario>::WriteLock hold(scenario);
  RowPtr old;
  bool committed = commitImpl(expected, newRow, takeOldRow(old), onConflict);
  if (committed) scenario.value.sendEvents(old, newRow, rowKey(), timestamp);
  return committed;
}

}  // namespace com::veloq::storage_plugin

#endif
