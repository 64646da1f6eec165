#include "persistence/SQLiteRowIterator.h"

#include <sqlite3.h>

#include "persistence/SQLiteCells.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

SQLiteRowIterator::SQLiteRowIterator(const SQLite::Statement& statement, const Schema& schema)
    : statement_(statement), schema_(schema) {
  valid_ = statement_.step() == SQLITE_ROW;
}

SQLiteRowIterator::~SQLiteRowIterator() {
  try {
    statement_.reset();
  } catch (const std::exception&) {
    // The step that failed has reported the error already.
  }
}

RowIterator& SQLiteRowIterator::operator++() {
  if (valid_) valid_ = statement_.step() == SQLITE_ROW;
  return *this;
}

TypedValuesImpl<8, 3> SQLiteRowIterator::values() const {
  TypedValuesImpl<8, 3> row(schema_.getTypes().data());
  row.checkSize(schema_.columnCount());
  const int columns = sqlite3_column_count(statement_.get());
  try {
    for (unsigned i = 0; i < schema_.columnCount() && static_cast<int>(i) < columns; ++i) {
      sqlitecells::fillValue(static_cast<int>(i), schema_.getTypes()[i], row, i, statement_, false, schema_);
    }
  } catch (...) {
    row.clear();
    throw;
  }
  return row;
}

}  // namespace com::veloq::zavuvivivu::persistence
