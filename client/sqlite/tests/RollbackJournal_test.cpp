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

// A journal whose header SQLite did not write as it is, which SQLite would
// drop unplayed (or play cutting the database short), is named damaged,
// field by field; the journal of a writer
// that died, one of zeros (not yet synced) and an empty one are sound.
TEST_F(RollbackJournalTest, NamesAHeaderThatSQLiteDidNotWrite) {
  const std::string database = path("h.db");
  run(open("h.db"), "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  const std::string journal =
      hotjournal::diedInTransaction(database, std::string("PRAGMA application_id = 5; ") + hotjournal::kGrowingTransaction)
          .journal;
  ASSERT_GT(journal.size(), 28u);
  // Each header fills a sector: the first record follows it; its checksum
  // counts every 200th byte of the page from the end (4096 - 20 * 200).
  const uint32_t sector = bigEndian32(reinterpret_cast<const unsigned char*>(journal.data()) + 20);
  ASSERT_GE(journal.size(), sector + 4 + 4096 + 4) << "a whole first record";
  const size_t countedByte = sector + 4 + 96;
  const uint32_t pages = bigEndian32(reinterpret_cast<const unsigned char*>(journal.data()) + 16);
  ASSERT_GT(pages, 1u);
  ASSERT_EQ(sector % 256, 0u);
  struct Case {
    const char* name;
    size_t offset;
    std::string bytes;  // written over the journal at offset
    std::string damage;
  };
  const std::string noMagic = "it does not begin with the magic number d9d505f920a163d7 that begins every journal SQLite writes";
  const Case cases[] = {
      {"sound", 0, "", ""},
      {"magic overwritten", 0, "overwrit", noMagic},
      {"magic's last byte", 7, "\x01", noMagic},
      {"nonce changed", 12, "\x12\x34\x56\x78",
       "its first record (page 1) does not check against the nonce its header gives, so SQLite would play none of its "
       "pages back"},
      {"page size", 24, std::string("\0\0\x10\x01", 4),
       "its header gives a sector size of " + std::to_string(sector) +
           " and pages of 4097 bytes, where SQLite writes powers of two from 32 and "
       "from 512 to 65536"},
      {"sector size", 20, std::string("\0\0\0\x10", 4),
       "its header gives a sector size of 16 and pages of 4096 bytes, where SQLite writes powers of two from 32 and "
       "from 512 to 65536"},
      {"first record's page", countedByte, "\xff",
       "its first record (page 1) does not check against the nonce its header gives, so SQLite would play none of its "
       "pages back"},
      {"record count zeroed", 8, std::string(4, '\0'),
       "its header counts no records, where one that checks against its nonce follows it, so SQLite would play none "
       "of its pages back"},
      // The records are then read inside the first one, whose page holds
      // zeros there.
      {"sector size doubled", 20, std::string("\0\0", 2) + static_cast<char>((sector * 2) >> 8) + '\0',
       "its first record gives page 0, which SQLite takes for the end of the journal, so it would play none of its "
       "pages back"},
      {"database size", 16, std::string("\0\0\0\x01", 4),
       "its header records a database of 1 page, where the first page it saved gives " + std::to_string(pages) +
           ", and SQLite would cut the database to the size the header records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = journal;
    damaged.replace(c.offset, c.bytes.size(), c.bytes);
    hotjournal::writeFile(database + "-journal", damaged);
    EXPECT_EQ(RollbackJournal(database + "-journal").damage(), c.damage);
  }
  for (const std::string& sound : {std::string(journal.size(), '\0'), std::string()}) {
    hotjournal::writeFile(database + "-journal", sound);
    EXPECT_EQ(RollbackJournal(database + "-journal").damage(), "");
  }
  hotjournal::writeFile(database + "-journal", "junk journal");
  EXPECT_EQ(RollbackJournal(database + "-journal").damage(), noMagic) << "12 bytes of junk";
}

}  // namespace
}  // namespace com::veloq::SQLite
