#include "sqlite/RollbackJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "HotJournal.h"
#include "SqliteTestFiles.h"

namespace com::veloq::SQLite {
namespace {

using RollbackJournalTest = SqliteTestFiles;

// The journal and its database as they are now.
bool hotNow(const std::string& database) {
  DatabaseFile store(database);
  store.readHeader();
  return RollbackJournal(store.journalPath()).hot(store);
}

// A journal is hot when SQLite would play it: it holds a header, and no
// live writer holds the database (a running writer's journal is its own
// business). One that is empty (a committed transaction in journal mode
// TRUNCATE) or whose header is still zeros (not yet synced) is not.
TEST_F(RollbackJournalTest, IsHotWhenItHoldsAHeaderAndNoOtherProcessHoldsTheDatabase) {
  const std::string database = path("d.db");
  run(open("d.db"), "PRAGMA journal_mode = TRUNCATE; CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  EXPECT_FALSE(hotNow(database)) << "an empty journal";
  const hotjournal::Died died = hotjournal::diedInTransaction(database, hotjournal::kGrowingTransaction);
  hotjournal::writeFile(database + "-journal", std::string(died.journal.size(), '\0'));
  EXPECT_FALSE(hotNow(database)) << "a journal of zeros";
  hotjournal::writeFile(database + "-journal", died.journal);
  EXPECT_TRUE(hotNow(database)) << "a dead writer's journal";

  // A live writer in another process, in the midst of the same transaction.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::remove((database + "-journal").c_str());
    Database db(database.c_str(), SQLITE_OPEN_READWRITE);
    const std::string sql = std::string("PRAGMA cache_size = 1; BEGIN; ") + hotjournal::kGrowingTransaction;
    for (const char* rest = sql.c_str(); *rest != '\0';) Statement(db, rest, &rest).step();
    const char done = 1;
    if (write(ready[1], &done, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  EXPECT_FALSE(hotNow(database)) << "a live writer's journal";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(hotNow(database)) << "the journal of the writer, killed";
  DatabaseFile store(database);
  store.readHeader();
  EXPECT_EQ(RollbackJournal(store.journalPath()).mismatch(store), "") << "it was made on the database";
}

// The first page a journal would play back is the first its transaction
// wrote: the header page for one that writes it first (as a program that
// sets its application_id at the start of each transaction does), a page of
// the table for one that changes rows in place; none for a journal whose
// records SQLite would not play (not yet synced, so its header is zeros).
TEST_F(RollbackJournalTest, GivesTheFirstPageItWouldPlayBack) {
  const std::string database = path("f.db");
  run(open("f.db"),
      "CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
      "INSERT INTO t SELECT i FROM n");
  struct Case {
    const char* sql;
    bool pageOne;
  };
  for (const Case& c : {Case{"PRAGMA application_id = 5; UPDATE t SET x = 7", true}, Case{"UPDATE t SET x = 7", false}}) {
    SCOPED_TRACE(c.sql);
    const hotjournal::Died died = hotjournal::diedInTransaction(database, c.sql);
    hotjournal::writeFile(database + "-journal", died.journal);
    const uint32_t first = RollbackJournal(database + "-journal").firstSavedPage();
    if (c.pageOne) {
      EXPECT_EQ(first, 1u);
    } else {
      EXPECT_GT(first, 1u);
    }
    std::string unsynced = died.journal;
    std::fill(unsynced.begin(), unsynced.begin() + 8, '\0');
    hotjournal::writeFile(database + "-journal", unsynced);
    EXPECT_EQ(RollbackJournal(database + "-journal").firstSavedPage(), 0u);
    std::remove((database + "-journal").c_str());
  }
}

}  // namespace
}  // namespace com::veloq::SQLite
