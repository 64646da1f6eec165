// Database: a shared connection to an SQLite database, opened by a UTF-8
// path. The persistence store, the compiled-code cache index, the store of
// received messages and the in-memory table files all reach SQLite through
// this class, Statement and Backup.
//
// Copies share one connection, which is closed when the last copy (including
// those held by statements and backups) goes. A default-constructed Database
// has no connection; using it throws "Attempt to use null Database".
//
// Errors: every failure throws std::runtime_error with the text
// "SQLite error <code> in <path>: <SQLite's message>", where code is SQLite's
// extended result code. A failure to open, read or write a file also gives
// the system's reason: "<SQLite's message> (<strerror text>)". A refused
// write gives the reason the file system has for it: the database file no
// longer there ("(No such file or directory)") or one this process may not
// write ("(Permission denied)", "(Read-only file system)"), or the journal
// or folder that it may not write, named: "(<path>-journal: Permission
// denied)" (DatabaseFile::unwritable). A full disk gives the error of the
// write that failed: "database or disk is full (No space left on device)".
//
// Thread safety: copies may be made and destroyed on any thread. Using one
// connection from several threads at once is governed by the SQLite
// library's threading mode and the callers' own locks; this class adds none.
#ifndef VQCLIENT_SQLITE_DATABASE_H
#define VQCLIENT_SQLITE_DATABASE_H

#include <memory>
#include <string>

struct sqlite3;

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::SQLite {

class Database {
 public:
  Database() = default;

  // Opens path (UTF-8, not null; converted to the native code page, and used
  // as given when it cannot be converted) with SQLite's open flags, passed
  // unchanged, and switches on extended result codes. Throws the
  // connection's error when that fails. When the environment variable
  // VQ_SQLITETRACE is set, every statement run on this connection is logged
  // at Info as "SQLite operation: <statement text>" through traceLogger,
  // which must outlive the connection; nothing is logged when it is null.
  // The text logged is the statement as prepared, without bound values.
  Database(const char* path, int openFlags, logging::LoggingService* traceLogger = nullptr);

  // Waits up to seconds (truncated to milliseconds) for a lock held by
  // another connection before a statement fails as busy; 0 or less fails at
  // once. Does nothing without a connection.
  void setTimeout(double seconds) const;

  // The connection; throws "Attempt to use null Database" when there is none.
  sqlite3* get() const;
  // Whether there is a connection.
  bool isOpen() const { return connection_ != nullptr; }
  // The path as given.
  const std::string& path() const { return path_; }

  // Throws the connection's current error. When SQLite reports none (code
  // 0), the message is "unknown error (check permissions for <path>)".
  [[noreturn]] void doThrow() const;
  // Throws for a call on this connection that returned rc: the connection's
  // error when it is of the same kind as rc, otherwise rc with SQLite's
  // general text for it (some calls return an error without recording it).
  [[noreturn]] void throwResult(int rc) const;

 private:
  std::shared_ptr<sqlite3> connection_;
  std::string path_;
};

// The trace entry: logs Info "SQLite operation: <sql>" through loggingService
// (a logging::LoggingService*); does nothing when it is null.
void doLog(void* loggingService, const char* sql);

}  // namespace com::veloq::SQLite

#endif
