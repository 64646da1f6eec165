// RowIterator: a forward walk over rows read from one store table
// (TableInterface::queryAll, queryByKey).
//
//   std::unique_ptr<RowIterator> it(table->queryAll());
//   for (; it->valid(); ++*it) use(it->values());
//
// An iterator starts on its first row (or is invalid when there is none).
// values() is a deep copy of the current row with the table's column kinds.
//
// Thread safety: none. Iterators of one table and query kind share the
// table's prepared statement: use one at a time and delete it before the
// next query of the same kind.
#ifndef VQENGINE_RUNTIME_ROWITERATOR_H
#define VQENGINE_RUNTIME_ROWITERATOR_H

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class RowIterator {
 public:
  RowIterator() = default;
  virtual ~RowIterator();
  RowIterator(const RowIterator&) = delete;
  RowIterator& operator=(const RowIterator&) = delete;

  // Whether the iterator stands on a row.
  virtual bool valid() const = 0;
  // Steps to the next row; past the last one the iterator becomes invalid.
  virtual RowIterator& operator++() = 0;
  // A copy of the current row; only while valid().
  virtual TypedValuesImpl<8, 3> values() const = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
