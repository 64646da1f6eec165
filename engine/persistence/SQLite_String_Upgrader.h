// SQLite_String_Upgrader: the upgrader that rewrites the old STRING column
// declarations of a table kept in an SQLite database as TEXT. Passed when the
// closures table of action values is opened.
//
// Only an SQLite database store has such declarations; with any other store
// (the in-memory store included) there is nothing to rewrite and upgrade()
// leaves the table unchanged, so the store's schema check decides.
//
// Thread safety: called under "Persistence::dbMutex".
#ifndef VQENGINE_PERSISTENCE_SQLITE_STRING_UPGRADER_H
#define VQENGINE_PERSISTENCE_SQLITE_STRING_UPGRADER_H

#include "persistence/Upgrader.h"

namespace com::veloq::zavuvivivu::persistence {

class SQLite_String_Upgrader : public Upgrader {
 public:
  SQLite_String_Upgrader();
  ~SQLite_String_Upgrader() override;

  // "SQLite STRING to TEXT handler".
  const char* getName() const override;
  void upgrade(TableInterface& table, const Schema& wanted) override;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
