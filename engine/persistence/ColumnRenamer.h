// ColumnRenamer: the upgrader that renames one user column of a stored
// table, converting its cells when the kind changes too. Listener tables use
// it to carry their old "expressionId" and "Listener" columns to
// "+expressionId" and "+Listener".
//
//   ColumnRenamer renamer("expressionId", REFERENCE, "+expressionId", REFERENCE);
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&renamer}, true);
//
// It applies when the stored schema has a column of the old name whose kind
// is compatible with the old kind (typeEquivalent) and the target has one of
// the new name and kind. Exactly one stored user column must match, else
// PersistenceException "Upgrade error; wrong number of matching columns for
// ColumnRenamer". The renamed cell is converted with coerceCellValue (a
// failure raises TypeMismatchException). An Any column behind a Type column
// takes its kind from the old row's Type cell; an Any target whose old row
// has no Type cell in front keeps the source kind and gets that kind's name
// written into the new Type cell.
//
// Thread safety: one renamer serves one table open at a time; it is called
// under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_COLUMNRENAMER_H
#define VQENGINE_PERSISTENCE_COLUMNRENAMER_H

#include <optional>
#include <string>

#include "persistence/Upgrader.h"
#include "runtime/Schema.h"
#include "runtime/TypeDisc.h"

namespace com::veloq::zavuvivivu::persistence {

class ColumnRenamer : public Upgrader {
 public:
  ColumnRenamer(const std::string& oldName, TypeDisc oldKind, const std::string& newName, TypeDisc newKind);
  ~ColumnRenamer() override;

  bool applies(const Schema& from, const Schema& to) override;
  // from with the matching column renamed; remembers from and the renamed
  // column's position among all columns.
  Schema upgradeSchemaFrom(const Schema& from) override;
  void upgradeRow(const Row& old, Row& fresh) override;
  // "ColumnRenamer: <old name>:<old kind> to <new name>:<new kind>".
  std::string toString() const override;

 private:
  std::string oldName_;
  TypeDisc oldKind_;
  std::string newName_;
  TypeDisc newKind_;
  std::optional<Schema> from_;
  std::optional<Schema> upgraded_;
  unsigned renamedPosition_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
