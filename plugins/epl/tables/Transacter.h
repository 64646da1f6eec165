// SQLite::Transacter: the transactions of a writable file store. A
// persistence job takes one Lock for every table it writes and commits
// once at the end; a Lock destroyed without commit rolls back, so a job
// that fails half-way leaves the file as it was. Outside these the
// connection is in autocommit mode.
//
// State: 0 no transaction, 1 open, 2 committed.
// Thread safety: used by the job-queue thread only (one job at a time).
#ifndef PLUGINS_EPL_TABLES_TRANSACTER_H
#define PLUGINS_EPL_TABLES_TRANSACTER_H

#include "sqlite/Statement.h"

namespace com::veloq::storage_plugin::SQLite {

class Transacter {
 public:
  class Lock;

  explicit Transacter(const com::veloq::SQLite::Database& database);
  int state() const { return state_; }

 private:
  com::veloq::SQLite::Statement begin_;
  com::veloq::SQLite::Statement commit_;
  com::veloq::SQLite::Statement rollback_;
  int state_ = 0;
};

class Transacter::Lock {
 public:
  // Begins a transaction; the SQLite error when that fails.
  explicit Lock(Transacter& transacter);
  // Rolls back unless committed, ignoring rollback errors.
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void commit();

 private:
  Transacter& transacter_;
};

}  // namespace com::veloq::storage_plugin::SQLite

#endif
