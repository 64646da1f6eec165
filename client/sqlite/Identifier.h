// identifier: the SQL form of a table or column name, safe to paste into a
// statement whatever the name holds.
//
// Names that SQLite reserves or treats specially ("_ROWID_", "MAIN", "OID",
// "ROWID", "TEMP" in any case, anything beginning with "sqlite" in any case)
// and names beginning with '*' get a '*' in front, so that a user's table can
// never clash with them.
//
// Thread safety: a pure function.
#ifndef VQCLIENT_SQLITE_IDENTIFIER_H
#define VQCLIENT_SQLITE_IDENTIFIER_H

#include <string>

namespace com::veloq::SQLite {

// With quote true, the name between double quotes with each '"' doubled:
// `*Main` for Main, `""` for an empty name. With quote false, the name
// without quotes, but only when it is a plain identifier ([A-Za-z_] then
// [A-Za-z0-9_]*) that is not an SQL keyword; any other name, such as one that
// holds spaces, quotes or ';', or that gained a '*', is quoted as with quote
// true, so that no name can change what a statement does. A null name counts
// as empty.
std::string identifier(const char* name, bool quote);

}  // namespace com::veloq::SQLite

#endif
