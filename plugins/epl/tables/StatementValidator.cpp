#include "StatementValidator.h"

#include <sqlite3.h>
#include <strings.h>

#include <vector>

#include "Schema.h"
#include "sqlite/Identifier.h"

namespace com::veloq::storage_plugin::SQLite {

std::string unquotedIdentifier(const char* name) {
  // The quoted form always has the rule applied; take its quotes off.
  std::string quoted = com::veloq::SQLite::identifier(name, true);
  std::string plain;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    plain += quoted[i];
    if (quoted[i] == '"') ++i;  // a doubled quote stands for one
  }
  return plain;
}

void StatementValidator::validate(const com::veloq::SQLite::Statement& statement, const Schema& schema) {
  const Schema::Spec& spec = schema.spec();
  std::vector<std::string> names;
  spec.getFields(names);
  if (sqlite3_column_count(statement.get()) != static_cast<int>(names.size()) + 1) {
    throw Exception("Wrong number of columns for Schema in SQLite table");
  }
  validateName(statement, 0, kKeyColumn);
  validateDeclType(statement, 0, "TEXT");
  for (size_t i = 0; i < names.size(); ++i) {
    int column = static_cast<int>(i) + 1;
    validateName(statement, column, unquotedIdentifier(names[i].c_str()));
    validateDeclType(statement, column, spec.traits[i]->sqlType);
  }
}

void StatementValidator::validateName(const com::veloq::SQLite::Statement& statement, int column,
                                      const std::string& expected) {
  const char* actual = sqlite3_column_name(statement.get(), column);
  if (actual == nullptr) actual = "";
  if (strcasecmp(actual, expected.c_str()) == 0) return;
  throw Exception("Column " + std::to_string(column) + " in SQLite table had name \"" + actual + "\" where \"" +
                  expected + "\" was expected.");
}

void StatementValidator::validateDeclType(const com::veloq::SQLite::Statement& statement, int column,
                                          const char* expected) {
  const char* actual = sqlite3_column_decltype(statement.get(), column);
  if (actual == nullptr) actual = "expression or subquery";
  if (strcasecmp(actual, expected) == 0) return;
  throw Exception("Column " + std::to_string(column) + " in SQLite table was of type " + actual + " where " +
                  expected + " was expected.");
}

}  // namespace com::veloq::storage_plugin::SQLite
