// Database: opening, time-outs, error texts and statement tracing.
#include "sqlite/Database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "logging/LoggingService.h"
#include "sqlite/ConnectionLock.h"
#include "sqlite/DatabaseFile.h"
#include "sqlite/FailedWrites.h"
#include "sqlite/RefusedOpens.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::SQLite {

namespace {

[[noreturn]] void throwError(const std::string& path, int code, const std::string& text) {
  throw std::runtime_error("SQLite error " + std::to_string(code) + " in " + path + ": " + text);
}

std::unique_ptr<char, void (*)(void*)> nativePathOf(const std::string& path) {
  return {vq_UTF8ToCstr(path.c_str()), vq_free};
}

// Whether a failure with this extended code came from writing a file (or
// opening one to write it), which the file system's permissions explain.
bool isWriteFailure(int code) {
  switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN: return true;
    case SQLITE_IOERR:
      return code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_DIR_FSYNC ||
             code == SQLITE_IOERR_TRUNCATE || code == SQLITE_IOERR_DELETE;
    default: return false;
  }
}

std::string reasonOf(int error) {
  char reason[256];
  vq_strerror(reason, sizeof reason, error);
  return reason;
}

// Why this process could not write the database file or a file beside it,
// as " (<reason>)" for the database file, whose path the error already
// names, or " (<path>: <reason>)"; "" when nothing says. SQLite keeps the
// errno of a failed write, but that is often not the cause: it opens a
// database or journal that it may not write read-only, and its writes then
// fail with EBADF, or it reports a read-only database with no errno at
// all. So the refused opens come first (one of a file that could not be
// made names its folder), then the files as they are now: a
// database file deleted or moved under the connection, one this process may
// not write, the journal or the folder that it may not write.
//
// A connection that failed to open has no file name to give: opened is
// the path it was opened with, made absolute as SQLite's own opens make it.
std::string writeCause(sqlite3* handle, const std::string& opened) {
  const char* main = sqlite3_db_filename(handle, "main");
  std::string file;
  std::string journal;
  if (main != nullptr && *main != '\0') {
    file = main;
    journal = sqlite3_filename_journal(main);
  } else {
    std::unique_ptr<char, void (*)(void*)> native = nativePathOf(opened);
    if (native == nullptr || *native == '\0') return "";
    // SQLite opens by the full path with its folder's links and dots
    // resolved: the folder is resolved so too, when it is there.
    file = native.get();
    const std::string::size_type slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) {
      file = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + name;
    } else if (file[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) == nullptr) return "";
      file = std::string(cwd) + "/" + file;
    }
    journal = file + "-journal";
  }
  for (const std::string& made : {file, journal}) {
    const refusedopens::Refusal refusal = refusedopens::lastRefusal(made);
    if (refusal.error == 0) continue;
    if (refusal.refused == file) return " (" + reasonOf(refusal.error) + ")";
    return " (" + refusal.refused + ": " + reasonOf(refusal.error) + ")";
  }
  const DatabaseFile look(file);
  if (!look.exists()) return " (" + reasonOf(ENOENT) + ")";
  const DatabaseFile::Refusal refusal = look.unwritable(false);
  if (!refusal) return "";
  if (refusal.path == file) return " (" + refusal.reason() + ")";
  return " (" + refusal.path + ": " + refusal.reason() + ")";
}

// What the system gives as the reason of a failure that the file system
// caused, as " (<reason>)" to follow SQLite's text, or nothing: for a
// failed write, writeCause; for a full database or disk, the error of the
// last write that failed on this thread; otherwise, and when that finds
// nothing, the errno SQLite keeps of a failed read, write or open.
std::string systemCause(sqlite3* handle, int code, const std::string& opened) {
  // Taken whatever the error, so that a failed write is never given to a
  // later error of another kind.
  const int failedWrite = failedwrites::takeLastError();
  if (isWriteFailure(code)) {
    const std::string cause = writeCause(handle, opened);
    if (!cause.empty()) return cause;
  }
  const int primary = code & 0xFF;
  // SQLite keeps no errno for a full disk: the write that failed does.
  if (primary == SQLITE_FULL) return failedWrite == 0 ? "" : " (" + reasonOf(failedWrite) + ")";
  if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return "";
  const int error = sqlite3_system_errno(handle);
  return error == 0 ? "" : " (" + reasonOf(error) + ")";
}

// SQLITE_TRACE_STMT passes the statement's text as prepared, so bound values
// (which may be anything a user stored) never reach the log.
int traceStatement(unsigned /*event*/, void* loggingService, void* /*statement*/, void* sql) {
  doLog(loggingService, static_cast<const char*>(sql));
  return 0;
}

}  // namespace

Database::Database(const char* path, int openFlags, logging::LoggingService* traceLogger) : path_(path) {
  std::unique_ptr<char, void (*)(void*)> nativePath = nativePathOf(path_);
  refusedopens::install();
  failedwrites::install();
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(nativePath.get(), &handle, openFlags, nullptr);
  // SQLite hands back a connection even when opening fails; it must be closed too.
  connection_.reset(handle, sqlite3_close);
  if (rc != SQLITE_OK) throwResult(rc);
  rc = sqlite3_extended_result_codes(handle, 1);
  if (rc != SQLITE_OK) throwResult(rc);
  if (getenv("VQ_SQLITETRACE") != nullptr && traceLogger != nullptr) {
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, traceStatement, traceLogger);
  }
}

void Database::setTimeout(double seconds) const {
  sqlite3* handle = connection_.get();
  if (handle == nullptr) return;
  double ms = seconds * 1000;
  // Out-of-range values would make the conversion undefined; NaN counts as 0.
  int timeout = !(ms > 0) ? 0 : ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
  ConnectionLock held(handle);
  int rc = sqlite3_busy_timeout(handle, timeout);
  if (rc != SQLITE_OK) throwResult(rc);
}

sqlite3* Database::get() const {
  sqlite3* handle = connection_.get();
  if (handle == nullptr) throw std::runtime_error("Attempt to use null Database");
  return handle;
}

void Database::doThrow() const {
  sqlite3* handle = get();
  int code = sqlite3_errcode(handle) | sqlite3_extended_errcode(handle);
  if (code == 0) throwError(path_, code, "unknown error (check permissions for " + path_ + ")");
  throwError(path_, code, sqlite3_errmsg(handle) + systemCause(handle, code, path_));
}

void Database::throwResult(int rc) const {
  sqlite3* handle = connection_.get();
  if (handle != nullptr && rc != SQLITE_OK && (sqlite3_extended_errcode(handle) & 0xFF) == (rc & 0xFF)) doThrow();
  throwError(path_, rc, sqlite3_errstr(rc));
}

void doLog(void* loggingService, const char* sql) {
  if (loggingService == nullptr) return;
  static_cast<logging::LoggingService*>(loggingService)->logInfo("SQLite operation: %s", sql != nullptr ? sql : "");
}

}  // namespace com::veloq::SQLite
