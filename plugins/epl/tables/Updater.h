// SQLite::Updater: writes single keys of one table into its SQL table in a
// store file: a row is inserted (replacing the key's old SQL row through
// the key column's conflict clause), a null row deletes the key. The two
// statements are prepared once and kept for the table's life; names are
// quoted by the identifier rule, values always bound.
//
// Thread safety: used by the job-queue thread only, inside a transaction.
#ifndef PLUGINS_EPL_TABLES_UPDATER_H
#define PLUGINS_EPL_TABLES_UPDATER_H

#include <string>

#include "Row.h"
#include "sqlite/Statement.h"

namespace com::veloq::storage_plugin::SQLite {

// Binds field as the file stores its type (see SQLiteTable.h).
void BindToVisitor(const com::veloq::SQLite::Statement& statement, int index, FieldType type, const Field& field);

class Updater {
 public:
  Updater(const com::veloq::SQLite::Database& database, const std::string& tableName, const Schema& schema);
  // key must stay valid for the call.
  void operator()(const char* key, const RowPtr& row) const;

 private:
  com::veloq::SQLite::Statement insert_;
  com::veloq::SQLite::Statement delete_;
};

}  // namespace com::veloq::storage_plugin::SQLite

#endif
