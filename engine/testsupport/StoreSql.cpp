#include "testsupport/StoreSql.h"

#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::zavuvivivu::testsupport {

void runSql(const std::string& file, const std::string& sql) {
  constexpr int kReadWrite = 2;  // SQLITE_OPEN_READWRITE
  constexpr int kRow = 100;      // SQLITE_ROW
  const SQLite::Database db(file.c_str(), kReadWrite);
  const char* rest = sql.c_str();
  while (*rest != '\0') {
    const SQLite::Statement statement(db, rest, &rest);
    while (statement.step() == kRow) {
    }
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport
