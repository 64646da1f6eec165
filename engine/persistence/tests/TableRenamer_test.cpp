/*
 * Runs table renames against a real SQLite store. Each test creates a table under an old name,
 * then uses a TableRenamer in an inner block and itself plays the part of the code that opens
 * tables: it calls preOpenCheck and, where a SchemaMismatchException comes, converts rows. The
 * outcome is checked after the block, once the renamer has been destroyed. The cases differ in
 * whether the old table has rows and whether those rows arrive in the new one.
 */
#include "persistence/TableRenamer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "runtime/RowIterator.h"
#include "persistence/SQLiteDatabase.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/TableInterface.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::ScratchDirectory;
using Row = TypedValuesImpl<8, 3>;

// Old and new schemas are both built here, so they differ in nothing but the name. Column 1 is the
// object header's reference and "a" is column 2, the indexes that storeRows writes.
Schema globals(const char* name) {
  Schema schema(name, OBJECT_HEADER);
  schema.addUserColumn("a", INTEGER);
  return schema;
}

// An SQLite store in a scratch folder, installed as the store's database.
class TableRenamerTest : public ::testing::Test {
 protected:
  TableRenamerTest() : dir_("renamer"), previous_(PersistInterface::dbinterface) {
    ZavuvivivuPersistenceConfig config;
    config.storeLocation = std::string(dir_.path());
    db_.initialise(config);
    PersistInterface::dbinterface = &db_;
  }
  // Runs before the members are destroyed, so the global never points at a dead db_.
  ~TableRenamerTest() override { PersistInterface::dbinterface = previous_; }

  // With count 2 the rows are (1, 10) and (2, 20). With count 0 the table is still opened and
  // activated, which is how a test gets an empty old table.
  void storeRows(const Schema& schema, unsigned count) {
    auto table = db_.openTable(schema);
    table->activate();
    for (unsigned i = 0; i < count; ++i) {
      Row row(schema.getTypes().data());
      row.checkSize(schema.columnCount());
      row.setValue(1, REFERENCE, cellOf(i + 1));
      row.setValue(2, INTEGER, cellOf(10 * (i + 1)));
      table->updateRow(std::move(row));
    }
  }

  // Whether the store has a table of that name (with its column "a").
  bool stored(const char* name) { return db_.getActualSchema(globals(name)).findColumn("a") >= 0; }

  LogLineRecorder log_{LoggingService::DEBUG};
  ScratchDirectory dir_;
  // Declared after dir_, so it is destroyed first, while the folder object is still alive.
  SQLiteDatabase db_;
  DatabaseInterface* previous_;
};

TEST_F(TableRenamerTest, RowsUnderTheOldNameMoveAndTheOldTableIsDropped) {
  storeRows(globals("m.::top::"), 2);
  const Schema wanted = globals("m.Global Variables");
  {
    TableRenamer renamer("m.::top::", wanted);
    EXPECT_EQ(renamer.toString(), "TableRenamer: m.::top:: to m.Global Variables");
    // Declared outside the try, like actual, because the exception that carries them ends with its
    // handler.
    std::shared_ptr<TableInterface> old;
    Schema actual = wanted;
    try {
      renamer.preOpenCheck(wanted);
      FAIL() << "no mismatch for a renamed table with rows";
    } catch (const SchemaMismatchException& e) {
      EXPECT_EQ(e.getReason(), "table renamed");
      EXPECT_EQ(e.getActual().getName(), "m.::top::");
      old = e.getTable();
      actual = e.getActual();
    }
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(renamer.applies(actual, wanted));
    const Schema upgraded = renamer.upgradeSchemaFrom(actual);
    EXPECT_TRUE(upgraded == wanted);
    auto fresh = db_.openTable(wanted);
    fresh->activate();
    // The iterator and both table handles are declared after the renamer, so they are released
    // before its destructor runs.
    std::unique_ptr<RowIterator> it(old->queryAll());
    for (; it->valid(); ++*it) {
      Row row = it->values();
      Row moved(upgraded.getTypes().data());
      moved.checkSize(upgraded.columnCount());
      renamer.upgradeRow(row, moved);
      fresh->updateRow(std::move(moved));
    }
  }
  EXPECT_TRUE(log_.has("TableRenamer: Deleted table m.::top::"));
  EXPECT_FALSE(stored("m.::top::"));
  EXPECT_EQ(db_.verifyTable(wanted)->countRows(), 2);
}

TEST_F(TableRenamerTest, AnEmptyOldTableStaysAndNothingMoves) {
  storeRows(globals("n.::top::"), 0);
  {
    TableRenamer renamer("n.::top::", globals("n.Global Variables"));
    // False instead of an exception: with no rows to carry over there is no mismatch to report.
    EXPECT_FALSE(renamer.preOpenCheck(globals("n.Global Variables")));
  }
  EXPECT_TRUE(stored("n.::top::"));
  EXPECT_FALSE(log_.has("TableRenamer: Deleted table n.::top::"));
}

TEST_F(TableRenamerTest, AFailedOpenKeepsTheOldTable) {
  storeRows(globals("o.::top::"), 1);
  {
    TableRenamer renamer("o.::top::", globals("o.Global Variables"));
    EXPECT_THROW(renamer.preOpenCheck(globals("o.Global Variables")), SchemaMismatchException);
    Row row;
    Row moved(globals("o.Global Variables").getTypes().data());
    // The rows were converted, but never reached the new table.
    renamer.upgradeRow(row, moved);
  }
  // Counts the rows, since a table that was still there but emptied would pass stored().
  EXPECT_EQ(db_.verifyTable(globals("o.::top::"))->countRows(), 1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
