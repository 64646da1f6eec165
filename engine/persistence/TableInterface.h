// TableInterface: one table of the persistence store, as the table front
// ends (BaseTable) and the store's snapshot see it.
//
// A store table reads and writes full rows (header cells, then user cells,
// with the kinds of its schema) and deletes rows by removal key (the header
// cells). A row is identified by its header cells: writing a row replaces
// the row of the same key. Implementations: MemoryTable (in memory) and the
// database store's tables.
//
// Thread safety: callers hold "Persistence::dbMutex" or are the persistence
// thread's commit; implementations need no lock of their own.
#ifndef VQENGINE_PERSISTENCE_TABLEINTERFACE_H
#define VQENGINE_PERSISTENCE_TABLEINTERFACE_H

#include <vector>

#include "runtime/Schema.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class TableInterface {
 public:
  virtual ~TableInterface();

  // The schema the table has in the store.
  virtual const Schema& getSchema() const = 0;
  // Takes the store's schema to `schema` (an upgrade step); rows keep their
  // cells.
  virtual void setSchema(const Schema& schema) = 0;
  // Inserts the row, or replaces the row with the same header cells.
  virtual void updateRow(const TypedValuesImpl<8, 3>& row) = 0;
  // Deletes the row whose header cells are the key's; no row, no effect.
  virtual void removeRow(const TypedValuesImpl<2, 2>& key) = 0;
  // Deep copies of all rows, in the store's order.
  virtual std::vector<TypedValuesImpl<8, 3>> readAllRows() = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
