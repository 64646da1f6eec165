// Backup: the lock check and the copy steps.
#include "sqlite/Backup.h"

#include <sqlite3.h>

#include "sqlite/Statement.h"

namespace com::veloq::SQLite {

namespace {

void execute(const Database& db, const char* sql) { Statement(db, std::string(sql)).step(); }

// Used while another error is already on its way out, so a failure here is
// not reported.
void rollBackQuietly(const Database& db) noexcept {
  sqlite3* handle = db.get();
  if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Ends a backup. It holds copies of both connections: neither can close (and,
// refused while a backup lives, stay open for good) before the backup ends,
// whatever order a Backup's members are assigned or destroyed in.
struct Finish {
  Database source;
  Database destination;
  void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

}  // namespace

Backup::Backup(const Database& source, const Database& destination) : source_(source), destination_(destination) {
  verifyBoth();
  sqlite3_backup* handle = sqlite3_backup_init(destination_.get(), "main", source_.get(), "main");
  if (handle == nullptr) destination_.doThrow();
  backup_.reset(handle, Finish{source_, destination_});
}

void Backup::verifyBoth() {
  execute(source_, "BEGIN EXCLUSIVE TRANSACTION");
  // A refusal on the destination must not leave the caller's source
  // connection holding an exclusive lock inside an open transaction.
  try {
    execute(destination_, "BEGIN EXCLUSIVE TRANSACTION");
    try {
      execute(destination_, "COMMIT");
    } catch (...) {
      rollBackQuietly(destination_);
      throw;
    }
    execute(source_, "COMMIT");
  } catch (...) {
    rollBackQuietly(source_);
    throw;
  }
}

int Backup::step(int pages) const {
  int rc = sqlite3_backup_step(backup_.get(), pages);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) destination_.throwResult(rc);
  return rc;
}

}  // namespace com::veloq::SQLite
