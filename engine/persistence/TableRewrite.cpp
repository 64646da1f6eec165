#include "persistence/TableRewrite.h"

#include <vector>

#include "persistence/CoerceCellValue.h"
#include "persistence/TableInterface.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Copies each cell of old whose column has a same-named compatible column
// in to, searching to from the count of columns matched so far.
void copyMatchingColumns(const Schema& from, const Schema& to, const TypedValuesImpl<8, 3>& old,
                         TypedValuesImpl<8, 3>& fresh) {
  unsigned matched = 0;
  for (unsigned j = 0; j < from.columnCount() && j < old.size(); ++j) {
    for (unsigned k = matched; k < to.columnCount(); ++k) {
      if (to.getNames()[k] == from.getNames()[j] && typeEquivalent(from.getTypes()[j], to.getTypes()[k])) {
        TypeDisc kind = to.getTypes()[k] == ANY ? old.kindOf(j) : to.getTypes()[k];
        fresh.setValue(k, kind, old[j]);
        ++matched;
        break;
      }
    }
  }
}

}  // namespace

void rewriteRows(TableInterface& table, const Schema& from, const Schema& to, const RowAdjustment& adjust) {
  std::vector<TypedValuesImpl<8, 3>> rows = table.readAllRows();
  std::vector<TypedValuesImpl<8, 3>> converted;
  converted.reserve(rows.size());
  for (auto& row : rows) {
    row.setTypes(from.getTypes().data());
    TypedValuesImpl<8, 3> fresh(to.getTypes().data());
    fresh.checkSize(to.columnCount());
    copyMatchingColumns(from, to, row, fresh);
    if (adjust) adjust(row, fresh);
    converted.push_back(std::move(fresh));
  }

  for (const auto& row : rows) {
    TypedValuesImpl<2, 2> key(from.getTypes().data());
    key.checkSize(from.headerCount());
    for (unsigned i = 0; i < from.headerCount() && i < row.size(); ++i) key.setValue(i, from.getTypes()[i], row[i]);
    table.removeRow(key);
  }
  table.setSchema(to);
  for (const auto& row : converted) table.updateRow(row);
}

}  // namespace com::veloq::zavuvivivu::persistence
