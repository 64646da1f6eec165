// Database: opening, time-outs, error texts and statement tracing.
#include "sqlite/Database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "logging/LoggingService.h"
#include "sqlite/ConnectionLock.h"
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

// What the system gave as the reason of a failure that the file system
// caused, as " (<reason>)" to follow SQLite's text, or nothing. SQLite keeps
// the errno of a failed read, write or open; a file deleted or moved under
// the connection, which SQLite then refuses to write, is looked up anew.
std::string systemCause(sqlite3* handle, int code, const std::string& path) {
  const int primary = code & 0xFF;
  int error = 0;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) error = sqlite3_system_errno(handle);
  if (error == 0 && primary == SQLITE_READONLY) {
    struct stat status;
    if (stat(nativePathOf(path).get(), &status) != 0) error = errno;
  }
  if (error == 0) return "";
  char reason[256];
  vq_strerror(reason, sizeof reason, error);
  return std::string(" (") + reason + ")";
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
