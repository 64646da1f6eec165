/*
 * Inserts one column with a fixed value directly behind a named column. upgradeSchemaFrom rebuilds
 * the schema and records where the new column landed; upgradeRow then copies the old cells and
 * writes the value at that position, so it does nothing until the schema step has succeeded.
 */
#include "persistence/ColumnAdder.h"

#include <utility>

#include "runtime/CoerceCellValue.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

ColumnAdder::ColumnAdder(std::string name, TypeDisc kind, std::string afterName, TypeDisc afterKind, CellValue value)
    : name_(std::move(name)), kind_(kind), afterName_(std::move(afterName)), afterKind_(afterKind), value_(value) {}

ColumnAdder::~ColumnAdder() = default;

std::string ColumnAdder::toString() const { return "ColumnAdder: " + name_ + " (after " + afterName_ + ")"; }

// Both name and kind must match: a stored column of the same name but another kind does not count
// as present.
bool ColumnAdder::applies(const Schema& from, const Schema& to) {
  return from.findColumn(name_, kind_) < 0 && from.findColumn(afterName_, afterKind_) >= 0 &&
         to.findColumn(name_, kind_) >= 0;
}

Schema ColumnAdder::upgradeSchemaFrom(const Schema& from) {
  from_.emplace(from);
  Schema upgraded(from.getName(), from.getHeaderType());
  for (unsigned i = 0; i < from.headerCount(); ++i) upgraded.setHeaderColumnKind(i, from.getTypes()[i]);
  unsigned inserted = 0;
  for (unsigned i = from.headerCount(); i < from.columnCount(); ++i) {
    upgraded.addUserColumn(from.getNames()[i], from.getTypes()[i]);
    if (from.getNames()[i] == afterName_ && from.getTypes()[i] == afterKind_) {
      upgraded.addUserColumn(name_, kind_);
      // Taken right after the append, when the new column is the last one; later columns do not
      // shift it.
      insertedPosition_ = upgraded.columnCount() - 1;
      ++inserted;
    }
  }
  // Zero means the column to insert behind is missing, two or more that it is ambiguous. Throwing
  // here leaves upgraded_ unset on a first call.
  if (inserted != 1) throw PersistenceException("Upgrade error; wrong number of after columns for ColumnAdder");
  upgraded_.emplace(upgraded);
  return upgraded;
}

void ColumnAdder::upgradeRow(const Row& old, Row& fresh) {
  if (!from_ || !upgraded_) return;
  copyMatchingColumns(*from_, *upgraded_, old, fresh);
  fresh.setValue(insertedPosition_, kind_, value_);
}

}  // namespace com::veloq::zavuvivivu::persistence
