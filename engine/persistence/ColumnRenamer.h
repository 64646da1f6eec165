// ColumnRenamer: the upgrader that renames one user column of a stored
// table, converting its cells when the kind changes too. Listener tables use
// it to carry their old "expressionId" and "Listener" columns to
// "+expressionId" and "+Listener".
//
//   ColumnRenamer renamer("expressionId", REFERENCE, "+expressionId", REFERENCE);
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&renamer}, false);
//
// upgrade() does nothing unless the stored schema has a column of the old
// name whose kind is compatible with the old kind (typeEquivalent) and the
// wanted schema has one of the new name and kind. Then every such stored
// column is renamed; more or fewer than one raises PersistenceException
// "Upgrade error; wrong number of matching columns for ColumnRenamer". Every
// stored row is rewritten: cells of same-named compatible columns are kept,
// the renamed cell is converted with coerceCellValue (a failure raises
// TypeMismatchException and leaves the table unchanged). An Any target
// keeps the source cell under the kind its Type cell names.
//
// Thread safety: one renamer serves one table open at a time; it is called
// under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_COLUMNRENAMER_H
#define VQENGINE_PERSISTENCE_COLUMNRENAMER_H

#include <string>

#include "persistence/Upgrader.h"
#include "runtime/TypeDisc.h"

namespace com::veloq::zavuvivivu::persistence {

class ColumnRenamer : public Upgrader {
 public:
  ColumnRenamer(const std::string& oldName, TypeDisc oldKind, const std::string& newName, TypeDisc newKind);
  ~ColumnRenamer() override;

  // "ColumnRenamer: <old name>:<old kind> to <new name>:<new kind>".
  const char* getName() const override { return description_.c_str(); }
  void upgrade(TableInterface& table, const Schema& wanted) override;

  // Whether the stored schema from can be carried towards to.
  bool applies(const Schema& from, const Schema& to) const;
  // from with the matching column renamed; sets the renamed column's
  // position among all columns.
  Schema upgradeSchemaFrom(const Schema& from);

 private:
  std::string oldName_;
  TypeDisc oldKind_;
  std::string newName_;
  TypeDisc newKind_;
  std::string description_;
  unsigned renamedPosition_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
