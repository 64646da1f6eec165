/*
 * Wraps BEGIN, COMMIT and ROLLBACK in a scoped lock, whose state decides at destruction whether a
 * rollback is due.
 */
#include "Transacter.h"

#include <exception>

#include "sqlite/ScopedEval.h"

namespace com::veloq::storage_plugin::SQLite {

namespace {

void stepOnce(const com::veloq::SQLite::Statement& statement) {
  com::veloq::SQLite::ScopedEval eval(statement);
  statement.step();
}

}  // namespace

Transacter::Transacter(const com::veloq::SQLite::Database& database)
    : begin_(database, "BEGIN TRANSACTION"),
      commit_(database, "COMMIT TRANSACTION"),
      rollback_(database, "ROLLBACK TRANSACTION") {}

Transacter::Lock::Lock(Transacter& transacter) : transacter_(transacter) {
  stepOnce(transacter.begin_);
  // Set only after BEGIN succeeds. If it throws, the destructor does not run and the state stays
  // 0.
  transacter.state_ = 1;
}

Transacter::Lock::~Lock() {
  if (transacter_.state_ == 1) {
    try {
      stepOnce(transacter_.rollback_);
    } catch (const std::exception&) {
      // The job reports its own error; a failed rollback adds nothing.
    }
  }
  transacter_.state_ = 0;
}

void Transacter::Lock::commit() {
  stepOnce(transacter_.commit_);
  // A failed COMMIT throws before this line, so the state stays 1 and the destructor rolls back.
  transacter_.state_ = 2;
}

}  // namespace com::veloq::storage_plugin::SQLite
