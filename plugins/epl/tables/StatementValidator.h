// SQLite::StatementValidator: checks that an SQL table in a store file has
// the columns a table's schema expects before its rows are loaded: the key
// column first, then one column per field in field order, each with the
// expected (unquoted) name and declared type, both compared without regard
// to ASCII case. Failures are Exception with texts naming the column.
//
// Thread safety: pure checks of one statement.
#ifndef PLUGINS_EPL_TABLES_STATEMENTVALIDATOR_H
#define PLUGINS_EPL_TABLES_STATEMENTVALIDATOR_H

#include <stdexcept>
#include <string>

#include "sqlite/Statement.h"

namespace com::veloq::storage_plugin {

class Schema;

// The plug-in's own failure class.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace SQLite {

// The key column of every SQL table of a store file; it begins with '*', so
// no field name can take it.
inline constexpr const char* kKeyColumn = "*com*veloq*zizuzurizir_plugin*key";

// The name as the file holds it (the identifier rule's '*' applied, no
// quotes): the form compared with the file's column names.
std::string unquotedIdentifier(const char* name);

class StatementValidator {
 public:
  // "Wrong number of columns for Schema in SQLite table", or the first
  // failing column check.
  static void validate(const com::veloq::SQLite::Statement& statement, const Schema& schema);
  static void validateName(const com::veloq::SQLite::Statement& statement, int column, const std::string& expected);
  // A column without a declared type counts as "expression or subquery".
  static void validateDeclType(const com::veloq::SQLite::Statement& statement, int column, const char* expected);
};

}  // namespace SQLite
}  // namespace com::veloq::storage_plugin

#endif
