// Table: a BaseTable whose rows are keyed by a header class (ObjectHeader,
// IndependentObjectHeader, ...). It adds no fields, only the typed
// operations:
//
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {}, false);
//   TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
//   values.setValue(0, INTEGER, cellOf(42));
//   ObjectHeader header(instance, object->getObjId());
//   table->updateRow(header, std::move(values));   // copied; caller clears
//
// A Header class has `static constexpr HeaderType headerType`,
// `setValues(row) const` writing its cells, and `static Header
// fromCells(const CellValue*)` reading decoded header cells.
//
// Thread safety: as BaseTable; updateRow and removeRow may run on any number
// of threads at once.
#ifndef VQENGINE_RUNTIME_TABLE_H
#define VQENGINE_RUNTIME_TABLE_H

#include <memory>

#include "runtime/BaseTable.h"

namespace com::veloq::zavuvivivu::persistence {

template <typename Header>
class Table : public BaseTable {
 public:
  using BaseTable::BaseTable;

  // Queues the full row of the header's key: header cells, then a deep copy
  // of values' cells (kinds: the schema's user columns). values is copied,
  // not taken.
  void updateRow(Header& header, TypedValuesImpl<8, 1>&& values) {
    UpdateEntry* entry = newUpdateEntry();
    header.setValues(entry->row);
    fillUserCells(entry, values);
    pushUpdate(entry);
  }

  // Queues the deletion of the row with the header's key.
  void removeRow(Header& header) {
    TypedValuesImpl<2, 2> key = newRemovalKey();
    header.setValues(key);
    BaseTable::removeRow(std::move(key));
  }
  using BaseTable::removeRow;

  // Hands every row of the store table, in the store's order, to
  // recoverer.recover(header, std::move(userValues), table). The rows are
  // read under "Persistence::dbMutex"; the recoverer runs without it, so it
  // may open tables. A malformed "r:" header cell raises
  // PersistenceException.
  template <typename Recoverer>
  void recoverObjects(Recoverer& recoverer) {
    for (auto& row : readAllRows()) recoverRow(recoverer, row);
  }

  // Hands one stored row (as readAllRows gives it) to
  // recoverer.recover(header, std::move(userValues), table).
  template <typename Recoverer>
  void recoverRow(Recoverer& recoverer, const TypedValuesImpl<8, 3>& row) {
    const Schema& schema = getSchema();
    const unsigned headerCount = schema.headerCount();
    std::vector<CellValue> headerCells(headerCount);
    decodeHeader(row, headerCells.data());
    Header header = Header::fromCells(headerCells.data());
    TypedValuesImpl<8, 1> values(schema.userTypes());
    const unsigned stored = row.size() > headerCount ? row.size() - headerCount : 0;
    const unsigned userCells = stored < schema.userColumnCount() ? stored : schema.userColumnCount();
    values.checkSize(userCells);
    for (unsigned i = 0; i < userCells; ++i) values.setValue(i, schema.userTypes()[i], row[headerCount + i]);
    recoverer.recover(header, std::move(values), *this);
  }
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
