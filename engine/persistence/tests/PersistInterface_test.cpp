/*
 * Tests the persistence front from the opening of a table to its committed rows, along with schema
 * upgrades, the start after a kill and the reporting of recovery progress. Most tests use a
 * temporary SQLite store: they open a table, queue rows with put, then take a snapshot and commit
 * it, which is what brings queued rows into the database, and reopen the store to play a restart.
 * One test swaps in a database that writes down each call, to check the order of a commit. The
 * front's singleton, database and config are static, so a test that replaces them puts the old
 * ones back.
 */
#include "persistence/PersistInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "persistence/DatabaseInterface.h"
#include "persistence/DatabaseProvider.h"
#include "persistence/DatabaseProviders.h"
#include "persistence/DummyRowIterator.h"
#include "runtime/RowIterator.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/TableInterface.h"
#include "persistence/Upgrader.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::TemporaryPersistence;
using Lines = std::vector<std::string>;

// The columns listed here follow the two key columns of the object header, so the first of them
// has index 2 in a full row and in getNames(): with {{"+a", INTEGER}}, getNames()[2] is "+a".
Schema schemaWith(const char* table, std::vector<std::pair<const char*, TypeDisc>> columns) {
  Schema schema(table, OBJECT_HEADER);
  for (const auto& [name, kind] : columns) schema.addUserColumn(name, kind);
  return schema;
}

// Queues the row (0, id, value) of a one-Integer-column table.
void put(Table<ObjectHeader>& table, uint64_t id, int64_t value) {
  UserValues values(table.getSchema().userTypes());
  // UserValues counts from the first user column, so index 0 here is the cell that a test reads
  // back as rows[n][2].
  values.setValue(0, INTEGER, cellOf(value));
  ObjectHeader header(nullptr, id);
  table.updateRow(header, std::move(values));
}

// Renames the Integer column "+a" to "+b", keeping the value.
class RenameAToB : public Upgrader {
 public:
  // findColumn gives a negative index when there is no such column. The target only has to lack
  // "+a", of whatever type; it need not have "+b". That lets this upgrader be the first link of a
  // chain: from {"+a"} to {"+c"} it applies, although it leads to {"+b"}.
  bool applies(const Schema& from, const Schema& to) override {
    return from.findColumn("+a", INTEGER) >= 0 && to.findColumn("+a", ANY) < 0;
  }
  Schema upgradeSchemaFrom(const Schema& from) override {
    // The table's name and header type are kept, so the rows keep their keys; only the user
    // columns differ.
    Schema next(from.getName(), from.getHeaderType());
    next.addUserColumn("+b", INTEGER);
    return next;
  }
  void upgradeRow(const TypedValuesImpl<8, 3>& old, TypedValuesImpl<8, 3>& row) override {
    // Copies by position, key cells included. This works because both layouts have the same number
    // of columns in the same order; an upgrader that adds or moves a column has to place each cell
    // itself.
    for (unsigned i = 0; i < old.size(); ++i) row.setValue(i, row.getTypes()[i], old[i]);
  }
  std::string toString() const override { return "rename +a to +b"; }
};

// Doubles the Integer column "+b" into "+c".
class DoubleBToC : public Upgrader {
 public:
  // Needs "+b" in the schema reached so far and "+c" in the target, so on a table that still has
  // "+a" it applies only after RenameAToB has run.
  bool applies(const Schema& from, const Schema& to) override {
    return from.findColumn("+b", INTEGER) >= 0 && to.findColumn("+c", INTEGER) >= 0;
  }
  Schema upgradeSchemaFrom(const Schema& from) override {
    Schema next(from.getName(), from.getHeaderType());
    next.addUserColumn("+c", INTEGER);
    return next;
  }
  void upgradeRow(const TypedValuesImpl<8, 3>& old, TypedValuesImpl<8, 3>& row) override {
    // Cells 0 and 1 are the key and are carried over unchanged; cell 2 is the value, so a row (0,
    // 1, 10) becomes (0, 1, 20).
    row.setValue(0, REFERENCE, old[0]);
    row.setValue(1, REFERENCE, old[1]);
    row.setValue(2, INTEGER, cellOf(old[2].i * 2));
  }
  std::string toString() const override { return "double +b into +c"; }
};

// Applies, but leads somewhere other than the expected schema.
class Astray : public Upgrader {
 public:
  // Ignores the target, so it is chosen for a table with an Integer "+a" whatever schema is being
  // opened.
  bool applies(const Schema& from, const Schema&) override { return from.findColumn("+a", INTEGER) >= 0; }
  Schema upgradeSchemaFrom(const Schema& from) override {
    Schema next(from.getName(), from.getHeaderType());
    next.addUserColumn("+elsewhere", INTEGER);
    return next;
  }
  void upgradeRow(const TypedValuesImpl<8, 3>&, TypedValuesImpl<8, 3>&) override {}
  std::string toString() const override { return "astray"; }
};

// Says it has upgraded the table before it is opened.
class UpgradedBeforeOpening : public Upgrader {
 public:
  bool preOpenCheck(const Schema&) override { return true; }
  std::string toString() const override { return "in place"; }
};

// A stored table with the rows (0, 1, 10) and (0, 2, 20) in column "+a".
void storeOldTable(TemporaryPersistence& store, const char* name) {
  auto old = store->openTable<ObjectHeader>(schemaWith(name, {{"+a", INTEGER}}), {}, false);
  put(*old, 1, 10);
  put(*old, 2, 20);
  // A failed ASSERT returns from this helper only, and the calling test goes on. The macro also
  // requires the helper to return void.
  ASSERT_EQ(store.snapshotAndCommit(), 2u);
}

// A database that records what the front asks of it, its tables too, and
// holds the tables it was asked to create and not to delete since.
class RecordingDatabase : public DatabaseInterface {
 public:
  class Table : public TableInterface {
   public:
    // The tables write to the database's own log, so that calls on tables and on the database
    // stand in one list in the order they came. The reference means that the database has to
    // outlive its tables.
    Table(const Schema& schema, Lines& log) : schema_(schema), log_(log) {}
    RowIterator* queryAll() const override { return new DummyRowIterator(schema_); }
    RowIterator* queryByKey(const TypedValuesImpl<2, 2>&) override { return new DummyRowIterator(schema_); }
    void updateRow(TypedValuesImpl<8, 3>&& row) override {
      // Writes the object id and the first user column, as in "update old 4=40"; the thread id in
      // cell 0 is left out.
      log_.push_back("update " + schema_.getName() + " " + std::to_string(row[1].u) + "=" + std::to_string(row[2].i));
    }
    void removeRow(TypedValuesImpl<2, 2>&& key) override {
      log_.push_back("remove " + schema_.getName() + " " + std::to_string(key[1].u));
    }
    void activate() override { log_.push_back("activate " + schema_.getName()); }
    int64_t countRows() override { return 0; }

   private:
    Schema schema_;
    Lines& log_;
  };

  void backup(std::string suffix) override { log.push_back("backup " + suffix); }
  void initialise(const ZavuvivivuPersistenceConfig&) override {}
  // Verifying does not add the name to held: a table counts as stored only once openTable has been
  // called for it.
  std::shared_ptr<TableInterface> verifyTable(Schema schema) override {
    log.push_back("verify " + schema.getName());
    return std::make_shared<Table>(schema, log);
  }
  // Answers without a log line, so the expected lists show nothing of how often the front asks.
  bool holdsTable(const std::string& name) override { return held.count(name) != 0; }
  std::shared_ptr<TableInterface> openTable(Schema schema) override {
    log.push_back("create " + schema.getName());
    held.insert(schema.getName());
    return std::make_shared<Table>(schema, log);
  }
  void deleteTable(const char* name) override {
    log.push_back(std::string("delete ") + name);
    held.erase(name);
  }
  void adviseSize(uint64_t rowOperations) override { log.push_back("advise " + std::to_string(rowOperations)); }
  void commit() override { log.push_back("commit"); }
  // Logs one line for all the names: {"a", "b"} gives "commit ahead a b".
  void commitTablesAhead(const std::vector<std::string>& names) override {
    std::string line = "commit ahead";
    for (const std::string& name : names) line += " " + name;
    log.push_back(line);
  }

  Lines log;
  std::set<std::string> held;
};

// While it lives, a fresh front over a RecordingDatabase is the engine's.
class RecordingFront {
 public:
  RecordingFront()
      : previous_(PersistInterface::singleton), previousDatabase_(PersistInterface::dbinterface) {
    // Both statics have to change together, so that code which goes through the singleton and code
    // which goes through the database pointer reach the same pair.
    PersistInterface::singleton = &front;
    PersistInterface::dbinterface = &database;
  }
  ~RecordingFront() {
    // Taken while this front and its database are still the engine's; the earlier pointers return
    // only afterwards.
    front.snapshot();
    PersistInterface::singleton = previous_;
    PersistInterface::dbinterface = previousDatabase_;
  }
  // Declared before the front, so that it is destroyed after it: the front's destructor still
  // finds the database it was working with.
  RecordingDatabase database;
  PersistInterface front;

 private:
  PersistInterface* previous_;
  DatabaseInterface* previousDatabase_;
};

// A table opened is created by the commit of its first rows, a deletion
// drops only what the database holds, and the drops come before the
// creations, which come before the writes: a table dropped and opened again
// in one snapshot is made again by its rows.
TEST(PersistInterfaceTest, ACommitAdvisesDropsThenCreatesEachTableAtItsFirstRowsAndWritesThemOldestFirst) {
  RecordingFront recording;
  PersistInterface& front = recording.front;
  // This table never gets a row, so the log has "verify idle" but no "create idle".
  auto idle = front.openTable<ObjectHeader>(schemaWith("idle", {{"+a", INTEGER}}), {}, false);
  auto old = front.openTable<ObjectHeader>(schemaWith("old", {{"+a", INTEGER}}), {}, false);
  put(*old, 4, 40);
  front.snapshot();
  EXPECT_EQ(front.commit(), 1u);
  EXPECT_EQ(recording.database.log,
            (Lines{"verify idle", "verify old", "advise 1", "create old", "activate old", "update old 4=40", "commit"}));
  // Emptied so that the second comparison covers the second snapshot alone. The set of held tables
  // stays, and it contains "old".
  recording.database.log.clear();

  auto table = front.openTable<ObjectHeader>(schemaWith("t", {{"+a", INTEGER}}), {}, false);
  put(*table, 1, 10);
  put(*table, 2, 20);
  // Writes id 1 a second time. The two writes are not merged: "t 1=10" and "t 1=11" both reach the
  // database, in the order they were queued, and the removal follows them.
  put(*table, 1, 11);
  ObjectHeader first(nullptr, 1);
  table->removeRow(first);
  put(*old, 5, 50);
  // The row 5=50 queued just before goes with the table and is never written.
  front.deleteTable(old);
  // The database does not hold "idle", so the commit logs no "delete idle".
  front.deleteTable(idle);
  auto again = front.openTable<ObjectHeader>(schemaWith("old", {{"+a", INTEGER}}), {}, false);
  put(*again, 6, 60);
  front.snapshot();
  // Six row operations were queued: four on "t", one on the deleted "old" and one on the new
  // "old". That is the number advised, while the commit returns the five that were written.
  EXPECT_EQ(front.commit(), 5u);
  EXPECT_EQ(recording.database.log,
            (Lines{"verify t", "verify old", "advise 6", "delete old", "create t", "create old", "activate t",
                   "update t 1=10", "update t 2=20", "update t 1=11", "remove t 1", "activate old", "update old 6=60",
                   "commit"}));
  // The old handles stay dead even though a table named "old" is open again; only the handle
  // called again belongs to the new one.
  EXPECT_FALSE(old->isLive());
  EXPECT_FALSE(idle->isLive());
}

TEST(PersistInterfaceTest, IsDisabledBeforeInitialiseAndWhenConfiguredOff) {
  // Saved because the statics outlive this test; with both set to null the front is as it is
  // before any initialise.
  ZavuvivivuPersistenceConfig* savedConfig = PersistInterface::config;
  DatabaseInterface* savedDatabase = PersistInterface::dbinterface;
  PersistInterface::config = nullptr;
  PersistInterface::dbinterface = nullptr;
  PersistInterface front;
  EXPECT_FALSE(front.isEnabled());
  EXPECT_EQ(front.getState(), PersistInterface::NOT_STARTED);
  ZavuvivivuPersistenceConfig off;
  front.initialise(off, nullptr);
  EXPECT_FALSE(front.isEnabled());
  // The front keeps the address of the configuration it was given. Here that is a local object, so
  // the saved pointer has to be back in place before the test ends.
  EXPECT_EQ(PersistInterface::config, &off);
  EXPECT_EQ(PersistInterface::dbinterface, nullptr);
  EXPECT_EQ(front.getDbLocation(), ".");
  PersistInterface::config = savedConfig;
  PersistInterface::dbinterface = savedDatabase;
}

TEST(PersistInterfaceTest, ProvidersAreFoundIgnoringLetterCase) {
  TemporaryPersistence store;  // registers the SQLite provider
  for (const char* name : {"SQLite", "sqlite", "SQLITE", "sQlItE"}) {
    DatabaseProvider* provider = DatabaseProviders::getProvider(name);
    ASSERT_NE(provider, nullptr) << name;
    // The provider answers with its own spelling, not with the one it was looked up by.
    EXPECT_STREQ(provider->name(), "SQLite");
  }
  // Only letter case is ignored. A name one letter short, a name one letter too long and an empty
  // name each give null, not an exception.
  EXPECT_EQ(DatabaseProviders::getProvider("SQLit"), nullptr);
  EXPECT_EQ(DatabaseProviders::getProvider("SQLiteX"), nullptr);
  EXPECT_EQ(DatabaseProviders::getProvider(""), nullptr);
}

TEST(PersistInterfaceTest, ANewTableReadsEmptyAndIsCreatedByTheNextCommitBeforeItsRows) {
  TemporaryPersistence store;
  // Recorded at DEBUG because the verification lines checked below are not of interest at INFO
  // level and would be missed there.
  LogLineRecorder log(LoggingService::DEBUG);
  auto table = store->openTable<ObjectHeader>(schemaWith("fresh", {{"+a", INTEGER}}), {}, false);
  EXPECT_TRUE(log.has("verifying table fresh"));
  EXPECT_TRUE(log.has("verified table fresh - no upgrade required"));
  // Reading works before the table exists in the store: it gives no rows and does not create the
  // table, as the next check shows.
  EXPECT_TRUE(table->readAllRows().empty());
  EXPECT_FALSE(store.storedSchema("fresh").has_value());
  put(*table, 1, 5);
  EXPECT_EQ(store.snapshotAndCommit(), 1u);
  ASSERT_TRUE(store.storedSchema("fresh").has_value());
  auto rows = table->readAllRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2].i, 5);
}

// A table that never had a row costs the store nothing, commit after
// commit, and a restart finds it empty; a store of an older build, which
// holds such tables empty, is read as before. The first row creates it.
TEST(PersistInterfaceTest, ATableIsStoredOnlyOnceItHasARow) {
  TemporaryPersistence store;
  const Schema schema = schemaWith("seldom", {{"+a", INTEGER}});
  {
    auto table = store->openTable<ObjectHeader>(schema, {}, false);
    EXPECT_EQ(store.snapshotAndCommit(), 0u);
    EXPECT_EQ(store.snapshotAndCommit(), 0u);
    EXPECT_FALSE(store.storedSchema("seldom").has_value());
  }
  // The handle went with the block above, so that no table of the earlier connection is held
  // across the restart.
  store.reopen();
  {
    auto table = store->openTable<ObjectHeader>(schema, {}, false);
    EXPECT_TRUE(table->readAllRows().empty());
    store.snapshotAndCommit();
    EXPECT_FALSE(store.storedSchema("seldom").has_value());
    put(*table, 1, 7);
    EXPECT_EQ(store.snapshotAndCommit(), 1u);
    EXPECT_TRUE(store.storedSchema("seldom").has_value());
  }
  // As an older build left it: the table there and empty.
  store.reopenAfterSql("CREATE TABLE \"older\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"+a\" INTEGER, "
                       "PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);");
  // The declaration matches the columns of the SQL above, so the table opens without an upgrader
  // although the front did not create it.
  auto older = store->openTable<ObjectHeader>(schemaWith("older", {{"+a", INTEGER}}), {}, false);
  EXPECT_TRUE(older->readAllRows().empty());
  put(*older, 2, 9);
  EXPECT_EQ(store.snapshotAndCommit(), 1u);
  ASSERT_EQ(older->readAllRows().size(), 1u);
  // The row written before the second restart is still there: creating "older" by SQL left the
  // other tables alone.
  auto seldom = store->openTable<ObjectHeader>(schema, {}, false);
  ASSERT_EQ(seldom->readAllRows().size(), 1u);
  EXPECT_EQ(seldom->readAllRows()[0][2].i, 7);
}

// The tables a snapshot's first rows need are made and committed before
// those rows (while the contexts run): a start after a kill in between
// drops them, so that the store is at its last committed snapshot and a
// changed declaration of such a table's type is taken as on a store that
// never saw it. A kill is a reopen here: the connection goes without a
// commit, and SQLite keeps nothing of its open transaction.
TEST(PersistInterfaceTest, TablesMadeAheadOfRowsThatAKillCutOffAreDroppedByTheNextStart) {
  TemporaryPersistence store;
  const Schema first = schemaWith("first", {{"+a", INTEGER}});
  // Brings the store to the point just before a commit: the rows are in a snapshot and their
  // tables are made, but the rows are not written. The handles are returned so that the caller
  // decides how long the tables stay open.
  auto makeTablesFor = [&](std::initializer_list<const char*> names) {
    std::vector<std::shared_ptr<Table<ObjectHeader>>> tables;
    for (const char* name : names) {
      tables.push_back(store->openTable<ObjectHeader>(schemaWith(name, {{"+a", INTEGER}}), {}, false));
      put(*tables.back(), 1, 10);
    }
    store->snapshot();
    // Counts the tables that the snapshot needs and the store lacks. Every name here is new to the
    // store, so it equals the number of names.
    EXPECT_EQ(store->missingTableCount(), names.size());
    size_t made = 0;
    // Each call makes one batch and returns its size, and 0 ends the loop. Only the sum is
    // checked, so two tables may come as one batch of 2 or as two batches of 1.
    for (size_t batch; (batch = store->makeMissingTables(0)) != 0;) made += batch;
    EXPECT_EQ(made, names.size());
    EXPECT_EQ(store->missingTableCount(), 0u);
    return tables;
  };
  {
    // Committed first, so that there is an earlier snapshot for the store to fall back to.
    auto kept = store->openTable<ObjectHeader>(schemaWith("kept", {{"+a", INTEGER}}), {}, false);
    put(*kept, 1, 5);
    EXPECT_EQ(store.snapshotAndCommit(), 1u);
    auto cut = makeTablesFor({"first", "second"});
  }
  {
    // Has to exist before the reopen, since the drop is reported while the store starts.
    LogLineRecorder log(LoggingService::INFO);
    store.reopen();
    EXPECT_TRUE(log.has("Persistence database " + store.storeFile() +
                        ": dropped the 2 tables that a snapshot had made for its rows, which were never committed "
                        "(the server was killed, or its stop cut short, before their commit): the store is at its "
                        "last committed snapshot"))
        << log.text();
  }
  EXPECT_FALSE(store.storedSchema("first").has_value());
  EXPECT_FALSE(store.storedSchema("second").has_value());
  EXPECT_EQ(store.rows("kept").size(), 1u);
  {
    // Opened with other columns, no upgrader and upgrading off. Had the "second" made with "+a"
    // stayed behind, this would throw a SchemaMismatchException.
    auto changed = store->openTable<ObjectHeader>(schemaWith("second", {{"+b", STRING}, {"+c", FLOAT}}), {}, false);
    EXPECT_TRUE(changed->readAllRows().empty());
  }

  // Made ahead and then committed with their rows, they stay.
  {
    auto tables = makeTablesFor({"first"});
    // Plain commit, because makeTablesFor has taken the snapshot already; it returns the one row
    // of "first".
    EXPECT_EQ(store->commit(), 1u);
  }
  {
    LogLineRecorder log(LoggingService::INFO);
    store.reopen();
    // Searches for the start of the message only, so that a drop of any number of tables would be
    // noticed.
    EXPECT_EQ(log.text().find("dropped the"), std::string::npos) << log.text();
  }
  {
    auto again = store->openTable<ObjectHeader>(first, {}, false);
    ASSERT_EQ(again->readAllRows().size(), 1u);
    EXPECT_EQ(again->readAllRows()[0][2].i, 10);
  }

  // A record naming a table that holds rows is not what a kill leaves: the
  // table keeps them.
  store.reopenAfterSql(
      "CREATE TABLE \"+^tables^made^ahead\" (\"+obj^id\" INTEGER, \"+table\" TEXT, "
      "PRIMARY KEY (\"+obj^id\" ASC) ON CONFLICT REPLACE); INSERT INTO \"+^tables^made^ahead\" VALUES (1, 'first');");
  // "first" holds the row committed above, so it survives although the record names it.
  EXPECT_EQ(store.rows("first").size(), 1u);
  // The table that the SQL calls "+^tables^made^ahead" is asked for under this name: a caret there
  // stands before a letter that is a capital here.
  EXPECT_FALSE(store.storedSchema("+TablesMadeAhead").has_value()) << "the record goes";
}

TEST(PersistInterfaceTest, CommittedRowsAreReadBackByAFrontOverTheSameStore) {
  TemporaryPersistence store;
  const Schema schema = schemaWith("kept", {{"+a", INTEGER}});
  {
    auto table = store->openTable<ObjectHeader>(schema, {}, false);
    put(*table, 1, 11);
    put(*table, 2, 22);
    store.snapshotAndCommit();
    put(*table, 3, 33);  // queued, never committed
  }
  store.reopen();
  auto again = store->openTable<ObjectHeader>(schema, {}, false);
  auto rows = again->readAllRows();
  ASSERT_EQ(rows.size(), 2u);
  // The sum checks both values whatever order the rows come in: 11 + 22 = 33.
  EXPECT_EQ(rows[0][2].i + rows[1][2].i, 33);
}

TEST(PersistInterfaceTest, AMismatchWithoutUpgradeOnMismatchPassesTheProvidersException) {
  TemporaryPersistence store;
  storeOldTable(store, "stiff");
  RenameAToB renamer;
  try {
    // The renamer would fit this mismatch, but the last argument is false, so it is not used and
    // the stored table stays as it was.
    store->openTable<ObjectHeader>(schemaWith("stiff", {{"+b", INTEGER}}), {&renamer}, false);
    FAIL() << "no exception";
  } catch (const SchemaMismatchException& e) {
    EXPECT_EQ(e.getExpected().getName(), "stiff");
    EXPECT_EQ(e.getActual().getNames()[2], "+a");
  }
  EXPECT_EQ(store.rows("stiff").size(), 2u);
}

TEST(PersistInterfaceTest, AMismatchIsUpgradedThroughEveryApplicableUpgraderInTurn) {
  TemporaryPersistence store;
  storeOldTable(store, "chain");
  LogLineRecorder log(LoggingService::INFO);
  RenameAToB renamer;
  DoubleBToC doubler;
  // The first link turns {"+a"} into {"+b"} and the second {"+b"} into {"+c"}. Neither could reach
  // "+c" alone, so the second has to be judged against the schema that the first one left.
  auto table = store->openTable<ObjectHeader>(schemaWith("chain", {{"+c", INTEGER}}), {&renamer, &doubler}, true);
  const Lines upgrades = {"Upgrading table chain with upgrade strategy: rename +a to +b",
                          "Upgrading table chain with upgrade strategy: double +b into +c"};
  Lines seen;
  for (const std::string& line : log.linesAt(LoggingService::INFO)) {
    // Compares at position 0 only, which makes it a test for the start of the line; other INFO
    // lines are passed over.
    if (line.rfind("Upgrading table", 0) == 0) seen.push_back(line);
  }
  EXPECT_EQ(seen, upgrades);
  // The upgraded rows are written already; the next commit makes them
  // durable without a creation of its own.
  auto rows = table->readAllRows();
  ASSERT_EQ(rows.size(), 2u);
  // The stored 10 and 20 were renamed and then doubled: 20 + 40 = 60.
  EXPECT_EQ(rows[0][2].i + rows[1][2].i, 60);
  store.snapshotAndCommit();
  auto stored = store.storedSchema("chain");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->getNames()[2], "+c");
  EXPECT_EQ(store.rows("chain").size(), 2u);
}

TEST(PersistInterfaceTest, AMismatchNoUpgraderHandlesOrThatEndsElsewhereIsThrownOn) {
  TemporaryPersistence store;
  storeOldTable(store, "lost");
  DoubleBToC doubler;  // does not apply to "+a"
  // The stored column is "+a" and DoubleBToC looks for "+b", so no step can be taken at all.
  EXPECT_THROW(store->openTable<ObjectHeader>(schemaWith("lost", {{"+b", INTEGER}}), {&doubler}, true),
               SchemaMismatchException);
  Astray astray;
  // Here a step is found, but it leads to "+elsewhere" and not to the expected "+b", which ends in
  // the same exception.
  EXPECT_THROW(store->openTable<ObjectHeader>(schemaWith("lost", {{"+b", INTEGER}}), {&astray}, true),
               SchemaMismatchException);
  // The stored table is left as it was.
  auto stored = store.storedSchema("lost");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->getNames()[2], "+a");
  EXPECT_EQ(store.rows("lost").size(), 2u);
}

TEST(PersistInterfaceTest, APreOpenCheckThatUpgradedLogsTheStrategy) {
  TemporaryPersistence store;
  LogLineRecorder log(LoggingService::INFO);
  UpgradedBeforeOpening inPlace;
  // The check takes effect for a table that is not stored yet and with upgrading on mismatch
  // turned off.
  store->openTable<ObjectHeader>(schemaWith("checked", {{"+a", INTEGER}}), {&inPlace}, false);
  EXPECT_TRUE(log.has("Upgrading table checked with upgrade strategy: in place"));
}

TEST(PersistInterfaceTest, DuplicateColumnsFailBeforeTheDatabaseIsTouched) {
  TemporaryPersistence store;
  LogLineRecorder log(LoggingService::DEBUG);
  // "+objId" is already the name of a key column of the object header, so a single user column is
  // enough for a duplicate.
  EXPECT_THROW(store->openTable<ObjectHeader>(schemaWith("dup", {{"+objId", INTEGER}}), {}, false),
               PersistenceException);
  EXPECT_FALSE(log.has("verifying table dup"));
  store.snapshotAndCommit();
  EXPECT_FALSE(store.storedSchema("dup").has_value());
}

TEST(PersistInterfaceTest, TheSummaryIsLoggedOnlyWhenAskedFor) {
  TemporaryPersistence store;
  auto table = store->openTable<ObjectHeader>(schemaWith("summed", {{"+a", INTEGER}}), {}, false);
  {
    LogLineRecorder log(LoggingService::INFO);
    put(*table, 1, 1);
    store.snapshotAndCommit();
    // The commit did write a row; without the variable it says nothing about it at INFO.
    EXPECT_TRUE(log.linesAt(LoggingService::INFO).empty());
  }
  ::setenv("VQ_PERSISTENCE_SUMMARY", "", 1);
  LogLineRecorder log(LoggingService::INFO);
  put(*table, 1, 2);
  put(*table, 2, 3);
  ObjectHeader gone(nullptr, 1);
  table->removeRow(gone);
  // Two writes and one removal. The write to id 1 replaces a stored row but is still counted as an
  // INSERT, hence "2 INSERTs, 1 DELETES".
  EXPECT_EQ(store.snapshotAndCommit(), 3u);
  ::unsetenv("VQ_PERSISTENCE_SUMMARY");
  EXPECT_EQ(log.linesAt(LoggingService::INFO),
            (Lines{"Persistence: Database: table \"summed\" 2 INSERTs, 1 DELETES",
                   "Persistence: Database commit - beginning", "Persistence: Database commit - completed"}));
}

TEST(PersistInterfaceTest, QueueFlushingInStateOneChangesNothing) {
  TemporaryPersistence store;
  store->setState(PersistInterface::RUNNING);
  // While the front is RUNNING the call is refused: it returns DISABLED and the state stays.
  EXPECT_EQ(store->setQueueFlushing(0), PersistInterface::DISABLED);
  EXPECT_EQ(store->getState(), PersistInterface::RUNNING);
  store->setState(PersistInterface::RECOVERING);
  LogLineRecorder log(LoggingService::DEBUG);
  // While RECOVERING the call is accepted and returns the state it found, not the QUIESCING it
  // moves to. The step is 0 because no recovery step has been started.
  EXPECT_EQ(store->setQueueFlushing(0), PersistInterface::RECOVERING);
  EXPECT_EQ(store->getState(), PersistInterface::QUIESCING);
  EXPECT_TRUE(log.has("Recovery status: Recovery step 0 flushing queues of size 0\n"));
}

// One call of logStatus: the state the front is in, the progress made in the second recovery step,
// and the line expected.
struct StatusCase {
  int state;
  uint64_t items;
  int done;  // items recovered, each one advance
  // When set, the state field is not used: the test goes from RECOVERING through setQueueFlushing.
  bool flushing;
  const char* line;  // null: nothing logged
};

class PersistInterfaceStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(PersistInterfaceStatusTest, LogStatusReportsTheRecoveryStepInItsState) {
  const StatusCase& c = GetParam();
  TemporaryPersistence store;
  store->beginRecovery(18);
  // A step before the one under test, so that "monitors" is number 2 of the 18 announced.
  store->startRecoveryStep("first", 1);
  store->startRecoveryStep("monitors", c.items);
  for (int i = 0; i < c.done; ++i) store->advanceRecoveryProgress();
  store->setState(c.flushing ? PersistInterface::RECOVERING : c.state);
  // Nothing is queued anywhere: the flushing form must not divide 0 by 0.
  if (c.flushing) store->setQueueFlushing(0);
  // Made last, so that lines logged while the steps were set up are not counted.
  LogLineRecorder log(LoggingService::INFO);
  store->logStatus(0);
  EXPECT_EQ(log.linesAt(LoggingService::INFO), c.line == nullptr ? Lines{} : Lines{c.line});
}

// The figures leave the latest advance out: three advances over 4 items give (3 - 1) / 4 = 50%,
// and one gives 0%. With no advance yet the line says "in progress" instead, which also covers a
// step of 0 items. With nothing queued, flushing counts as 100%. States 0, 1 and 4 log nothing,
// even after two advances.
INSTANTIATE_TEST_SUITE_P(
    States, PersistInterfaceStatusTest,
    ::testing::Values(
        StatusCase{2, 0, 0, false, "Recovery status: Recovery step monitors, 2 of 18 (step 2 in progress)"},
        StatusCase{2, 4, 0, false, "Recovery status: Recovery step monitors, 2 of 18 (step 2 in progress)"},
        StatusCase{3, 4, 3, false, "Recovery status: Recovery step monitors, 2 of 18 (50% progress through step 2)"},
        StatusCase{2, 4, 1, false, "Recovery status: Recovery step monitors, 2 of 18 (0% progress through step 2)"},
        StatusCase{5, 0, 0, true, "Recovery status: Recovery step 2 of 18 (100% flushing queues for step 2)"},
        StatusCase{1, 4, 2, false, nullptr}, StatusCase{4, 4, 2, false, nullptr},
        StatusCase{0, 4, 2, false, nullptr}));

TEST(PersistInterfaceTest, RecoveryStepsCountUpAndKeepTheirName) {
  TemporaryPersistence store;
  LogLineRecorder log(LoggingService::DEBUG);
  store->beginRecovery(3);
  store->startRecoveryStep("contexts", 7);
  store->advanceRecoveryProgress();
  store->startRecoveryStep("monitors", 2);
  EXPECT_EQ(store->getRecoveryStepNumber(), 2u);
  // This total is the number of items in the current step, 2, and not the 3 steps given to
  // beginRecovery.
  EXPECT_EQ(store->getRecoveryStepTotal(), 2u);
  // Starting a step sets the progress back to 0; the advance made in "contexts" does not carry
  // over.
  EXPECT_EQ(store->getRecoveryProgress(), 0u);
  EXPECT_EQ(store->getCurrentStepName(), "monitors");
  EXPECT_TRUE(log.has("Recovery step 1 (contexts) beginning with 7 items to recover"));
  EXPECT_TRUE(log.has("Recovery step 2 (monitors) beginning with 2 items to recover"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
