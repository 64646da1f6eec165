// SplitTable: the upgrader that moves every row of an old table into one of
// two new tables and drops the old table. A row function chooses the
// target of each row and fills its new form:
//
//   SplitTable split(oldSchema, bestEffortSchema, reliableSchema);
//   split.upgrade([](const Upgrader::Row& old, Upgrader::Row& fresh) {
//     ...               // fresh is sized and typed for the first target
//     return true;      // true: the first target, false: the second
//   });
//
// A store without the old table, or with an empty one, is left as it is and
// nothing is logged. The old table goes only after every row was written;
// the rows and the drop become durable with the store's next commit. A
// stored old table whose columns differ from the source schema raises the
// store's SchemaMismatchException.
//
// Thread safety: takes "Persistence::dbMutex" for the whole move.
#ifndef VQENGINE_PERSISTENCE_SPLITTABLE_H
#define VQENGINE_PERSISTENCE_SPLITTABLE_H

#include <memory>
#include <string>

#include "persistence/PersistInterface.h"
#include "runtime/RowIterator.h"
#include "runtime/TableInterface.h"
#include "persistence/Upgrader.h"
#include "runtime/Schema.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::persistence {

class SplitTable : public Upgrader {
 public:
  SplitTable(Schema source, Schema targetA, Schema targetB);
  ~SplitTable() override;

  // "SplitTable upgrader".
  std::string toString() const override;

  template <typename RowUpgrader>
  void upgrade(RowUpgrader rowUpgrader) {
    AutoMutex held(PersistInterface::singleton);
    std::shared_ptr<TableInterface> source = openSourceTable(source_);
    std::unique_ptr<RowIterator> rows(source->queryAll());
    if (!rows->valid()) return;
    logUpgrading(source_, this);
    std::shared_ptr<TableInterface> targetA = openTargetTable(targetA_);
    std::shared_ptr<TableInterface> targetB = openTargetTable(targetB_);
    for (; rows->valid(); ++*rows) {
      const Row old = rows->values();
      Row fresh(targetA_.getTypes().data());
      fresh.checkSize(targetA_.columnCount());
      if (rowUpgrader(old, fresh)) {
        targetA->updateRow(std::move(fresh));
      } else {
        targetB->updateRow(std::move(fresh));
      }
    }
    rows.reset();
    deleteTable(source_);
  }

 private:
  // The stored table of schema's name for reading (empty when missing).
  static std::shared_ptr<TableInterface> openSourceTable(const Schema& schema);
  // The table of schema's name, created when missing, ready for writing.
  static std::shared_ptr<TableInterface> openTargetTable(const Schema& schema);
  static void deleteTable(const Schema& schema);

  const Schema source_;
  const Schema targetA_;
  const Schema targetB_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
