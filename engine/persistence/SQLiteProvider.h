// SQLiteProvider: the database provider "SQLite", whose databases keep the
// store in one SQLite file (SQLiteDatabase).
//
//   DatabaseProviders::registerProvider(new SQLiteProvider);
//
// Thread safety: stateless.
#ifndef VQENGINE_PERSISTENCE_SQLITEPROVIDER_H
#define VQENGINE_PERSISTENCE_SQLITEPROVIDER_H

#include "persistence/DatabaseProvider.h"

namespace com::veloq::zavuvivivu::persistence {

class SQLiteProvider : public DatabaseProvider {
 public:
  SQLiteProvider();
  ~SQLiteProvider() override;

  // "SQLite".
  const char* name() const override;
  // A new SQLiteDatabase, owned by the caller.
  DatabaseInterface* createInterface() override;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
