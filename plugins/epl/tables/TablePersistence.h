// Table::Persistence: makes a table's committed changes durable in batches.
// A changed key passes through three lists: outstanding (committed, not
// yet requested), pending (requested, the row captured, waiting for the
// job) and in progress (being written by the running job). Commits go on
// while a job writes, repeated requests join one queued job, and the
// table's persisted scenario follows what the backing store holds.
//
// Two kinds exist: the SQLite persistence of a writable file store
// (SQLiteTable.h), written by persistence jobs inside one transaction per
// job, and ZavuvivivuPersistence, written into the engine's persistence by
// zavuvivivuPersistAndClear when the engine takes its snapshot.
//
// Each list item holds one count of its entry (see the entry invariant in
// Table.h). For the SQLite kind an entry's persistLink points at the row
// slot of its pending item (0: none) and is touched only under the pending
// mutex; for the zavuvivivu kind it is the entry's "+TableEntries" row id.
//
// Lock order, outermost first: inProgress, pending, outstanding, an
// entry's mutex. A job keeps the inProgress lock of every table it has
// reached until its transaction commits.
#ifndef PLUGINS_EPL_TABLES_TABLEPERSISTENCE_H
#define PLUGINS_EPL_TABLES_TABLEPERSISTENCE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Job.h"
#include "Table.h"
#include "ThreadSafe.h"
#include "ZavuvivivuTables.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;
class Store;

struct Table::PersistenceEntry {
  Entries::iterator position;
  // Captured when the item became pending; null while outstanding, and a
  // null row captured at a request removes the key.
  RowPtr row;

  // Writes the item of a zavuvivivu-persistent table: the row's values and
  // its row in tableEntries ("+TableEntries": table id, key, row id), or
  // removes that row when the key has none. "Failed to update row" /
  // "Failed to remove row".
  void persist(Table& table, const ZavuvivivuTables::PersistentTable& tableEntries);
};

class Table::Persistence {
 public:
  class Job;
  class PersistLock;
  class InProgressLock;
  using Items = std::list<PersistenceEntry>;
  struct PendingState {
    Items items;
    std::shared_ptr<Job> job;  // the queued job that will write them
  };

  Persistence() = default;
  // Warns about work left undone; writes nothing.
  virtual ~Persistence();
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  // Writes one item inside the current transaction.
  virtual void transact(const PersistenceEntry& item) = 0;

  // Table-level request: moves outstanding to pending, has factory make
  // (and queue) a job when none is pending, and answers the pending job's
  // id with the calling context subscribed.
  int64_t persist(const std::function<std::shared_ptr<Job>()>& factory);
  // Store-level request: moves outstanding to pending and makes job the
  // pending one.
  void persist(const std::shared_ptr<Job>& job);

  // Called by a successful commit that made its entry dirty; the caller
  // holds the outstanding mutex.
  void markOutstanding(Entries::iterator position) { outstanding.value.push_back({position, RowPtr()}); }

  ThreadSafe<Items>::Compact inProgress;
  ThreadSafe<PendingState>::Compact pending;
  ThreadSafe<Items>::Compact outstanding;
};

// Holds pending (for its life) and moves the outstanding items to it: one
// pending item per key, holding the row as at the latest request.
class Table::Persistence::PersistLock {
 public:
  explicit PersistLock(Persistence& persistence);
  PersistLock(const PersistLock&) = delete;
  PersistLock& operator=(const PersistLock&) = delete;
  // The pending job's id, the calling context subscribed to it.
  int64_t subscribe();

 private:
  Persistence& persistence_;
  std::lock_guard<com::veloq::Mutex> hold_;
};

// Holds inProgress (for its life) and moves pending to it for job; an
// in-progress item superseded by a newer pending one is dropped.
class Table::Persistence::InProgressLock {
 public:
  InProgressLock(Table& table, Persistence& persistence, const Job& job);
  InProgressLock(const InProgressLock&) = delete;
  InProgressLock& operator=(const InProgressLock&) = delete;
  // After the transaction committed: every item's row becomes its entry's
  // persisted row and the item goes.
  void committed();
  const Items& items() const { return persistence_.inProgress.value; }

 private:
  Table& table_;
  Persistence& persistence_;
  std::lock_guard<com::veloq::Mutex> hold_;
};

// Writes tables of one store in one transaction. Completes with
// "Persisted OK", or "Nothing to persist" when no table was added.
class Table::Persistence::Job : public storage_plugin::Job {
 public:
  static std::shared_ptr<Job> make(const std::shared_ptr<Store>& store);
  explicit Job(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  // Appends table (each once) and sets the scenario time of the writes.
  void add(Table& table, double timestamp);

 protected:
  std::string functionality() override;

 private:
  class Functionality;
  std::shared_ptr<Store> store_;
  ThreadSafe<std::deque<com::veloq::IntrusivePtr<Table>>>::Compact tables_;
  double timestamp_ = 0;  // under tables_'s mutex
};

// The persistence of a table of a zavuvivivu-persistent store.
class ZavuvivivuPersistence : public Table::Persistence {
 public:
  explicit ZavuvivivuPersistence(const RecordVaultPlugin& plugin) : plugin_(plugin) {}
  // Never called: these tables are written by zavuvivivuPersistAndClear.
  void transact(const Table::PersistenceEntry& item) override;

  // Writes every outstanding item of table into the engine's persistence
  // and empties the list; an error leaves the list as it was.
  void zavuvivivuPersistAndClear(Table& table);

 private:
  const RecordVaultPlugin& plugin_;
};

// The ROZ requests to persist one table or every table of a store; each
// answers a job id whose completion event tells the outcome.
int64_t persistenceJob(Table& table, double timestamp);
int64_t persistenceJob(const std::shared_ptr<Store>& store, double timestamp);

}  // namespace com::veloq::storage_plugin

#endif
