// ColumnAdder: the upgrader that inserts one new column right after a named
// column of a stored table, every stored row getting a given value in it.
// The receive connections' table uses it for "+parallel" after
// "+disconnectSlow".
//
//   CellValue no;
//   no.u = 0;
//   ColumnAdder adder("+parallel", BOOLEAN, "+disconnectSlow", BOOLEAN, no);
//   auto table = PersistInterface::singleton->openTable<IndependentObjectHeader>(schema, {&adder}, true);
//
// It applies when the stored schema lacks a compatible column of the new
// name and kind but has one of the "after" name and kind, and the target
// has the new column. The new column goes after every user column named
// exactly the "after" name with exactly the "after" kind; anything but one
// such column is PersistenceException "Upgrade error; wrong number of after
// columns for ColumnAdder".
//
// Thread safety: one adder serves one table open at a time, under
// "Persistence::dbMutex". A text value must outlive the adder.
#ifndef VQENGINE_PERSISTENCE_COLUMNADDER_H
#define VQENGINE_PERSISTENCE_COLUMNADDER_H

#include <optional>
#include <string>

#include "persistence/Upgrader.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

class ColumnAdder : public Upgrader {
 public:
  ColumnAdder(std::string name, TypeDisc kind, std::string afterName, TypeDisc afterKind, CellValue value);
  ~ColumnAdder() override;

  bool applies(const Schema& from, const Schema& to) override;
  Schema upgradeSchemaFrom(const Schema& from) override;
  void upgradeRow(const Row& old, Row& fresh) override;
  // "ColumnAdder: <new name> (after <after name>)".
  std::string toString() const override;

 private:
  std::string name_;
  TypeDisc kind_;
  std::string afterName_;
  TypeDisc afterKind_;
  CellValue value_;
  std::optional<Schema> from_;
  std::optional<Schema> upgraded_;
  unsigned insertedPosition_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
