// PersistInterface: the engine's persistence store object.
//
// PersistInterface::singleton is the one store of the engine. It opens and
// deletes tables (under "Persistence::dbMutex"), keeps the list of dirty
// tables (under "Persistence::dirtyTablesMutex") and takes the queued
// changes of those tables at each snapshot:
//
//   auto tables = PersistInterface::singleton->snapshot();   // quick, locked
//   PersistInterface::singleton->commit(tables, true);        // writes them
//
// This class keeps its store tables in memory (MemoryTable); a database
// store derives from it and makes its own TableInterface tables
// (createStoreTable, dropStoreTable).
//
// States: 0 not started (until the engine starts), 1 running (persistence
// enabled, recovery finished), 2 recovering, 3 finishing recovery, 4
// started without recovery (persistence disabled), 5 flushing queues inside
// a recovery step.
//
// Lock order: "Persistence::dbMutex", then "Persistence::dirtyTablesMutex";
// both come after the name store's locks.
//
// Thread safety: openTable, deleteTable, snapshot and markDirty (through
// BaseTable) may be called from any thread. commit runs on one thread at a
// time (the persistence thread).
#ifndef VQENGINE_PERSISTENCE_PERSISTINTERFACE_H
#define VQENGINE_PERSISTENCE_PERSISTINTERFACE_H

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Table.h"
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
class MemoryTable;
class TableInterface;
class Upgrader;

class PersistInterface {
 public:
  enum State : int { NOT_STARTED = 0, RUNNING = 1, RECOVERING = 2, FINISHING_RECOVERY = 3, DISABLED = 4, QUIESCING = 5 };

  static PersistInterface* singleton;
  // The database that the configured provider made; null while persistence
  // is off (the upgraders back it up before the first upgrade).
  static DatabaseInterface* dbinterface;

  PersistInterface();
  virtual ~PersistInterface();
  PersistInterface(const PersistInterface&) = delete;
  PersistInterface& operator=(const PersistInterface&) = delete;

  // Guard a walk over the store's tables ("Persistence::dbMutex").
  virtual void lock() { dbMutex_.lock(); }
  virtual void unlock() { dbMutex_.unlock(); }

  // Opens the table of schema (created, or the existing one verified and, on
  // a mismatch, upgraded with upgraders in order; without a table of the
  // schema's name, none is taken over); option goes unchanged to the store. Duplicate column names raise PersistenceException "Duplicate
  // column names"; whatever the store raises passes on and no table is
  // returned.
  template <typename Header>
  std::shared_ptr<Table<Header>> openTable(const Schema& schema, const std::vector<Upgrader*>& upgraders,
                                           bool option) {
    AutoMutex lock(&dbMutex_);
    checkSchema(schema, Header::headerType);
    auto table = std::make_shared<Table<Header>>(nullptr, schema);
    table->setStore(openTableImpl(table->getSchema(), upgraders, option));
    return table;
  }

  // Has the store delete the table at the next commit; null is ignored.
  template <typename Header>
  void deleteTable(const std::shared_ptr<Table<Header>>& table) {
    if (table == nullptr) return;
    deleteTableImpl(table->getSchema().getName().c_str(), table);
  }

  // Raises PersistenceException(schema, "Duplicate column names") when two
  // columns share a name; nothing else is checked.
  static void checkSchema(const Schema& schema, HeaderType header);

  // Called with "Persistence::dbMutex" held: the store table of schema,
  // created or verified ("verifying table %s") and upgraded when needed.
  virtual std::shared_ptr<TableInterface> openTableImpl(const Schema& schema, const std::vector<Upgrader*>& upgraders,
                                                        bool option);
  // Under "Persistence::dbMutex", queues a "delete table" operation that
  // the next commit carries out (clearing the table's live flag).
  virtual void deleteTableImpl(const char* name, const std::shared_ptr<BaseTable>& table);

  // Under "Persistence::dirtyTablesMutex": clears each listed table's dirty
  // flag and takes its pending changes, then hands over the whole list,
  // leaving it empty.
  std::list<std::shared_ptr<BaseTable>> snapshot();
  // Carries out the queued table deletions, then writes and frees the
  // snapshot entries of tables (see BaseTable::preCommit). Returns the
  // number of row operations.
  size_t commit(std::list<std::shared_ptr<BaseTable>>& tables, bool log);

  // The store table of that name, or null (under "Persistence::dbMutex").
  std::shared_ptr<MemoryTable> findStoreTable(const std::string& name);
  // The store table of the schema's name, made when there is none; the
  // caller holds "Persistence::dbMutex".
  std::shared_ptr<MemoryTable> openStoreTable(const Schema& schema);
  // Removes the store table from the store; the caller holds
  // "Persistence::dbMutex".
  virtual void dropStoreTable(const std::string& name);

  Mutex& getDbMutex() { return dbMutex_; }
  Mutex& getDirtyTablesMutex() { return dirtyTablesMutex_; }
  // Appends table to the dirty-table list; the caller holds
  // "Persistence::dirtyTablesMutex".
  void addDirtyTableLocked(std::shared_ptr<BaseTable> table);
  // The number of listed tables.
  size_t dirtyTableCount();

  // Validates the settings (ZavuvivivuPersistenceConfig::loadAndValidate,
  // which throws on bad ones) and switches persistence on when they say so.
  // logger may be null.
  void initialise(ZavuvivivuPersistenceConfig& config, logging::LoggingService* logger);

  // Whether persistence is configured on.
  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  int getState() const { return state_.load(); }
  void setState(int state) { state_.store(state); }

  // --- recovery progress (read by the status reports) ---
  // Starts a named recovery step of count items (logged at DEBUG): the step
  // number rises by one and the progress count starts again at 0.
  void startRecoveryStep(const char* name, uint64_t count);
  // A recovery begins that expects steps steps; no step has begun yet.
  void beginRecovery(unsigned steps);
  unsigned getExpectedRecoverySteps() const { return expectedRecoverySteps_.load(std::memory_order_relaxed); }
  // The name of the step in progress (empty before the first).
  std::string getCurrentStepName();
  // Queues are flushed inside a recovery step, queueTotal executors in all:
  // in state 1 nothing changes and the answer is 4; otherwise the state
  // becomes 5, the size is kept (and logged at DEBUG) and the answer is the
  // previous state.
  int setQueueFlushing(uint64_t queueTotal);
  uint64_t getQueueFlushSize() const { return queueFlushSize_.load(std::memory_order_relaxed); }
  void resetQueueFlushSize() { queueFlushSize_.store(0, std::memory_order_relaxed); }
  // One more item of the current step handled. Any thread.
  void advanceRecoveryProgress() { recoveryProgress_.fetch_add(1, std::memory_order_relaxed); }
  unsigned getRecoveryStepNumber() const { return recoveryStepNumber_.load(std::memory_order_relaxed); }
  uint64_t getRecoveryStepTotal() const { return recoveryStepTotal_.load(std::memory_order_relaxed); }
  uint64_t getRecoveryProgress() const { return recoveryProgress_.load(std::memory_order_relaxed); }

 protected:
  // A new, empty store table for schema.
  virtual std::shared_ptr<MemoryTable> createStoreTable(const Schema& schema);

 private:
  // Carries the rows of stored (of schema actual) through the upgraders
  // that apply into the store table of schema; mismatch is raised when the
  // chain does not end in an equivalent schema.
  std::shared_ptr<TableInterface> upgradeStored(const Schema& schema, const std::vector<Upgrader*>& upgraders,
                                                const Schema& actual, TableInterface& stored,
                                                const class SchemaMismatchException& mismatch);

  struct PendingDelete {
    std::string name;
    std::shared_ptr<BaseTable> table;
  };

  Mutex dbMutex_{"Persistence::dbMutex", true};
  Mutex dirtyTablesMutex_{"Persistence::dirtyTablesMutex"};
  std::list<std::shared_ptr<BaseTable>> dirtyTables_;
  size_t dirtyTableCount_ = 0;
  std::map<std::string, std::shared_ptr<MemoryTable>> storeTables_;
  std::vector<PendingDelete> pendingDeletes_;
  std::atomic<bool> enabled_{false};
  std::atomic<int> state_{NOT_STARTED};
  std::atomic<unsigned> recoveryStepNumber_{0};
  std::atomic<uint64_t> recoveryStepTotal_{0};
  std::atomic<uint64_t> recoveryProgress_{0};
  std::atomic<unsigned> expectedRecoverySteps_{0};
  std::atomic<uint64_t> queueFlushSize_{0};
  Mutex currentStepMutex_{"Persistence::currentStepMutex"};
  std::string currentStepName_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
