#include "sqlite/Database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SqliteTestFiles.h"
#include "Unprivileged.h"
#include "logging/tests/RecordingLoggingService.h"
#include "sqlite/Statement.h"
// After the fixture, whose ::testing names it would otherwise hide.
#include "../../threads/tests/RandomPause.h"

namespace com::veloq::SQLite {
namespace {

using DatabaseTest = SqliteTestFiles;

TEST_F(DatabaseTest, OpenFailureNamesCodePathAndMessage) {
  std::string missing = path("missing/dir/x.db");
  EXPECT_EQ(errorOf([&] { Database(missing.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }),
            "SQLite error 14 in " + missing + ": unable to open database file (" + path("missing/dir") +
                ": No such file or directory)");
  // Read-only open of a file that does not exist.
  std::string absent = path("absent.db");
  EXPECT_EQ(errorOf([&] { Database(absent.c_str(), SQLITE_OPEN_READONLY); }),
            "SQLite error 14 in " + absent + ": unable to open database file (No such file or directory)");
  // Flags SQLite refuses before it makes a connection.
  EXPECT_EQ(errorOf([&] { Database(absent.c_str(), 0); }),
            "SQLite error 21 in " + absent + ": bad parameter or other API misuse");
}

// A database that cannot be made names the reason of the open that would
// have made it, not that of SQLite's read-only try after it (which finds
// no file): sysfs refuses every new file, to root as well (EACCES, or
// EROFS where it is mounted read-only), as a read-only file system does.
TEST_F(DatabaseTest, ADatabaseThatCannotBeMadeNamesWhyItsFolderRefusedIt) {
  const std::string file = "/sys/vq-database-test.db";
  const int probe = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(probe, -1) << "sysfs took a new file";
  const std::string reason = std::strerror(errno);
  for (const std::string& opened : {file, std::string("../../../../../../../../../../../sys/vq-database-test.db")}) {
    SCOPED_TRACE(opened);
    EXPECT_EQ(errorOf([&] { Database(opened.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }),
              "SQLite error 14 in " + opened + ": unable to open database file (/sys: " + reason + ")");
  }
}

// A damaged or foreign file gives the error SQLite finds in it, in the
// wrapper's form, wherever the damage lies; it never ends the process.
TEST_F(DatabaseTest, DamagedFilesGiveErrors) {
  {
    Database db = open("good.db");
    run(db, "PRAGMA page_size = 512; CREATE TABLE t(v);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO t SELECT printf('%050d', i) FROM n");
  }
  std::ifstream in(path("good.db"), std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(image.size(), 4 * 512u);
  std::string damaged = path("damaged.db");
  // Writes bytes as the damaged file, then opens it and reads every row.
  auto readBack = [&](const std::string& bytes) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    return errorOf([&] {
      Database db(damaged.c_str(), SQLITE_OPEN_READWRITE);
      Statement rows(db, "SELECT v FROM t");
      while (rows.step() == SQLITE_ROW) rows.columnText(0);
    });
  };
  const std::string prefix = "SQLite error ";
  const std::string malformed = "11 in " + damaged + ": database disk image is malformed";
  const std::string notADatabase = "26 in " + damaged + ": file is not a database";
  struct Case {
    const char* what;
    void (*damage)(std::string&);
    std::string error;
  } cases[] = {
      {"text", [](std::string& f) { f = "This is a text file, not a database.\n"; }, notADatabase},
      {"empty", [](std::string& f) { f.clear(); }, "1 in " + damaged + ": no such table: t"},
      {"magic", [](std::string& f) { f[0] ^= 1; }, notADatabase},
      {"page size 3", [](std::string& f) { f[16] = 0; f[17] = 3; }, notADatabase},
      {"first page only", [](std::string& f) { f.resize(512); }, malformed},
      {"page count", [](std::string& f) { std::fill_n(f.begin() + 28, 4, '\x7f'); }, malformed},
      {"second page overwritten", [](std::string& f) { std::fill_n(f.begin() + 512, 512, '\xa5'); }, malformed},
  };
  for (const Case& c : cases) {
    std::string bytes = image;
    c.damage(bytes);
    EXPECT_EQ(readBack(bytes), prefix + c.error) << c.what;
  }
  std::string folder = path("folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_EQ(errorOf([&] { Database(folder.c_str(), SQLITE_OPEN_READWRITE); }),
            prefix + "14 in " + folder + ": unable to open database file (Is a directory)");

  // Random damage, mostly to the header and the first page, which SQLite
  // reads before anything else.
  std::mt19937 random(20261217);
  for (int i = 0; i < 200; ++i) {
    std::string bytes = image;
    size_t reach = random() % 2 != 0 ? 512 : bytes.size();
    for (unsigned flips = 1 + random() % 8; flips > 0; --flips) bytes[random() % reach] = static_cast<char>(random());
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    std::string error = readBack(bytes);
    if (error == "(no error)") continue;
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << "case " << i << ": " << error;
    EXPECT_NE(error.find(" in " + damaged + ": "), std::string::npos) << "case " << i << ": " << error;
  }
}

// A file that the system refuses to a connection at work gives the
// system's reason beside SQLite's text.
TEST_F(DatabaseTest, FilesTheSystemRefusesNameTheSystemsReason) {
  struct Case {
    const char* what;
    void (*refuse)(const std::string& file);
    std::string error;  // the end of the error text
  };
  const Case cases[] = {
      {"deleted", [](const std::string& file) { std::filesystem::remove(file); },
       ": attempt to write a readonly database (No such file or directory)"},
      {"journal unmakeable",
       [](const std::string& file) {
         std::filesystem::remove(file + "-journal");
         std::filesystem::create_directory(file + "-journal");
       },
       ": disk I/O error (Is a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("refused.db");
    std::filesystem::remove_all(file + "-journal");
    std::filesystem::remove(file);
    Database db = open("refused.db");
    run(db, "PRAGMA journal_mode = TRUNCATE; CREATE TABLE t(v); INSERT INTO t VALUES(1)");
    c.refuse(file);
    const std::string error = errorOf([&] { run(db, "INSERT INTO t VALUES(2)"); });
    ASSERT_GE(error.size(), c.error.size()) << error;
    EXPECT_EQ(error.substr(error.size() - c.error.size()), c.error) << error;
    EXPECT_EQ(error.rfind("SQLite error ", 0), 0u) << error;
  }
}

// A write that finds no room: SQLite's "database or disk is full" with the
// system's reason, which SQLite itself drops. /dev/full refuses every write
// so (a database there keeps no journal, which would have to be made in
// /dev).
TEST_F(DatabaseTest, AFullDiskGivesTheSystemsReason) {
  const std::string full = path("full.db");
  std::filesystem::create_symlink("/dev/full", full);
  Database db = open("full.db");
  run(db, "PRAGMA journal_mode = OFF");
  EXPECT_EQ(errorOf([&] { run(db, "CREATE TABLE t(v)"); }),
            "SQLite error 13 in " + full + ": database or disk is full (No space left on device)");
}

// A write that this process may not make, as an unprivileged user: the
// error names the file or folder that refused it (the database file by
// SQLite's own "in <path>") and the system's reason, whether the file was
// refused when the connection opened or while it was at work. SQLite opens
// a database or journal that it may not write read-only, so that its own
// account of the failure is a read-only database, or a write to a read-only
// descriptor ("Bad file descriptor"); what refused keeps the mode it was
// given.
TEST_F(DatabaseTest, AWriteThisProcessMayNotMakeNamesTheFileAndTheSystemsReason) {
  if (!unprivileged::available()) GTEST_SKIP() << "running as root, and the process may not change its ids";
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool beforeOpening;   // refused before the connection opens, or while it works
    const char* refused;  // "" for the database file, else "-journal" or "/" (its folder)
    fs::perms perms;
  };
  const Case cases[] = {
      {"database file read-only before opening", true, "", fs::perms(0444)},
      {"journal read-only before opening", true, "-journal", fs::perms(0444)},
      {"journal made read-only at work", false, "-journal", fs::perms(0444)},
      {"folder read-only, no journal", true, "/", fs::perms(0555)},
  };
  const std::string folder = path("w");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string file = folder + "/w.db";
    {
      Database db(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      run(db, "PRAGMA journal_mode = TRUNCATE; CREATE TABLE t(v); INSERT INTO t VALUES(1)");
    }
    const std::string refused = std::string(c.refused) == "/" ? folder : file + c.refused;
    // As a connection in journal mode TRUNCATE leaves it: empty.
    if (std::string(c.refused) == "/") {
      fs::remove(file + "-journal");
    } else {
      std::ofstream(file + "-journal", std::ios::app).close();
    }
    for (const std::string& p : {path(""), folder, file, file + "-journal"}) {
      ASSERT_TRUE(!fs::exists(p) || unprivileged::handOver(p)) << p;
    }
    std::string error;
    {
      unprivileged::AsUnprivileged nobody;
      if (c.beforeOpening) fs::permissions(refused, c.perms);
      Database db(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      run(db, "PRAGMA journal_mode = TRUNCATE");
      if (!c.beforeOpening) {
        run(db, "INSERT INTO t VALUES(2)");
        fs::permissions(refused, c.perms);
      }
      error = errorOf([&] { run(db, "INSERT INTO t VALUES(3)"); });
      // SQLite leaves the mode of what it was refused as the user set it.
      EXPECT_EQ(fs::status(refused).permissions(), c.perms);
      fs::permissions(refused, fs::perms(0755));
    }
    EXPECT_EQ(error.rfind("SQLite error ", 0), 0u) << error;
    EXPECT_NE(error.find(" in " + file + ": "), std::string::npos) << error;
    const std::string cause = refused == file ? " (Permission denied)" : " (" + refused + ": Permission denied)";
    ASSERT_GE(error.size(), cause.size()) << error;
    EXPECT_EQ(error.substr(error.size() - cause.size()), cause) << error;
  }
}

// SQLite gives an empty journal it opens the mode of the database: one
// that was there keeps its own (a store made read-only must not make its
// journal read-only), and one SQLite makes still gets the database's mode,
// whatever the umask.
TEST_F(DatabaseTest, AFileThatWasThereKeepsItsModeAndAMadeJournalGetsTheDatabases) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    fs::perms database;  // set before the write
    bool journalThere;   // an empty journal, mode 0644, lies beside it
    fs::perms expected;  // the journal's after the write
  };
  const Case cases[] = {
      {"database made read-only, journal there", fs::perms(0444), true, fs::perms(0644)},
      {"journal made by SQLite", fs::perms(0660), false, fs::perms(0660)},
  };
  const mode_t umaskBefore = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("modes.db");
    fs::remove(file);
    fs::remove(file + "-journal");
    run(open("modes.db"), "PRAGMA journal_mode = TRUNCATE; CREATE TABLE t(v)");
    fs::remove(file + "-journal");
    if (c.journalThere) {
      std::ofstream(file + "-journal").close();
      fs::permissions(file + "-journal", fs::perms(0644));
    }
    fs::permissions(file, c.database);
    {
      Database db = open("modes.db");
      run(db, "PRAGMA journal_mode = TRUNCATE; INSERT INTO t VALUES(1)");
    }
    EXPECT_EQ(fs::status(file + "-journal").permissions(), c.expected);
  }
  umask(umaskBefore);
}

TEST_F(DatabaseTest, NullDatabaseRefusesUse) {
  Database none;
  EXPECT_EQ(errorOf([&] { none.get(); }), "Attempt to use null Database");
  EXPECT_EQ(errorOf([&] { Statement(none, "SELECT 1"); }), "Attempt to use null Database");
  EXPECT_EQ(errorOf([&] { none.doThrow(); }), "Attempt to use null Database");
  none.setTimeout(5);  // nothing to set
}

TEST_F(DatabaseTest, ErrorWithoutCodeSuggestsPermissions) {
  Database db = open("a.db");
  std::string p = path("a.db");
  EXPECT_EQ(errorOf([&] { db.doThrow(); }),
            "SQLite error 0 in " + p + ": unknown error (check permissions for " + p + ")");
}

TEST_F(DatabaseTest, ExtendedCodesAreReported) {
  Database db = open("a.db");
  run(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  EXPECT_EQ(errorOf([&] { run(db, "INSERT INTO t VALUES(1, NULL)"); }),
            "SQLite error 1299 in " + path("a.db") + ": NOT NULL constraint failed: t.v");
}

TEST_F(DatabaseTest, ConnectionLivesWhileAnyCopyOrStatementDoes) {
  Statement* statement;
  {
    Database db = open("a.db");
    run(db, "CREATE TABLE t(v)");
    Database copy = db;
    EXPECT_EQ(copy.get(), db.get());
    statement = new Statement(copy, "INSERT INTO t VALUES(7)");
  }
  EXPECT_EQ(statement->step(), SQLITE_DONE);
  Database db = statement->database();
  delete statement;
  EXPECT_EQ(count(db, "SELECT v FROM t"), 7);
}

TEST_F(DatabaseTest, BusyTimeoutWaitsForTheOtherWriter) {
  Database holder = open("a.db");
  Database waiter = open("a.db");
  run(holder, "CREATE TABLE t(v)");
  run(holder, "BEGIN IMMEDIATE; INSERT INTO t VALUES(1)");

  // Without a time-out the second writer fails at once.
  waiter.setTimeout(0);
  EXPECT_EQ(errorOf([&] { run(waiter, "INSERT INTO t VALUES(2)"); }),
            "SQLite error 5 in " + path("a.db") + ": database is locked");

  // Values that cannot be milliseconds in an int are clamped, not undefined.
  waiter.setTimeout(1e300);
  waiter.setTimeout(NAN);
  waiter.setTimeout(-1);

  // With one, it waits until the holder commits from another thread.
  waiter.setTimeout(60);
  std::atomic<bool> committed{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    committed = true;
    run(holder, "COMMIT");
  });
  run(waiter, "INSERT INTO t VALUES(2)");
  EXPECT_TRUE(committed);
  other.join();
  EXPECT_EQ(count(waiter, "SELECT count(*) FROM t"), 2);
}

// Writers on their own connections to one file, half failing at once when
// another holds the lock and half waiting for it: each transaction either
// commits or reports exactly the locked error and leaves nothing behind.
TEST_F(DatabaseTest, ContendingWritersCommitOrReportTheLockWithoutLosingRows) {
  run(open("a.db"), "CREATE TABLE t(v)");
  const std::string locked = "SQLite error 5 in " + path("a.db") + ": database is locked";
  constexpr int kWriters = 4;
  constexpr int kRounds = 150;
  std::vector<std::vector<int>> committed(kWriters);
  std::vector<std::string> wrong(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      testing::RandomPause pause(static_cast<unsigned>(w) + 7);
      Database db = open("a.db");
      db.setTimeout(w % 2 == 0 ? 0 : 5);
      for (int round = 0; round < kRounds; ++round) {
        const int value = w * kRounds + round;
        std::string error = errorOf([&] {
          run(db, "BEGIN IMMEDIATE");
          std::string failure = errorOf([&] {
            run(db, "INSERT INTO t VALUES(" + std::to_string(value) + ")");
            pause(100);
            run(db, "COMMIT");
          });
          if (failure != "(no error)") {
            run(db, "ROLLBACK");
            throw std::runtime_error(failure);
          }
        });
        if (error == "(no error)") {
          committed[w].push_back(value);
        } else if (error != locked && wrong[w].empty()) {
          wrong[w] = error;
        }
        pause(100);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  Database db = open("a.db");
  std::vector<int> stored;
  Statement select(db, "SELECT v FROM t ORDER BY v");
  while (select.step() == SQLITE_ROW) stored.push_back(static_cast<int>(select.columnInt64(0)));
  std::vector<int> expected;
  for (const std::vector<int>& values : committed) expected.insert(expected.end(), values.begin(), values.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
  EXPECT_GT(expected.size(), 0u);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(wrong[w], "") << "writer " << w;
}

class DatabaseTraceTest : public SqliteTestFiles {
 protected:
  void TearDown() override {
    unsetenv("VQ_SQLITETRACE");
    SqliteTestFiles::TearDown();
  }
};

TEST_F(DatabaseTraceTest, TracedStatementsAreLoggedOnceWithoutBoundValues) {
  logging::RecordingLoggingService log(logging::LoggingService::INFO);
  setenv("VQ_SQLITETRACE", "", 1);
  Database db(path("a.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &log);
  run(db, "CREATE TABLE t(v)");
  Statement insert(db, "INSERT INTO t VALUES(?1)");
  insert.bind(1, StringRef("secret value"));
  insert.step();
  ASSERT_EQ(log.lines.size(), 2U);
  EXPECT_EQ(log.lines[0], "6|||SQLite operation: CREATE TABLE t(v)");
  EXPECT_EQ(log.lines[1], "6|||SQLite operation: INSERT INTO t VALUES(?1)");
}

TEST_F(DatabaseTraceTest, NothingIsLoggedWithoutTheVariableOrALogger) {
  logging::RecordingLoggingService log(logging::LoggingService::INFO);
  unsetenv("VQ_SQLITETRACE");
  Database quiet(path("a.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &log);
  run(quiet, "CREATE TABLE t(v)");
  setenv("VQ_SQLITETRACE", "1", 1);
  Database noLogger = open("a.db");
  run(noLogger, "INSERT INTO t VALUES(1)");
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace com::veloq::SQLite
