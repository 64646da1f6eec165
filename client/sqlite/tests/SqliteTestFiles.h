// A fresh directory per test for database files, removed with its contents
// afterwards, short ways to run SQL, and the message of a failed action.
#ifndef VQCLIENT_SQLITE_TESTS_SQLITETESTFILES_H
#define VQCLIENT_SQLITE_TESTS_SQLITETESTFILES_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::SQLite {

// The message of the std::runtime_error that action throws.
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

class SqliteTestFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "vqsqlite_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return dir_ + "/" + name; }
  Database open(const char* name) const {
    return Database(path(name).c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  }
  // Runs every statement of sql.
  static void run(const Database& db, const std::string& sql) {
    const char* rest = sql.c_str();
    while (*rest != '\0') Statement(db, rest, &rest).step();
  }
  // A connection that keeps name locked for as long as it is open: in
  // exclusive locking mode SQLite holds the lock of its first write until
  // the connection closes.
  Database openHoldingLock(const char* name) const {
    Database db = open(name);
    run(db, "PRAGMA locking_mode = EXCLUSIVE; CREATE TABLE IF NOT EXISTS held(v); INSERT INTO held VALUES(1)");
    return db;
  }
  // Whether another connection can read name now (no connection holds it locked).
  bool readable(const char* name) const {
    return errorOf([&] { Statement(open(name), "SELECT count(*) FROM sqlite_master").step(); }) == "(no error)";
  }
  static int64_t count(const Database& db, const std::string& sql) {
    Statement s(db, sql);
    EXPECT_EQ(s.step(), SQLITE_ROW) << sql;
    return s.columnInt64(0);
  }

 private:
  std::string dir_;
};

}  // namespace com::veloq::SQLite

#endif
