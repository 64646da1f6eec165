// StoreSql: runs SQL statements straight on a store file, for tests that
// change a store as an older engine, a damaged disk or a hand would have
// left it before the engine opens it again, or read what an engine left.
//
//   testsupport::runSql(dir + "/persistence.db", "DELETE FROM \"+^contexts\";");
//   int64_t rows = testsupport::queryInteger(dir + "/persistence.db", "SELECT count(*) FROM \"+^contexts\"");
//
// Thread safety: the file must not be open in the test's own engine.
#ifndef VQENGINE_TESTSUPPORT_STORESQL_H
#define VQENGINE_TESTSUPPORT_STORESQL_H

#include <cstdint>
#include <string>

namespace com::veloq::zavuvivivu::testsupport {

// Runs every statement of sql, in order, on the SQLite file; throws the
// SQLite wrapper's exception when one fails.
void runSql(const std::string& file, const std::string& sql);
// The first column of the first row of one query, as an integer; throws
// as runSql, and std::runtime_error when there is no row.
int64_t queryInteger(const std::string& file, const std::string& sql);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
