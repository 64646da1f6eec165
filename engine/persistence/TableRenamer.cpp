#include "persistence/TableRenamer.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "persistence/DatabaseInterface.h"
#include "persistence/PersistInterface.h"
#include "runtime/RowIterator.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/TableInterface.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::persistence {

using com::veloq::logging::LoggingService;

namespace {

// The old table name with the new schema's header type and user columns.
Schema oldNameSchema(const std::string& oldName, const Schema& schema) {
  Schema old(oldName, schema.getHeaderType());
  for (unsigned i = 0; i < schema.headerCount(); ++i) old.setHeaderColumnKind(i, schema.getTypes()[i]);
  for (unsigned i = schema.headerCount(); i < schema.columnCount(); ++i) {
    old.addUserColumn(schema.getNames()[i], schema.getTypes()[i]);
  }
  return old;
}

}  // namespace

TableRenamer::TableRenamer(std::string oldName, const Schema& schema)
    : oldName_(std::move(oldName)), oldSchema_(oldNameSchema(oldName_, schema)), newSchema_(schema) {
  DatabaseInterface* db = PersistInterface::dbinterface;
  if (db == nullptr) return;
  try {
    oldTable_ = db->verifyTable(oldSchema_);
  } catch (const std::runtime_error&) {
    // A mismatching or unreadable old table is not renamed.
    oldTable_.reset();
  }
}

TableRenamer::~TableRenamer() {
  DatabaseInterface* db = PersistInterface::dbinterface;
  if (oldTable_ == nullptr || movedRows_ == 0 || db == nullptr) return;
  try {
    // Only an open that wrote the rows into the new table lets the old go.
    if (db->verifyTable(newSchema_)->countRows() < movedRows_) return;
    oldTable_.reset();
    db->deleteTable(oldName_.c_str());
    engineLog(LoggingService::INFO, "TableRenamer: Deleted table %s", oldName_.c_str());
  } catch (const std::runtime_error& e) {
    engineLog(LoggingService::DEBUG, "TableRenamer: Couldn't deleted table %s: %s - it may well not have been in the database",
              oldName_.c_str(), e.what());
  }
}

std::string TableRenamer::toString() const { return "TableRenamer: " + oldName_ + " to " + newSchema_.getName(); }

bool TableRenamer::preOpenCheck(const Schema& expected) {
  if (oldTable_ == nullptr) return false;
  bool hasRow = false;
  try {
    std::unique_ptr<RowIterator> rows(oldTable_->queryAll());
    hasRow = rows->valid();
  } catch (const std::runtime_error&) {
    hasRow = false;
  }
  if (!hasRow) {
    oldTable_.reset();
    return false;
  }
  throw SchemaMismatchException(expected, oldSchema_, "table renamed", oldTable_);
}

bool TableRenamer::applies(const Schema& from, const Schema& /*to*/) { return from == oldSchema_; }

Schema TableRenamer::upgradeSchemaFrom(const Schema& /*from*/) { return newSchema_; }

void TableRenamer::upgradeRow(const Row& old, Row& fresh) {
  copyMatchingColumns(oldSchema_, newSchema_, old, fresh);
  ++movedRows_;
}

}  // namespace com::veloq::zavuvivivu::persistence
