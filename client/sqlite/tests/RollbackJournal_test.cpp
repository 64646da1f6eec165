#include "sqlite/RollbackJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace com::veloq::SQLite
