#include "persistence/SQLiteTable.h"

#include <sqlite3.h>

#include "persistence/DummyRowIterator.h"
#include "persistence/SQLiteCells.h"
#include "persistence/SQLiteNames.h"
#include "persistence/SQLiteRowIterator.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

using namespace sqlitenames;

SQLiteTable::Statements::Statements(const SQLite::Database& db, const Schema& schema)
    : insert(db, insertSql(schema)),
      deleteByKey(db, deleteByKeySql(schema)),
      selectByKey(db, selectByKeySql(schema)),
      selectAll(db, selectAllSql(schema)),
      count(db, countSql(schema)) {}

SQLiteTable::SQLiteTable(const SQLite::Database& connection, const Schema& schema)
    : connection_(connection), schema_(schema) {}

SQLiteTable::~SQLiteTable() = default;

void SQLiteTable::activate() {
  statements_.reset();
  statements_ = std::make_unique<Statements>(connection_, schema_);
}

void SQLiteTable::requireActive() const {
  if (statements_ == nullptr) throw PersistenceException(schema_, "Write to a table that is not active");
}

RowIterator* SQLiteTable::queryAll() const {
  if (statements_ == nullptr) return new DummyRowIterator(schema_);
  statements_->selectAll.reset();
  return new SQLiteRowIterator(statements_->selectAll, schema_);
}

RowIterator* SQLiteTable::queryByKey(const TypedValuesImpl<2, 2>& key) {
  if (statements_ == nullptr) return new DummyRowIterator(schema_);
  const SQLite::Statement& select = statements_->selectByKey;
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
  const SQLite::Statement& insert = statements_->insert;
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
  const SQLite::Statement& remove = statements_->deleteByKey;
  remove.reset();
  bindKey(key, remove);
  remove.step();
  remove.clearBindings();
}

int64_t SQLiteTable::countRows() {
  if (statements_ == nullptr) return 0;
  const SQLite::Statement& count = statements_->count;
  count.reset();
  int64_t rows = count.step() == SQLITE_ROW ? count.columnInt64(0) : 0;
  count.reset();
  return rows;
}

}  // namespace com::veloq::zavuvivivu::persistence
