/*
 * Builds the SQL text for a table from its schema and converts table and column names to and from
 * their stored form. SQLite matches identifiers without regard to ASCII case, so names pass
 * through convertToCaseSensitive before they are quoted, which keeps names that differ only in
 * case apart. Row values do not appear in the statements: they are "?" placeholders, to be bound
 * in schema order, header columns first.
 */
#include "persistence/SQLiteNames.h"

#include "runtime/Schema.h"
#include "sqlite/Identifier.h"

namespace com::veloq::zavuvivivu::persistence::sqlitenames {

namespace {

// text between double quotes, embedded double quotes doubled.
std::string doubleQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The key conditions: each header column "= ?", joined by " AND ".
std::string keyConditions(const Schema& schema) {
  std::string out;
  // The header columns are the schema's first headerCount() columns, and keys are bound in that
  // order. A schema without any would leave an empty WHERE clause, which SQLite rejects.
  for (unsigned i = 0; i < schema.headerCount(); ++i) {
    if (i != 0) out += " AND ";
    out += quotedColumn(schema.getNames()[i]) + " = ?";
  }
  return out;
}

}  // namespace

// Writes each ASCII capital as '^' and its small letter: "RowId" becomes "^row^id". Reading it
// back relies on names that hold no '^' of their own.
std::string convertToCaseSensitive(const std::string& name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '^';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string convertFromCaseSensitive(const std::string& stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '^' && i + 1 < stored.size()) {
      // Subtracting 32 turns an ASCII small letter into its capital, 'i' (105) into 'I' (73). A
      // '^' at the very end has no letter to raise and is dropped.
      out += static_cast<char>(stored[++i] - 32);
    } else if (stored[i] != '^') {
      out += stored[i];
    }
  }
  return out;
}

std::string storedTableName(const std::string& name) {
  // identifier with quoting gives the reserved-name rule; the quotes and
  // the doubled quotes come off again.
  const std::string quoted = quotedTable(name);
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    out += quoted[i];
    // Skips the second of a doubled quote, so "a""b" yields a"b.
    if (quoted[i] == '"') ++i;
  }
  return out;
}

std::string quotedTable(const std::string& name) {
  return SQLite::identifier(convertToCaseSensitive(name).c_str(), true);
}

std::string quotedColumn(const std::string& name) { return doubleQuoted(convertToCaseSensitive(name)); }

std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

const char* declaredType(TypeDisc kind) {
  switch (kind) {
    case STRING: return "TEXT";
    case FLOAT: return "DOUBLE";
    case INTEGER: return "INTEGER";
    case BOOLEAN: return "BOOLEAN";
    case REFERENCE: return "INTEGER";
    case TYPE: return "TEXT";
    case ANY: return "TEXT";
    case BLOB: return "BLOB";
    case DECIMAL: return "TEXT";
    case REFERENCE_OR_STRING: return "TEXT";
    default: return "";
  }
}

// Not a full inverse of declaredType: REFERENCE comes back as INTEGER, and DECIMAL, TYPE, ANY and
// REFERENCE_OR_STRING as STRING. The match is exact, case included.
TypeDisc kindOfDeclaredType(const std::string& declared) {
  if (declared == "INTEGER") return INTEGER;
  if (declared == "DOUBLE") return FLOAT;
  if (declared == "BLOB") return BLOB;
  if (declared == "BOOLEAN") return BOOLEAN;
  return STRING;
}

std::string createSql(const Schema& schema) {
  std::string out = "CREATE TABLE IF NOT EXISTS " + quotedTable(schema.getName()) + " (";
  for (unsigned i = 0; i < schema.columnCount(); ++i) {
    out += quotedColumn(schema.getNames()[i]) + " " + declaredType(schema.getTypes()[i]) + ", ";
  }
  out += " PRIMARY KEY (";
  for (unsigned i = 0; i < schema.headerCount(); ++i) {
    if (i != 0) out += ", ";
    out += quotedColumn(schema.getNames()[i]) + " ASC";
  }
  // With this clause a plain INSERT replaces the row of the same key, so insertSql serves for
  // updates too.
  out += ") ON CONFLICT REPLACE)";
  return out;
}

// Names no columns, so values must follow the table's column order. Three columns give "VALUES
// (?,?,?)".
std::string insertSql(const Schema& schema) {
  std::string out = "INSERT INTO " + quotedTable(schema.getName()) + " VALUES (?";
  for (unsigned i = 1; i < schema.columnCount(); ++i) out += ",?";
  out += ")";
  return out;
}

std::string deleteByKeySql(const Schema& schema) {
  return "DELETE FROM " + quotedTable(schema.getName()) + " WHERE " + keyConditions(schema);
}

std::string selectByKeySql(const Schema& schema) {
  return "SELECT * FROM " + quotedTable(schema.getName()) + " WHERE " + keyConditions(schema);
}

std::string selectAllSql(const Schema& schema) { return "SELECT * FROM " + quotedTable(schema.getName()); }

std::string countSql(const Schema& schema) { return "SELECT COUNT(1) FROM " + quotedTable(schema.getName()); }

// Without IF EXISTS, dropping a missing table is an error.
std::string dropSql(const std::string& name) { return "DROP TABLE " + quotedTable(name); }

}  // namespace com::veloq::zavuvivivu::persistence::sqlitenames
