// DatabaseInterface: one open persistence database, as the store's front
// (PersistInterface) and the upgraders reach it. A DatabaseProvider makes
// it; initialise opens the database of the persistence configuration.
//
// Every write since the previous commit() becomes durable together at the
// next commit(). verifyTable never creates a table; openTable creates a
// missing one. The store's front creates a table only when it first has a
// row to write in it, so a table that never held one is not stored.
//
// Thread safety: initialise, commit and backup lock for themselves; the
// rest is called under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_DATABASEINTERFACE_H
#define VQENGINE_PERSISTENCE_DATABASEINTERFACE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuPersistenceConfig;
}

namespace com::veloq::zavuvivivu::persistence {

class TableInterface;

class DatabaseInterface {
 public:
  DatabaseInterface() = default;
  virtual ~DatabaseInterface();
  DatabaseInterface(const DatabaseInterface&) = delete;
  DatabaseInterface& operator=(const DatabaseInterface&) = delete;

  // Copies the whole database into a file whose name is the store file's
  // followed by suffix.
  virtual void backup(std::string suffix) = 0;
  // Opens, or creates, the database that config describes.
  virtual void initialise(const ZavuvivivuPersistenceConfig& config) = 0;
  // The stored table of the schema's name: active when it exists and
  // matches, inactive (reading as empty) when it does not exist. A stored
  // table with other columns raises SchemaMismatchException carrying the
  // expected and the stored schema, the reason and this table.
  virtual std::shared_ptr<TableInterface> verifyTable(Schema schema) = 0;
  // Whether the database holds a table of that name (found by name, not by
  // reading a list of every table).
  virtual bool holdsTable(const std::string& name) = 0;
  // Creates the table when it does not exist; the result is inactive.
  virtual std::shared_ptr<TableInterface> openTable(Schema schema) = 0;
  // Drops the table; failures raise std::runtime_error (PersistenceException
  // among them).
  virtual void deleteTable(const char* name) = 0;
  // How many row operations the coming commit writes.
  virtual void adviseSize(uint64_t rowOperations) = 0;
  // Makes every write since the previous commit durable, and forgets the
  // tables committed ahead of their rows.
  virtual void commit() = 0;
  // Makes every write since the previous commit durable, among them the
  // named tables, made for rows that the next commit writes: until that
  // commit they are recorded as made ahead, and initialise drops the tables
  // so recorded (a kill came before their rows were committed).
  virtual void commitTablesAhead(const std::vector<std::string>& names) = 0;
  // Gives up every write since the previous commit, for a start that is
  // refused: the store is left as the start found it, with no file beside
  // it that the start made. Nothing is called on the database afterwards.
  // The base has nothing to give up.
  virtual void abandon();
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
