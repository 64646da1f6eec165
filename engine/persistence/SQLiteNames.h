// SQLiteNames: how table and column names and column kinds appear in the
// SQLite store, and the SQL texts of a table's statements.
//
// SQLite compares names ignoring case; the store keeps names that differ
// only in case apart by case-encoding them: every ASCII capital becomes '^'
// and the lower-case letter ("+disconnectSlow" is "+disconnect^slow"). A
// table's stored name is its encoded name with a '*' in front when SQLite
// reserves it ("main" is "*main"). Statements quote every name.
//
// Thread safety: pure functions.
#ifndef VQENGINE_PERSISTENCE_SQLITENAMES_H
#define VQENGINE_PERSISTENCE_SQLITENAMES_H

#include <string>

#include "runtime/TypeDisc.h"

namespace com::veloq::zavuvivivu::persistence {

class Schema;

namespace sqlitenames {

// 'A'..'Z' as '^' and the lower-case letter; other bytes unchanged.
std::string convertToCaseSensitive(const std::string& name);
// The inverse: each '^' dropped and the character after it upper-cased.
std::string convertFromCaseSensitive(const std::string& stored);
// The table's name as SQLite keeps it (encoded, reserved names with '*').
std::string storedTableName(const std::string& name);
// The table as statements write it: the stored name in double quotes.
std::string quotedTable(const std::string& name);
// A column as statements write it: the encoded name in double quotes.
std::string quotedColumn(const std::string& name);
// A text as an SQL string literal in single quotes.
std::string literal(const std::string& text);

// The declared SQL type of a column kind ("" for an unknown kind).
const char* declaredType(TypeDisc kind);
// The kind a stored declaration gives: INTEGER, DOUBLE, BLOB, BOOLEAN, else
// STRING (exact, case-sensitive).
TypeDisc kindOfDeclaredType(const std::string& declared);

std::string createSql(const Schema& schema);
std::string insertSql(const Schema& schema);
std::string deleteByKeySql(const Schema& schema);
std::string selectByKeySql(const Schema& schema);
std::string selectAllSql(const Schema& schema);
std::string countSql(const Schema& schema);
std::string dropSql(const std::string& name);

}  // namespace sqlitenames
}  // namespace com::veloq::zavuvivivu::persistence

#endif
