/*
 * Tests how tables are stored in an SQLite file: creating the SQL table for a schema, writing and
 * deleting rows by key, and importing the file into a table in memory. A second view of the file
 * through plain SQL checks what is stored, apart from what an import makes of it. Import has to
 * match the SQL table against the schema, column by column, and to refuse nulls where a key or
 * text belongs. The last tests cover transactions, views found in place of a table, and read-only
 * files.
 */
#include "SQLiteTable.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "JobTestSupport.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "StatementValidator.h"
#include "Store.h"
#include "Transacter.h"
#include "sqlite/ScopedEval.h"

namespace com::veloq::storage_plugin {
namespace {

namespace fs = std::filesystem;
using com::tarnwell::connectivity10_11_1::list_t;
using com::veloq::SQLite::Database;
using com::veloq::SQLite::Statement;

list_t strings(const std::vector<std::string>& values) {
  list_t list;
  for (const std::string& value : values) list.emplace_back(value.c_str());
  return list;
}

// A store file in a fresh directory, reached through its own connection as
// any other SQLite client would.
class SQLiteTableTest : public testing::JobHostTest {
 protected:
  void SetUp() override {
    JobHostTest::SetUp();
    // mkdtemp writes the final name over the X's, so this must be a writable array and dir can be
    // set only after the call.
    char pattern[] = "/tmp/vq_sqlitetable_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    db = Database((dir / "f.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  }
  void TearDown() override {
    // Closes the connection before its file is deleted.
    db = Database();
    fs::remove_all(dir);
    JobHostTest::TearDown();
  }

  com::veloq::IntrusivePtr<Schema> schema(const std::vector<std::string>& names, const std::vector<std::string>& types) {
    Schema::Spec spec(strings(names), strings(types), false, false, "", "", "", "", false);
    return com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, 0));
  }
  com::veloq::IntrusivePtr<Table> table(Schema& s, const std::string& name = "t") {
    return com::veloq::IntrusivePtr<Table>(new Table(plugin, CachedNewObject(1), store, s, name, "s", 0));
  }
  void exec(const std::string& sql) {
    // One step runs a statement that returns no rows to its end.
    Statement statement(db, sql);
    statement.step();
  }
  // One text column of the first row of sql.
  std::string text(const std::string& sql) {
    Statement statement(db, sql);
    // Keeps a missing row apart from a NULL value, which gives "(NULL)" below.
    if (statement.step() != SQLITE_ROW) return "(none)";
    // SQLite owns this text until the statement is finalized; returning a std::string copies it in
    // time.
    const char* value = statement.columnText(0).text;
    return value == nullptr ? "(NULL)" : value;
  }
  // Turns the result into text, "ok" or the exception's message, so that a table of cases can
  // compare it.
  std::string failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "ok";
  }

  fs::path dir;
  Database db;
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
  std::shared_ptr<Store> store = std::make_shared<Store>("s");
};

TEST_F(SQLiteTableTest, CreateWritesTheFileFormatWithNamesByTheIdentifierRule) {
  // SQLite keeps the CREATE text in sqlite_master, so the stored format can be compared as a
  // string. The second case uses names that need care: main, rowid and the sqlite_ prefix get a
  // leading asterisk, and the quote in q"uote is doubled. It also covers the other column types:
  // float becomes NUMERIC, boolean INTEGER and decimal DECIMAL.
  struct Case {
    std::string table;
    std::vector<std::string> names, types;
    std::string stored;
  } cases[] = {
      {"t",
       {"a", "b"},
       {"integer", "string"},
       "CREATE TABLE \"t\" (\"*com*veloq*zizuzurizir_plugin*key\" TEXT PRIMARY KEY ASC ON CONFLICT REPLACE, \"a\" "
       "INTEGER, \"b\" TEXT)"},
      {"main",
       {"rowid", "sqlite_x", "q\"uote", "f", "b", "d"},
       {"integer", "string", "string", "float", "boolean", "decimal"},
       "CREATE TABLE \"*main\" (\"*com*veloq*zizuzurizir_plugin*key\" TEXT PRIMARY KEY ASC ON CONFLICT REPLACE, "
       "\"*rowid\" INTEGER, \"*sqlite_x\" TEXT, \"q\"\"uote\" TEXT, \"f\" NUMERIC, \"b\" INTEGER, \"d\" DECIMAL)"},
  };
  for (const Case& c : cases) {
    auto s = schema(c.names, c.types);
    SQLite::Create(db, c.table, *s);
    SQLite::Create(db, c.table, *s);  // existing: left alone
    // The name as stored, without quotes: "main" gives *main, which is what the name column of
    // sqlite_master holds.
    std::string stored = SQLite::unquotedIdentifier(c.table.c_str());
    EXPECT_EQ(text("SELECT sql FROM sqlite_master WHERE name = '" + stored + "'"), c.stored);
    auto t = table(*s, c.table);
    // What Create wrote must pass Import's column checks, changed names included.
    EXPECT_EQ(failure([&] { SQLite::Import(db, c.table, *t); }), "ok") << c.table;
  }
}

TEST_F(SQLiteTableTest, ImportValidatesTheColumnsOfAnExistingTable) {
  // Column 0 is the key, so the schema's fields count from 1 in the messages. Case does not
  // matter, for names (Price fits price) or types (text fits TEXT), but the type must be the one
  // Create uses: BOOLEAN is refused for a boolean, which is stored as INTEGER. The last case has a
  // key column without a declared type, which is reported as an expression or subquery.
  struct Case {
    const char* create;
    std::vector<std::string> names, types;
    const char* outcome;
  } cases[] = {
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\" text, Price INTEGER)", {"price"}, {"integer"}, "ok"},
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\" TEXT, a INTEGER, b REAL)",
       {"a", "b"},
       {"integer", "float"},
       "Column 2 in SQLite table was of type REAL where NUMERIC was expected."},
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\" TEXT, a INTEGER, extra TEXT)",
       {"a"},
       {"integer"},
       "Wrong number of columns for Schema in SQLite table"},
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\" TEXT, x INTEGER)",
       {"a"},
       {"integer"},
       "Column 1 in SQLite table had name \"x\" where \"a\" was expected."},
      {"CREATE TABLE t (key TEXT, a INTEGER)",
       {"a"},
       {"integer"},
       "Column 0 in SQLite table had name \"key\" where \"*com*veloq*zizuzurizir_plugin*key\" was expected."},
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\" TEXT, b BOOLEAN)",
       {"b"},
       {"boolean"},
       "Column 1 in SQLite table was of type BOOLEAN where INTEGER was expected."},
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\" TEXT, \"*rowid\" INTEGER)", {"rowid"}, {"integer"}, "ok"},
      {"CREATE TABLE t (\"*com*veloq*zizuzurizir_plugin*key\", a INTEGER)",
       {"a"},
       {"integer"},
       "Column 0 in SQLite table was of type expression or subquery where TEXT was expected."},
  };
  for (const Case& c : cases) {
    // Every case makes a table called t, so the one before it has to go first.
    exec("DROP TABLE IF EXISTS t");
    exec(c.create);
    auto s = schema(c.names, c.types);
    auto t = table(*s);
    std::string outcome;
    // Not done with failure(), which takes every std::exception: here another class would escape
    // and fail the test.
    try {
      SQLite::Import(db, "t", *t);
      outcome = "ok";
    } catch (const Exception& e) {  // the plug-in's own class
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome) << c.create;
  }
}

TEST_F(SQLiteTableTest, ValuesRoundTripBitForBitThroughTheFile) {
  auto s = schema({"n", "f", "b", "s", "d"}, {"integer", "float", "boolean", "string", "decimal"});
  SQLite::Create(db, "t", *s);
  SQLite::Updater write(db, "t", *s);
  const uint64_t decimalBits = 0x31c0000000000019ull;  // 2.5
  // The nan row collects the edge values: the smallest integer, a float SQLite cannot store as a
  // number, and an empty text. The plain row has both kinds of quotes in its text, which must come
  // back unchanged.
  struct Case {
    const char* key;
    int64_t n;
    double f;
    bool b;
    const char* text;
  } cases[] = {
      {"nan", INT64_MIN, std::nan(""), true, ""},
      {"plain", 42, -0.5, false, "with \"quote\" and 'apostrophe'"},
  };
  for (const Case& c : cases) {
    RowPtr row = Row::make(*s);
    Row& fields = row.write();
    fields[0].integer = c.n;
    fields[1].floating = c.f;
    fields[2].boolean = c.b;
    fields[3].string = c.text;
    fields[4].decimal = decimalBits;
    write(c.key, row);
  }
  RowPtr replaced = Row::make(*s);
  replaced.write()[3].string = "second";
  // Writes a default row first, so that the next write meets an existing key. With nan and plain
  // that makes three SQL rows, not four.
  write("again", Row::make(*s));
  write("again", replaced);     // the key's old SQL row is replaced
  write("never", RowPtr());     // deleting a key never stored: no error
  EXPECT_EQ(text("SELECT count(*) FROM t"), "3");
  // SQLite stores NaN as NULL. In a float column Import therefore reads a null as NaN, as the
  // isnan check below shows, while null keys and texts are errors.
  EXPECT_EQ(text("SELECT typeof(f) FROM t WHERE \"*com*veloq*zizuzurizir_plugin*key\" = 'nan'"), "null");
  // Type and length joined: "text0" is an empty text, which must not turn into NULL because Import
  // would refuse that.
  EXPECT_EQ(text("SELECT typeof(s) || length(s) FROM t WHERE \"*com*veloq*zizuzurizir_plugin*key\" = 'nan'"),
            "text0");
  // The decimal's 64 bits are stored as a signed integer with the same bits, since SQLite has no
  // unsigned type.
  EXPECT_EQ(text("SELECT d FROM t WHERE \"*com*veloq*zizuzurizir_plugin*key\" = 'plain'"),
            std::to_string(static_cast<int64_t>(decimalBits)));

  auto t = table(*s);
  SQLite::Import(db, "t", *t);
  ASSERT_EQ(t->size(), 3u);
  RowPtr nan = t->find("nan").getRowPtr();
  EXPECT_EQ((*nan)[0].integer, INT64_MIN);
  EXPECT_TRUE(std::isnan((*nan)[1].floating));
  EXPECT_TRUE((*nan)[2].boolean);
  EXPECT_TRUE((*nan)[3].string.empty());
  EXPECT_EQ((*nan)[4].decimal, decimalBits);
  RowPtr plain = t->find("plain").getRowPtr();
  EXPECT_EQ((*plain)[1].floating, -0.5);
  EXPECT_FALSE((*plain)[2].boolean);
  EXPECT_STREQ((*plain)[3].string.c_str(), "with \"quote\" and 'apostrophe'");
  EXPECT_STREQ((*t->find("again").getRowPtr())[3].string.c_str(), "second");
  EXPECT_TRUE(t->find("plain").getPersistentRowPtr() == plain);  // imported rows are clean

  // Writing a null row deletes its key, leaving nan and again.
  write("plain", RowPtr());
  EXPECT_EQ(text("SELECT count(*) FROM t"), "2");
}

TEST_F(SQLiteTableTest, NullKeysAndTextsAreRefused) {
  auto s = schema({"s"}, {"string"});
  SQLite::Create(db, "t", *s);
  // SQLite lets a TEXT PRIMARY KEY hold NULL, so the table made by Create accepts the first row
  // too, and Import has to catch it.
  for (const char* row : {"(NULL, 'x')", "('k', NULL)"}) {
    // Leaves one bad row per round, so each null is refused on its own account.
    exec("DELETE FROM t");
    exec(std::string("INSERT INTO t VALUES ") + row);
    auto t = table(*s);
    EXPECT_EQ(failure([&] { SQLite::Import(db, "t", *t); }), "Unexpected null value in database") << row;
  }
}

TEST_F(SQLiteTableTest, ALockRollsBackUnlessCommitted) {
  auto s = schema({"n"}, {"integer"});
  SQLite::Create(db, "t", *s);
  SQLite::Transacter transacter(db);
  SQLite::Updater write(db, "t", *s);
  {
    // The lock opens a transaction (state 1). Leaving the block without commit() rolls it back and
    // returns the state to 0.
    SQLite::Transacter::Lock lock(transacter);
    EXPECT_EQ(transacter.state(), 1);
    write("dropped", Row::make(*s));
  }
  EXPECT_EQ(transacter.state(), 0);
  // Must be asked after the block ends: this connection made the write and would see its own row
  // while the transaction is open.
  EXPECT_EQ(text("SELECT count(*) FROM t"), "0");
  {
    SQLite::Transacter::Lock lock(transacter);
    write("kept", Row::make(*s));
    // commit() moves the state from 1 to 2; the end of the block then has nothing to roll back and
    // sets it to 0.
    lock.commit();
    EXPECT_EQ(transacter.state(), 2);
  }
  EXPECT_EQ(transacter.state(), 0);
  EXPECT_EQ(text("SELECT count(*) FROM t"), "1");
}

// A view under a table's name, as a damaged or hostile file may hold, is
// refused before a row is read, whether its rows end or not, and whatever
// sqlite_master's type column says of it (SQLite builds the view from its
// CREATE text: a damaged file may hold the type as a blob). The import
// runs against a deadline and is interrupted past it, so a load without
// end fails the case instead of hanging it.
TEST_F(SQLiteTableTest, AViewInPlaceOfATableIsRefusedByName) {
  // k0 has just the columns Import expects, and the views below select the same ones, so their
  // being views is the only ground for refusal.
  exec("CREATE TABLE k0 (\"*com*veloq*zizuzurizir_plugin*key\" TEXT, a INTEGER)");
  exec("INSERT INTO k0 VALUES ('x', 1)");
  // The recursive part has no limit, so reading this view never ends.
  const std::string endless =
      " AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
      "SELECT x.\"*com*veloq*zizuzurizir_plugin*key\", x.a FROM k0 x, c";
  // The view's row in sqlite_master with its type turned into a blob.
  const std::string blobType =
      "; PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = CAST(type AS BLOB) WHERE name = 'k'; "
      "PRAGMA writable_schema = OFF";
  // Case "K" finds the view k and is reported in the spelling asked for, while "main" is reported
  // under its stored name *main. The last case shows that a real table still imports; its SELECT 1
  // only fills the create field.
  struct Case {
    std::string table, create;  // create: the statements that make it
    bool readOnly;
    std::string outcome;
  } cases[] = {
      {"k", "CREATE VIEW k" + endless, false, "SQLite table \"k\" is a view where a table was expected."},
      {"k", "CREATE VIEW k" + endless, true, "SQLite table \"k\" is a view where a table was expected."},
      {"K", "CREATE VIEW k" + endless, false, "SQLite table \"K\" is a view where a table was expected."},
      {"main", "CREATE VIEW \"*main\"" + endless, false,
       "SQLite table \"*main\" is a view where a table was expected."},
      {"k", "CREATE VIEW k AS SELECT * FROM k0", false, "SQLite table \"k\" is a view where a table was expected."},
      {"k", "CREATE VIEW k" + endless + blobType, false, "SQLite table \"k\" is a view where a table was expected."},
      {"k", "CREATE VIEW k" + endless + blobType, true, "SQLite table \"k\" is a view where a table was expected."},
      {"k0", "SELECT 1", false, "ok"},
  };
  for (const Case& c : cases) {
    exec("DROP VIEW IF EXISTS k");
    exec("DROP VIEW IF EXISTS \"*main\"");
    // A case may hold several statements. Each Statement prepares the first one left and moves
    // rest past it, so the loop stops at the end of the text.
    for (const char* rest = c.create.c_str(); *rest != '\0';) Statement(db, rest, &rest).step();
    // A new connection reads the schema from the file, with the type as a blob where a case
    // changed it, whereas db made the view itself. That is why the cases come with both.
    Database readOnly((dir / "f.db").c_str(), SQLITE_OPEN_READONLY);
    const Database& on = c.readOnly ? readOnly : db;
    auto s = schema({"a"}, {"integer"});
    auto t = table(*s, c.table);
    // Runs on another thread so that this one can keep the deadline. The lambda refers to locals
    // of this round, and both branches below call get(), so it has finished before they go away.
    auto import = std::async(std::launch::async, [&] { return failure([&] { SQLite::Import(on, c.table, *t); }); });
    std::string outcome;
    if (import.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      outcome = import.get();
    } else {
      // SQLite allows this call from another thread. It makes the running query fail, so the get()
      // below returns.
      sqlite3_interrupt(on.get());
      outcome = "no end within 30 s: " + import.get();
    }
    EXPECT_EQ(outcome, c.outcome) << c.create << (c.readOnly ? " (read-only)" : "");
  }
}

TEST_F(SQLiteTableTest, AReadOnlyFileWithoutTheTableFailsTheImport) {
  // SetUp opened the file with the create flag, so it exists, but it holds no table.
  Database readOnly((dir / "f.db").c_str(), SQLITE_OPEN_READONLY);
  auto s = schema({"n"}, {"integer"});
  auto t = table(*s);
  std::string outcome = failure([&] { SQLite::Import(readOnly, "missing", *t); });
  // Looks for SQLite's own message within the error and leaves the rest of the text open.
  EXPECT_NE(outcome.find("no such table: missing"), std::string::npos) << outcome;
}

}  // namespace
}  // namespace com::veloq::storage_plugin
