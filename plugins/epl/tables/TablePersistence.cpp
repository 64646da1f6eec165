/*
 * Moves changed entries from a table to its backing store. For a file store, a request captures
 * the current rows as pending items and joins or queues a job; the job takes the items over,
 * writes every table in one transaction, and updates the persisted rows only after the commit. For
 * a zavuvivivu-persistent store the outstanding items are written directly, without a job. List
 * items move between stages by splicing, and each carries one count of its entry, which has to be
 * given back exactly once.
 */
#include "TablePersistence.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "Singletons.h"
#include "Store.h"
#include "Transacter.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

namespace {

using com::tarnwell::connectivity10_11_1::list_t;

// The SQLite kind's link from an entry to the row slot of its pending item.
RowPtr* pendingRow(const Table::Entry& entry) { return reinterpret_cast<RowPtr*>(entry.persistLink); }
int64_t linkTo(RowPtr& slot) { return reinterpret_cast<int64_t>(&slot); }

}  // namespace

Table::Persistence::~Persistence() {
  if (!outstanding.value.empty()) transport::logger->logWarn("Closing table with unpersisted data");
  if (!pending.value.items.empty()) transport::logger->logWarn("Closing table with persistence pending");
  if (!inProgress.value.empty()) transport::logger->logWarn("Closing table with persistence in progress");
}

// Holding pending before outstanding follows the lock order and keeps a job from taking the items
// half moved. Example: row A is pending for a key and row B is then committed and requested. The
// pending slot changes from A to B, and the second item goes with its count, so the job writes B
// once. That decrement cannot reach zero, because the pending item still holds its own count.
Table::Persistence::PersistLock::PersistLock(Persistence& persistence)
    : persistence_(persistence), hold_(persistence.pending.mutex) {
  std::lock_guard<com::veloq::Mutex> outstanding(persistence.outstanding.mutex);
  Items& moving = persistence.outstanding.value;
  Items& pendingItems = persistence.pending.value.items;
  while (!moving.empty()) {
    auto item = moving.begin();
    TSEntry& entry = item->position->second;
    std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
    // Cleared under the entry's mutex together with reading the row, so a later commit makes the
    // entry dirty again and queues a new outstanding item.
    entry.value.dirty = false;
    if (RowPtr* slot = pendingRow(entry.value)) {
      // One pending item per key: it takes the latest row, this item goes.
      *slot = entry.value.row;
      --entry.value.refcount;
      moving.erase(item);
    } else {
      // The link is the address of this list node's row. Splicing moves the node without copying
      // it, so the address stays valid; copying the item into another container would leave the
      // link dangling.
      item->row = entry.value.row;
      entry.value.persistLink = linkTo(item->row);
      pendingItems.splice(pendingItems.end(), moving, item);
    }
  }
}

int64_t Table::Persistence::PersistLock::subscribe() { return persistence_.pending.value.job->subscribe(); }

int64_t Table::Persistence::persist(const std::function<std::shared_ptr<Job>()>& factory) {
  PersistLock lock(*this);
  // The factory queues the job while pending is still locked. The job may start at once, but it
  // cannot take this table's items until the lock goes, so the caller is subscribed before they
  // are written.
  if (!pending.value.job) pending.value.job = factory();
  return lock.subscribe();
}

void Table::Persistence::persist(const std::shared_ptr<Job>& job) {
  PersistLock lock(*this);
  // Replaces a job that may already be queued. If that older job runs first, it still takes the
  // pending items, and this one then finds fewer or none.
  pending.value.job = job;
}

Table::Persistence::InProgressLock::InProgressLock(Table& table, Persistence& persistence, const Job& job)
    : table_(table), persistence_(persistence), hold_(persistence.inProgress.mutex) {
  std::lock_guard<com::veloq::Mutex> pendingHold(persistence.pending.mutex);
  Items& running = persistence.inProgress.value;
  // Items found here are left from a run that did not commit, as committed() empties the list. A
  // non-zero link means that a newer row is pending for the key, so the old item goes; the others
  // stay and are written again with this job.
  for (auto item = running.begin(); item != running.end();) {
    TSEntry& entry = item->position->second;
    bool superseded;
    {
      std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
      superseded = entry.value.persistLink != 0;
    }
    if (!superseded) {
      ++item;
      continue;
    }
    Entries::iterator position = item->position;
    item = running.erase(item);
    table.dropHold(position);
  }
  for (PersistenceEntry& item : persistence.pending.value.items) {
    TSEntry& entry = item.position->second;
    std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
    // Cuts the link before the items start being written, so a request made meanwhile creates a
    // new pending item instead of changing the row in use.
    entry.value.persistLink = 0;
  }
  running.splice(running.end(), persistence.pending.value.items);
  // Later requests need a new job, since this one has taken its items. The comparison keeps a
  // newer job, set by a store-level request, in place.
  if (persistence.pending.value.job.get() == &job) persistence.pending.value.job.reset();
}

void Table::Persistence::InProgressLock::committed() {
  Items& running = persistence_.inProgress.value;
  while (!running.empty()) {
    PersistenceEntry& item = running.front();
    {
      TSEntry& entry = item.position->second;
      std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
      // A non-null persisted row holds one count of its entry. When a saved key is removed, the
      // old row's count is given back and none is added; when one row replaces another, the count
      // ends unchanged.
      if (entry.value.persistedRow) --entry.value.refcount;
      entry.value.persistedRow = item.row;
      if (entry.value.persistedRow) ++entry.value.refcount;
    }
    // The position is copied because pop_front destroys the item. dropHold runs after the entry's
    // mutex is released, as it may erase the entry and the mutex with it.
    Entries::iterator position = item.position;
    running.pop_front();
    table_.dropHold(position);
  }
}

// One run of a job: the store's transaction and the tables taken over.
// Each level of recurse holds one table's in-progress lock, so that every
// table stays locked until the transaction has committed.
class Table::Persistence::Job::Functionality {
 public:
  explicit Functionality(Job& job) : job_(job), transaction_(job.store_->getTransacter()) {
    std::lock_guard<com::veloq::Mutex> hold(job.tables_.mutex);
    tables_.swap(job.tables_.value);
    timestamp_ = job.timestamp_;
  }

  bool empty() const { return tables_.empty(); }

  // Work before the inner call runs on the way down, the rest on the way back. With tables A and
  // B: lock and write A, lock and write B, commit, finish B, finish A. An exception before the
  // commit skips both finishing steps, so the items stay in progress for a later job.
  void recurse(size_t index) {
    if (index == tables_.size()) {
      transaction_.commit();
      return;
    }
    Table& table = *tables_[index];
    Persistence& persistence = *table.getPersistence();
    InProgressLock lock(table, persistence, job_);
    bool exposed = table.getSchema().spec().persistentView.expose;
    std::optional<ThreadSafe<PersistedScenario>::WriteLock> scenarioHold;
    if (exposed) scenarioHold.emplace(table.getPersistedScenario());
    for (const PersistenceEntry& item : lock.items()) persistence.transact(item);
    recurse(index + 1);
    if (exposed) {
      PersistedScenario& scenario = table.getPersistedScenario().value;
      for (const PersistenceEntry& item : lock.items()) {
        RowPtr previous;
        {
          std::lock_guard<com::veloq::Mutex> hold(item.position->second.mutex);
          // The old row has to be read before committed() overwrites it, or the scenario would
          // compare the new row with itself.
          previous = item.position->second.value.persistedRow;
        }
        scenario.sendEvents(previous, item.row, keyIdentity(item.position), timestamp_);
      }
    }
    lock.committed();
  }

 private:
  Job& job_;
  SQLite::Transacter::Lock transaction_;
  std::deque<com::veloq::IntrusivePtr<Table>> tables_;
  double timestamp_ = 0;
};

std::shared_ptr<Table::Persistence::Job> Table::Persistence::Job::make(const std::shared_ptr<Store>& store) {
  return std::make_shared<Job>(store);
}

void Table::Persistence::Job::add(Table& table, double timestamp) {
  std::lock_guard<com::veloq::Mutex> hold(tables_.mutex);
  bool present = false;
  // A repeated table would make recurse take the same in-progress lock twice. The timestamp is
  // shared by all tables of the job, and the last call sets it.
  for (const auto& queued : tables_.value) present = present || queued.get() == &table;
  if (!present) tables_.value.emplace_back(&table, "Table::Persistence::Job");
  timestamp_ = timestamp;
}

std::string Table::Persistence::Job::functionality() {
  Functionality run(*this);
  // The transaction is already open here; an empty run ends it by rollback when run is destroyed.
  if (run.empty()) return "Nothing to persist";
  run.recurse(0);
  return "Persisted OK";
}

void ZavuvivivuPersistence::transact(const Table::PersistenceEntry&) {
  // An internal contract: these tables never join a persistence job.
  std::abort();
}

void Table::PersistenceEntry::persist(Table& table, const ZavuvivivuTables::PersistentTable& tableEntries) {
  TSEntry& entry = position->second;
  std::lock_guard<com::veloq::Mutex> hold(entry.mutex);
  Entry& e = entry.value;
  // The id is assigned once and kept, so later updates and the removal address the same row.
  if (e.persistLink == 0) e.persistLink = static_cast<int64_t>(RecordVaultPlugin::zavuvivivu.getUniqueID());
  if (e.row) {
    e.row->persist();
    list_t values;
    values.emplace_back(static_cast<int64_t>(table.getPersistenceId()));
    values.emplace_back(position->first);
    values.emplace_back((*e.row)[e.row->slotCount() - 1].id.id);
    tableEntries.updateRow(static_cast<uint64_t>(e.persistLink), std::move(values));
  } else {
    tableEntries.removeRow(static_cast<uint64_t>(e.persistLink));
  }
  e.dirty = false;
}

void ZavuvivivuPersistence::zavuvivivuPersistAndClear(Table& table) {
  std::vector<Table::Entries::iterator> released;
  {
    std::lock_guard<com::veloq::Mutex> hold(outstanding.mutex);
    // Every item is written before any is collected or cleared, so an exception in this pass keeps
    // the whole list for another attempt.
    for (Table::PersistenceEntry& item : outstanding.value) item.persist(table, plugin_.zavuvivivuTables.tableEntries());
    for (Table::PersistenceEntry& item : outstanding.value) released.push_back(item.position);
    outstanding.value.clear();
  }
  // Holds are dropped outside the list's mutex: the last one erases the
  // entry under the table's write lock.
  for (Table::Entries::iterator position : released) table.dropHold(position);
}

int64_t persistenceJob(Table& table, double timestamp) {
  std::shared_ptr<Store> store = table.getStore();
  if (!store) return subscribeFinished(false, "Table's store has gone away");
  if (store->hasTransacter()) {
    com::veloq::IntrusivePtr<Table> held(&table, "persistenceJob");
    // Capturing by reference works because persist calls the factory before it returns; the job
    // keeps its own pointer to the table.
    return table.getPersistence()->persist([&store, &held, timestamp] {
      std::shared_ptr<Table::Persistence::Job> job = Table::Persistence::Job::make(store);
      job->add(*held, timestamp);
      singletons::jobQueue.enqueue(job);
      return job;
    });
  }
  if (store->isReadOnly()) return subscribeFinished(false, "Attempted to persist to table in read-only store");
  if (store->getKind() == StoreKind::ZavuvivivuPersistent) {
    return subscribeFinished(false, "Attempted to explicitly persist table in zavuvivivu-persistent store");
  }
  transport::logger->logWarn("Ignoring attempt to persist nonpersistent table");
  return subscribeFinished(true, "Nonpersistent table - ignored");
}

int64_t persistenceJob(const std::shared_ptr<Store>& store, double timestamp) {
  if (store->hasTransacter()) {
    std::shared_ptr<Table::Persistence::Job> job = Table::Persistence::Job::make(store);
    if (store->getKind() != StoreKind::Distributed) {
      const auto persistTable = [&](Table& table) {
        if (table.getPersistence() == nullptr) return;
        table.getPersistence()->persist(job);
        job->add(table, timestamp);
      };
      for (const BaseTablePtr& base : store->tables.values()) store_impl::cast_to_memtable(persistTable, base);
    }
    // Queued only after every table is added: a run takes the table list once, at its start, and
    // would miss tables added later.
    singletons::jobQueue.enqueue(job);
    return job->subscribe();
  }
  if (store->isReadOnly()) return subscribeFinished(false, "Attempted to persist to read-only store");
  if (store->getKind() == StoreKind::ZavuvivivuPersistent) {
    return subscribeFinished(false, "Attempted to explicitly persist zavuvivivu-persistent store");
  }
  transport::logger->logWarn("Ignoring attempt to persist nonpersistent store");
  return subscribeFinished(true, "Nonpersistent store - ignored");
}

}  // namespace com::veloq::storage_plugin
