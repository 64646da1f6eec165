#include "persistence/SQLiteProvider.h"

#include "persistence/SQLiteDatabase.h"

namespace com::veloq::zavuvivivu::persistence {

SQLiteProvider::SQLiteProvider() = default;

SQLiteProvider::~SQLiteProvider() = default;

const char* SQLiteProvider::name() const { return "SQLite"; }

DatabaseInterface* SQLiteProvider::createInterface() { return new SQLiteDatabase(); }

}  // namespace com::veloq::zavuvivivu::persistence
