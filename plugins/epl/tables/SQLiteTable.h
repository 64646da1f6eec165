// SQLite file tables: each table of a file store is one SQL table in the
// store's file, one SQL row per key. Column 0 is the key
// ("*com*veloq*zizuzurizir_plugin*key" TEXT PRIMARY KEY ASC ON CONFLICT
// REPLACE), then one column per field in field order:
//   integer INTEGER; float NUMERIC (NaN as NULL, NULL read as NaN);
//   boolean INTEGER (1/0); string TEXT (empty text for the empty string,
//   NULL is an error); decimal DECIMAL (the 64 bits of its encoding).
// Names follow the identifier rule: quoted in statements, unquoted for
// comparison with the file. No outside text is ever pasted into SQL
// otherwise; values are always bound.
//
// Opening a table of a file store: Create (writable stores), Import (all),
// Export (writable stores: the table's persistence writes through an
// Updater), which Open does in turn.
//
// Thread safety: run on the job-queue thread (prepare and persistence
// jobs); Import holds the table's write lock for the whole load.
#ifndef PLUGINS_EPL_TABLES_SQLITETABLE_H
#define PLUGINS_EPL_TABLES_SQLITETABLE_H

#include <string>

#include "OurString.h"
#include "TablePersistence.h"
#include "Updater.h"
#include "sqlite/Statement.h"

namespace com::veloq::SQLite {

// "SELECT * FROM " + the quoted table name; no order asked for.
std::string selectAllQuery(const std::string& tableName);
// A TEXT column into a table string; "Unexpected null value in database"
// for NULL.
void getColumn(const Statement& statement, int column, OurString& out);

}  // namespace com::veloq::SQLite

namespace com::veloq::storage_plugin::SQLite {

// Reads column into field as the file stores its type.
void ColumnFromVisitor(const com::veloq::SQLite::Statement& statement, int column, FieldType type, Field& field);

// Creates the SQL table when it does not exist; an existing one is left
// as it is (Import checks it).
void Create(const com::veloq::SQLite::Database& database, const std::string& tableName, const Schema& schema);
// Checks the SQL table against the table's schema (StatementValidator) and
// loads every SQL row into the table. A view or a virtual table under the
// table's name (as SQLite parsed the file's schema) is refused (Exception
// naming it) before anything is read: a store table is always an SQL
// table, and a view's rows need not end.
void Import(const com::veloq::SQLite::Database& database, const std::string& tableName, Table& table);
// Gives the table a write-through persistence on its SQL table.
void Export(const com::veloq::SQLite::Database& database, const std::string& tableName, Table& table);
// Create (when writable), Import, and Export (when writable) of the table
// of store file file; any failure is an Exception that names both: "Table
// \"<tableName>\" of store file <file> cannot be used: <the failure>".
void Open(const com::veloq::SQLite::Database& database, const std::string& file, const std::string& tableName,
          Table& table, bool writable);

// The persistence of a table of a writable file store.
class Persistence : public Table::Persistence {
 public:
  explicit Persistence(Updater updater) : updater_(std::move(updater)) {}
  void transact(const Table::PersistenceEntry& item) override { updater_(item.position->first, item.row); }

 private:
  Updater updater_;
};

}  // namespace com::veloq::storage_plugin::SQLite

#endif
