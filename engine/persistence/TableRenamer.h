// TableRenamer: the upgrader that moves a table stored under an older name
// into the table of its new name. Event types use it for tables named in an
// older layout.
//
//   TableRenamer renamer(oldName, schema);
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&renamer}, true);
//
// On construction it opens the stored old table (the old name with the new
// schema's columns), if there is one. When that table holds rows, the
// pre-open check sends the open down the upgrade path (a
// SchemaMismatchException "table renamed" carrying the old table), which
// reads the old rows and moves them into the new table; the renamer then
// drops the old table when it is destroyed. An empty old table stays.
//
// Thread safety: called under "Persistence::dbMutex" (construct and destroy
// it there too when the store is shared).
#ifndef VQENGINE_PERSISTENCE_TABLERENAMER_H
#define VQENGINE_PERSISTENCE_TABLERENAMER_H

#include <cstdint>
#include <memory>
#include <string>

#include "persistence/Upgrader.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

class TableInterface;

class TableRenamer : public Upgrader {
 public:
  TableRenamer(std::string oldName, const Schema& schema);
  ~TableRenamer() override;

  bool preOpenCheck(const Schema& expected) override;
  // from is the old-name schema.
  bool applies(const Schema& from, const Schema& to) override;
  // A copy of the new schema.
  Schema upgradeSchemaFrom(const Schema& from) override;
  void upgradeRow(const Row& old, Row& fresh) override;
  // "TableRenamer: <old name> to <new name>".
  std::string toString() const override;

 private:
  std::string oldName_;
  Schema oldSchema_;
  Schema newSchema_;
  std::shared_ptr<TableInterface> oldTable_;
  // Old rows converted for the new table; the old table is dropped only
  // when the new table holds at least as many.
  int64_t movedRows_ = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
