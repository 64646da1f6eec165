// Statement: preparation, binding, stepping and column readers.
#include "sqlite/Statement.h"

#include <sqlite3.h>

#include <climits>

#include "sqlite/ConnectionLock.h"

namespace com::veloq::SQLite {

namespace {

// SQLite reads a negative length as "up to the terminator", which would run
// past a text that has none; longer values are refused as too big instead.
bool fitsInt(uint64_t bytes) { return bytes <= INT_MAX; }

// Finalises a prepared statement. It holds a copy of the connection, so that
// the connection cannot close (and, refused while statements live, stay open
// for good) before the statement is finalised, whatever order a Statement's
// members are assigned or destroyed in.
struct Finalize {
  Database db;
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

}  // namespace

Statement::Statement(const Database& db, const std::string& sql) : db_(db) {
  ConnectionLock held(db_.get());
  // A length that does not fit an int would wrap and prepare a short prefix.
  if (!fitsInt(sql.size() + 1)) check(SQLITE_TOOBIG);
  prepare(sql.c_str(), static_cast<int>(sql.size() + 1), nullptr);
}

Statement::Statement(const Database& db, const char* sql, const char** tail) : db_(db) {
  prepare(sql, -1, tail);
}

void Statement::prepare(const char* sql, int length, const char** tail) {
  ConnectionLock held(db_.get());
  sqlite3_stmt* handle = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), sql, length, &handle, tail);
  statement_.reset(handle, Finalize{db_});
  check(rc);
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) db_.throwResult(rc);
}

void Statement::bind(int index, int64_t value) const {
  ConnectionLock held(db_.get());
  check(sqlite3_bind_int64(get(), index, value));
}

void Statement::bind(int index, int value) const {
  ConnectionLock held(db_.get());
  check(sqlite3_bind_int64(get(), index, value));
}

void Statement::bind(int index, double value) const {
  ConnectionLock held(db_.get());
  check(sqlite3_bind_double(get(), index, value));
}

void Statement::bind(int index, bool value) const {
  ConnectionLock held(db_.get());
  check(sqlite3_bind_int(get(), index, value ? 1 : 0));
}

void Statement::bind(int index, decimal64 value) const {
  ConnectionLock held(db_.get());
  check(sqlite3_bind_int64(get(), index, static_cast<sqlite3_int64>(value.bits())));
}

void Statement::bind(int index, const StringRef& value) const {
  ConnectionLock held(db_.get());
  if (!fitsInt(value.length)) check(SQLITE_TOOBIG);
  check(sqlite3_bind_text(get(), index, value.text, static_cast<int>(value.length), SQLITE_STATIC));
}

void Statement::bindCopy(int index, const StringRef& value) const {
  ConnectionLock held(db_.get());
  if (!fitsInt(value.length)) check(SQLITE_TOOBIG);
  check(sqlite3_bind_text(get(), index, value.text, static_cast<int>(value.length), SQLITE_TRANSIENT));
}

void Statement::bind(int index, const WStringRef& value) const {
  ConnectionLock held(db_.get());
  uint64_t bytes = uint64_t{value.length} * 2;
  if (!fitsInt(bytes)) check(SQLITE_TOOBIG);
  check(sqlite3_bind_text16(get(), index, value.text, static_cast<int>(bytes), SQLITE_STATIC));
}

void Statement::bind(int index, const BlobRef& value) const {
  ConnectionLock held(db_.get());
  if (!fitsInt(value.length)) check(SQLITE_TOOBIG);
  // SQLite binds NULL for a null pointer, but no bytes are still a blob.
  const void* data = value.data != nullptr || value.length != 0 ? value.data : "";
  check(sqlite3_bind_blob(get(), index, data, static_cast<int>(value.length), SQLITE_STATIC));
}

int Statement::step() const {
  if (get() == nullptr) return SQLITE_DONE;  // the text held no statement
  ConnectionLock held(db_.get());
  int rc = sqlite3_step(get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK) db_.throwResult(rc);
  return rc;
}

void Statement::clearBindings() const {
  if (get() == nullptr) return;
  ConnectionLock held(db_.get());
  check(sqlite3_clear_bindings(get()));
}

void Statement::reset() const {
  if (get() == nullptr) return;
  ConnectionLock held(db_.get());
  check(sqlite3_reset(get()));
}

int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(get(), column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(get(), column); }

decimal64 Statement::columnDecimal64(int column) const {
  return decimal64::fromBits(static_cast<uint64_t>(sqlite3_column_int64(get(), column)));
}

StringRef Statement::columnText(int column) const {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(get(), column));
  return StringRef(text, static_cast<uint32_t>(sqlite3_column_bytes(get(), column)));
}

BlobRef Statement::columnBlob(int column) const {
  const void* data = sqlite3_column_blob(get(), column);
  return BlobRef(data, static_cast<uint32_t>(sqlite3_column_bytes(get(), column)));
}

}  // namespace com::veloq::SQLite
