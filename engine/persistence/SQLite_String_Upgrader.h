// SQLite_String_Upgrader: the upgrader for tables whose text columns an
// older layout declared as "STRING": its pre-open check has an SQLite store
// recreate such a table with the declarations of the expected schema,
// keeping its rows. Against any other store it does nothing.
//
//   SQLite_String_Upgrader stringUpgrader;
//   auto table = PersistInterface::singleton->openTable<MThreadHeader>(schema, {&stringUpgrader}, false);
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

  bool preOpenCheck(const Schema& expected) override;
  // "SQLite STRING to TEXT handler".
  std::string toString() const override;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
