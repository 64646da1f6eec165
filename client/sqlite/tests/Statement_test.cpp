#include "sqlite/Statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SqliteTestFiles.h"
// After the fixture, whose ::testing names it would otherwise hide.
#include "../../threads/tests/RandomPause.h"

namespace com::veloq::SQLite {
namespace {

class StatementTest : public SqliteTestFiles {
 protected:
  void SetUp() override {
    SqliteTestFiles::SetUp();
    db_ = open("a.db");
    run(db_, "CREATE TABLE t(v)");
  }

  // Binds with bindValue into a fresh row and reads the stored type back.
  template <typename Bind>
  Statement storeAndRead(Bind bindValue) {
    run(db_, "DELETE FROM t");
    Statement insert(db_, "INSERT INTO t VALUES(?1)");
    bindValue(insert);
    EXPECT_EQ(insert.step(), SQLITE_DONE);
    Statement select(db_, "SELECT v, typeof(v) FROM t");
    EXPECT_EQ(select.step(), SQLITE_ROW);
    return select;
  }
  static std::string typeOf(const Statement& row) {
    StringRef type = row.columnText(1);
    return std::string(type.text, type.length);
  }

  Database db_;
};

TEST_F(StatementTest, BindsEveryValueType) {
  Statement row = storeAndRead([](const Statement& s) { s.bind(1, int64_t{-9007199254740993}); });
  EXPECT_EQ(typeOf(row), "integer");
  EXPECT_EQ(row.columnInt64(0), -9007199254740993);

  row = storeAndRead([](const Statement& s) { s.bind(1, 42); });
  EXPECT_EQ(row.columnInt64(0), 42);

  row = storeAndRead([](const Statement& s) { s.bind(1, 0.1); });
  EXPECT_EQ(typeOf(row), "real");
  EXPECT_EQ(row.columnDouble(0), 0.1);

  for (bool value : {true, false}) {
    row = storeAndRead([&](const Statement& s) { s.bind(1, value); });
    EXPECT_EQ(typeOf(row), "integer");
    EXPECT_EQ(row.columnInt64(0), value ? 1 : 0);
  }

  // Stored as its encoding, read back bit for bit (NaN and negative values included).
  for (decimal64 value : {decimal64::parse("-123.45"), decimal64::DECIMAL64_NAN, decimal64::DECIMAL64_MAX}) {
    row = storeAndRead([&](const Statement& s) { s.bind(1, value); });
    EXPECT_EQ(typeOf(row), "integer");
    EXPECT_EQ(static_cast<uint64_t>(row.columnInt64(0)), value.bits());
    EXPECT_EQ(row.columnDecimal64(0).bits(), value.bits());
  }

  // Text need not be terminated: only length bytes are taken.
  const char* text = "grüße, and more";
  row = storeAndRead([&](const Statement& s) { s.bind(1, StringRef(text, 7)); });
  EXPECT_EQ(typeOf(row), "text");
  EXPECT_EQ(std::string(row.columnText(0).nonNull().text), "grüße");

  row = storeAndRead([](const Statement& s) { s.bind(1, StringRef(static_cast<const char*>(nullptr))); });
  EXPECT_EQ(typeOf(row), "null");
  EXPECT_EQ(row.columnText(0).text, nullptr);

  const char16_t utf16[] = u"héllo wörld";
  row = storeAndRead([&](const Statement& s) { s.bind(1, WStringRef(utf16, 5)); });
  EXPECT_EQ(typeOf(row), "text");
  EXPECT_EQ(std::string(row.columnText(0).text), "héllo");

  const unsigned char bytes[] = {0, 1, 0, 255, 7};
  row = storeAndRead([&](const Statement& s) { s.bind(1, BlobRef(bytes, sizeof bytes)); });
  EXPECT_EQ(typeOf(row), "blob");
  BlobRef blob = row.columnBlob(0);
  ASSERT_EQ(blob.length, sizeof bytes);
  EXPECT_EQ(memcmp(blob.data, bytes, sizeof bytes), 0);

  // No bytes make an empty blob, not NULL, also when they are given by a null
  // pointer (as an empty vector gives them, and as columnBlob() reads an
  // empty blob back).
  for (const void* data : {static_cast<const void*>(bytes), static_cast<const void*>(nullptr)}) {
    row = storeAndRead([&](const Statement& s) { s.bind(1, BlobRef(data, 0)); });
    EXPECT_EQ(typeOf(row), "blob") << data;
    EXPECT_EQ(row.columnBlob(0).length, 0u) << data;
  }
}

TEST_F(StatementTest, BindCopyKeepsItsOwnCopy) {
  Statement insert(db_, "INSERT INTO t VALUES(?1)");
  std::string text = "original";
  insert.bindCopy(1, StringRef(text));
  text.assign("changed!");
  insert.step();
  Statement select(db_, "SELECT v FROM t");
  ASSERT_EQ(select.step(), SQLITE_ROW);
  EXPECT_STREQ(select.columnText(0).text, "original");
}

TEST_F(StatementTest, NullTextWhereAValueIsRequired) {
  EXPECT_EQ(errorOf([] { StringRef(nullptr, 0).nonNull(); }), "Unexpected null value in database");
  StringRef present("x");
  EXPECT_EQ(&present.nonNull(), &present);
}

TEST_F(StatementTest, FailuresNameCodePathAndMessage) {
  std::string where = " in " + path("a.db") + ": ";
  EXPECT_EQ(errorOf([&] { Statement(db_, "SELEC 1"); }), "SQLite error 1" + where + "near \"SELEC\": syntax error");
  EXPECT_EQ(errorOf([&] { Statement(db_, "SELECT * FROM missing"); }),
            "SQLite error 1" + where + "no such table: missing");
  Statement insert(db_, "INSERT INTO t VALUES(?1)");
  EXPECT_EQ(errorOf([&] { insert.bind(2, 1); }), "SQLite error 25" + where + "column index out of range");
  // Lengths SQLite would read as "up to the terminator" are refused.
  EXPECT_EQ(errorOf([&] { insert.bind(1, StringRef("abc", 0x80000000U)); }),
            "SQLite error 18" + where + "string or blob too big");
  EXPECT_EQ(errorOf([&] { insert.bind(1, WStringRef(u"abc", 0x40000000U)); }),
            "SQLite error 18" + where + "string or blob too big");
}

TEST_F(StatementTest, UniqueViolationThrowsAndTheStatementCanBeReused) {
  run(db_, "CREATE TABLE u(k INTEGER UNIQUE)");
  Statement insert(db_, "INSERT INTO u VALUES(?1)");
  insert.bind(1, 1);
  EXPECT_EQ(insert.step(), SQLITE_DONE);
  insert.reset();
  std::string expected = "SQLite error 2067 in " + path("a.db") + ": UNIQUE constraint failed: u.k";
  EXPECT_EQ(errorOf([&] { insert.step(); }), expected);
  EXPECT_EQ(errorOf([&] { insert.reset(); }), expected);  // reset reports the failed step
  insert.clearBindings();
  insert.bind(1, 2);
  EXPECT_EQ(insert.step(), SQLITE_DONE);
  EXPECT_EQ(count(db_, "SELECT count(*) FROM u"), 2);
}

TEST_F(StatementTest, TailWalksThroughAScript) {
  const char* script = "INSERT INTO t VALUES(1);\nINSERT INTO t VALUES(2); -- done\n";
  const char* rest = script;
  int statements = 0;
  while (*rest != '\0') {
    Statement s(db_, rest, &rest);
    if (s.get() != nullptr) ++statements;
    EXPECT_EQ(s.step(), SQLITE_DONE);  // the trailing comment holds no statement
    s.reset();
    s.clearBindings();
  }
  EXPECT_EQ(statements, 2);
  EXPECT_EQ(count(db_, "SELECT sum(v) FROM t"), 3);

  Statement empty(db_, "", &rest);
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_EQ(errorOf([&] { empty.bind(1, 1); }),
            "SQLite error 21 in " + path("a.db") + ": bad parameter or other API misuse");
}

// A statement holds its connection open; when assignment replaces the last
// one, the connection must close (SQLite refuses to close a connection whose
// statements are not finalised, which would keep it open for good).
TEST_F(StatementTest, AssigningOverTheLastStatementOfAConnectionClosesIt) {
  Statement other(db_, "SELECT 1");
  for (bool byMove : {false, true}) {
    Statement statement(openHoldingLock("held.db"), "SELECT count(*) FROM held");
    ASSERT_FALSE(readable("held.db"));
    if (byMove) {
      statement = Statement(db_, "SELECT 1");
    } else {
      statement = other;
    }
    EXPECT_TRUE(readable("held.db")) << (byMove ? "move" : "copy");
  }
}

TEST_F(StatementTest, RowsAreSteppedThrough) {
  run(db_, "INSERT INTO t VALUES(1); INSERT INTO t VALUES(2); INSERT INTO t VALUES(3)");
  Statement select(db_, "SELECT v FROM t WHERE v >= ?1 ORDER BY v");
  select.bind(1, 2);
  EXPECT_EQ(select.step(), SQLITE_ROW);
  EXPECT_EQ(select.columnInt64(0), 2);
  EXPECT_EQ(select.step(), SQLITE_ROW);
  EXPECT_EQ(select.columnInt64(0), 3);
  EXPECT_EQ(select.step(), SQLITE_DONE);
}

// A connection in SQLite's serialised mode may run statements of several
// threads at once. A failure must still report its own error: another
// thread's call in between replaces the connection's error code and message.
TEST_F(StatementTest, FailuresOnASharedConnectionReportTheirOwnError) {
  run(db_, "CREATE UNIQUE INDEX unique_v ON t(v); INSERT INTO t VALUES(1)");
  Database shared(path("a.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
  const std::string prefix = "SQLite error ";
  const std::string duplicate = prefix + "2067 in " + path("a.db") + ": UNIQUE constraint failed: t.v";
  const std::string missing = prefix + "1 in " + path("a.db") + ": no such table: missing";
  struct Worker {
    const char* sql;
    const std::string& expected;
  };
  const Worker workers[] = {{"INSERT INTO t VALUES(1)", duplicate}, {"SELECT * FROM missing", missing}};
  std::vector<std::thread> threads;
  std::vector<std::string> wrong(std::size(workers));
  for (size_t w = 0; w < std::size(workers); ++w) {
    threads.emplace_back([&, w] {
      testing::RandomPause pause(static_cast<unsigned>(w) + 1);
      for (int round = 0; round < 3000 && wrong[w].empty(); ++round) {
        std::string error = errorOf([&] { Statement(shared, workers[w].sql).step(); });
        if (error != workers[w].expected) wrong[w] = error;
        // A successful call between them clears the connection's error.
        Statement(shared, "SELECT 1").step();
        if (round % 16 == 0) pause(20);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t w = 0; w < std::size(workers); ++w) EXPECT_EQ(wrong[w], "") << workers[w].sql;
}

// Copies of a connection and of its statements may be dropped on any
// thread: whichever thread drops the last handle, the statement is
// finalised and the connection then closes.
TEST_F(StatementTest, LastHandlesDroppedOnDifferentThreadsCloseTheConnection) {
  testing::RandomPause pause(5);
  for (unsigned round = 0; round < 100; ++round) {
    auto db = std::make_unique<Database>(openHoldingLock("held.db"));
    auto statement = std::make_unique<Statement>(*db, "SELECT count(*) FROM held");
    auto copy = std::make_unique<Statement>(*statement);
    std::thread dropper([&] {
      testing::RandomPause dropperPause(round);
      dropperPause(100);
      statement->step();
      statement.reset();
      dropperPause(100);
      db.reset();
    });
    pause(100);
    copy.reset();
    dropper.join();
    ASSERT_TRUE(readable("held.db")) << "round " << round;
  }
}

}  // namespace
}  // namespace com::veloq::SQLite
