#include "persistence/ColumnRenamer.h"

#include "persistence/CoerceCellValue.h"
#include "persistence/TableInterface.h"
#include "persistence/TableRewrite.h"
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

  rewriteRows(table, from, upgraded, [&](const TypedValuesImpl<8, 3>& row, TypedValuesImpl<8, 3>& fresh) {
    if (p >= row.size()) return;
    TypeDisc source = row.kindOf(p);
    TypeDisc target = upgraded.getTypes()[p] == ANY ? source : newKind_;
    fresh.setValue(p, target, coerceCellValue(row[p], source, target));
  });
}

}  // namespace com::veloq::zavuvivivu::persistence
