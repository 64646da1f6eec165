#include "SQLiteTable.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>

#include "StatementValidator.h"
#include "sqlite/Identifier.h"
#include "sqlite/ScopedEval.h"

namespace com::veloq::SQLite {

std::string selectAllQuery(const std::string& tableName) { return "SELECT * FROM " + identifier(tableName.c_str(), true); }

void getColumn(const Statement& statement, int column, OurString& out) {
  StringRef text = statement.columnText(column).nonNull();
  out = OurString(text.text, text.length);
}

}  // namespace com::veloq::SQLite

namespace com::veloq::storage_plugin::SQLite {

using com::veloq::SQLite::Database;
using com::veloq::SQLite::identifier;
using com::veloq::SQLite::ScopedEval;
using com::veloq::SQLite::Statement;

void ColumnFromVisitor(const Statement& statement, int column, FieldType type, Field& field) {
  switch (type) {
    case kFieldInteger: field.integer = statement.columnInt64(column); return;
    case kFieldFloat:
      field.floating = sqlite3_column_type(statement.get(), column) == SQLITE_NULL
                           ? std::numeric_limits<double>::quiet_NaN()
                           : statement.columnDouble(column);
      return;
    case kFieldBoolean: field.boolean = statement.columnInt64(column) != 0; return;
    case kFieldString: com::veloq::SQLite::getColumn(statement, column, field.string); return;
    case kFieldDecimal: field.decimal = statement.columnDecimal64(column).bits(); return;
    case kFieldPersistentID: break;
  }
  throw std::runtime_error("Unknown field type provided");
}

void Create(const Database& database, const std::string& tableName, const Schema& schema) {
  std::vector<std::string> names;
  schema.spec().getFields(names);
  std::string sql = "CREATE TABLE IF NOT EXISTS " + identifier(tableName.c_str(), true) + " (\"" + kKeyColumn +
                    "\" TEXT PRIMARY KEY ASC ON CONFLICT REPLACE";
  for (size_t i = 0; i < names.size(); ++i) {
    sql += ", " + identifier(names[i].c_str(), true) + " " + schema.spec().traits[i]->sqlType;
  }
  sql += ")";
  Statement statement(database, sql);
  ScopedEval eval(statement);
  statement.step();
}

// The plug-in only ever makes SQL tables. Any other object under a table's
// name comes from a damaged or hostile file: a view can yield rows without
// end (a recursive one never stops), and the load holds the table's write
// lock on the job queue's only thread. What the object is comes from the
// schema as SQLite parsed it, not from sqlite_master's type column: SQLite
// builds a view from its CREATE text whatever that column holds (a damaged
// file may hold the type as a blob, which no text comparison matches). A
// name the file lacks is left to the load's own "no such table" error.
void requireTable(const Database& database, const std::string& tableName) {
  const std::string name = unquotedIdentifier(tableName.c_str());
  Statement kind(database, "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE");
  ScopedEval eval(kind);
  kind.bind(1, com::veloq::SQLite::StringRef(name));
  if (kind.step() != SQLITE_ROW) return;
  const std::string type = kind.columnText(0).nonNull().text;
  if (type == "table") return;
  const std::string what = type == "view" ? "a view" : type == "virtual" ? "a virtual table" : "a " + type + " table";
  throw Exception("SQLite table \"" + name + "\" is " + what + " where a table was expected.");
}

void Import(const Database& database, const std::string& tableName, Table& table) {
  requireTable(database, tableName);
  Statement statement(database, com::veloq::SQLite::selectAllQuery(tableName));
  ScopedEval eval(statement);
  Table::Importer import(table);
  Schema& schema = table.getSchema();
  size_t named = schema.spec().nameIndex.size();
  int step = statement.step();
  StatementValidator::validate(statement, schema);
  for (; step == SQLITE_ROW; step = statement.step()) {
    RowPtr row = Row::make(schema);
    Row& fields = row.write();
    for (size_t i = 0; i < named; ++i)
      ColumnFromVisitor(statement, static_cast<int>(i) + 1, fields.typeOf(i), fields[i]);
    // The key is read last and straight from the statement: the table
    // keeps its own copy.
    import(statement.columnText(0).nonNull().text, row);
  }
}

void Export(const Database& database, const std::string& tableName, Table& table) {
  table.setPersistence(std::make_unique<Persistence>(Updater(database, tableName, table.getSchema())));
}

void Open(const Database& database, const std::string& file, const std::string& tableName, Table& table,
          bool writable) {
  // The checks' own texts name a column at most: a store of many files and
  // tables needs both said.
  try {
    if (writable) Create(database, tableName, table.getSchema());
    Import(database, tableName, table);
    if (writable) Export(database, tableName, table);
  } catch (const std::exception& e) {
    throw Exception("Table \"" + tableName + "\" of store file " + file + " cannot be used: " + e.what());
  }
}

}  // namespace com::veloq::storage_plugin::SQLite
