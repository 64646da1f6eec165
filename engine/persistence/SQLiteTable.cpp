#include "persistence/SQLiteTable.h"

#include <sqlite3.h>

#include "persistence/DummyRowIterator.h"
#include "persistence/SQLiteCells.h"
#include "persistence/SQLiteNames.h"
#include "persistence/SQLiteRowIterator.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

using namespace sqlitenames;

SQLiteTable::SQLiteTable(const SQLite::Database& connection, const Schema& schema)
    : connection_(connection), schema_(schema) {}

SQLiteTable::~SQLiteTable() = default;

void SQLiteTable::activate() {
  statements_.reset();
  auto statements = std::make_unique<Statements>();
  prepared(statements->insert, insertSql);
  statements_ = std::move(statements);
}

const SQLite::Statement& SQLiteTable::prepared(std::unique_ptr<SQLite::Statement>& slot,
                                               std::string (*sql)(const Schema&)) const {
  if (slot == nullptr) slot = std::make_unique<SQLite::Statement>(connection_, sql(schema_));
  return *slot;
}

void SQLiteTable::requireActive() const {
  if (statements_ == nullptr) throw PersistenceException(schema_, "Write to a table that is not active");
}

RowIterator* SQLiteTable::queryAll() const {
  if (statements_ == nullptr) return new DummyRowIterator(schema_);
  const SQLite::Statement& selectAll = prepared(statements_->selectAll, selectAllSql);
  selectAll.reset();
  return new SQLiteRowIterator(selectAll, schema_);
}

RowIterator* SQLiteTable::queryByKey(const TypedValuesImpl<2, 2>& key) {
  if (statements_ == nullptr) return new DummyRowIterator(schema_);
  const SQLite::Statement& select = prepared(statements_->selectByKey, selectByKeySql);
  select.reset();
  bindKey(key, select);
  return new SQLiteRowIterator(select, schema_);
}

void SQLiteTable::bindKey(const TypedValuesImpl<2, 2>& key, const SQLite::Statement& statement) const {
  for (unsigned i = 0; i < schema_.headerCount(); ++i) {
    sqlitecells::updateField(i, schema_.getTypes()[i], key, statement, false);
  }
}

void SQLiteTable::updateRow(TypedValuesImpl<8, 3>&& row) {
  requireActive();
  const SQLite::Statement& insert = prepared(statements_->insert, insertSql);
  insert.reset();
  for (unsigned i = 0; i < schema_.columnCount(); ++i) {
    sqlitecells::updateField(i, schema_.getTypes()[i], row, insert, false);
  }
  insert.step();
  // The row's texts were bound without copies; they go with the row.
  insert.clearBindings();
}

void SQLiteTable::removeRow(TypedValuesImpl<2, 2>&& key) {
  requireActive();
  const SQLite::Statement& remove = prepared(statements_->deleteByKey, deleteByKeySql);
  remove.reset();
  bindKey(key, remove);
  remove.step();
  remove.clearBindings();
}

int64_t SQLiteTable::countRows() {
  if (statements_ == nullptr) return 0;
  const SQLite::Statement& count = prepared(statements_->count, countSql);
  count.reset();
  int64_t rows = count.step() == SQLITE_ROW ? count.columnInt64(0) : 0;
  count.reset();
  return rows;
}

}  // namespace com::veloq::zavuvivivu::persistence
