/*
 * Moves one column of a stored table to a new name and, if asked, a new kind. upgradeSchemaFrom
 * has to run first: it stores both schemas and the column's position, which upgradeRow then reads
 * for each row. The column is replaced in place, so one position serves both the old and the new
 * row.
 */
#include "persistence/ColumnRenamer.h"

#include "runtime/CoerceCellValue.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Whether column p of schema is an Any column behind a Type column.
bool isTypedAny(const Schema& schema, unsigned p) {
  // The test p > 0 comes first because p is unsigned: at 0, p - 1 would wrap round to a huge
  // index.
  return p > 0 && p < schema.columnCount() && schema.getTypes()[p] == ANY && schema.getTypes()[p - 1] == TYPE;
}

// The ANY_TYPE_NAMES name of a kind an Any cell can hold.
const char* nameOfKind(TypeDisc kind) {
  switch (kind) {
    case FLOAT: return ANY_TYPE_NAMES[1];
    case INTEGER: return ANY_TYPE_NAMES[2];
    case BOOLEAN: return ANY_TYPE_NAMES[3];
    case REFERENCE: return ANY_TYPE_NAMES[4];
    case DECIMAL: return ANY_TYPE_NAMES[7];
    // A kind without a case of its own gets entry 0.
    default: return ANY_TYPE_NAMES[0];
  }
}

}  // namespace

ColumnRenamer::ColumnRenamer(const std::string& oldName, TypeDisc oldKind, const std::string& newName,
                             TypeDisc newKind)
    : oldName_(oldName), oldKind_(oldKind), newName_(newName), newKind_(newKind) {}

ColumnRenamer::~ColumnRenamer() = default;

std::string ColumnRenamer::toString() const {
  return "ColumnRenamer: " + oldName_ + ":" + Schema::typeDiscToString(oldKind_) + " to " + newName_ + ":" +
         Schema::typeDiscToString(newKind_);
}

bool ColumnRenamer::applies(const Schema& from, const Schema& to) {
  return from.findColumn(oldName_, oldKind_) >= 0 && to.findColumn(newName_, newKind_) >= 0;
}

Schema ColumnRenamer::upgradeSchemaFrom(const Schema& from) {
  from_.emplace(from);
  Schema upgraded(from.getName(), from.getHeaderType());
  // Header columns keep their stored kinds; only user columns are searched for the old name below.
  for (unsigned i = 0; i < from.headerCount(); ++i) upgraded.setHeaderColumnKind(i, from.getTypes()[i]);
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
  // upgraded_ is set only past this check, so when a renamer's first schema is refused, upgradeRow
  // still does nothing.
  if (replaced != 1) throw PersistenceException(from, "Upgrade error; wrong number of matching columns for ColumnRenamer");
  upgraded_.emplace(upgraded);
  return upgraded;
}

void ColumnRenamer::upgradeRow(const Row& old, Row& fresh) {
  if (!from_ || !upgraded_) return;
  copyMatchingColumns(*from_, *upgraded_, old, fresh);
  const unsigned p = renamedPosition_;
  // A row too short to hold the column is left as copyMatchingColumns made it.
  if (p >= old.size()) return;
  const bool sourceAny = isTypedAny(*from_, p);
  const TypeDisc source = sourceAny ? anyCellKind(old[p - 1].s) : from_->getTypes()[p];
  TypeDisc target = newKind_;
  // For example, a FLOAT column at position 3 that becomes an Any column behind a Type column gets
  // target FLOAT: cell 2 receives ANY_TYPE_NAMES[1] and cell 3 stays a FLOAT.
  if (isTypedAny(*upgraded_, p)) {
    if (sourceAny) {
      target = anyCellKind(old[p - 1].s);
    } else {
      // The old row has no kind name in front of the column: the value keeps
      // its kind, which the new Type cell now names.
      target = source;
      fresh.setValue(p - 1, TYPE, cellOfText(nameOfKind(source)));
    }
  }
  fresh.setValue(p, target, coerceCellValue(old[p], source, target));
}

}  // namespace com::veloq::zavuvivivu::persistence
