#include "Updater.h"

#include <cmath>
#include <stdexcept>

#include "StatementValidator.h"
#include "sqlite/Identifier.h"
#include "sqlite/ScopedEval.h"

namespace com::veloq::storage_plugin::SQLite {

using com::veloq::SQLite::identifier;
using com::veloq::SQLite::ScopedEval;
using com::veloq::SQLite::Statement;
using com::veloq::SQLite::StringRef;

namespace {

std::string insertText(const std::string& tableName, const Schema& schema) {
  std::string sql = "INSERT INTO " + identifier(tableName.c_str(), true) + " VALUES (?";
  for (size_t i = 0; i < schema.spec().nameIndex.size(); ++i) sql += ",?";
  return sql + ")";
}

}  // namespace

void BindToVisitor(const Statement& statement, int index, FieldType type, const Field& field) {
  switch (type) {
    case kFieldInteger: statement.bind(index, field.integer); return;
    case kFieldFloat: statement.bind(index, field.floating); return;  // SQLite stores NaN as NULL
    case kFieldBoolean: statement.bind(index, static_cast<int64_t>(field.boolean ? 1 : 0)); return;
    case kFieldString: statement.bind(index, StringRef(field.string.c_str())); return;
    case kFieldDecimal: statement.bind(index, decimal64::fromBits(field.decimal)); return;
    case kFieldPersistentID: break;
  }
  throw std::runtime_error("Unknown field type provided");
}

Updater::Updater(const com::veloq::SQLite::Database& database, const std::string& tableName, const Schema& schema)
    : insert_(database, insertText(tableName, schema)),
      delete_(database, "DELETE FROM " + identifier(tableName.c_str(), true) + " WHERE \"" + kKeyColumn + "\" = ?") {}

void Updater::operator()(const char* key, const RowPtr& row) const {
  const Statement& statement = row ? insert_ : delete_;
  ScopedEval eval(statement);
  statement.bind(1, StringRef(key));
  if (row) {
    size_t named = row->schema().spec().nameIndex.size();
    for (size_t i = 0; i < named; ++i) BindToVisitor(statement, static_cast<int>(i) + 2, row->typeOf(i), (*row)[i]);
  }
  statement.step();
}

}  // namespace com::veloq::storage_plugin::SQLite
