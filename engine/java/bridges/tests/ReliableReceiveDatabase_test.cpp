// The file of reliably received JMS messages: its format, the checks at
// opening, recording and recovery, and the transaction states.
#include "java/bridges/ReliableReceiveDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sqlite/Database.h"
#include "sqlite/Statement.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

using SQLite::WStringRef;
using testsupport::ScratchDirectory;

// SQLite's open flags for reading and writing (2) plus creating a missing file (4), so opening a
// path that does not exist yields an empty database instead of an error.
constexpr int kReadWriteCreate = 6;
const char kInstance[] = "engine-a";

// Wraps pointer and length of the given string. The argument is mostly a temporary made from a
// literal, which lives until the end of the full expression: long enough for the db.add call
// around it, too short for a result kept in a variable.
WStringRef text(const std::u16string& value) { return WStringRef(value.data(), static_cast<uint32_t>(value.size())); }
// Stands for SQL NULL. It differs from text(u""), which has length 0 but a pointer that is not
// null; the recovery test stores both and expects them back distinct.
const WStringRef kNull(nullptr, 0);

// Tests the pointer and not the length, so that NULL becomes nullopt while an empty text stays an
// empty string.
std::optional<std::u16string> owned(WStringRef ref) {
  if (ref.text == nullptr) return std::nullopt;
  return std::u16string(ref.text, ref.length);
}

// A recovered row with its texts copied.
struct Recovered {
  int64_t ordinal;
  std::optional<std::u16string> event, bridgeId, uniqueId, domainId, sourceId;
  int64_t timestamp;
  // Compares member by member, so that a whole vector of rows can be checked with one EXPECT_EQ.
  bool operator==(const Recovered&) const = default;
};

// Calls recover() until it returns nothing, copying the texts of one row before asking for the
// next. That last empty result also ends recovery: afterwards writes are allowed and a further
// recover() throws.
std::vector<Recovered> recoverAll(ReliableReceiveDatabase& db) {
  std::vector<Recovered> rows;
  while (std::optional<ReliableReceiveDatabase::Row> row = db.recover()) {
    rows.push_back({row->ordinal, owned(row->event), owned(row->bridgeId), owned(row->uniqueId),
                    owned(row->domainId), owned(row->sourceId), row->timestamp});
  }
  return rows;
}

// The first column of the first row of sql on the file, as UTF-8 text.
std::string query(const std::string& path, const std::string& sql) {
  // This is a connection of its own, and an open ReliableReceiveDatabase locks its file, so
  // callers close theirs before they query.
  const SQLite::Database db(path.c_str(), kReadWriteCreate);
  const SQLite::Statement statement(db, sql);
  // 100 is SQLite's result code for "a row is ready"; with any other result there is no column to
  // read.
  if (statement.step() != 100) return "<no row>";
  const SQLite::StringRef value = statement.columnText(0);
  return value.text == nullptr ? "<null>" : std::string(value.text, value.length);
}

// What opening throws, or "" when it succeeds.
std::string openFailure(const std::string& path, const std::u16string& instance, bool clear) {
  // The database is a local of the try block, so the file is closed again when the function
  // returns and the caller can go on to change, query or reopen it.
  try {
    ReliableReceiveDatabase db(path, instance, clear);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

class ReliableReceiveDatabaseTest : public ::testing::Test {
 protected:
  // The jms directory below the scratch directory does not exist yet; the first opening has to
  // make it.
  ReliableReceiveDatabaseTest() : path(dir.path() + "/jms/received.db") {}

  // A file for u"engine-a" with one committed row, closed again.
  void makeFile() {
    // The single row has ordinal 1. The state test relies on there being just one: its first
    // recover() returns the row, its second ends recovery.
    ReliableReceiveDatabase db(path, u"engine-a", false);
    db.add(1, text(u"E(1)"), text(u"b"), text(u"u"), text(u"d"), text(u"s"), 10);
    db.commit();
  }

  // Declared before path because members are initialised in declaration order and path is built
  // from dir.path().
  ScratchDirectory dir{"rrdb"};
  std::string path;
};

TEST_F(ReliableReceiveDatabaseTest, ANewFileHasTheLayoutItsReadersExpect) {
  { ReliableReceiveDatabase db(path, u"engine-a", false); }
  EXPECT_EQ(query(path, "PRAGMA user_version"), "882368217");
  EXPECT_EQ(query(path, "PRAGMA page_size"), "16384");
  EXPECT_EQ(query(path, "PRAGMA encoding"), "UTF-16le");
  // SQLite keeps the text of a CREATE TABLE as it was written, so even the double spaces in the
  // column list are part of the comparison.
  EXPECT_EQ(query(path, "SELECT sql FROM sqlite_master WHERE name = 'JMS_metadata'"),
            "CREATE TABLE JMS_metadata (key TEXT PRIMARY KEY, value TEXT)");
  EXPECT_EQ(query(path, "SELECT sql FROM sqlite_master WHERE name = 'JMS_received'"),
            "CREATE TABLE JMS_received (  ordinal INTEGER PRIMARY KEY,  event TEXT,  bridgeId TEXT,  uniqueId TEXT,  "
            "domainId TEXT,  sourceId TEXT,  timestamp INTEGER)");
  // A TEXT primary key gets an automatic index, which counts as an entry of its own; an INTEGER
  // PRIMARY KEY is the rowid itself and needs none. That makes 2 + 1 = 3.
  EXPECT_EQ(query(path, "SELECT count(*) FROM sqlite_master"), "3");  // the two tables and the key's index
  EXPECT_EQ(query(path, "SELECT value FROM JMS_metadata WHERE key = 'zavuvivivu instance'"), kInstance);
  // std::stod throws on text that does not begin with a number, so a missing row, which query
  // reports as "<no row>", fails the test too.
  EXPECT_GT(std::stod(query(path, "SELECT value FROM JMS_metadata WHERE key = 'test ability to write'")), 1.5e9);
}

TEST_F(ReliableReceiveDatabaseTest, RecoveryReadsCommittedRowsInOrdinalOrderOnce) {
  {
    ReliableReceiveDatabase db(path, u"engine-a", false);
    // Reading the empty file to its end finishes recovery, which is what permits the adds below.
    EXPECT_TRUE(recoverAll(db).empty());
    // The ordinals are added as 30, 10, 20 and must come back as 10, 20, 30. The values cover a
    // character outside ASCII, NULL next to empty text, a negative timestamp and the largest one.
    db.add(30, text(u"E(\u00e9)"), kNull, text(u"u3"), kNull, text(u"s3"), -3);
    db.add(10, text(u"E(1)"), text(u"b1"), text(u"u1"), text(u"d1"), text(u"s1"), 1);
    db.add(20, kNull, text(u""), kNull, text(u"d2"), kNull, INT64_MAX);
    db.commit();
    db.add(40, text(u"E(4)"), kNull, kNull, kNull, kNull, 4);  // never committed
  }
  ReliableReceiveDatabase db(path, u"engine-a", false);
  const std::vector<Recovered> expected = {
      {10, u"E(1)", u"b1", u"u1", u"d1", u"s1", 1},
      {20, std::nullopt, u"", std::nullopt, u"d2", std::nullopt, INT64_MAX},
      {30, u"E(\u00e9)", std::nullopt, u"u3", std::nullopt, u"s3", -3},
  };
  EXPECT_EQ(recoverAll(db), expected);
  EXPECT_THROW(db.recover(), std::logic_error);
}

TEST_F(ReliableReceiveDatabaseTest, RemoveDeletesRowsAndDropEventKeepsThemWithoutText) {
  {
    ReliableReceiveDatabase db(path, u"engine-a", false);
    for (int64_t ordinal : {1, 2, 3}) db.add(ordinal, text(u"E"), kNull, kNull, kNull, kNull, ordinal);
    // Commits first, so that the removal and the dropped event below act on rows already in the
    // file.
    db.commit();
    db.remove(2);
    db.dropEvent(3);
    db.remove(99);  // no such row: nothing happens
    db.commit();
  }
  ReliableReceiveDatabase db(path, u"engine-a", false);
  const std::vector<Recovered> expected = {{1, u"E", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
                                           {3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3}};
  EXPECT_EQ(recoverAll(db), expected);
}

TEST_F(ReliableReceiveDatabaseTest, StatesRefuseWhatTheirCallersMustNotDo) {
  makeFile();
  {
    // During recovery every write and commit is refused.
    ReliableReceiveDatabase db(path, u"engine-a", false);
    // One call is enough to enter recovery. It lasts until a call returns no row, which happens
    // only after the refused calls below.
    ASSERT_TRUE(db.recover().has_value());
    // Spelled out instead of EXPECT_THROW because the message is compared as well.
    try {
      db.add(5, kNull, kNull, kNull, kNull, kNull, 0);
      FAIL() << "add during recovery";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Illegal operation during recovery");
    }
    EXPECT_THROW(db.remove(1), std::logic_error);
    EXPECT_THROW(db.dropEvent(1), std::logic_error);
    EXPECT_THROW(db.commit(), std::logic_error);
    EXPECT_FALSE(db.recover().has_value());
    db.commit();  // idle: nothing to do
    try {
      db.recover();
      FAIL() << "recovery after recovery";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Database must be freshly opened when attempting recovery");
    }
  }
  {
    // A write right after opening ends the possibility of recovery.
    ReliableReceiveDatabase db(path, u"engine-a", false);
    db.commit();
    db.add(2, kNull, kNull, kNull, kNull, kNull, 0);
    // Refused both while the transaction is open and, below, after its commit: committing does not
    // make the database freshly opened again.
    EXPECT_THROW(db.recover(), std::logic_error);
    db.commit();
    EXPECT_THROW(db.recover(), std::logic_error);
  }
}

TEST_F(ReliableReceiveDatabaseTest, OpeningRefusesFilesThatAreNotThisInstancesRecord) {
  // The sql may hold several statements separated by semicolons; expected is the entire message,
  // not a part of it.
  struct Case {
    const char* what;
    const char* sql;  // run on the closed file before opening it again
    const char* expected;
  };
  const Case cases[] = {
      {"another instance", "UPDATE JMS_metadata SET value = 'engine-b' WHERE key = 'zavuvivivu instance'",
       "JMS reliable receive database is not for this zavuvivivu instance"},
      {"another version", "PRAGMA user_version = 7", "Incorrect JMS reliable receive database version"},
      {"an extra column", "ALTER TABLE JMS_received ADD COLUMN extra TEXT", "Corrupt JMS reliable receive database"},
      {"a missing column",
       "CREATE TABLE t (key TEXT PRIMARY KEY); DROP TABLE JMS_metadata; ALTER TABLE t RENAME TO JMS_metadata",
       "Corrupt JMS reliable receive database"},
      {"a column of another type",
       "DROP TABLE JMS_metadata; CREATE TABLE JMS_metadata (key TEXT PRIMARY KEY, value BLOB)",
       "Corrupt JMS reliable receive database"},
      {"another key column", "DROP TABLE JMS_metadata; CREATE TABLE JMS_metadata (key TEXT, value TEXT PRIMARY KEY)",
       "Corrupt JMS reliable receive database"},
      {"no instance row", "DELETE FROM JMS_metadata", "Corrupt JMS reliable receive database"},
      {"a missing table", "DROP TABLE JMS_received", "Corrupt JMS reliable receive database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    // Each case starts from a new good file, so the damage of one case cannot cause the failure
    // expected of the next.
    makeFile();
    const SQLite::Database db(path.c_str(), kReadWriteCreate);
    const char* sql = c.sql;
    while (sql != nullptr && *sql != '\0') {
      // The last argument moves sql on to the text behind the statement just prepared, and the
      // loop ends when none is left. The "missing column" case takes three passes: create, drop,
      // rename.
      const SQLite::Statement statement(db, sql, &sql);
      while (statement.step() == 100) {
      }
    }
    // db is still open here, but its statements ended with their passes of the loop, so the
    // changes are complete before the file is opened again.
    EXPECT_EQ(openFailure(path, u"engine-a", false), c.expected);
  }
}

TEST_F(ReliableReceiveDatabaseTest, ClearReplacesAFileOfAnotherInstanceWithAnEmptyOne) {
  makeFile();
  // Without clear the other instance is refused; the same instance name is then accepted below
  // with clear set, and the row makeFile wrote is gone.
  EXPECT_EQ(openFailure(path, u"engine-b", false), "JMS reliable receive database is not for this zavuvivivu instance");
  {
    ReliableReceiveDatabase db(path, u"engine-b", true);
    EXPECT_TRUE(recoverAll(db).empty());
  }
  EXPECT_EQ(query(path, "SELECT value FROM JMS_metadata WHERE key = 'zavuvivivu instance'"), "engine-b");
  // Clearing a file that is not there is no failure.
  EXPECT_EQ(openFailure(dir.path() + "/absent.db", u"x", true), "");
}

TEST_F(ReliableReceiveDatabaseTest, AnEmptyInstanceIsStoredAsEmptyText) {
  { ReliableReceiveDatabase db(path, u"", false); }
  // typeof tells empty text from NULL, for which it would give "null".
  EXPECT_EQ(query(path, "SELECT typeof(value) FROM JMS_metadata WHERE key = 'zavuvivivu instance'"), "text");
  EXPECT_EQ(openFailure(path, u"", false), "");
  EXPECT_EQ(openFailure(path, u"x", false), "JMS reliable receive database is not for this zavuvivivu instance");
}

TEST_F(ReliableReceiveDatabaseTest, AnOpenFileIsLockedAgainstOtherOpeners) {
  ReliableReceiveDatabase db(path, u"engine-a", false);
  EXPECT_NE(openFailure(path, u"engine-a", false), "");
  // The opener that holds the file can still write and commit after the other one was turned away.
  db.add(1, kNull, kNull, kNull, kNull, kNull, 0);
  db.commit();
}

TEST_F(ReliableReceiveDatabaseTest, APathWithoutSeparatorOpensInTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // The working directory belongs to the whole process, so the result is only stored here and
  // checked after the change back; a failed check then cannot leave later tests in the wrong
  // directory.
  const std::string failure = openFailure("plain.db", u"engine-a", false);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(query(dir.path() + "/plain.db", "PRAGMA user_version"), "882368217");
}

TEST_F(ReliableReceiveDatabaseTest, AFileThatIsNotADatabaseFailsWithSQLitesError) {
  ASSERT_EQ(openFailure(path, u"engine-a", false), "");  // makes the directory
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("this is no database, but it is long enough to have a header of sorts......................", file);
  std::fclose(file);
  const std::string failure = openFailure(path, u"engine-a", false);
  // Looks for a part of the message only, since the rest is SQLite's own wording.
  EXPECT_NE(failure.find("SQLite error"), std::string::npos) << failure;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
