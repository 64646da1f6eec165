#include "persistence/SQLite_String_Upgrader.h"

#include "persistence/DatabaseInterface.h"
#include "persistence/PersistInterface.h"
#include "persistence/SQLiteDatabase.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

SQLite_String_Upgrader::SQLite_String_Upgrader() = default;

SQLite_String_Upgrader::~SQLite_String_Upgrader() = default;

std::string SQLite_String_Upgrader::toString() const { return "SQLite STRING to TEXT handler"; }

bool SQLite_String_Upgrader::preOpenCheck(const Schema& expected) {
  DatabaseInterface* db = PersistInterface::dbinterface;
  if (db == nullptr) return false;
  try {
    db->verifyTable(expected);
  } catch (SchemaMismatchException& e) {
    auto* sqlite = dynamic_cast<SQLiteDatabase*>(db);
    if (sqlite == nullptr) return false;
    doingUpgrade();
    return sqlite->handleStringTextUpgrade(expected, e);
  }
  return false;
}

}  // namespace com::veloq::zavuvivivu::persistence
