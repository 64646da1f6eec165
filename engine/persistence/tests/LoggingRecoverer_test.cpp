// The diagnostic recoverers: what they log for the rows of an object table
// and of a context table.
#include "persistence/LoggingRecoverer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Schema.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::LogLineRecorder;

TEST(LoggingRecovererTest, ObjectRowsAreLoggedWithTheirIdsAndColumns) {
  testsupport::TemporaryPersistence store;
  Schema schema("logged", OBJECT_HEADER);
  schema.addUserColumn("+v", INTEGER);
  auto table = store->openTable<ObjectHeader>(schema, {}, false);
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.checkSize(1);
  row.setValue(0, INTEGER, cellOf(int64_t{42}));
  // The first argument is the thread's id and the second the object's; the log line below names
  // them the other way round, as "obj 9, mthr 3".
  ObjectHeader header(3, 9);
  table->updateRow(header, std::move(row));
  // updateRow only queues the row. This commit writes it, so that the recovery below has a stored
  // row to read.
  store.snapshotAndCommit();

  // Made after the commit, so that the list compared below starts with the recovery and holds no
  // line from opening or writing the table.
  LogLineRecorder log(logging::LoggingService::INFO);
  {
    // The inner block destroys the recoverer before the log is read, so the comparison also covers
    // whatever its destructor logs.
    LoggingRecoverer recoverer;
    table->recoverObjects(recoverer);
  }
  EXPECT_EQ(log.linesAt(logging::LoggingService::INFO),
            (std::vector<std::string>{"Recovering objects...", "Recovered obj 9, mthr 3: logged : +v = 42",
                                      "Recovered objects..."}));
}

TEST(LoggingRecovererTest, ContextRowsAreLoggedWithTheirContextIds) {
  testsupport::TemporaryPersistence store;
  Schema schema("loggedContexts", CONTEXT_HEADER);
  schema.addUserColumn("+name", STRING);
  auto table = store->openTable<ContextHeader>(schema, {}, false);
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.checkSize(1);
  row.setValue(0, STRING, cellOfText("main"));
  // A context row is keyed by a single id, so its line reads "Recovered 4:", where an object row
  // names an object and a thread.
  ContextHeader header(4);
  table->updateRow(header, std::move(row));
  store.snapshotAndCommit();

  LogLineRecorder log(logging::LoggingService::INFO);
  {
    LoggingRecovererCtx recoverer;
    table->recoverObjects(recoverer);
  }
  EXPECT_EQ(log.linesAt(logging::LoggingService::INFO),
            (std::vector<std::string>{"Recovering contexts...", "Recovered 4: loggedContexts : +name = main",
                                      "Recovered contexts..."}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
