#include "persistence/ColumnRenamer.h"

#include <vector>

#include "persistence/CoerceCellValue.h"
#include "persistence/TableInterface.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Whether schema has a column named name whose kind is compatible with kind.
bool hasCompatibleColumn(const Schema& schema, const std::string& name, TypeDisc kind) {
  for (unsigned i = 0; i < schema.columnCount(); ++i) {
    if (schema.getNames()[i] == name && typeEquivalent(kind, schema.getTypes()[i])) return true;
  }
  return false;
}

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

ColumnRenamer::ColumnRenamer(const std::string& oldName, TypeDisc oldKind, const std::string& newName,
                             TypeDisc newKind)
    : oldName_(oldName),
      oldKind_(oldKind),
      newName_(newName),
      newKind_(newKind),
      description_("ColumnRenamer: " + oldName + ":" + Schema::typeDiscToString(oldKind) + " to " + newName + ":" +
                   Schema::typeDiscToString(newKind)) {}

ColumnRenamer::~ColumnRenamer() = default;

bool ColumnRenamer::applies(const Schema& from, const Schema& to) const {
  return hasCompatibleColumn(from, oldName_, oldKind_) && hasCompatibleColumn(to, newName_, newKind_);
}

Schema ColumnRenamer::upgradeSchemaFrom(const Schema& from) {
  Schema upgraded(from.getName(), from.getHeaderType());
  unsigned replaced = 0;
  for (unsigned i = from.headerCount(); i < from.columnCount(); ++i) {
    if (from.getNames()[i] == oldName_ && typeEquivalent(oldKind_, from.getTypes()[i])) {
      upgraded.addUserColumn(newName_, newKind_);
      renamedPosition_ = i;
      ++replaced;
    } else {
      upgraded.addUserColumn(from.getNames()[i], from.getTypes()[i]);
    }
  }
  if (replaced != 1) throw PersistenceException(from, "Upgrade error; wrong number of matching columns for ColumnRenamer");
  return upgraded;
}

void ColumnRenamer::upgrade(TableInterface& table, const Schema& wanted) {
  const Schema from = table.getSchema();
  if (!applies(from, wanted)) return;
  const Schema upgraded = upgradeSchemaFrom(from);
  const unsigned p = renamedPosition_;

  // Convert every row before the table changes, so that a cell that cannot
  // be converted leaves the table as it was.
  std::vector<TypedValuesImpl<8, 3>> rows = table.readAllRows();
  std::vector<TypedValuesImpl<8, 3>> converted;
  converted.reserve(rows.size());
  for (auto& row : rows) {
    row.setTypes(from.getTypes().data());
    TypedValuesImpl<8, 3> fresh(upgraded.getTypes().data());
    fresh.checkSize(upgraded.columnCount());
    copyMatchingColumns(from, upgraded, row, fresh);
    if (p < row.size()) {
      TypeDisc source = row.kindOf(p);
      TypeDisc target = upgraded.getTypes()[p] == ANY ? source : newKind_;
      fresh.setValue(p, target, coerceCellValue(row[p], source, target));
    }
    converted.push_back(std::move(fresh));
  }

  for (const auto& row : rows) {
    TypedValuesImpl<2, 2> key(from.getTypes().data());
    key.checkSize(from.headerCount());
    for (unsigned i = 0; i < from.headerCount() && i < row.size(); ++i) key.setValue(i, from.getTypes()[i], row[i]);
    table.removeRow(key);
  }
  table.setSchema(upgraded);
  for (const auto& row : converted) table.updateRow(row);
}

}  // namespace com::veloq::zavuvivivu::persistence
