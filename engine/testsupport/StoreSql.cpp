#include "testsupport/StoreSql.h"

#include <stdexcept>

#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
constexpr int kReadWrite = 2;  // SQLITE_OPEN_READWRITE
constexpr int kRow = 100;      // SQLITE_ROW
}  // namespace

void runSql(const std::string& file, const std::string& sql) {
  const SQLite::Database db(file.c_str(), kReadWrite);
  const char* rest = sql.c_str();
  while (*rest != '\0') {
    const SQLite::Statement statement(db, rest, &rest);
    while (statement.step() == kRow) {
    }
  }
}

int64_t queryInteger(const std::string& file, const std::string& sql) {
  // Read-write, so that a journal left by a killed engine is rolled back
  // as the engine's own open would.
  const SQLite::Database db(file.c_str(), kReadWrite);
  const SQLite::Statement statement(db, sql);
  if (statement.step() != kRow) throw std::runtime_error("no row from " + sql);
  return statement.columnInt64(0);
}

}  // namespace com::veloq::zavuvivivu::testsupport
