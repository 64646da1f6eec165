// TableRenamer: the upgrader that takes over a table stored under an older
// name and renames it to the name of the schema it is opened with, keeping
// its columns and rows. Event types use it for a monitor's globals, whose
// table was once named with "::top::" where the name now has "Global
// Variables".
//
//   TableRenamer renamer("m::top::", schema);       // schema named "m.Global Variables"
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&renamer}, false);
//
// The store asks storedName() when no table of the wanted name exists and
// hands the table stored under it to upgrade(); the store's other checks
// (and the upgraders after this one) then apply to the renamed table.
// upgrade() changes nothing for a table of any other name.
//
// Thread safety: called under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_TABLERENAMER_H
#define VQENGINE_PERSISTENCE_TABLERENAMER_H

#include <string>

#include "persistence/Upgrader.h"

namespace com::veloq::zavuvivivu::persistence {

class TableRenamer : public Upgrader {
 public:
  TableRenamer(std::string oldName, const Schema& schema);
  ~TableRenamer() override;

  // "TableRenamer: <old name> to <new name>".
  const char* getName() const override { return description_.c_str(); }
  void upgrade(TableInterface& table, const Schema& wanted) override;
  std::string storedName() const override { return oldName_; }

 private:
  std::string oldName_;
  std::string description_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
