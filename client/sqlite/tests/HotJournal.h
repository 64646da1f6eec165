// Hot journals for tests: the files a writer leaves when it dies inside a
// transaction, taken without killing anything.
//
// The transaction runs with a page cache of one page, so that SQLite must
// write changed pages into the database before the end, and so first write
// and sync its journal; the database and the journal are copied as they are
// then (what a crash at that moment leaves), and the transaction rolled
// back.
#ifndef VQCLIENT_SQLITE_TESTS_HOTJOURNAL_H
#define VQCLIENT_SQLITE_TESTS_HOTJOURNAL_H

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::SQLite::hotjournal {

// The bytes of a file ("" when it cannot be read).
inline std::string bytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A transaction that writes the first page (a table made) and more pages
// than the dying writer's cache holds.
constexpr const char* kGrowingTransaction =
    "CREATE TABLE grown(x); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 400) "
    "INSERT INTO grown SELECT randomblob(300) FROM c";

// What a writer that died in a transaction leaves.
struct Died {
  std::string database;
  std::string journal;
};

// Runs sql (its statements, without BEGIN or COMMIT) on database inside one
// transaction and takes the files as they are before its end; the database
// is as it was afterwards.
inline Died diedInTransaction(const std::string& database, const std::string& sql) {
  Database writer(database.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const std::string all = "PRAGMA cache_size = 1; BEGIN; " + sql;
  for (const char* rest = all.c_str(); *rest != '\0';) Statement(writer, rest, &rest).step();
  Died died{bytesOf(database), bytesOf(database + "-journal")};
  Statement(writer, "ROLLBACK").step();
  return died;
}

// Leaves database and its journal as a writer that died running sql on it
// left them.
inline void dieInTransaction(const std::string& database, const std::string& sql) {
  const Died died = diedInTransaction(database, sql);
  writeFile(database, died.database);
  writeFile(database + "-journal", died.journal);
}

// Runs the statements of sql on database (made when missing).
inline void runAll(const std::string& database, const std::string& sql) {
  Database db(database.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  for (const char* rest = sql.c_str(); *rest != '\0';) Statement(db, rest, &rest).step();
}

// Leaves beside database the hot journal of another one, which otherSql
// makes (at database + ".other"), whose writer died in kGrowingTransaction.
inline void putAnotherDatabasesJournal(const std::string& database, const std::string& otherSql) {
  const std::string other = database + ".other";
  runAll(other, otherSql);
  writeFile(database + "-journal", diedInTransaction(other, kGrowingTransaction).journal);
}

// Leaves beside database the hot journal of a copy of it (at database +
// ".copy") taken two commits ago, whose writer died in sql (by default
// kGrowingTransaction, which writes the first page; one that changes rows
// in place leaves a journal without it).
inline void putOlderCopysJournal(const std::string& database, const std::string& sql = kGrowingTransaction) {
  const std::string copy = database + ".copy";
  writeFile(copy, bytesOf(database));
  // Two commits that leave the header's user_version as it was.
  int64_t version = 0;
  {
    Database db(database.c_str(), SQLITE_OPEN_READWRITE);
    Statement read(db, "PRAGMA user_version");
    if (read.step() == SQLITE_ROW) version = read.columnInt64(0);
  }
  runAll(database, "PRAGMA user_version = " + std::to_string(version ^ 1) + "; PRAGMA user_version = " +
                       std::to_string(version));
  writeFile(database + "-journal", diedInTransaction(copy, sql).journal);
}

}  // namespace com::veloq::SQLite::hotjournal

#endif
