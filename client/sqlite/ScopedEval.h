// ScopedEval: holds a statement for one evaluation; when it ends the
// statement is reset and its bindings cleared, errors ignored (the
// evaluation has reported its own).
//
//   Statement statement(db, sql);
//   ScopedEval eval(statement);
//   statement.step();
//
// Thread safety: as Statement.
#ifndef VQCLIENT_SQLITE_SCOPEDEVAL_H
#define VQCLIENT_SQLITE_SCOPEDEVAL_H

#include <exception>

#include "sqlite/Statement.h"

namespace com::veloq::SQLite {

class ScopedEval {
 public:
  explicit ScopedEval(const Statement& statement) : statement_(statement) {}
  ~ScopedEval() {
    try {
      statement_.reset();
    } catch (const std::exception&) {
    }
    try {
      statement_.clearBindings();
    } catch (const std::exception&) {
    }
  }
  ScopedEval(const ScopedEval&) = delete;
  ScopedEval& operator=(const ScopedEval&) = delete;

 private:
  const Statement& statement_;
};

}  // namespace com::veloq::SQLite

#endif
