// Upgrader: a strategy that brings an existing store table to the schema a
// table is opened with, tried when the two do not match
// (PersistInterface::openTableImpl).
//
// Thread safety: called under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_UPGRADER_H
#define VQENGINE_PERSISTENCE_UPGRADER_H

#include <string>

namespace com::veloq::zavuvivivu::persistence {

class Schema;
class TableInterface;

class Upgrader {
 public:
  virtual ~Upgrader();
  // The name logged with "Upgrading table %s with upgrade strategy: %s".
  virtual const char* getName() const = 0;
  // Changes table towards wanted; the caller checks the result.
  virtual void upgrade(TableInterface& table, const Schema& wanted) = 0;
  // --- renaming upgraders (TableRenamer) ---
  // The older name under which the table may still be stored: when no table
  // of the wanted name exists, the store hands this upgrader the one stored
  // under that name. Empty (the default) for upgraders that rename nothing.
  virtual std::string storedName() const;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
