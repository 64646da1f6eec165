// MemoryDatabase: the database interface of the in-memory store, over the
// MemoryTables that PersistInterface::singleton keeps. It lets the
// upgraders that reach the database (TableRenamer) work on that store.
// Backups, size hints and commits have nothing to do.
//
// Thread safety: as DatabaseInterface (callers hold "Persistence::dbMutex").
#ifndef VQENGINE_PERSISTENCE_MEMORYDATABASE_H
#define VQENGINE_PERSISTENCE_MEMORYDATABASE_H

#include "persistence/DatabaseInterface.h"

namespace com::veloq::zavuvivivu::persistence {

class MemoryDatabase : public DatabaseInterface {
 public:
  MemoryDatabase();
  ~MemoryDatabase() override;

  void backup(std::string /*suffix*/) override {}
  void initialise(const ZavuvivivuPersistenceConfig& /*config*/) override {}
  // The stored table, or an empty table not in the store; a stored table
  // that is not equivalent raises SchemaMismatchException.
  std::shared_ptr<TableInterface> verifyTable(Schema schema) override;
  std::shared_ptr<TableInterface> openTable(Schema schema) override;
  void deleteTable(const char* name) override;
  void adviseSize(uint64_t /*rowOperations*/) override {}
  void commit() override {}
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
