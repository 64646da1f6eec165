// Statement: a prepared SQL statement on a Database, with typed binding of
// parameters and readers of the current result row.
//
// Copies share one prepared statement, finalised when the last copy goes;
// every copy keeps its connection open. Parameters are numbered from 1 and
// result columns from 0, as SQLite counts them. A failed call throws the
// connection's error (see Database); the statement is left as it was, so a
// statement that failed to step can be reset (which reports the same error)
// and used again.
//
// Thread safety: as Database. A statement must not be used by two threads
// at once.
#ifndef VQCLIENT_SQLITE_STATEMENT_H
#define VQCLIENT_SQLITE_STATEMENT_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Decimal64.h"
#include "sqlite/Database.h"
#include "sqlite/ValueRef.h"

struct sqlite3_stmt;

namespace com::veloq::SQLite {

class Statement {
 public:
  // Prepares sql. Throws "Attempt to use null Database" when db has no
  // connection, and the connection's error when sql does not compile.
  Statement(const Database& db, const std::string& sql);
  // Prepares the first statement of the terminated text sql and sets tail to
  // the text after it. A text holding no statement (empty, or only
  // comments) gives a statement whose step() returns SQLITE_DONE at once.
  Statement(const Database& db, const char* sql, const char** tail);

  // Integers, reals and booleans (stored as 0 or 1).
  void bind(int index, int64_t value) const;
  void bind(int index, int value) const;
  void bind(int index, double value) const;
  void bind(int index, bool value) const;
  // Stored as the integer with the same 64 bits as the encoding, so that it
  // reads back bit for bit.
  void bind(int index, decimal64 value) const;
  // Not copied: the text must stay valid until the statement is reset,
  // rebound or destroyed. A null text binds NULL.
  void bind(int index, const StringRef& value) const;
  // Copied by SQLite.
  void bindCopy(int index, const StringRef& value) const;
  // UTF-16 text, not copied (as above).
  void bind(int index, const WStringRef& value) const;
  // Bytes, not copied (as above). Length 0 binds an empty blob, also with a
  // null pointer (as columnBlob() gives for an empty blob), never NULL.
  void bind(int index, const BlobRef& value) const;

  // Runs one step: SQLITE_ROW (100) when a row is ready, SQLITE_DONE (101)
  // when the statement has finished, or SQLITE_OK (0).
  int step() const;
  void clearBindings() const;
  void reset() const;

  // Readers of the current row, valid after step() returned SQLITE_ROW.
  // NULL reads as 0, a null StringRef and an empty BlobRef. Text and bytes
  // stay valid until the next step, reset or read of the same column in
  // another form.
  int64_t columnInt64(int column) const;
  double columnDouble(int column) const;
  decimal64 columnDecimal64(int column) const;
  StringRef columnText(int column) const;
  BlobRef columnBlob(int column) const;

  // The prepared statement; null for a text that held no statement.
  sqlite3_stmt* get() const { return statement_.get(); }
  const Database& database() const { return db_; }

 private:
  void prepare(const char* sql, int length, const char** tail);
  // Throws unless rc is SQLITE_OK.
  void check(int rc) const;

  Database db_;
  std::shared_ptr<sqlite3_stmt> statement_;
};

}  // namespace com::veloq::SQLite

#endif
