#include "persistence/SQLite_String_Upgrader.h"

namespace com::veloq::zavuvivivu::persistence {

SQLite_String_Upgrader::SQLite_String_Upgrader() = default;

SQLite_String_Upgrader::~SQLite_String_Upgrader() = default;

const char* SQLite_String_Upgrader::getName() const { return "SQLite STRING to TEXT handler"; }

// The store tables of this engine declare text columns as the store itself
// chooses; an SQLite store that finds old STRING declarations rewrites them
// when it verifies the table, so nothing is left to do here.
void SQLite_String_Upgrader::upgrade(TableInterface& /*table*/, const Schema& /*wanted*/) {}

}  // namespace com::veloq::zavuvivivu::persistence
