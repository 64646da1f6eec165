#include "persistence/PersistInterface.h"

#include "persistence/MemoryTable.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "persistence/SchemaMismatchException.h"
#include "persistence/TableInterface.h"
#include "persistence/Upgrader.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

using com::veloq::logging::LoggingService;

namespace {
PersistInterface* makeDefaultStore() {
  static PersistInterface store;
  return &store;
}
}  // namespace

PersistInterface* PersistInterface::singleton = makeDefaultStore();

Upgrader::~Upgrader() = default;

std::string Upgrader::storedName() const { return {}; }

SchemaMismatchException::SchemaMismatchException(const Schema& wanted, const Schema& existing)
    : PersistenceException(wanted, "Schema mismatch with existing table (" + existing.toString() + ")") {}

SchemaMismatchException::~SchemaMismatchException() = default;

PersistInterface::PersistInterface() = default;

PersistInterface::~PersistInterface() = default;

void PersistInterface::checkSchema(const Schema& schema, HeaderType /*header*/) {
  schema.checkDuplicateNames();
}

std::shared_ptr<TableInterface> PersistInterface::openTableImpl(const Schema& schema,
                                                                const std::vector<Upgrader*>& upgraders,
                                                                bool /*option*/) {
  auto found = storeTables_.find(schema.getName());
  // --- renamed tables (TableRenamer): one stored under an older name is
  // taken over and renamed before it is verified ---
  for (Upgrader* upgrader : upgraders) {
    if (found != storeTables_.end()) break;
    const std::string old = upgrader->storedName();
    auto stored = old.empty() ? storeTables_.end() : storeTables_.find(old);
    if (stored == storeTables_.end()) continue;
    std::shared_ptr<TableInterface> renamed = stored->second;
    engineLog(LoggingService::INFO, "Upgrading table %s with upgrade strategy: %s", old.c_str(), upgrader->getName());
    upgrader->upgrade(*renamed, schema);
    storeTables_.erase(stored);
    found = storeTables_.emplace(schema.getName(), renamed).first;
  }
  if (found == storeTables_.end()) {
    auto table = createStoreTable(schema);
    storeTables_.emplace(schema.getName(), table);
    return table;
  }
  std::shared_ptr<TableInterface> table = found->second;
  engineLog(LoggingService::DEBUG, "verifying table %s", schema.getName().c_str());
  if (table->getSchema().equivalent(schema)) return table;
  SchemaMismatchException mismatch(schema, table->getSchema());
  for (Upgrader* upgrader : upgraders) {
    engineLog(LoggingService::INFO, "Upgrading table %s with upgrade strategy: %s", schema.getName().c_str(),
              upgrader->getName());
    upgrader->upgrade(*table, schema);
    if (table->getSchema().equivalent(schema)) return table;
  }
  throw mismatch;
}

void PersistInterface::deleteTableImpl(const char* name, const std::shared_ptr<BaseTable>& table) {
  AutoMutex lock(&dbMutex_);
  pendingDeletes_.push_back({name, table});
}

std::shared_ptr<TableInterface> PersistInterface::createStoreTable(const Schema& schema) {
  return std::make_shared<MemoryTable>(schema);
}

void PersistInterface::dropStoreTable(const std::string& name) { storeTables_.erase(name); }

std::shared_ptr<TableInterface> PersistInterface::findStoreTable(const std::string& name) {
  AutoMutex lock(&dbMutex_);
  auto found = storeTables_.find(name);
  return found == storeTables_.end() ? nullptr : found->second;
}

void PersistInterface::addDirtyTableLocked(std::shared_ptr<BaseTable> table) {
  dirtyTables_.push_back(std::move(table));
  ++dirtyTableCount_;
}

size_t PersistInterface::dirtyTableCount() {
  AutoMutex lock(&dirtyTablesMutex_);
  return dirtyTableCount_;
}

std::list<std::shared_ptr<BaseTable>> PersistInterface::snapshot() {
  AutoMutex lock(&dirtyTablesMutex_);
  for (auto& table : dirtyTables_) table->takeSnapshot();
  std::list<std::shared_ptr<BaseTable>> taken;
  taken.swap(dirtyTables_);
  dirtyTableCount_ = 0;
  return taken;
}

size_t PersistInterface::commit(std::list<std::shared_ptr<BaseTable>>& tables, bool log) {
  std::vector<PendingDelete> deletes;
  {
    AutoMutex lock(&dbMutex_);
    deletes.swap(pendingDeletes_);
    for (auto& pending : deletes) {
      pending.table->setLive(false);
      // A table opened again under the same name after the delete request
      // has its own store table; only the deleted table's is dropped.
      auto found = storeTables_.find(pending.name);
      if (found != storeTables_.end() && found->second == pending.table->getStore()) dropStoreTable(pending.name);
    }
  }
  size_t operations = 0;
  for (auto& table : tables) operations += table->preCommit(log);
  tables.clear();
  return operations;
}

void PersistInterface::startRecoveryStep(const char* name, uint64_t count) {
  recoveryProgress_.store(0, std::memory_order_relaxed);
  recoveryStepTotal_.store(count, std::memory_order_relaxed);
  const unsigned step = recoveryStepNumber_.fetch_add(1, std::memory_order_relaxed) + 1;
  AutoMutex held(&currentStepMutex_);
  currentStepName_ = name;
  engineLog(LoggingService::DEBUG, "Recovery step %lu (%s) beginning with %lu items to recover",
            static_cast<unsigned long>(step), name, static_cast<unsigned long>(count));
}

void PersistInterface::initialise(ZavuvivivuPersistenceConfig& config, logging::LoggingService* logger) {
  config.loadAndValidate(logger);
  setEnabled(config.enabled.get());
}

void PersistInterface::beginRecovery(unsigned steps) {
  expectedRecoverySteps_.store(steps, std::memory_order_relaxed);
  recoveryStepNumber_.store(0, std::memory_order_relaxed);
}

std::string PersistInterface::getCurrentStepName() {
  AutoMutex held(&currentStepMutex_);
  return currentStepName_;
}

int PersistInterface::setQueueFlushing(uint64_t queueTotal) {
  const int previous = state_.load();
  if (previous == RUNNING) return DISABLED;
  state_.store(QUIESCING);
  queueFlushSize_.store(queueTotal, std::memory_order_relaxed);
  engineLog(LoggingService::DEBUG, "Recovery status: Recovery step %lu flushing queues of size %lu",
            static_cast<unsigned long>(recoveryStepNumber_.load(std::memory_order_relaxed)),
            static_cast<unsigned long>(queueTotal));
  return previous;
}

}  // namespace com::veloq::zavuvivivu::persistence
