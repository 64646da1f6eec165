// TableInterface: one table of the persistence store as the database keeps
// it, reached by the table front ends (BaseTable) and the store's front
// (PersistInterface).
//
// A row is a full row: the header cells (its key), then the user cells, with
// the kinds of the table's schema. Writing a row replaces the row of the
// same key. A table is inactive until activate(): an inactive table reads
// as empty, counts 0 rows and must not be written.
//
//   std::unique_ptr<RowIterator> rows(table->queryAll());
//   table->activate();
//   table->updateRow(std::move(row));
//
// Thread safety: none of its own; callers hold "Persistence::dbMutex" (or
// are the persistence thread's commit, which does).
#ifndef VQENGINE_RUNTIME_TABLEINTERFACE_H
#define VQENGINE_RUNTIME_TABLEINTERFACE_H

#include <cstdint>

#include "runtime/RowIterator.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class TableInterface {
 public:
  TableInterface() = default;
  virtual ~TableInterface();
  TableInterface(const TableInterface&) = delete;
  TableInterface& operator=(const TableInterface&) = delete;

  // A new iterator over all rows, owned by the caller.
  virtual RowIterator* queryAll() const = 0;
  // A new iterator on the row whose header cells are the key's (invalid
  // when there is none), owned by the caller.
  virtual RowIterator* queryByKey(const TypedValuesImpl<2, 2>& key) = 0;
  // Inserts the row, or replaces the row with the same key.
  virtual void updateRow(TypedValuesImpl<8, 3>&& row) = 0;
  // Deletes the row with that key; no row, no effect.
  virtual void removeRow(TypedValuesImpl<2, 2>&& key) = 0;
  // Makes the table ready for writing; again on an active table it
  // prepares anew. Only for a table the database holds.
  virtual void activate() = 0;
  virtual int64_t countRows() = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
