// PersistInterface: the front of the persistence store.
//
// PersistInterface::singleton is the one front of the engine. Every
// persistent type opens its tables through it (openTable): the front checks
// the schema, verifies the table against the database and upgrades an old
// stored table when asked to. The database gets the table at the first
// commit that writes a row change in it: a table that never has one (the
// table of an event type no persistent monitor holds an event of) costs
// the store nothing, and reads as empty after a restart. Row changes are
// queued on the tables themselves (BaseTable) without a lock; a table's
// first change after a snapshot puts it on the front's dirty list. The
// persistence thread calls, once per cycle:
//
//   PersistInterface* store = PersistInterface::singleton;
//   store->snapshot();                               // contexts paused
//   while (store->makeMissingTables(2) != 0) {}      // contexts running
//   size_t rows = store->commit();                   // running, or held
//
// Making a table costs SQLite in proportion to the tables the store already
// holds, so the first snapshot after thousands of new persistent monitors
// would spend most of its commit making them. makeMissingTables makes them
// before the commit, a batch at a time, so that the persistence thread may
// let the contexts run meanwhile even when it holds them for the rows. A
// start after a kill before the rows' commit drops the tables made for
// them.
//
// The database is reached only through the abstract DatabaseInterface made
// by the provider that the configuration names (DatabaseProviders); it
// exists while persistence is enabled.
//
// States (getState): 0 not started, 1 running after recovery, 2 recovering,
// 3 finishing recovery, 4 started without recovery, 5 flushing queues inside
// a recovery step. The engine core sets them; setQueueFlushing sets 5.
//
// Locks: the front itself is the recursive "Persistence::dbMutex" (the
// database lock): it serialises opening tables, queueing deletions and the
// whole of commit. "Persistence::dirtyTablesMutex" guards the dirty and
// commit lists. The two are never held together by the front; both come
// after the name store's and the contexts' locks.
//
// Thread safety: openTable, deleteTable, snapshot, the recovery progress
// calls and markDirty (through BaseTable) may be called from any thread;
// commit runs on one thread at a time (the persistence thread).
#ifndef VQENGINE_PERSISTENCE_PERSISTINTERFACE_H
#define VQENGINE_PERSISTENCE_PERSISTINTERFACE_H

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Table.h"
#include "runtime/TableFront.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {
class ZavuvivivuPersistenceConfig;
}

namespace com::veloq::zavuvivivu::persistence {

class DatabaseInterface;
class DatabaseProvider;
class TableInterface;
class Upgrader;

// A table deletion (the table's name and front) that the next commit
// carries out.
struct PendingTableDeletion {
  std::string name;
  std::shared_ptr<BaseTable> table;
};

class PersistInterface : public TableFront {
 public:
  enum State : int { NOT_STARTED = 0, RUNNING = 1, RECOVERING = 2, FINISHING_RECOVERY = 3, DISABLED = 4, QUIESCING = 5 };

  static PersistInterface* singleton;
  // The settings given to initialise (null before), read by the store's
  // users such as the persistence thread.
  static ZavuvivivuPersistenceConfig* config;
  // The database that the configured provider made; null while persistence
  // is off (the upgraders back it up before the first upgrade).
  static DatabaseInterface* dbinterface;

  PersistInterface();
  ~PersistInterface() override;
  PersistInterface(const PersistInterface&) = delete;
  PersistInterface& operator=(const PersistInterface&) = delete;

  // Keeps config, validates it (its ArgumentException passes through) and,
  // when persistence is enabled, creates the configured provider's database
  // and initialises it; an unknown provider raises PersistenceException.
  // logger may be null.
  void initialise(ZavuvivivuPersistenceConfig& config, logging::LoggingService* logger);
  // A configuration is kept and it enables persistence.
  bool isEnabled() const;

  // A new front table of schema over the store's table: under the database
  // lock the schema is checked (duplicate names raise PersistenceException
  // before the database is touched), then the stored table is verified (and
  // upgraded with upgraders when upgradeOnMismatch, see openTableImpl). A
  // mismatch that is not upgraded raises the provider's
  // SchemaMismatchException. The caller owns the upgraders.
  template <typename Header>
  std::shared_ptr<Table<Header>> openTable(const Schema& schema, const std::vector<Upgrader*>& upgraders,
                                           bool upgradeOnMismatch) {
    AutoMutex lock(this);
    checkSchema(schema, Header::headerType);
    auto table = std::make_shared<Table<Header>>(nullptr, schema);
    table->setStore(openTableImpl(table->getSchema(), upgraders, upgradeOnMismatch));
    return table;
  }

  // Has the next commit drop the table; null is ignored.
  template <typename Header>
  void deleteTable(const std::shared_ptr<Table<Header>>& table) {
    if (table == nullptr) return;
    deleteTableImpl(table->getSchema().getName().c_str(), table);
  }

  // checkDuplicateNames of schema; the header kind is not used.
  static void checkSchema(const Schema& schema, HeaderType header);

  // Called with the database lock held: the store's table for schema, as
  // verified (a table the database does not hold yet is made by the first
  // commit that writes in it); a mismatching one is, when
  // upgradeOnMismatch, read, carried through the applicable upgraders and
  // written afresh.
  std::shared_ptr<TableInterface> openTableImpl(const Schema& schema, const std::vector<Upgrader*>& upgraders,
                                                bool upgradeOnMismatch);
  // Under the database lock, queues the deletion of the named table.
  void deleteTableImpl(const char* name, const std::shared_ptr<BaseTable>& table);

  // Takes what the next commit writes: the dirty tables' queued changes,
  // then the pending table deletions. Called with every context paused.
  // Returns the row operations the next commit is to write so far (as the
  // tables counted them, BaseTable::snapshotOperationCount).
  size_t snapshot();
  // Under the database lock: advises the database of the row count, carries
  // out the snapshotted deletions in order, writes each snapshotted table
  // that was not deleted (its updates oldest first; one the database does
  // not hold is created first) and commits the database. Returns the number of row operations written.
  // VQ_PERSISTENCE_SUMMARY set (any value) logs a line per table and
  // around the database commit at INFO.
  size_t commit();

  // How many tables of the next commit's rows the database does not hold
  // yet (each table asked of the database once in its life). Called by the
  // one thread that commits, between snapshot and commit.
  size_t missingTableCount();
  // Makes in the database the tables of the next commit's rows that it does
  // not hold yet, for about budgetSeconds (at least one table), under the
  // database lock, and commits them as made ahead of their rows
  // (DatabaseInterface::commitTablesAhead): a start after a kill before the
  // rows' commit drops them, so the store is at its last committed
  // snapshot. A table whose name a deletion of that commit names is left to
  // the commit, which deletes first. Returns the number made: 0 once none
  // is left to make. Called by the one thread that commits, between
  // snapshot and commit.
  size_t makeMissingTables(double budgetSeconds);
  // The row operations queued on the tables changed since the last
  // snapshot (a walk of the dirty list); any thread.
  size_t queuedOperations();

  // --- the dirty-table list (BaseTable::markDirty, through TableFront) ---
  Mutex& getDirtyTablesMutex() override { return dirtyTablesMutex_; }
  // Appends table; the caller holds getDirtyTablesMutex().
  void addDirtyTableLocked(std::shared_ptr<BaseTable> table) override;
  // Puts table on the list of the next commit unless it is there; for
  // changes written into the snapshot already taken
  // (BaseTable::IntoTakenSnapshot).
  void listForCommit(std::shared_ptr<BaseTable> table) override;
  // The number of tables changed since the last snapshot.
  size_t dirtyTableCount();
  // The schemas of the tables changed since the last snapshot (for tests
  // that read a store back by table name).
  std::vector<Schema> dirtyTableSchemas();

  int getState() const { return state_.load(); }
  void setState(int state) { state_.store(state); }
  // Recoverers call it before they build recovered objects: the store must
  // be recovering. Anything else is a fault of the engine's own code and
  // ends the process.
  static void checkRecovering();
  // The configured store location (empty before initialise).
  std::string getDbLocation() const;

  // --- recovery progress (set by the engine core, read by logStatus) ---
  // A recovery of steps steps begins; no step has begun yet.
  void beginRecovery(uint64_t steps);
  uint64_t getTotalRecoverySteps() const { return totalSteps_.load(std::memory_order_relaxed); }
  // A named step of items items begins (DEBUG line): the step number rises
  // by one and the items done start again at 0.
  void startRecoveryStep(const char* name, uint64_t items);
  // One more item of the current step recovered. Any thread.
  void advanceRecoveryProgress() { itemsDone_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t getRecoveryStepNumber() const { return currentStep_.load(std::memory_order_relaxed); }
  uint64_t getRecoveryStepTotal() const { return stepItems_.load(std::memory_order_relaxed); }
  uint64_t getRecoveryProgress() const { return itemsDone_.load(std::memory_order_relaxed); }
  std::string getCurrentStepName();
  // A stop asks a recovery under way (or about to begin) to end at its next
  // checkpoint. Any thread, also before recovery.
  void cutRecoveryShort() { recoveryCutShort_.store(true, std::memory_order_release); }
  // A checkpoint of the recovering thread, between recovery steps, between
  // the items of long ones and between the passes of a flush of the queues
  // inside a step, where giving up leaves only what the recovery's own
  // failure path undoes: once a stop asked for it while the store is
  // recovering (or flushing queues in a recovery step), throws
  // RecoveryCutShort naming the step and how far it got.
  void checkRecoveryGoesOn();
  // The engine flushes its queues inside a recovery step: in state 1 the
  // answer is 4 and nothing changes; otherwise the state becomes 5, queued
  // (the contexts' current input queue total, which the caller reads)
  // becomes the largest seen (DEBUG line) and the answer is the previous
  // state, which the caller puts back.
  int setQueueFlushing(uint64_t queued);
  uint64_t getLargestQueueTotal() const { return largestQueueTotal_.load(std::memory_order_relaxed); }
  void resetLargestQueueTotal() { largestQueueTotal_.store(0, std::memory_order_relaxed); }
  // The recovery status line at INFO for states 2, 3 and 5; nothing in the
  // other states. queued is the contexts' current input queue total, which
  // state 5 reports against the largest seen.
  void logStatus(uint64_t queued);

 private:
  // The live tables with a store on the commit list (made in the database
  // or not: madeInStore is read under the database lock).
  std::vector<std::shared_ptr<BaseTable>> tablesOfNextCommit();

  std::atomic<int> state_{NOT_STARTED};
  std::unique_ptr<std::list<PendingTableDeletion>> pending_;
  std::unique_ptr<std::list<PendingTableDeletion>> snapshotted_;
  std::list<std::shared_ptr<BaseTable>> dirtyTables_;
  std::list<std::shared_ptr<BaseTable>> tablesToCommit_;
  Mutex dirtyTablesMutex_{"Persistence::dirtyTablesMutex"};
  std::atomic<uint64_t> totalSteps_{0};
  std::atomic<uint64_t> currentStep_{0};
  Mutex currentStepMutex_{"Persistence::currentStepMutex"};
  std::string stepName_;
  std::atomic<uint64_t> stepItems_{0};
  std::atomic<uint64_t> itemsDone_{0};
  std::atomic<uint64_t> largestQueueTotal_{0};
  std::atomic<bool> recoveryCutShort_{false};
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
