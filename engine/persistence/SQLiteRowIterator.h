// SQLiteRowIterator: the rows of one query of an SQLite store table, read
// as the statement steps.
//
// It steps a statement that its table owns and resets it when destroyed;
// iterators of one table and query kind share that statement (see
// RowIterator).
//
// Thread safety: none.
#ifndef VQENGINE_PERSISTENCE_SQLITEROWITERATOR_H
#define VQENGINE_PERSISTENCE_SQLITEROWITERATOR_H

#include "runtime/RowIterator.h"
#include "sqlite/Statement.h"

namespace com::veloq::zavuvivivu::persistence {

class Schema;

class SQLiteRowIterator : public RowIterator {
 public:
  // Steps once to stand on the first row.
  SQLiteRowIterator(const SQLite::Statement& statement, const Schema& schema);
  ~SQLiteRowIterator() override;

  bool valid() const override { return valid_; }
  RowIterator& operator++() override;
  // The current row with the schema's kinds; a damaged cell raises
  // PersistenceException.
  TypedValuesImpl<8, 3> values() const override;

 private:
  const SQLite::Statement& statement_;
  const Schema& schema_;
  bool valid_ = false;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
