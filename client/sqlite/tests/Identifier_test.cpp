/*
 * Checks the SQL text identifier() makes of a name, first against a table of expected spellings,
 * then by running statements built from it on a real database. With true the result is quoted in
 * every case listed; with false quotes stay wherever the bare name would not do. The second test
 * shows that SQLite reads the text back as one name.
 */
#include "sqlite/Identifier.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "SqliteTestFiles.h"

namespace com::veloq::SQLite {
namespace {

TEST(Identifier, Forms) {
  struct Case {
    const char* name;
    const char* quoted;
    const char* unquoted;
  } cases[] = {
      {"name", "\"name\"", "name"},
      {"Orders_2", "\"Orders_2\"", "Orders_2"},
      {"_x", "\"_x\"", "_x"},
      {"", "\"\"", "\"\""},
      // Names SQLite reserves get a '*', which needs quotes to be a name at all.
      {"Main", "\"*Main\"", "\"*Main\""},
      {"rowid", "\"*rowid\"", "\"*rowid\""},
      {"_ROWID_", "\"*_ROWID_\"", "\"*_ROWID_\""},
      {"oid", "\"*oid\"", "\"*oid\""},
      {"temp", "\"*temp\"", "\"*temp\""},
      {"sqlite_x", "\"*sqlite_x\"", "\"*sqlite_x\""},
      {"SQLiteStore", "\"*SQLiteStore\"", "\"*SQLiteStore\""},
      {"*k", "\"**k\"", "\"**k\""},
      {"mainly", "\"mainly\"", "mainly"},
      // Keywords and anything but a plain identifier stay quoted.
      {"select", "\"select\"", "\"select\""},
      {"Order", "\"Order\"", "\"Order\""},
      {"9lives", "\"9lives\"", "\"9lives\""},
      {"a b", "\"a b\"", "\"a b\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"x\"; DROP TABLE t; --", "\"x\"\"; DROP TABLE t; --\"", "\"x\"\"; DROP TABLE t; --\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identifier(c.name, true), c.quoted) << c.name;
    EXPECT_EQ(identifier(c.name, false), c.unquoted) << c.name;
  }
  // A null name gives the same text as an empty one.
  EXPECT_EQ(identifier(nullptr, true), "\"\"");
}

using IdentifierTest = SqliteTestFiles;

// Whatever a user names a table, the statement built with it creates exactly
// that table and does nothing else.
TEST_F(IdentifierTest, HostileNamesCannotChangeTheStatement) {
  Database db = open("a.db");
  // The hostile names try to drop t, so its survival is part of the count below.
  run(db, "CREATE TABLE t(v)");
  struct Case {
    const char* name;
    // The name once SQLite has undone the quoting: a doubled quote is one again, while the '*' of
    // a reserved name stays.
    const char* storedAs;
  } cases[] = {
      {"x\"; DROP TABLE t; --", "x\"; DROP TABLE t; --"},
      {"x; DROP TABLE t", "x; DROP TABLE t"},
      {"t\" (v); DROP TABLE t; CREATE TABLE \"y", "t\" (v); DROP TABLE t; CREATE TABLE \"y"},
      {"'); DROP TABLE t; --", "'); DROP TABLE t; --"},
      {"a b", "a b"},
      {"select", "select"},
      {"rowid", "*rowid"},
      {"", ""},
  };
  for (const Case& c : cases) {
    for (bool quote : {true, false}) {
      std::string table = identifier(c.name, quote);
      // run() steps through every statement in the string, so a DROP TABLE that escaped the quotes
      // would really execute.
      run(db, "CREATE TABLE " + table + "(v); INSERT INTO " + table + " VALUES(1)");
      Statement find(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
      // Bound as a value, so the lookup does not lean on the quoting under test.
      find.bind(1, StringRef(c.storedAs));
      ASSERT_EQ(find.step(), SQLITE_ROW);
      EXPECT_EQ(find.columnInt64(0), 1) << c.name;
      // Ends the read of sqlite_master; SQLite refuses to drop a table while a SELECT on the same
      // connection is still active.
      find.reset();
      // Two tables: t and the new one.
      EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 2) << c.name;
      // Frees the name for the pass with the other quote value.
      run(db, "DROP TABLE " + table);
    }
  }
}

}  // namespace
}  // namespace com::veloq::SQLite
