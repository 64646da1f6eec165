#include "persistence/PersistInterface.h"

#include <cstdlib>
#include <deque>
#include <set>
#include <string>

#include "persistence/DatabaseInterface.h"
#include "persistence/DatabaseProvider.h"
#include "persistence/DatabaseProviders.h"
#include "persistence/RecoveryCutShort.h"
#include "runtime/RowIterator.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/TableInterface.h"
#include "persistence/Upgrader.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "platform/Platform.h"

namespace com::veloq::zavuvivivu::persistence {

using com::veloq::logging::LoggingService;

namespace {
PersistInterface* makeDefaultFront() {
  static PersistInterface front;
  return &front;
}

// Every row of table, in the iterator's order, each typed with kinds (which
// outlive the table).
std::vector<TypedValuesImpl<8, 3>> readRows(const TableInterface& table, const Schema& kinds) {
  std::vector<TypedValuesImpl<8, 3>> rows;
  std::unique_ptr<RowIterator> it(table.queryAll());
  for (; it->valid(); ++*it) {
    rows.push_back(it->values());
    rows.back().setTypes(kinds.getTypes().data());
  }
  return rows;
}
}  // namespace

PersistInterface* PersistInterface::singleton = makeDefaultFront();
ZavuvivivuPersistenceConfig* PersistInterface::config = nullptr;
DatabaseInterface* PersistInterface::dbinterface = nullptr;

namespace {
// The tables report to whichever front is the singleton when they ask
// (tests put fronts of their own in its place).
TableFront* currentFront() { return PersistInterface::singleton; }
[[maybe_unused]] const bool frontInstalled = (TableFront::install(currentFront), true);
}  // namespace

PersistInterface::PersistInterface()
    : TableFront("Persistence::dbMutex", true), pending_(std::make_unique<std::list<PendingTableDeletion>>()) {}

PersistInterface::~PersistInterface() = default;

void PersistInterface::initialise(ZavuvivivuPersistenceConfig& configuration, LoggingService* logger) {
  config = &configuration;
  configuration.loadAndValidate(logger);
  if (!configuration.enabled.get()) return;
  DatabaseProvider* provider = DatabaseProviders::getProvider(configuration.provider.get());
  if (provider == nullptr) {
    throw PersistenceException("No persistence provider named \"" + configuration.provider.get() + "\"");
  }
  std::unique_ptr<DatabaseInterface> database(provider->createInterface());
  database->initialise(configuration);
  dbinterface = database.release();
}

bool PersistInterface::isEnabled() const { return config != nullptr && config->enabled.get(); }

std::string PersistInterface::getDbLocation() const {
  return config == nullptr ? std::string() : config->storeLocation.get();
}

void PersistInterface::checkSchema(const Schema& schema, HeaderType /*header*/) { schema.checkDuplicateNames(); }

std::shared_ptr<TableInterface> PersistInterface::openTableImpl(const Schema& schema,
                                                                const std::vector<Upgrader*>& upgraders,
                                                                bool upgradeOnMismatch) {
  // Without persistence a table has no store; its queued changes are
  // dropped at each commit.
  if (dbinterface == nullptr) return nullptr;
  const char* table = schema.getName().c_str();
  try {
    for (Upgrader* upgrader : upgraders) {
      if (upgrader->preOpenCheck(schema)) Upgrader::logUpgrading(schema, upgrader);
    }
    engineLog(LoggingService::DEBUG, "verifying table %s", table);
    std::shared_ptr<TableInterface> result = dbinterface->verifyTable(schema);
    engineLog(LoggingService::DEBUG, "verified table %s - no upgrade required", table);
    return result;
  } catch (SchemaMismatchException& e) {
    if (!upgradeOnMismatch) throw;
    engineLog(LoggingService::DEBUG, "Caught schema mismatch exception...");
    // The schemas every generation of rows is typed with; a deque keeps
    // them in place while rows point at their kinds.
    std::deque<Schema> generations{e.getActual()};
    std::shared_ptr<TableInterface> old = dbinterface->verifyTable(generations.back());

    engineLog(LoggingService::DEBUG, "Checking for upgraders to handle it...");
    size_t first = 0;
    while (first < upgraders.size() && !upgraders[first]->applies(generations.back(), schema)) ++first;
    if (first == upgraders.size()) throw;
    engineLog(LoggingService::DEBUG, "Will attempt upgrade...");

    std::vector<TypedValuesImpl<8, 3>> rows = readRows(*old, generations.back());
    while (!(generations.back() == schema)) {
      size_t next = first;
      while (next < upgraders.size() && !upgraders[next]->applies(generations.back(), schema)) ++next;
      if (next == upgraders.size()) break;
      first = next;
      Upgrader* upgrader = upgraders[first];
      Upgrader::logUpgrading(schema, upgrader);
      generations.push_back(upgrader->upgradeSchemaFrom(generations.back()));
      const Schema& to = generations.back();
      for (auto& row : rows) {
        TypedValuesImpl<8, 3> upgraded(to.getTypes().data());
        upgraded.checkSize(to.columnCount());
        upgrader->upgradeRow(row, upgraded);
        row = std::move(upgraded);
      }
    }
    if (!generations.back().equivalent(schema)) throw;

    try {
      dbinterface->deleteTable(table);
    } catch (const std::runtime_error& error) {
      engineLog(LoggingService::DEBUG, "Unable to delete table %s: %s", table, error.what());
    }
    std::shared_ptr<TableInterface> result = dbinterface->openTable(schema);
    result->activate();
    for (auto& row : rows) result->updateRow(std::move(row));
    return result;
  }
}

void PersistInterface::deleteTableImpl(const char* name, const std::shared_ptr<BaseTable>& table) {
  AutoMutex lock(this);
  pending_->push_back({name, table});
}

void PersistInterface::addDirtyTableLocked(std::shared_ptr<BaseTable> table) {
  dirtyTables_.push_back(std::move(table));
}

size_t PersistInterface::dirtyTableCount() {
  AutoMutex lock(&dirtyTablesMutex_);
  return dirtyTables_.size();
}

std::vector<Schema> PersistInterface::dirtyTableSchemas() {
  AutoMutex lock(&dirtyTablesMutex_);
  std::vector<Schema> schemas;
  for (const auto& table : dirtyTables_) schemas.push_back(table->getSchema());
  return schemas;
}

void PersistInterface::listForCommit(std::shared_ptr<BaseTable> table) {
  AutoMutex lock(&dirtyTablesMutex_);
  if (table->listedForCommit) return;
  table->listedForCommit = true;
  tablesToCommit_.push_back(std::move(table));
}

namespace {
size_t operationsOf(const std::list<std::shared_ptr<BaseTable>>& tables) {
  size_t operations = 0;
  for (const auto& table : tables) operations += table->snapshotOperationCount();
  return operations;
}
}  // namespace

size_t PersistInterface::snapshot() {
  // The tables first, then the deletions: a table whose deletion is in this
  // snapshot had its rows queued before, so they are taken too and dropped
  // with it (the other order could leave rows queued before the deletion
  // to a later commit).
  size_t operations = 0;
  {
    AutoMutex lock(&dirtyTablesMutex_);
    for (auto& table : dirtyTables_) {
      table->takeSnapshot();
      table->listedForCommit = true;
    }
    // Tables a commit has not taken yet (a second snapshot before it) stay
    // ahead of the new ones.
    tablesToCommit_.splice(tablesToCommit_.end(), dirtyTables_);
    operations = operationsOf(tablesToCommit_);
  }
  AutoMutex lock(this);
  auto fresh = std::make_unique<std::list<PendingTableDeletion>>();
  if (snapshotted_ != nullptr) {
    // A commit that failed left its deletions; they go first.
    snapshotted_->splice(snapshotted_->end(), *pending_);
    pending_ = std::move(fresh);
    return operations;
  }
  snapshotted_ = std::move(pending_);
  pending_ = std::move(fresh);
  return operations;
}

size_t PersistInterface::queuedOperations() {
  AutoMutex lock(&dirtyTablesMutex_);
  size_t operations = 0;
  for (const auto& table : dirtyTables_) operations += table->pendingOperationCount();
  return operations;
}

namespace {
// Whether the front knows the database to hold table, asking the database
// for one it does not know of yet; under the database lock.
bool storeHolds(DatabaseInterface& database, BaseTable& table) {
  if (!table.madeInStore) table.madeInStore = database.holdsTable(table.getSchema().getName());
  return table.madeInStore;
}
}  // namespace

std::vector<std::shared_ptr<BaseTable>> PersistInterface::tablesOfNextCommit() {
  std::vector<std::shared_ptr<BaseTable>> tables;
  {
    AutoMutex listLock(&dirtyTablesMutex_);
    for (const auto& table : tablesToCommit_) {
      if (table->isLive() && table->getStore() != nullptr) tables.push_back(table);
    }
  }
  return tables;
}

size_t PersistInterface::missingTableCount() {
  std::vector<std::shared_ptr<BaseTable>> tables = tablesOfNextCommit();
  AutoMutex lock(this);
  if (dbinterface == nullptr) return 0;
  size_t missing = 0;
  for (const auto& table : tables) {
    if (!storeHolds(*dbinterface, *table)) ++missing;
  }
  return missing;
}

size_t PersistInterface::makeMissingTables(double budgetSeconds) {
  std::vector<std::shared_ptr<BaseTable>> tables = tablesOfNextCommit();
  AutoMutex lock(this);
  if (dbinterface == nullptr) return 0;
  std::set<std::string> deleting;
  if (snapshotted_ != nullptr) {
    for (const auto& deletion : *snapshotted_) deleting.insert(deletion.name);
  }
  const double deadline = Platform::sysTimeFloat() + budgetSeconds;
  std::vector<std::string> made;
  for (const auto& table : tables) {
    if (deleting.count(table->getSchema().getName()) != 0 || storeHolds(*dbinterface, *table)) continue;
    if (!made.empty() && Platform::sysTimeFloat() >= deadline) break;
    dbinterface->openTable(table->getSchema());
    table->madeInStore = true;
    made.push_back(table->getSchema().getName());
  }
  // Committed now, so that the commit of the rows, which may hold the
  // contexts, does not also write the tables' pages; recorded as made ahead
  // of their rows, so that a start after a kill before those rows drops
  // them (no recovered type owns them, and a changed declaration of one
  // would find them in its way).
  if (!made.empty()) dbinterface->commitTablesAhead(made);
  return made.size();
}

size_t PersistInterface::commit() {
  AutoMutex lock(this);
  std::unique_ptr<std::list<PendingTableDeletion>> deletions = std::move(snapshotted_);
  std::list<std::shared_ptr<BaseTable>> tables;
  {
    AutoMutex listLock(&dirtyTablesMutex_);
    tables.swap(tablesToCommit_);
    for (auto& table : tables) table->listedForCommit = false;
  }
  if (dbinterface == nullptr) {
    for (auto& table : tables) table->preCommit(false);
    return 0;
  }

  dbinterface->adviseSize(operationsOf(tables));

  std::set<BaseTable*> deleted;
  std::set<std::string> deletedNames;
  if (deletions != nullptr) {
    for (auto& deletion : *deletions) {
      deleted.insert(deletion.table.get());
      deletedNames.insert(deletion.name);
      deletion.table->setLive(false);
      // A table that never had a row never reached the database.
      if (!dbinterface->holdsTable(deletion.name)) continue;
      try {
        dbinterface->deleteTable(deletion.name.c_str());
      } catch (const std::runtime_error& error) {
        engineLog(LoggingService::WARN, "Unable to delete table %s: %s", deletion.name.c_str(), error.what());
      }
    }
  }

  auto writes = [&deleted](const std::shared_ptr<BaseTable>& table) {
    return deleted.count(table.get()) == 0 && table->isLive() && table->getStore() != nullptr;
  };
  // The tables of their first rows are made before any row is written: each
  // creation changes the database's schema, which the statements prepared
  // before it must then read again.
  for (auto& table : tables) {
    if (!writes(table)) continue;
    const std::string& name = table->getSchema().getName();
    // A table of a name dropped here is another table's of that name.
    if (table->madeInStore && deletedNames.count(name) == 0) continue;
    if (!dbinterface->holdsTable(name)) dbinterface->openTable(table->getSchema());
    table->madeInStore = true;
  }
  const bool summary = std::getenv("VQ_PERSISTENCE_SUMMARY") != nullptr;
  size_t written = 0;
  for (auto& table : tables) {
    if (!writes(table)) {
      // A dropped table writes nothing, now or later; its entries go.
      table->preCommit(false);
      continue;
    }
    table->getStore()->activate();
    written += table->preCommit(summary);
  }
  tables.clear();
  deletions.reset();
  if (summary) engineLog(LoggingService::INFO, "Persistence: Database commit - beginning");
  dbinterface->commit();
  if (summary) engineLog(LoggingService::INFO, "Persistence: Database commit - completed");
  return written;
}

void PersistInterface::beginRecovery(uint64_t steps) {
  totalSteps_.store(steps, std::memory_order_relaxed);
  currentStep_.store(0, std::memory_order_relaxed);
}

void PersistInterface::startRecoveryStep(const char* name, uint64_t items) {
  stepItems_.store(items, std::memory_order_relaxed);
  itemsDone_.store(0, std::memory_order_relaxed);
  const uint64_t step = currentStep_.fetch_add(1, std::memory_order_relaxed) + 1;
  {
    AutoMutex held(&currentStepMutex_);
    stepName_ = name;
  }
  engineLog(LoggingService::DEBUG, "Recovery step %lu (%s) beginning with %lu items to recover",
            static_cast<unsigned long>(step), name, static_cast<unsigned long>(items));
}

void PersistInterface::checkRecovering() {
  const int state = singleton->getState();
  if (state == RECOVERING) return;
  engineLog(LoggingService::FATAL, "Objects are being recovered while the store is in state %d, not recovering", state);
  std::abort();
}

void PersistInterface::checkRecoveryGoesOn() {
  const int state = state_.load();
  if (!recoveryCutShort_.load(std::memory_order_acquire) || (state != RECOVERING && state != QUIESCING)) return;
  const unsigned long step = currentStep_.load(std::memory_order_relaxed);
  const unsigned long steps = totalSteps_.load(std::memory_order_relaxed);
  const std::string of = "in step " + std::to_string(step) + " of " + std::to_string(steps);
  std::string where;
  if (state == QUIESCING) {
    where = of + " (flushing queues)";
  } else if (step == 0) {
    where = "before its first step";
  } else {
    where = of + " (" + getCurrentStepName() + ", " + std::to_string(itemsDone_.load(std::memory_order_relaxed)) +
            " of " + std::to_string(stepItems_.load(std::memory_order_relaxed)) + " items)";
  }
  throw RecoveryCutShort("The stop cut the recovery short " + where +
                         ": nothing it recovered was committed, and the store is left as it was");
}

std::string PersistInterface::getCurrentStepName() {
  AutoMutex held(&currentStepMutex_);
  return stepName_;
}

int PersistInterface::setQueueFlushing(uint64_t queued) {
  const int previous = state_.load();
  if (previous == RUNNING) return DISABLED;
  state_.store(QUIESCING);
  largestQueueTotal_.store(queued, std::memory_order_relaxed);
  engineLog(LoggingService::DEBUG, "Recovery status: Recovery step %lu flushing queues of size %lu\n",
            static_cast<unsigned long>(currentStep_.load(std::memory_order_relaxed)),
            static_cast<unsigned long>(queued));
  return previous;
}

void PersistInterface::logStatus(uint64_t queued) {
  const int state = state_.load();
  const unsigned long step = currentStep_.load(std::memory_order_relaxed);
  const unsigned long steps = totalSteps_.load(std::memory_order_relaxed);
  if (state == RECOVERING || state == FINISHING_RECOVERY) {
    const std::string name = getCurrentStepName();
    const uint64_t done = itemsDone_.load(std::memory_order_relaxed);
    const uint64_t items = stepItems_.load(std::memory_order_relaxed);
    if (done != 0 && items != 0) {
      engineLog(LoggingService::INFO, "Recovery status: Recovery step %s, %lu of %lu (%.0f%% progress through step %lu)",
                name.c_str(), step, steps, static_cast<double>(done - 1) / static_cast<double>(items) * 100.0, step);
    } else {
      engineLog(LoggingService::INFO, "Recovery status: Recovery step %s, %lu of %lu (step %lu in progress)",
                name.c_str(), step, steps, step);
    }
    return;
  }
  if (state != QUIESCING) return;
  uint64_t largest = largestQueueTotal_.load(std::memory_order_relaxed);
  if (queued > largest) {
    largest = queued;
    largestQueueTotal_.store(largest, std::memory_order_relaxed);
  }
  // Nothing queued at all counts as fully flushed.
  const double flushed =
      largest == 0 ? 100.0 : 100.0 - static_cast<double>(queued) / static_cast<double>(largest) * 100.0;
  engineLog(LoggingService::INFO, "Recovery status: Recovery step %lu of %lu (%.0f%% flushing queues for step %lu)",
            step, steps, flushed, step);
}

}  // namespace com::veloq::zavuvivivu::persistence
