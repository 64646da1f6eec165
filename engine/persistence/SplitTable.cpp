#include "persistence/SplitTable.h"

#include <utility>

#include "persistence/DatabaseInterface.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {
DatabaseInterface& database() {
  DatabaseInterface* db = PersistInterface::dbinterface;
  if (db == nullptr) throw PersistenceException("No persistence database to split a table in");
  return *db;
}
}  // namespace

SplitTable::SplitTable(Schema source, Schema targetA, Schema targetB)
    : source_(std::move(source)), targetA_(std::move(targetA)), targetB_(std::move(targetB)) {}

SplitTable::~SplitTable() = default;

std::string SplitTable::toString() const { return "SplitTable upgrader"; }

std::shared_ptr<TableInterface> SplitTable::openSourceTable(const Schema& schema) {
  return database().verifyTable(schema);
}

std::shared_ptr<TableInterface> SplitTable::openTargetTable(const Schema& schema) {
  std::shared_ptr<TableInterface> table = database().openTable(schema);
  table->activate();
  return table;
}

void SplitTable::deleteTable(const Schema& schema) { database().deleteTable(schema.getName().c_str()); }

}  // namespace com::veloq::zavuvivivu::persistence
