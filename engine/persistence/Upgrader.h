// Upgrader: a strategy that carries a stored table towards the schema its
// owner now opens it with (PersistInterface::openTableImpl).
//
// openTableImpl first gives every upgrader a pre-open check (true: the
// upgrader has upgraded the stored table in place). When the stored table
// still mismatches, it chains the upgraders whose applies(current, expected)
// holds: each gives the next schema (upgradeSchemaFrom) and converts every
// stored row to it (upgradeRow, the new row already sized and typed for the
// next schema), until the stored schema has become the expected one.
//
//   ColumnRenamer renamer("expressionId", REFERENCE, "+expressionId", REFERENCE);
//   auto table = PersistInterface::singleton->openTable<ObjectHeader>(schema, {&renamer}, true);
//
// The first upgrade of a process backs the database up (doingUpgrade).
// Upgraders are owned by the caller of openTable; several remember the
// schemas they were last given, so one upgrader serves one open at a time.
//
// Thread safety: called under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_UPGRADER_H
#define VQENGINE_PERSISTENCE_UPGRADER_H

#include <string>

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class Schema;

class Upgrader {
 public:
  using Row = TypedValuesImpl<8, 3>;

  Upgrader() = default;
  Upgrader(const Upgrader&) = delete;
  Upgrader& operator=(const Upgrader&) = delete;

  // Runs before the table is verified; true when the stored table was
  // upgraded in place. May raise SchemaMismatchException to send the open
  // down the upgrade path. Base: false.
  virtual bool preOpenCheck(const Schema& expected);
  // Whether this upgrader carries a table from schema from towards to.
  // Base: false.
  virtual bool applies(const Schema& from, const Schema& to);
  // The schema after this upgrader's step from from. Base: from.
  virtual Schema upgradeSchemaFrom(const Schema& from);
  // Fills fresh (sized and typed for the upgraded schema) from old. Every
  // upgrader whose applies can hold overrides it.
  virtual void upgradeRow(const Row& old, Row& fresh);
  virtual ~Upgrader();
  // The strategy's description for the log.
  virtual std::string toString() const = 0;

  // The first call of a process logs the upgrade at FORCE and backs the
  // database up under the suffix "-backup-upgrade-to-" and the full
  // version; later calls do nothing. A failed backup raises and leaves the
  // next call to try again.
  static void doingUpgrade();
  // doingUpgrade, then INFO "Upgrading table %s with upgrade strategy: %s".
  static void logUpgrading(const Schema& schema, const Upgrader* upgrader);
  // Copies every cell of old whose column has a same-named compatible
  // column in to (searched from the count matched so far) into fresh.
  static void copyMatchingColumns(const Schema& from, const Schema& to, const Row& old, Row& fresh);
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
