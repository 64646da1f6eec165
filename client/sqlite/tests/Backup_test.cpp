#include "sqlite/Backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

#include "SqliteTestFiles.h"
// After the fixture, whose ::testing names it would otherwise hide.
#include "../../threads/tests/RandomPause.h"

namespace com::veloq::SQLite {
namespace {

class BackupTest : public SqliteTestFiles {
 protected:
  void SetUp() override {
    SqliteTestFiles::SetUp();
    source_ = open("source.db");
    destination_ = open("destination.db");
    run(source_, "CREATE TABLE t(v); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2)");
    run(destination_, "CREATE TABLE old(v)");
  }

  Database source_;
  Database destination_;
};

TEST_F(BackupTest, CopiesTheWholeDatabase) {
  Backup backup(source_, destination_);
  EXPECT_EQ(backup.step(-1), SQLITE_DONE);
  EXPECT_EQ(count(destination_, "SELECT sum(v) FROM t"), 3);
  EXPECT_EQ(count(destination_, "SELECT count(*) FROM sqlite_master WHERE name = 'old'"), 0);
}

TEST_F(BackupTest, CopiesPageByPage) {
  run(source_, "INSERT INTO t SELECT zeroblob(5000) FROM t");  // several pages
  Backup backup(source_, destination_);
  int steps = 1;
  while (backup.step(1) == SQLITE_OK) ++steps;
  EXPECT_GT(steps, 2);
  EXPECT_EQ(count(destination_, "SELECT count(*) FROM t"), 4);
}

TEST_F(BackupTest, RefusedWhileAnotherConnectionWritesTheDestination) {
  Database writer = open("destination.db");
  run(writer, "BEGIN; INSERT INTO old VALUES(1)");
  EXPECT_EQ(errorOf([&] { Backup(source_, destination_); }),
            "SQLite error 5 in " + path("destination.db") + ": database is locked");

  // The refusal left the source free: not inside a transaction, not locked.
  run(source_, "BEGIN; INSERT INTO t VALUES(3); COMMIT");
  Database other = open("source.db");
  run(other, "INSERT INTO t VALUES(4)");
  run(writer, "COMMIT");
  Backup(source_, destination_).step(-1);
  EXPECT_EQ(count(destination_, "SELECT sum(v) FROM t"), 10);
}

TEST_F(BackupTest, RefusedWhileAnotherConnectionWritesTheSource) {
  Database writer = open("source.db");
  run(writer, "BEGIN; INSERT INTO t VALUES(3)");
  EXPECT_EQ(errorOf([&] { Backup(source_, destination_); }),
            "SQLite error 5 in " + path("source.db") + ": database is locked");
  run(writer, "ROLLBACK");
}

// A backup holds both connections open; when assignment replaces the last
// handle on them, they must close (SQLite refuses to close a connection with
// an unfinished backup, which would keep it open for good).
TEST_F(BackupTest, AssigningOverTheLastBackupOfItsConnectionsClosesThem) {
  Backup other(source_, destination_);
  for (bool byMove : {false, true}) {
    Backup backup(openHoldingLock("old_source.db"), openHoldingLock("old_destination.db"));
    ASSERT_FALSE(readable("old_source.db"));
    ASSERT_FALSE(readable("old_destination.db"));
    if (byMove) {
      backup = Backup(source_, destination_);
    } else {
      backup = other;
    }
    EXPECT_TRUE(readable("old_source.db")) << (byMove ? "move" : "copy");
    EXPECT_TRUE(readable("old_destination.db")) << (byMove ? "move" : "copy");
  }
}

// Backups made and stepped page by page while another connection writes the
// source in transactions of three rows: each backup is refused or fails
// with the locked error, or completes with a copy that holds whole
// transactions only.
TEST_F(BackupTest, BackupsRacingAWriterOfTheSourceCopyWholeTransactionsOrReportTheLock) {
  constexpr int kBatch = 3;
  run(source_, "DELETE FROM t");
  const std::string sourceLocked = "SQLite error 5 in " + path("source.db") + ": database is locked";
  const std::string destinationLocked = "SQLite error 5 in " + path("destination.db") + ": database is locked";
  std::atomic<bool> writing{true};
  std::string writerError;
  std::thread writer([&] {
    testing::RandomPause pause(3);
    Database db = open("source.db");
    db.setTimeout(5);
    while (writing) {
      writerError = errorOf([&] {
        run(db, "BEGIN IMMEDIATE");
        for (int row = 0; row < kBatch; ++row) {
          run(db, "INSERT INTO t VALUES(zeroblob(3000))");
          pause(50);
        }
        run(db, "COMMIT");
      });
      if (writerError != "(no error)") return;
      pause(300);
    }
  });

  testing::RandomPause pause(4);
  std::string wrong;
  for (int round = 0; round < 60 && wrong.empty(); ++round) {
    std::string error = errorOf([&] {
      Backup backup(source_, destination_);
      while (backup.step(1) == SQLITE_OK) pause(100);
    });
    if (error == "(no error)") {
      int64_t rows = count(destination_, "SELECT count(*) FROM t");
      if (rows % kBatch != 0) wrong = "copied " + std::to_string(rows) + " rows";
    } else if (error != sourceLocked && error != destinationLocked) {
      wrong = error;
    }
    pause(300);
  }
  writing = false;
  writer.join();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(writerError, "(no error)");
  // Under load every racing backup may meet the lock; with the writer gone
  // one completes, and it too holds whole transactions.
  EXPECT_EQ(errorOf([&] { Backup(source_, destination_).step(-1); }), "(no error)");
  EXPECT_EQ(count(destination_, "SELECT count(*) FROM t") % kBatch, 0);
}

TEST_F(BackupTest, NullDatabaseIsRefused) {
  EXPECT_EQ(errorOf([&] { Backup(source_, Database()); }), "Attempt to use null Database");
  EXPECT_EQ(errorOf([&] { Backup(Database(), destination_); }), "Attempt to use null Database");
}

}  // namespace
}  // namespace com::veloq::SQLite
