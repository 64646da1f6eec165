#include "persistence/TableRenamer.h"

#include <utility>

#include "persistence/TableInterface.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

TableRenamer::TableRenamer(std::string oldName, const Schema& schema)
    : oldName_(std::move(oldName)), description_("TableRenamer: " + oldName_ + " to " + schema.getName()) {}

TableRenamer::~TableRenamer() = default;

void TableRenamer::upgrade(TableInterface& table, const Schema& wanted) {
  const Schema& from = table.getSchema();
  if (from.getName() != oldName_) return;
  Schema renamed(wanted.getName(), from.getHeaderType());
  for (unsigned i = 0; i < from.headerCount(); ++i) renamed.setHeaderColumnKind(i, from.getTypes()[i]);
  for (unsigned i = from.headerCount(); i < from.columnCount(); ++i) {
    renamed.addUserColumn(from.getNames()[i], from.getTypes()[i]);
  }
  table.setSchema(renamed);
}

}  // namespace com::veloq::zavuvivivu::persistence
