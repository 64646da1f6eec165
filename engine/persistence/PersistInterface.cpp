#include "persistence/PersistInterface.h"

#include <list>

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

DatabaseInterface* PersistInterface::dbinterface = nullptr;

PersistInterface::PersistInterface() = default;

PersistInterface::~PersistInterface() = default;

void PersistInterface::checkSchema(const Schema& schema, HeaderType /*header*/) {
  schema.checkDuplicateNames();
}

std::shared_ptr<TableInterface> PersistInterface::openTableImpl(const Schema& schema,
                                                                const std::vector<Upgrader*>& upgraders,
                                                                bool /*option*/) {
  try {
    for (Upgrader* upgrader : upgraders) {
      if (upgrader->preOpenCheck(schema)) Upgrader::logUpgrading(schema, upgrader);
    }
  } catch (const SchemaMismatchException& e) {
    if (e.getTable() == nullptr) throw;
    return upgradeStored(schema, upgraders, e.getActual(), *e.getTable(), e);
  }
  auto found = storeTables_.find(schema.getName());
  if (found == storeTables_.end()) return openStoreTable(schema);
  std::shared_ptr<MemoryTable> table = found->second;
  engineLog(LoggingService::DEBUG, "verifying table %s", schema.getName().c_str());
  if (table->getSchema().equivalent(schema)) return table;
  SchemaMismatchException mismatch(schema, table->getSchema(), "Expected schema does not match the database", table);
  return upgradeStored(schema, upgraders, table->getSchema(), *table, mismatch);
}

std::shared_ptr<TableInterface> PersistInterface::upgradeStored(const Schema& schema,
                                                                const std::vector<Upgrader*>& upgraders,
                                                                const Schema& actual, TableInterface& stored,
                                                                const SchemaMismatchException& mismatch) {
  // The upgraders that apply, in turn, carry the rows until the stored
  // schema is the expected one; a failure leaves the store as it was.
  std::list<Schema> steps{actual};
  std::vector<TypedValuesImpl<8, 3>> rows;
  {
    std::unique_ptr<RowIterator> it(stored.queryAll());
    for (; it->valid(); ++*it) rows.push_back(it->values());
  }
  size_t next = 0;
  while (!(steps.back() == schema)) {
    while (next < upgraders.size() && !upgraders[next]->applies(steps.back(), schema)) ++next;
    if (next == upgraders.size()) break;
    Upgrader* upgrader = upgraders[next];
    Upgrader::logUpgrading(schema, upgrader);
    const Schema& from = steps.back();
    const Schema& upgraded = steps.emplace_back(upgrader->upgradeSchemaFrom(from));
    for (auto& row : rows) {
      row.setTypes(from.getTypes().data());
      TypedValuesImpl<8, 3> fresh(upgraded.getTypes().data());
      fresh.checkSize(upgraded.columnCount());
      upgrader->upgradeRow(row, fresh);
      row = std::move(fresh);
    }
  }
  if (!steps.back().equivalent(schema)) throw mismatch;
  Schema current = steps.back();
  dropStoreTable(schema.getName());
  std::shared_ptr<MemoryTable> table = openStoreTable(current);
  table->replaceRows(std::move(rows));
  return table;
}

std::shared_ptr<MemoryTable> PersistInterface::openStoreTable(const Schema& schema) {
  auto found = storeTables_.find(schema.getName());
  if (found != storeTables_.end()) return found->second;
  auto table = createStoreTable(schema);
  storeTables_.emplace(schema.getName(), table);
  return table;
}

void PersistInterface::deleteTableImpl(const char* name, const std::shared_ptr<BaseTable>& table) {
  AutoMutex lock(&dbMutex_);
  pendingDeletes_.push_back({name, table});
}

std::shared_ptr<MemoryTable> PersistInterface::createStoreTable(const Schema& schema) {
  return std::make_shared<MemoryTable>(schema);
}

void PersistInterface::dropStoreTable(const std::string& name) { storeTables_.erase(name); }

std::shared_ptr<MemoryTable> PersistInterface::findStoreTable(const std::string& name) {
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
