// BaseTable: the in-memory front end of one table of the persistence store.
//
// Threads that change persistent state queue full-row updates and row
// removals here without a lock; the first change after a snapshot puts the
// table on PersistInterface's dirty-table list (markDirty). The store's
// snapshot (PersistInterface::snapshot) clears the dirty flag and takes the
// pending lists; its commit hands them to the store table (preCommit).
//
// Tables are always owned through std::shared_ptr (the dirty-table list, the
// types and objects that write to them, pending store operations); markDirty
// takes its list reference from the table's weak reference to itself and
// raises std::bad_weak_ptr for a table no shared_ptr owns.
//
// Entries: pending lists are pushed at the head with compare-and-swap, so
// they hold the newest entry first; each entry carries its place in the
// table's queueing order. A snapshot moves them to the snapshot lists with
// one atomic exchange each. preCommit writes the snapshot's updates and
// removals together in queueing order (a row removed and then written again
// within one snapshot period stays), while the table is live; it frees every
// entry. Once the store has deleted the table (live
// flag clear), entries are freed unwritten.
//
// Thread safety: queueing (Table::updateRow / removeRow) and markDirty may
// run on any number of threads at once; under IntoTakenSnapshot only the
// persistence thread queues, between the store's snapshot and commit. takeSnapshot runs under
// "Persistence::dirtyTablesMutex"; preCommit runs on the one persistence
// thread. Ordering: a writer pushes its entry before it tests the dirty
// flag, and the snapshot clears the flag before it takes the lists (all
// sequentially consistent), so an entry pushed after the snapshot took the
// lists always finds the flag clear and lists the table again.
#ifndef VQENGINE_RUNTIME_BASETABLE_H
#define VQENGINE_RUNTIME_BASETABLE_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "runtime/Schema.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class TableInterface;

class BaseTable : public std::enable_shared_from_this<BaseTable> {
 public:
  // A queued full row (header cells, then user cells, the schema's kinds).
  // Entries come from the process allocator, which is built for blocks
  // that another thread (the persistence thread) frees.
  struct UpdateEntry {
    TypedValuesImpl<8, 3> row;
    UpdateEntry* next = nullptr;
    uint64_t order = 0;
    static void* operator new(size_t size);
    static void operator delete(void* block);
  };
  // A queued removal key (the header cells of the row to delete).
  struct RemovalEntry {
    TypedValuesImpl<2, 2> key;
    RemovalEntry* next = nullptr;
    uint64_t order = 0;
    static void* operator new(size_t size);
    static void operator delete(void* block);
  };

  // A clean, live table with empty lists and its own copy of schema; store
  // may be null until the store has opened the table.
  BaseTable(std::shared_ptr<TableInterface> store, const Schema& schema);
  virtual ~BaseTable();

  BaseTable(const BaseTable&) = delete;
  BaseTable& operator=(const BaseTable&) = delete;

  // Puts the table on the dirty-table list once per snapshot period; no lock
  // once the table is dirty.
  void markDirty();

  // Queues the removal of the row with the key's header cells (the key gets
  // the schema's kinds when it has none), then marks the table dirty.
  void removeRow(TypedValuesImpl<2, 2>&& key);

  // While one lives on a thread, that thread's row changes join the snapshot
  // the store took last (its snapshot lists, and the store's commit list)
  // instead of the pending lists: the persistence thread writes so what
  // objects handed over during the pause (SnapshotHandover), between
  // PersistInterface::snapshot and commit.
  class IntoTakenSnapshot {
   public:
    IntoTakenSnapshot();
    ~IntoTakenSnapshot();
    IntoTakenSnapshot(const IntoTakenSnapshot&) = delete;
    IntoTakenSnapshot& operator=(const IntoTakenSnapshot&) = delete;
  };

  // --- The store's side ---
  // Clears the dirty flag, then moves the pending lists to the snapshot
  // lists (ahead of any entries a previous snapshot left there). Called
  // under "Persistence::dirtyTablesMutex".
  void takeSnapshot();
  // Writes and frees the snapshot entries; returns the number of
  // operations. With log, logs the counts at INFO.
  size_t preCommit(bool log);
  // The number of snapshotted updates and removals, as counted when they
  // were queued (no walk of the lists): an entry queued while takeSnapshot
  // takes the lists may count in this snapshot and be written with the
  // next, or the other way round.
  size_t snapshotOperationCount() const { return snapshotCount_; }
  // The updates and removals queued since takeSnapshot, as counted when
  // they were queued; any thread.
  size_t pendingOperationCount() const { return pendingCount_.load(std::memory_order_relaxed); }

  // All rows of the store table, read under "Persistence::dbMutex" and
  // typed with this table's schema; none without a store.
  std::vector<TypedValuesImpl<8, 3>> readAllRows();

  const Schema& getSchema() const { return schema_; }
  const std::shared_ptr<TableInterface>& getStore() const { return store_; }
  void setStore(std::shared_ptr<TableInterface> store) { store_ = std::move(store); }
  bool isDirty() const { return dirty_.load(); }
  // Whether the table is on the store's commit list. Only the thread that
  // takes and commits snapshots (the persistence thread) touches it: the
  // store's snapshot and commit set and clear it
  // under "Persistence::dirtyTablesMutex", and the hand-over's writes
  // (IntoTakenSnapshot) read it unlocked before listing the table, which
  // listForCommit checks again under that mutex.
  bool listedForCommit = false;
  // Whether the store's database is known to hold the table (made, or
  // found there), so that its rows need no creation first. Only the store's
  // front touches it, under "Persistence::dbMutex".
  bool madeInStore = false;
  bool isLive() const { return live_.load(); }
  void setLive(bool live) { live_.store(live); }

 protected:
  // A new update entry whose row has the schema's kinds and one zero cell
  // per column; the caller writes the header cells, then fillUserCells.
  UpdateEntry* newUpdateEntry() const;
  // Copies the user cells of values after the header cells. More cells than
  // the schema has user columns raise PersistenceException (the entry is
  // freed).
  void fillUserCells(UpdateEntry* entry, const TypedValuesImpl<8, 1>& values) const;
  // Pushes the entry, then marks the table dirty.
  void pushUpdate(UpdateEntry* entry);
  // The key of a removal, with the schema's kinds.
  TypedValuesImpl<2, 2> newRemovalKey() const { return TypedValuesImpl<2, 2>(schema_.getTypes().data()); }
  // The header cells of a stored row, REFERENCE_OR_STRING cells ("r:" and
  // an id) decoded to the id; out has headerCount() cells.
  void decodeHeader(const TypedValuesImpl<8, 3>& row, CellValue* out) const;

 private:
  std::shared_ptr<TableInterface> store_;
  std::atomic<UpdateEntry*> pendingUpdates_{nullptr};
  std::atomic<RemovalEntry*> pendingRemovals_{nullptr};
  UpdateEntry* snapshotUpdates_ = nullptr;
  RemovalEntry* snapshotRemovals_ = nullptr;
  // Numbers the queued entries.
  std::atomic<uint64_t> queued_{0};
  // Entries queued on the pending lists since takeSnapshot, and those the
  // snapshot lists hold (the persistence thread's own).
  std::atomic<size_t> pendingCount_{0};
  size_t snapshotCount_ = 0;
  const Schema schema_;
  std::atomic<bool> dirty_{false};
  std::atomic<bool> live_{true};
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
