#include "persistence/SQLiteDatabase.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "runtime/RowIterator.h"
#include "persistence/SQLite_String_Upgrader.h"
#include "persistence/SQLiteNames.h"
#include "persistence/SQLiteProvider.h"
#include "persistence/SchemaMismatchException.h"
#include "runtime/TableInterface.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "platform/Decimal64.h"
#include "runtime/PersistenceException.h"
#include "sqlite/Database.h"
#include "sqlite/DatabaseFile.h"
#include "sqlite/Statement.h"
#include "sqlite/tests/HotJournal.h"
#include "sqlite/tests/Unprivileged.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::ScratchDirectory;
using Row = TypedValuesImpl<8, 3>;

// The connections table of the reconnecting receive connections.
Schema connectionsSchema() {
  Schema schema("+PersistentConnections", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+host", STRING);
  schema.addUserColumn("+port", INTEGER);
  schema.addUserColumn("+channel", STRING);
  schema.addUserColumn("+disconnectSlow", BOOLEAN);
  schema.addUserColumn("+parallel", BOOLEAN);
  return schema;
}

Schema objectSchema(const std::string& name, const std::vector<std::pair<std::string, TypeDisc>>& columns) {
  Schema schema(name, OBJECT_HEADER);
  for (const auto& [column, kind] : columns) schema.addUserColumn(column, kind);
  return schema;
}

// An object row (instance 1, object id) with the given user cells.
Row objectRow(const Schema& schema, uint64_t id, const std::vector<CellValue>& cells) {
  Row row(schema.getTypes().data());
  row.checkSize(schema.columnCount());
  row.setValue(0, schema.getTypes()[0], cellOf(1));
  row.setValue(1, schema.getTypes()[1], cellOf(static_cast<int64_t>(id)));
  for (unsigned i = 0; i < cells.size(); ++i) {
    const unsigned column = schema.headerCount() + i;
    row.setValue(column, schema.getTypes()[column], cells[i]);
  }
  return row;
}

std::vector<Row> allRows(TableInterface& table) {
  std::vector<Row> rows;
  std::unique_ptr<RowIterator> it(table.queryAll());
  for (; it->valid(); ++*it) rows.push_back(it->values());
  return rows;
}

CellValue floatCell(double value) {
  CellValue cell;
  cell.f = value;
  return cell;
}

CellValue decimalCell(const char* text) {
  CellValue cell;
  cell.u = decimal64::parse(text).bits();
  return cell;
}

// A store file in a scratch folder and the configuration naming it.
class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  SQLiteDatabaseTest() : dir_("sqlitedb") {}

  std::string file() const { return dir_.path() + "/store.db"; }

  std::unique_ptr<SQLiteDatabase> open(bool clear = false) {
    ZavuvivivuPersistenceConfig config;
    config.storeLocation = std::string(dir_.path());
    config.storeName = std::string("store.db");
    config.clear = clear;
    auto db = std::make_unique<SQLiteDatabase>();
    db->initialise(config);
    return db;
  }

  // Runs sql on a connection of the test's own while no store is open.
  void rawSql(const std::string& sql) {
    SQLite::Database raw(file().c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const char* rest = sql.c_str();
    while (rest != nullptr && *rest != '\0') {
      SQLite::Statement statement(raw, rest, &rest);
      statement.step();
    }
  }

  // Stores rows in table schema and commits.
  void store(SQLiteDatabase& db, const Schema& schema, std::vector<Row> rows) {
    auto table = db.openTable(schema);
    table->activate();
    for (auto& row : rows) table->updateRow(std::move(row));
    db.commit();
  }

  LogLineRecorder log_{LoggingService::DEBUG};
  ScratchDirectory dir_;
};

TEST(SQLiteNamesTest, CreateTextNamesAndDeclaredTypes) {
  EXPECT_EQ(sqlitenames::createSql(connectionsSchema()),
            "CREATE TABLE IF NOT EXISTS \"+^persistent^connections\" (\"+obj^id\" INTEGER, \"+host\" TEXT, "
            "\"+port\" INTEGER, \"+channel\" TEXT, \"+disconnect^slow\" BOOLEAN, \"+parallel\" BOOLEAN,  PRIMARY KEY "
            "(\"+obj^id\" ASC) ON CONFLICT REPLACE)");
  const Schema two = objectSchema("a\"b", {{"v", FLOAT}});
  EXPECT_EQ(sqlitenames::insertSql(two), "INSERT INTO \"a\"\"b\" VALUES (?,?,?)");
  EXPECT_EQ(sqlitenames::deleteByKeySql(two), "DELETE FROM \"a\"\"b\" WHERE \"+m^thread^id\" = ? AND \"+obj^id\" = ?");
  EXPECT_EQ(sqlitenames::selectAllSql(two), "SELECT * FROM \"a\"\"b\"");
  EXPECT_EQ(sqlitenames::countSql(two), "SELECT COUNT(1) FROM \"a\"\"b\"");
  EXPECT_EQ(sqlitenames::dropSql("main"), "DROP TABLE \"*main\"");
  EXPECT_EQ(sqlitenames::storedTableName("main"), "*main");
  EXPECT_EQ(sqlitenames::storedTableName("Main"), "^main");
  EXPECT_EQ(sqlitenames::storedTableName("sqlite_x"), "*sqlite_x");
  EXPECT_EQ(sqlitenames::storedTableName("a\"b"), "a\"b");
  EXPECT_EQ(sqlitenames::literal("it's"), "'it''s'");
  EXPECT_EQ(sqlitenames::convertFromCaseSensitive("+disconnect^slow"), "+disconnectSlow");

  const struct {
    TypeDisc kind;
    const char* declared;
  } kinds[] = {{STRING, "TEXT"},    {FLOAT, "DOUBLE"}, {INTEGER, "INTEGER"}, {BOOLEAN, "BOOLEAN"},
               {REFERENCE, "INTEGER"}, {TYPE, "TEXT"}, {ANY, "TEXT"},         {BLOB, "BLOB"},
               {DECIMAL, "TEXT"},   {REFERENCE_OR_STRING, "TEXT"}, {static_cast<TypeDisc>(42), ""}};
  for (const auto& k : kinds) EXPECT_STREQ(sqlitenames::declaredType(k.kind), k.declared) << k.kind;
  EXPECT_EQ(sqlitenames::kindOfDeclaredType("DOUBLE"), FLOAT);
  EXPECT_EQ(sqlitenames::kindOfDeclaredType("integer"), STRING) << "case-sensitive";
  EXPECT_EQ(sqlitenames::kindOfDeclaredType("STRING"), STRING);
}

TEST(SQLiteProviderTest, IsNamedSQLiteAndMakesDatabases) {
  SQLiteProvider provider;
  EXPECT_STREQ(provider.name(), "SQLite");
  std::unique_ptr<DatabaseInterface> db(provider.createInterface());
  EXPECT_NE(dynamic_cast<SQLiteDatabase*>(db.get()), nullptr);
}

TEST_F(SQLiteDatabaseTest, CaseEncodedAndReservedNamesAreFoundAgainOnTheNextStart) {
  const Schema mainSchema = objectSchema("main", {{"Value", INTEGER}});
  {
    auto db = open();
    std::vector<Row> rows;
    rows.push_back(objectRow(mainSchema, 5, {cellOf(50)}));
    store(*db, mainSchema, std::move(rows));
    store(*db, connectionsSchema(), {});
  }
  auto db = open();
  auto main = db->verifyTable(mainSchema);
  auto rows = allRows(*main);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2].i, 50);

  const Schema actual = db->getActualSchema(connectionsSchema());
  EXPECT_EQ(actual.getNames()[4], "+disconnectSlow");
  EXPECT_EQ(actual.getTypes()[4], BOOLEAN);
  EXPECT_NO_THROW(db->verifyTable(connectionsSchema()));
  EXPECT_TRUE(db->holdsTable(connectionsSchema().getName())) << "by its stored, case-encoded name";
  EXPECT_TRUE(db->holdsTable("main"));
  EXPECT_FALSE(db->holdsTable("Main"));
}

// The virtual machine instructions that SQLite has run, by tens, on the
// connections opened while VmCounting lives.
std::atomic<uint64_t> vmTens{0};

int countTen(void*) {
  vmTens.fetch_add(1);
  return 0;
}

int installCounter(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 10, countTen, nullptr);
  return SQLITE_OK;
}

class VmCounting {
 public:
  VmCounting() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(installCounter)); }
  ~VmCounting() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(installCounter)); }
  VmCounting(const VmCounting&) = delete;
  VmCounting& operator=(const VmCounting&) = delete;
};

// Verifying a table finds it by name: the work it takes SQLite does not
// grow with the tables the store holds (reading the list of every table at
// each opening made a restart on a store of many tables grow with their
// square). Counted in SQLite's instructions, over 20 verifications.
TEST_F(SQLiteDatabaseTest, VerifyingATableTakesNoMoreInAStoreOfMoreTables) {
  VmCounting counting;
  auto schemaOf = [](int i) { return objectSchema("t" + std::to_string(i), {{"value", INTEGER}}); };
  int made = 0;
  auto workWith = [&](int tables) {
    auto db = open();
    for (; made < tables; ++made) db->openTable(schemaOf(made));
    db->commit();
    const uint64_t before = vmTens.load();
    // The tables made last, which a list read in order reaches last.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(db->verifyTable(schemaOf(tables - 1 - i * 7))->countRows(), 0);
    return vmTens.load() - before;
  };
  const uint64_t few = workWith(200);
  const uint64_t many = workWith(800);
  EXPECT_GT(few, 0u) << "the counter counts";
  EXPECT_LE(many, few + few / 4) << "20 verifications among 200 tables took " << few
                                 << " tens of instructions, among 800 " << many;
}

TEST_F(SQLiteDatabaseTest, DecimalsReadBackBitForBitAlsoWhenEqualValuesDifferInTheirDigits) {
  const Schema schema = objectSchema("decimals", {{"d", DECIMAL}});
  const char* const texts[] = {"1.0", "1.00", "-0.00", "0", "12.345", "-12.5e3", "9.999999999999999e384",
                               "1e-398", "Inf", "-Inf"};
  std::vector<uint64_t> written;
  {
    auto db = open();
    std::vector<Row> rows;
    int64_t id = 1;
    for (const char* text : texts) {
      CellValue cell = decimalCell(text);
      written.push_back(cell.u);
      rows.push_back(objectRow(schema, id++, {cell}));
    }
    store(*db, schema, std::move(rows));
  }
  auto db = open();
  auto table = db->verifyTable(schema);
  auto rows = allRows(*table);
  ASSERT_EQ(rows.size(), written.size()) << "1.0 and 1.00 are two keys' worth of rows";
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][2].u, written[static_cast<size_t>(rows[i][1].i - 1)]) << texts[rows[i][1].i - 1];
  }
}

TEST_F(SQLiteDatabaseTest, EveryKindOfCellReadsBackAsItWasWritten) {
  const Schema schema = objectSchema("cells", {{"s", STRING},
                                               {"nulltext", STRING},
                                               {"f", FLOAT},
                                               {"i", INTEGER},
                                               {"b", BOOLEAN},
                                               {"r", REFERENCE},
                                               {"t", TYPE},
                                               {"a", ANY},
                                               {"t2", TYPE},
                                               {"a2", ANY},
                                               {"d", DECIMAL},
                                               {"blob", BLOB},
                                               {"ros", REFERENCE_OR_STRING}});
  Row row = objectRow(schema, 7,
                      {cellOfText("text"), cellOfText(nullptr), floatCell(0.1), cellOf(-42), cellOf(1),
                       cellOf(static_cast<int64_t>(~uint64_t{0})), cellOfText("Float"), floatCell(2.5e-300),
                       cellOfText("None"), cellOfText("free text"), decimalCell("12.345"), CellValue{}, cellOfText("r:9")});
  Blob blob{reinterpret_cast<unsigned char*>(const_cast<char*>("\x01\x00\x02")), 3};
  row.setBlob(13, &blob);
  {
    auto db = open();
    std::vector<Row> rows;
    rows.push_back(std::move(row));
    store(*db, schema, std::move(rows));
  }
  auto db = open();
  auto table = db->verifyTable(schema);
  auto rows = allRows(*table);
  ASSERT_EQ(rows.size(), 1u);
  const Row& r = rows[0];
  EXPECT_EQ(r[1].i, 7);
  EXPECT_STREQ(r[2].s, "text");
  EXPECT_EQ(r[3].s, nullptr);
  EXPECT_EQ(r[4].f, 0.1);
  EXPECT_EQ(r[5].i, -42);
  EXPECT_EQ(r[6].u, 1u);
  EXPECT_EQ(r[7].u, ~uint64_t{0});
  EXPECT_STREQ(r[8].s, "Float");
  EXPECT_EQ(r[9].f, 2.5e-300) << "a Float in an Any keeps every bit through its text";
  EXPECT_STREQ(r[10].s, "None");
  EXPECT_STREQ(r[11].s, "free text");
  char text[decimal64::kMaxTextSize];
  decimal64::fromBits(r[12].u).toString(text);
  EXPECT_STREQ(text, "12.345");
  ASSERT_NE(r[13].blob, nullptr);
  ASSERT_EQ(r[13].blob->length, 3u);
  EXPECT_EQ(r[13].blob->data[2], 2);
  EXPECT_STREQ(r[14].s, "r:9");

  // The Any cells are stored as text.
  rows.clear();
  table.reset();
  db.reset();
  SQLite::Database raw(file().c_str(), SQLITE_OPEN_READONLY);
  SQLite::Statement select(raw, "SELECT typeof(\"a\"), \"a\", typeof(\"a2\") FROM \"cells\"");
  ASSERT_EQ(select.step(), SQLITE_ROW);
  EXPECT_EQ(std::string(select.columnText(0).text), "text");
  EXPECT_EQ(std::string(select.columnText(1).text), "2.5e-300");
  EXPECT_EQ(std::string(select.columnText(2).text), "text");
}

TEST_F(SQLiteDatabaseTest, StoredNullsReadAsNaNOrFailNamingTheRow) {
  rawSql(
      "CREATE TABLE \"nulls\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"f\" DOUBLE, \"t\" TEXT, \"a\" TEXT,"
      "  PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);"
      "INSERT INTO \"nulls\" VALUES (1, 3, NULL, 'Integer', '4');"
      "CREATE TABLE \"damaged\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"t\" TEXT, \"a\" TEXT, \"d\" TEXT,"
      "  PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);"
      "INSERT INTO \"damaged\" VALUES (1, 4, NULL, 'x', '1');"
      "INSERT INTO \"damaged\" VALUES (1, 5, 'Decimal', NULL, '1');");
  auto db = open();
  auto nulls = db->verifyTable(objectSchema("nulls", {{"f", FLOAT}, {"t", TYPE}, {"a", ANY}}));
  auto rows = allRows(*nulls);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::isnan(rows[0][2].f));
  EXPECT_EQ(rows[0][4].i, 4);

  auto damaged = db->verifyTable(objectSchema("damaged", {{"t", TYPE}, {"a", ANY}, {"d", DECIMAL}}));
  std::unique_ptr<RowIterator> it(damaged->queryAll());
  for (; it->valid(); ++*it) {
    try {
      it->values();
      ADD_FAILURE() << "a damaged row was read";
    } catch (const PersistenceException& e) {
      EXPECT_NE(std::string(e.what()).find("of table damaged"), std::string::npos) << e.what();
    }
  }
}

// A number in an Any cell is kept as its text: every value the store writes
// there reads back bit for bit, and a text it never writes (digits with
// text after them, a number past its type, a blob, NULL) is refused naming
// the table, not read by its leading digits.
TEST_F(SQLiteDatabaseTest, NumbersInAnyCellsReadBackWholeOrAreRefused) {
  const Schema schema = objectSchema("anys", {{"t", TYPE}, {"a", ANY}});
  struct Sound {
    const char* type;
    CellValue value;
  };
  const Sound sound[] = {
      {"Float", floatCell(std::numeric_limits<double>::quiet_NaN())},
      {"Float", floatCell(std::numeric_limits<double>::infinity())},
      {"Float", floatCell(-std::numeric_limits<double>::infinity())},
      {"Float", floatCell(-0.0)},
      {"Float", floatCell(0.5)},
      {"Float", floatCell(std::numeric_limits<double>::denorm_min())},
      {"Float", floatCell(-std::numeric_limits<double>::max())},
      {"Integer", cellOf(std::numeric_limits<int64_t>::min())},
      {"Integer", cellOf(std::numeric_limits<int64_t>::max())},
      {"Boolean", cellOf(1)},
      {"Boolean", cellOf(0)},
      {"Reference", cellOf(static_cast<int64_t>(~uint64_t{0}))},
  };
  {
    auto db = open();
    std::vector<Row> rows;
    uint64_t id = 1;
    for (const Sound& cell : sound) rows.push_back(objectRow(schema, id++, {cellOfText(cell.type), cell.value}));
    store(*db, schema, std::move(rows));
  }
  {
    auto db = open();
    auto table = db->verifyTable(schema);
    auto rows = allRows(*table);
    ASSERT_EQ(rows.size(), std::size(sound));
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      if (std::isnan(sound[i].value.f) && std::string(sound[i].type) == "Float") {
        EXPECT_TRUE(std::isnan(rows[i][3].f));
      } else {
        EXPECT_EQ(rows[i][3].u, sound[i].value.u);
      }
    }
  }

  const char* const damaged[] = {
      "'Integer', '669x'", "'Integer', ' 669 x'", "'Integer', '6.5'", "'Integer', '1e3'",
      "'Integer', '0x10'", "'Integer', '99999999999999999999'", "'Integer', ''", "'Integer', NULL",
      "'Integer', x'3636'", "'Reference', '12abc'", "'Boolean', '2'", "'Boolean', 'true'",
      "'Float', '1.5x'", "'Float', '1e999'", "'Float', 'nan'", "'Float', 'abc'",
  };
  std::string sql =
      "CREATE TABLE \"badanys\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"t\" TEXT, \"a\" TEXT,"
      "  PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);";
  int id = 1;
  for (const char* cells : damaged) {
    sql += "INSERT INTO \"badanys\" VALUES (1, " + std::to_string(id++) + ", " + cells + ");";
  }
  rawSql(sql);
  auto db = open();
  auto table = db->verifyTable(objectSchema("badanys", {{"t", TYPE}, {"a", ANY}}));
  size_t refused = 0;
  std::unique_ptr<RowIterator> it(table->queryAll());
  for (; it->valid(); ++*it) {
    try {
      const Row row = it->values();
      ADD_FAILURE() << "row " << row[1].i << " was read";
    } catch (const PersistenceException& e) {
      ++refused;
      EXPECT_NE(std::string(e.what()).find("in column a of table badanys"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(refused, std::size(damaged));
}

TEST_F(SQLiteDatabaseTest, AMissingTableVerifiesInactiveAndEmptyAndOpenCreatesIt) {
  auto db = open();
  const Schema schema = objectSchema("absent", {{"v", INTEGER}});
  EXPECT_FALSE(db->holdsTable("absent"));
  auto table = db->verifyTable(schema);
  EXPECT_FALSE(std::unique_ptr<RowIterator>(table->queryAll())->valid());
  EXPECT_EQ(table->countRows(), 0);
  EXPECT_THROW(table->updateRow(objectRow(schema, 1, {cellOf(1)})), PersistenceException);

  auto created = db->openTable(schema);
  EXPECT_TRUE(db->holdsTable("absent"));
  EXPECT_EQ(created->countRows(), 0) << "inactive until activated";
  created->activate();
  created->updateRow(objectRow(schema, 1, {cellOf(1)}));
  created->updateRow(objectRow(schema, 1, {cellOf(2)}));
  created->updateRow(objectRow(schema, 2, {cellOf(3)}));
  EXPECT_EQ(created->countRows(), 2) << "the key replaces";

  TypedValuesImpl<2, 2> key(schema.getTypes().data());
  key.setValue(0, INTEGER, cellOf(1));
  key.setValue(1, INTEGER, cellOf(1));
  {
    std::unique_ptr<RowIterator> found(created->queryByKey(key));
    ASSERT_TRUE(found->valid());
    EXPECT_EQ(found->values()[2].i, 2);
  }
  created->removeRow(std::move(key));
  EXPECT_EQ(created->countRows(), 1);
}

TEST_F(SQLiteDatabaseTest, MismatchingStoredTablesGiveTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, TypeDisc>> stored;
    std::vector<std::pair<std::string, TypeDisc>> expected;
    const char* reason;
  };
  const Case cases[] = {
      {"one column more", {{"a", INTEGER}, {"b", INTEGER}}, {{"a", INTEGER}},
       "Expected schema does not match the database"},
      {"renamed", {{"a", INTEGER}}, {{"b", INTEGER}}, "Expected schema does not match the database: column name mismatch"},
      {"case differs", {{"a", INTEGER}}, {{"A", INTEGER}},
       "Expected schema does not match the database: column name mismatch"},
      {"retyped", {{"a", INTEGER}}, {{"a", FLOAT}}, "Expected schema does not match the database: column type mismatch"},
  };
  auto db = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(*db, objectSchema(c.name, c.stored), {});
    try {
      db->verifyTable(objectSchema(c.name, c.expected));
      ADD_FAILURE() << "verified";
    } catch (const SchemaMismatchException& e) {
      EXPECT_EQ(e.getReason(), c.reason);
      EXPECT_EQ(e.getActual().columnCount(), c.stored.size() + 2);
      EXPECT_EQ(e.getActual().getNames().back(), c.stored.back().first);
      EXPECT_NE(e.getTable(), nullptr);
    }
  }
  Schema wide("wide", OBJECT_HEADER);
  for (int i = 0; i < 998; ++i) wide.addUserColumn("c" + std::to_string(i), INTEGER);
  try {
    db->verifyTable(wide);
    ADD_FAILURE() << "verified";
  } catch (const PersistenceException& e) {
    EXPECT_NE(std::string(e.what()).find("Schema has more columns than is supported by SQLite"), std::string::npos);
  }
}

TEST_F(SQLiteDatabaseTest, OldStringDeclarationsAreRewrittenAsTextKeepingTheRows) {
  rawSql(
      "CREATE TABLE \"old\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"s\" STRING,"
      "  PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);"
      "INSERT INTO \"old\" VALUES (1, 1, 'one'); INSERT INTO \"old\" VALUES (1, 2, 'two');");
  auto db = open();
  const Schema schema = objectSchema("old", {{"s", STRING}});
  try {
    db->verifyTable(schema);
    FAIL() << "a STRING column verified";
  } catch (SchemaMismatchException& e) {
    EXPECT_EQ(e.getReason(), "Expected schema does not match the database: column type mismatch");
    EXPECT_TRUE(db->handleStringTextUpgrade(schema, e));
  }
  auto table = db->verifyTable(schema);
  auto rows = allRows(*table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[1][2].s, "two");

  // A table without STRING declarations is left alone.
  store(*db, objectSchema("other", {{"s", INTEGER}}), {});
  try {
    db->verifyTable(objectSchema("other", {{"s", STRING}}));
    FAIL() << "verified";
  } catch (SchemaMismatchException& e) {
    EXPECT_FALSE(db->handleStringTextUpgrade(objectSchema("other", {{"s", STRING}}), e));
  }
}

TEST_F(SQLiteDatabaseTest, TheStringUpgraderRewritesThroughTheStoresDatabase) {
  rawSql(
      "CREATE TABLE \"old\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"s\" STRING,"
      "  PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);"
      "INSERT INTO \"old\" VALUES (1, 1, 'one');");
  auto db = open();
  DatabaseInterface* previous = PersistInterface::dbinterface;
  PersistInterface::dbinterface = db.get();
  SQLite_String_Upgrader upgrader;
  const Schema schema = objectSchema("old", {{"s", STRING}});
  EXPECT_TRUE(upgrader.preOpenCheck(schema));
  EXPECT_FALSE(upgrader.preOpenCheck(schema)) << "verified now";
  PersistInterface::dbinterface = previous;
  EXPECT_EQ(db->verifyTable(schema)->countRows(), 1);
  EXPECT_EQ(log_.linesAt(LoggingService::FORCE).size(), 2u) << "the upgrade's two lines";
  EXPECT_FALSE(log_.has("")) << "no empty lines";
}

TEST_F(SQLiteDatabaseTest, TheCacheFollowsTheCommitSizeAndShrinksOnlyBelowHalf) {
  auto db = open();
  EXPECT_EQ(db->getCurrentCacheSize(), 2000u);
  const struct {
    uint64_t operations;
    uint64_t pages;
  } steps[] = {{0, 2000}, {700000, 20000}, {350000, 20000}, {0, 2000}, {140000, 4000}, {105000, 4000}, {69999, 4000}};
  for (const auto& step : steps) {
    db->adviseSize(step.operations);
    EXPECT_EQ(db->getCurrentCacheSize(), step.pages) << step.operations;
  }
}

TEST_F(SQLiteDatabaseTest, TheMinimumCacheSizeComesFromTheEnvironmentWhenItIsANumber) {
  const struct {
    const char* text;
    uint64_t minimum;
  } cases[] = {{"5000", 5000}, {"-5000", 2000}, {"12abc", 2000}, {"", 2000}, {"99999999999999999999999", 2000}};
  for (const auto& c : cases) {
    setenv("VQ_SQLITEPROVIDER_MINIMUMCACHESIZE", c.text, 1);
    auto db = open();
    EXPECT_EQ(db->getMinimumCacheSize(), c.minimum) << c.text;
    EXPECT_EQ(db->getCurrentCacheSize(), c.minimum) << c.text;
  }
  unsetenv("VQ_SQLITEPROVIDER_MINIMUMCACHESIZE");
}

TEST_F(SQLiteDatabaseTest, OnlyCommittedWritesSurviveTheConnection) {
  const Schema schema = objectSchema("durable", {{"v", INTEGER}});
  {
    auto db = open();
    std::vector<Row> rows;
    rows.push_back(objectRow(schema, 1, {cellOf(1)}));
    store(*db, schema, std::move(rows));
    auto table = db->verifyTable(schema);
    table->updateRow(objectRow(schema, 2, {cellOf(2)}));
    // Gone without a commit, as after a crash.
  }
  auto db = open();
  EXPECT_EQ(db->verifyTable(schema)->countRows(), 1);
}

// A refused start gives up what it wrote since the last commit (the mark
// of its first transaction included, and more pages than the cache holds):
// the store is byte for byte as the start found it, and the journal the
// start made is gone. A journal that was there before stays.
TEST_F(SQLiteDatabaseTest, AnAbandonedStartLeavesTheStoreAsItFoundItAndNoJournalOfItsOwn) {
  const Schema schema = objectSchema("abandoned", {{"v", STRING}});
  {
    auto db = open();
    std::vector<Row> rows;
    rows.push_back(objectRow(schema, 1, {cellOfText("kept")}));
    store(*db, schema, std::move(rows));
  }
  const std::string journal = file() + "-journal";
  for (const bool journalWasThere : {false, true}) {
    std::filesystem::remove(journal);
    if (journalWasThere) std::ofstream(journal).flush();
    const std::string before = testsupport::readFile(file());
    auto db = open();
    auto table = db->verifyTable(schema);
    const std::string big(100000, 'x');
    for (uint64_t id = 2; id < 100; ++id) table->updateRow(objectRow(schema, id, {cellOfText(big.c_str())}));
    db->abandon();
    db.reset();
    EXPECT_TRUE(testsupport::readFile(file()) == before) << "journal there before: " << journalWasThere;
    EXPECT_EQ(std::filesystem::exists(journal), journalWasThere);
  }
}

// The record of the tables made ahead is read as a table of the server:
// one not laid out as the server makes it, or a row of it that names no
// table, is refused naming the record, and the refused start leaves the
// store as it was, with no journal of its own.
TEST_F(SQLiteDatabaseTest, ADamagedRecordOfTheTablesMadeAheadIsRefusedLeavingTheStoreAsItWas) {
  const std::string record = "CREATE TABLE \"+^tables^made^ahead\" (\"+obj^id\" INTEGER, ";
  const std::string key = "PRIMARY KEY (\"+obj^id\" ASC) ON CONFLICT REPLACE);";
  const std::string insert = "INSERT INTO \"+^tables^made^ahead\" VALUES ";
  const struct {
    const char* name;
    std::string sql;
    const char* refusal;
  } cases[] = {
      {"a null name", record + "\"+table\" TEXT, " + key + insert + "(1, 'kept');" + insert + "(2, NULL);",
       "Row 2 of table +TablesMadeAhead names no table in column +table (a damaged row)"},
      {"a blob name", record + "\"+table\" TEXT, " + key + insert + "(1, x'6b657074');",
       "Unexpected blob value in column +table of table +TablesMadeAhead"},
      {"no name column", record + key + insert + "(1);", "its table +TablesMadeAhead is not laid out as the server"},
      {"a number column", record + "\"+table\" INTEGER, " + key + insert + "(1, 5);",
       "its table +TablesMadeAhead is not laid out as the server"},
  };
  const Schema kept = objectSchema("kept", {{"v", INTEGER}});
  {
    auto db = open();
    std::vector<Row> rows;
    rows.push_back(objectRow(kept, 1, {cellOf(3)}));
    store(*db, kept, std::move(rows));
  }
  const std::string journal = file() + "-journal";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(journal);
    rawSql("DROP TABLE IF EXISTS \"+^tables^made^ahead\";" + c.sql);
    const std::string before = testsupport::readFile(file());
    try {
      open();
      ADD_FAILURE() << "the store was taken";
    } catch (const PersistenceException& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(file()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(testsupport::readFile(file()) == before) << "the refused start changed the store";
    EXPECT_FALSE(std::filesystem::exists(journal)) << "a journal was left beside the store";
  }
}

TEST_F(SQLiteDatabaseTest, ClearDropsEveryTableButNeverAStoreAnotherEngineHolds) {
  const Schema schema = objectSchema("kept", {{"v", INTEGER}});
  auto holder = open();
  std::vector<Row> rows;
  rows.push_back(objectRow(schema, 1, {cellOf(1)}));
  store(*holder, schema, std::move(rows));
  try {
    open(true);
    FAIL() << "cleared a held store";
  } catch (const PersistenceException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to clear database on startup: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(holder->verifyTable(schema)->countRows(), 1) << "untouched";
  holder.reset();

  auto cleared = open(true);
  EXPECT_EQ(cleared->verifyTable(schema)->countRows(), 0);
  cleared.reset();
  auto again = open();
  EXPECT_EQ(again->verifyTable(schema)->countRows(), 0) << "the clear is durable";
}

TEST_F(SQLiteDatabaseTest, ClearWithoutAStoreFileStartsAtOnce) {
  auto db = open(true);
  EXPECT_EQ(db->verifyTable(objectSchema("t", {{"v", INTEGER}}))->countRows(), 0);
  EXPECT_TRUE(log_.linesAt(LoggingService::WARN).empty());
}

TEST_F(SQLiteDatabaseTest, ADamagedStoreFailsAtOnceNamingTheFile) {
  {
    std::ofstream out(file());
    out << "this is not a database, only some text that is long enough to fill a header........"
        << std::string(4096, 'x');
  }
  try {
    open();
    FAIL() << "opened a damaged store";
  } catch (const PersistenceException& e) {
    EXPECT_NE(std::string(e.what()).find(file()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(log_.linesAt(LoggingService::WARN).empty()) << "no retries for damage";
}

// A store file that is there but empty held nothing: that is said, naming
// the file, unless the store is to be cleared anyway; a file that was not
// there is a new store and says nothing.
TEST_F(SQLiteDatabaseTest, AnEmptiedStoreFileIsWarnedOfNamingIt) {
  struct Case {
    const char* name;
    bool fileThere;
    bool clear;
    bool warned;
  };
  const Case cases[] = {
      {"emptied", true, false, true},
      {"new", false, false, false},
      {"emptied and cleared", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(file().c_str());
    if (c.fileThere) std::ofstream(file(), std::ios::trunc).close();
    log_.clear();
    auto db = open(c.clear);
    EXPECT_EQ(db->verifyTable(objectSchema("t", {{"v", INTEGER}}))->countRows(), 0);
    const std::vector<std::string> warnings = log_.linesAt(LoggingService::WARN);
    if (c.warned) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], "Persistence database " + file() +
                                 " is an empty file: it held nothing, so nothing is recovered and the server starts "
                                 "as a new one");
    } else {
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    }
  }
}

// An empty store file that is another name of a file outside the store's
// folder (a hard link) is refused, naming it, and the file stays empty.
TEST_F(SQLiteDatabaseTest, AnEmptyStoreFileOfSeveralNamesIsRefusedUnchanged) {
  const std::string outside = file() + ".outside";
  std::remove(file().c_str());
  std::ofstream(outside, std::ios::trunc).close();
  ASSERT_EQ(::link(outside.c_str(), file().c_str()), 0);
  std::string error;
  try {
    open(false);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Persistence database " + file() +
                       " cannot be used: it is an empty file of 2 names (a hard link), which bears no mark of a "
                       "store: what the server wrote would be written under its other names too; give the store a "
                       "file of its own");
  EXPECT_EQ(std::filesystem::file_size(outside), 0u);
  std::remove(outside.c_str());
  std::remove(file().c_str());
}

// A page of random bytes written over a store at one of several places: a
// copy that SQLite's own check finds malformed is refused at start-up with
// the file and the finding named; one it finds sound starts.
TEST_F(SQLiteDatabaseTest, AMalformedStoreIsRefusedNamingTheFileAndTheFinding) {
  const Schema schema = objectSchema("entries", {{"k", STRING}, {"v", INTEGER}});
  {
    auto db = open();
    std::vector<std::string> keys;
    for (int i = 0; i < 20000; ++i) keys.push_back("key" + std::to_string(i));
    std::vector<Row> rows;
    for (int i = 0; i < 20000; ++i) {
      rows.push_back(objectRow(schema, static_cast<uint64_t>(i + 1), {cellOfText(keys[i].c_str()), cellOf(i)}));
    }
    store(*db, schema, std::move(rows));
  }
  std::string image;
  {
    std::ifstream in(file(), std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr size_t kPage = 4096;
  ASSERT_GT(image.size(), 24 * kPage);
  std::mt19937 random(156);
  size_t refused = 0;
  for (size_t place = 1; place <= 12; ++place) {
    SCOPED_TRACE("page " + std::to_string(place * 2));
    std::string damaged = image;
    for (size_t i = 0; i < kPage; ++i) damaged[place * 2 * kPage + i] = static_cast<char>(random());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << damaged;
    // What SQLite's own check says of the copy, on a connection of the
    // test's own.
    std::string finding;
    try {
      SQLite::Database raw(file().c_str(), SQLITE_OPEN_READWRITE);
      SQLite::Statement check(raw, "PRAGMA quick_check(1)");
      check.step();
      finding = check.columnText(0).text;
    } catch (const std::runtime_error& e) {
      finding = e.what();
    }
    std::string error = "(started)";
    try {
      open();
    } catch (const PersistenceException& e) {
      error = e.what();
    }
    if (finding == "ok") {
      EXPECT_EQ(error, "(started)");
      continue;
    }
    ++refused;
    EXPECT_EQ(error.rfind("Persistence database " + file() + " cannot be used: ", 0), 0u) << error;
    EXPECT_NE(error.find(finding.substr(finding.find_last_of(':') + 1)), std::string::npos)
        << error << "\nfinding: " << finding;
    // One log line holds all of it.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  EXPECT_GT(refused, 0u) << "no place damaged the store";
}

// The bytes of a file ("" when it cannot be read).
std::string imageOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file where the store should be that is not a store of the server, or
// that SQLite would read wrong, is refused naming the file and what is
// wrong, and is left as it was. Each case makes what lies there: the file
// (and what lies beside it) from a store of 200 rows of the server's,
// written by store().
struct ForeignStoreCase {
  const char* name;
  void (*make)(const std::string& file);
  const char* why;  // the refusal, after "Persistence database <file> cannot be used: "
};

void runOn(const std::string& file, const std::string& sql) {
  SQLite::Database raw(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const char* rest = sql.c_str();
  while (rest != nullptr && *rest != '\0') SQLite::Statement(raw, rest, &rest).step();
}

// The cases' store: 200 rows of "entries", stored by store().
const Schema& entriesSchema() {
  static const Schema schema = objectSchema("entries", {{"v", INTEGER}});
  return schema;
}

std::vector<Row> entriesRows() {
  std::vector<Row> rows;
  for (int i = 1; i <= 200; ++i) rows.push_back(objectRow(entriesSchema(), static_cast<uint64_t>(i), {cellOf(i)}));
  return rows;
}

// Opens the store at path as the server does, and commits commits times
// after storing rows (none when empty).
void commitOn(const std::string& path, std::vector<Row> rows, int commits) {
  const std::filesystem::path at(path);
  ZavuvivivuPersistenceConfig config;
  config.storeLocation = at.parent_path().string();
  config.storeName = at.filename().string();
  SQLiteDatabase db;
  db.initialise(config);
  if (!rows.empty()) {
    auto table = db.openTable(entriesSchema());
    table->activate();
    for (auto& row : rows) table->updateRow(std::move(row));
  }
  for (int i = 0; i < commits; ++i) db.commit();
}

// The transaction of a server's snapshot that died: the mark written first
// (so the first page is the first saved), then more pages than the dying
// writer's cache holds.
const std::string& dyingSnapshot() {
  static const std::string sql = "PRAGMA application_id = " + std::to_string(SQLiteDatabase::kApplicationId) + "; " +
                                 SQLite::hotjournal::kGrowingTransaction;
  return sql;
}

// Leaves beside file the hot journal of another store of the server's,
// made as the cases' store was and then committed behind times fewer than
// file: the same change count, or one below, and the same size.
void putAnotherStoresJournal(const std::string& file, int behind) {
  const std::string other = file + ".other";
  commitOn(other, entriesRows(), 1);
  commitOn(file, {}, behind);
  SQLite::hotjournal::writeFile(file + "-journal", SQLite::hotjournal::diedInTransaction(other, dyingSnapshot()).journal);
}

// Leaves the store and its own hot journal as a server that died in a
// snapshot left them, then writes bytes over the journal at offset.
void damageOwnJournal(const std::string& file, size_t offset, const std::string& bytes) {
  SQLite::hotjournal::dieInTransaction(file, dyingSnapshot());
  std::fstream journal(file + "-journal", std::ios::binary | std::ios::in | std::ios::out);
  journal.seekp(static_cast<std::streamoff>(offset));
  journal.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const ForeignStoreCase kForeignStores[] = {
    // SQLite reads a file of 1 byte as an empty database, and would write
    // the server's tables over it.
    {"one byte", [](const std::string& file) { std::ofstream(file, std::ios::binary | std::ios::trunc) << "S"; },
     "it is 1 byte long, not a whole number of its 4096-byte pages: it was cut short, or is not a database"},
    // SQLite reads the missing byte as a zero.
    {"cut by one byte",
     [](const std::string& file) { std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1); },
     "bytes long, not a whole number of its 4096-byte pages: it was cut short, or is not a database"},
    // Cut inside its second page: SQLite would find that page malformed.
    {"cut to 5000 bytes", [](const std::string& file) { std::filesystem::resize_file(file, 5000); },
     "it is 5000 bytes long, not a whole number of its 4096-byte pages: it was cut short, or is not a database"},
    {"cut to 4097 bytes", [](const std::string& file) { std::filesystem::resize_file(file, 4097); },
     "it is 4097 bytes long, not a whole number of its 4096-byte pages: it was cut short, or is not a database"},
    {"another program's mark",
     [](const std::string& file) {
       std::remove(file.c_str());
       runOn(file, "PRAGMA application_id = 42; CREATE TABLE t(x); INSERT INTO t VALUES (1)");
     },
     "it is another program's SQLite database (its application_id is 42, the server's is 1516336757)"},
    {"another program's table",
     [](const std::string& file) {
       std::remove(file.c_str());
       runOn(file, "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
     },
     "it holds the table \"t\", which the server does not make"},
    // A store file of the table plug-in: its key column is the plug-in's.
    {"a table store file",
     [](const std::string& file) {
       std::remove(file.c_str());
       runOn(file,
             "CREATE TABLE \"balances\" (\"*com*veloq*zizuzurizir_plugin*key\" TEXT PRIMARY KEY ASC ON CONFLICT "
             "REPLACE, \"amount\" INTEGER); INSERT INTO \"balances\" VALUES ('alice', 42)");
     },
     "it holds the table \"balances\", which the server does not make"},
    {"a view beside the server's tables",
     [](const std::string& file) { runOn(file, "CREATE VIEW v AS SELECT 1"); },
     "it holds the view \"v\", which the server does not make"},
    // Another connection's changes to a copy of the store, in a log that
    // SQLite would play into the store.
    {"a -wal beside",
     [](const std::string& file) {
       const std::string copy = file + ".copy";
       std::filesystem::copy_file(file, copy);
       SQLite::Database other(copy.c_str(), SQLITE_OPEN_READWRITE);
       const char* sql = "PRAGMA journal_mode = WAL; UPDATE \"entries\" SET \"v\" = 777";
       for (const char* rest = sql; *rest != '\0';) SQLite::Statement(other, rest, &rest).step();
       std::filesystem::copy_file(copy + "-wal", file + "-wal");
     },
     "a write-ahead log"},
    {"write version flipped",
     [](const std::string& file) {
       std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
       out.seekp(18);
       out.put('\x03');
     },
     "its header gives file format write version 3, which SQLite opens read-only"},
    {"a dangling link",
     [](const std::string& file) {
       std::remove(file.c_str());
       std::filesystem::create_symlink(file + ".missing", file);
     },
     ".missing, which does not exist"},
    // The link that leads nowhere is the chain's last, and a loop leads to
    // no file at all.
    {"a chain of links that leads nowhere",
     [](const std::string& file) {
       std::remove(file.c_str());
       std::filesystem::create_symlink("missing", file + ".l1");
       std::filesystem::create_symlink("store.db.l1", file);
     },
     "it is a link to store.db.l1, which is a link to missing, which does not exist"},
    {"a loop of links",
     [](const std::string& file) {
       std::remove(file.c_str());
       std::filesystem::create_symlink("store.db", file + ".l1");
       std::filesystem::create_symlink("store.db.l1", file);
     },
     "/store.db -> store.db.l1 -> store.db), which leads to no file"},
    // Another program's database that holds nothing yet.
    {"another program's user_version",
     [](const std::string& file) {
       std::remove(file.c_str());
       runOn(file, "PRAGMA user_version = 7");
     },
     "its user_version is 7, which the server writes only in a store that bears its mark"},
    // A hot journal beside the store that SQLite would play into it: cut to
    // the size it records, with another database's pages written over the
    // store's.
    {"another database's hot journal",
     [](const std::string& file) {
       SQLite::hotjournal::putAnotherDatabasesJournal(file, "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
     },
     "-journal beside it was not made on it (it saved the first page of a database whose application_id is 0, "
     "this one's is 1516336757)"},
    {"a hot journal of pages of another size",
     [](const std::string& file) {
       SQLite::hotjournal::putAnotherDatabasesJournal(file, "PRAGMA page_size = 1024; CREATE TABLE t(x)");
     },
     "(its pages are 1024 bytes, the database's 4096)"},
    // Made on a copy that the store has since moved on from by two commits.
    {"an older copy's hot journal", [](const std::string& file) { SQLite::hotjournal::putOlderCopysJournal(file); },
     "(it was made at change 1 of its database, and this one is at change 3)"},
    // Of the same size, its writer changing rows in place: it never saved
    // the first page, whose change counter would have told.
    {"an older copy's hot journal without its first page",
     [](const std::string& file) {
       runOn(file, "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
                   "INSERT INTO \"entries\" SELECT 1, i, i FROM n");
       SQLite::hotjournal::putOlderCopysJournal(file, "UPDATE \"entries\" SET \"v\" = 7");
     },
     " first, where every transaction of the server saves the store's first page first)"},
    {"a link to /dev/null",
     [](const std::string& file) {
       std::remove(file.c_str());
       std::filesystem::create_symlink("/dev/null", file);
     },
     "it is a character device, not a regular file"},
    // Another store of the server's, at the store's change count or one
    // below and of its size, so that its journal fits all else: its first
    // saved page bears another identity.
    {"another store's hot journal at the same change",
     [](const std::string& file) { putAnotherStoresJournal(file, 0); },
     "-journal beside it was made on another store of the server (the first page it saved gives the store "
     "identity "},
    {"another store's hot journal one change behind",
     [](const std::string& file) { putAnotherStoresJournal(file, 1); },
     "-journal beside it was made on another store of the server (the first page it saved gives the store "
     "identity "},
    // The store's own journal with its header damaged, which SQLite would
    // drop unplayed.
    {"its hot journal with the magic overwritten",
     [](const std::string& file) { damageOwnJournal(file, 0, "overwrit"); },
     "-journal beside it is damaged (it does not begin with the magic number d9d505f920a163d7"},
    {"its hot journal with the nonce changed",
     [](const std::string& file) { damageOwnJournal(file, 12, "\x12\x34\x56\x78"); },
     "-journal beside it is damaged (its first record (page 1) does not check against the nonce its header gives"},
    {"its hot journal with the page size damaged",
     [](const std::string& file) { damageOwnJournal(file, 24, std::string("\0\0\x10\x01", 4)); },
     "-journal beside it is damaged (its header gives a sector size of "},
    {"a 12-byte junk journal",
     [](const std::string& file) { SQLite::hotjournal::writeFile(file + "-journal", "junk journal"); },
     "-journal beside it is damaged (it does not begin with the magic number"},
};

class SQLiteForeignStoreTest : public SQLiteDatabaseTest, public ::testing::WithParamInterface<ForeignStoreCase> {};

TEST_P(SQLiteForeignStoreTest, IsRefusedNamingTheFileAndWhatIsWrongAndLeftAsItWas) {
  const ForeignStoreCase& c = GetParam();
  const Schema schema = objectSchema("entries", {{"v", INTEGER}});
  {
    auto db = open();
    std::vector<Row> rows;
    for (int i = 1; i <= 200; ++i) rows.push_back(objectRow(schema, static_cast<uint64_t>(i), {cellOf(i)}));
    store(*db, schema, std::move(rows));
  }
  c.make(file());
  const std::string before = imageOf(file());
  const std::string journalBefore = imageOf(file() + "-journal");
  std::string error = "(started)";
  try {
    open();
  } catch (const PersistenceException& e) {
    error = e.what();
  }
  const std::string prefix = "Persistence database " + file() + " cannot be used: ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_NE(error.find(c.why, prefix.size()), std::string::npos) << error;
  EXPECT_EQ(imageOf(file()), before) << "the file was changed";
  EXPECT_EQ(imageOf(file() + "-journal"), journalBefore) << "the journal was changed";
}

INSTANTIATE_TEST_SUITE_P(Stores, SQLiteForeignStoreTest, ::testing::ValuesIn(kForeignStores),
                         [](const ::testing::TestParamInfo<ForeignStoreCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A store whose size is not a whole number of its pages is refused with
// that reason, whatever the size, and left as it was: one shorter than a
// header (which SQLite would read as empty, or call no database or
// malformed) falls short of SQLite's default page, one cut elsewhere of
// the pages its header gives.
// A file's bytes told apart in a line a failure can print: their length
// and hash.
std::string fingerprint(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
}

// What lies in folder: each name with its file's fingerprint, or
// "-> <target>" for a link (which is not followed).
std::map<std::string, std::string> folderImage(const std::string& folder) {
  std::map<std::string, std::string> image;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    image[name] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                     : fingerprint(imageOf(entry.path().string()));
  }
  return image;
}

// What image holds under name, "(none)" when nothing.
std::string entryOf(const std::map<std::string, std::string>& image, const std::string& name) {
  const auto found = image.find(name);
  return found == image.end() ? "(none)" : found->second;
}

// Leaves beside file the write-ahead log of another program, which it
// wrote on a copy of the store (at file + ".other") and had not yet played
// into it: a table "other_program" holding 777, which SQLite would read
// through the log as the store's.
void putAnotherProgramsLog(const std::string& file) {
  const std::string other = file + ".other";
  SQLite::hotjournal::writeFile(other, imageOf(file));
  SQLite::Database writer(other.c_str(), SQLITE_OPEN_READWRITE);
  for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                          "CREATE TABLE other_program(x)", "INSERT INTO other_program VALUES (777)"}) {
    SQLite::Statement(writer, sql).step();
  }
  SQLite::hotjournal::writeFile(file + "-wal", imageOf(other + "-wal"));
}

// Writes length bytes of 0x5a over file at offset at.
void scribble(const std::string& file, std::streamoff at, size_t length) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(at);
  const std::string bytes(length, '\x5a');
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The server's store with its header's payload fractions changed: it bears
// the mark, and SQLite finds it no database before it takes any lock.
void damageHeaderFractions(const std::string& file) { scribble(file, 21, 1); }

// A clear drops only the server's own store. It checks the files as a plain
// start does first: one that cannot be told to be the server's, or beside a
// log or journal that is not its own, is refused as a plain start refuses
// it, every file of the folder left as it was; the server's own store (its
// mark in the header) that cannot be read is set aside, with its journal,
// under the first name the WARN gives that neither it nor a journal, log
// or link of an earlier set-aside takes, byte for byte as it was; what lay
// there stays, and the start goes on with a new, empty store.
TEST_F(SQLiteDatabaseTest, ClearRefusesAnotherProgramsFileAndSetsAsideItsOwnDamagedStore) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // run on the server's stopped store
    const char* why;  // the refusal after "... cannot be used: " or in it, or "" when set aside
    const char* aside = ".damaged-1";  // the name it is set aside as, after the store's
    bool anotherUsers = false;  // the case gives the store to another user, which only root can
  };
  auto damagePage = [](const std::string& file) { scribble(file, 4096, 4096); };
  const Case cases[] = {
      {"another program's table",
       [](const std::string& file) {
         std::remove(file.c_str());
         runOn(file, "CREATE TABLE t(x); INSERT INTO t VALUES (42)");
       },
       "it holds the table \"t\", which the server does not make"},
      {"another program's mark",
       [](const std::string& file) {
         std::remove(file.c_str());
         runOn(file, "PRAGMA application_id = 77; CREATE TABLE t(x); INSERT INTO t VALUES (42)");
       },
       "(its application_id is 77, the server's is 1516336757)"},
      {"one byte", [](const std::string& file) { std::ofstream(file, std::ios::binary | std::ios::trunc) << "S"; },
       "it is 1 byte long"},
      {"its header overwritten", [](const std::string& file) { scribble(file, 0, 100); }, "file is not a database"},
      // SQLite would read the store through the log, and delete the log.
      {"another program's log beside it", putAnotherProgramsLog,
       "-wal lies beside it, which the server never writes (it keeps a rollback journal)"},
      {"another store's hot journal beside it", [](const std::string& file) { putAnotherStoresJournal(file, 0); },
       "-journal beside it was made on another store of the server"},
      {"a page overwritten", damagePage, ""},
      {"cut 1000 bytes short",
       [](const std::string& file) {
         std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1000);
       },
       ""},
      {"its header's payload fractions changed", damageHeaderFractions, ""},
      // A user deleted an earlier set-aside store but not its journal, a
      // hot one that SQLite would play into a store given that name.
      {"an earlier set-aside's journal without its store",
       [&](const std::string& file) {
         damagePage(file);
         runOn(file + ".other", "CREATE TABLE o(x)");
         SQLite::hotjournal::writeFile(
             file + ".damaged-1-journal",
             SQLite::hotjournal::diedInTransaction(file + ".other", SQLite::hotjournal::kGrowingTransaction).journal);
       },
       "", ".damaged-2"},
      {"a link that leads nowhere under the first name",
       [&](const std::string& file) {
         damagePage(file);
         std::filesystem::create_symlink("gone", file + ".damaged-1");
       },
       "", ".damaged-2"},
      {"a user's file under a later name's journal",
       [&](const std::string& file) {
         damagePage(file);
         SQLite::hotjournal::writeFile(file + ".damaged-1", "earlier");
         SQLite::hotjournal::writeFile(file + ".damaged-2-journal", "notes");
       },
       "", ".damaged-3"},
      {"another user's store",
       [&](const std::string& file) {
         damagePage(file);
         ASSERT_EQ(lchown(file.c_str(), SQLite::unprivileged::kNobody, SQLite::unprivileged::kNobody), 0);
       },
       "could not be set aside (renamed) to make way for a new store: it is a file of user 65534", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.anotherUsers && !SQLite::unprivileged::runningAsRoot()) continue;
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    {
      auto db = open();
      store(*db, entriesSchema(), entriesRows());
    }
    c.make(file());
    const std::map<std::string, std::string> before = folderImage(dir_.path());
    log_.clear();
    std::string error = "(started)";
    try {
      auto db = open(true);
      EXPECT_EQ(db->verifyTable(entriesSchema())->countRows(), 0);
    } catch (const PersistenceException& e) {
      error = e.what();
    }
    if (*c.why != '\0') {
      EXPECT_NE(error.find("Persistence database " + file() + " cannot be used: "), std::string::npos) << error;
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      EXPECT_EQ(folderImage(dir_.path()), before) << "a file was changed, made or removed";
      continue;
    }
    EXPECT_EQ(error, "(started)");
    const std::string aside = file() + c.aside;
    const std::map<std::string, std::string> after = folderImage(dir_.path());
    const std::string store = std::filesystem::path(file()).filename().string();
    const std::string asideName = store + c.aside;
    EXPECT_EQ(entryOf(after, asideName), entryOf(before, store)) << "the damaged store as it was";
    EXPECT_EQ(entryOf(after, asideName + "-journal"), entryOf(before, store + "-journal")) << "its journal with it";
    for (const auto& [name, image] : before) {
      if (name.rfind(store + "-", 0) != 0 && name != store) {
        EXPECT_EQ(entryOf(after, name), image) << name;
      }
    }
    const std::vector<std::string> warnings = log_.linesAt(LoggingService::WARN);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].rfind("-Pclear: Persistence database " + file() + " cannot be used: ", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("; it bears the server's mark, so it is set aside as " + aside +
                               " (kept as it was) and the server starts with a new, empty store"),
              std::string::npos)
        << warnings[0];
    auto again = open();
    EXPECT_EQ(again->verifyTable(entriesSchema())->countRows(), 0) << "the new store is the server's";
  }
}

TEST_F(SQLiteDatabaseTest, AStoreOfAnySizeThatIsNotAWholeNumberOfPagesIsRefusedWithThatReason) {
  {
    auto db = open();
    std::vector<Row> rows;
    const Schema schema = objectSchema("entries", {{"v", INTEGER}});
    for (int i = 1; i <= 500; ++i) rows.push_back(objectRow(schema, static_cast<uint64_t>(i), {cellOf(i)}));
    store(*db, schema, std::move(rows));
  }
  const std::string whole = imageOf(file());
  ASSERT_GT(whole.size(), 8192u);
  struct Case {
    size_t size;
    bool junk;  // other bytes than the store's first ones
  };
  const Case cases[] = {{1, false},    {2, false},    {15, false},   {16, false},  {17, false},   {50, false},
                        {99, false},   {100, false},  {101, false},  {4095, false}, {4097, false}, {8191, false},
                        {2, true},     {50, true},    {99, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.junk ? " bytes of junk" : " bytes of the store"));
    const std::string image = c.junk ? std::string(c.size, 'x') : whole.substr(0, c.size);
    SQLite::hotjournal::writeFile(file(), image);
    std::remove((file() + "-journal").c_str());
    std::string error = "(started)";
    try {
      open();
    } catch (const PersistenceException& e) {
      error = e.what();
    }
    const std::string length = c.size == 1 ? "1 byte" : std::to_string(c.size) + " bytes";
    EXPECT_EQ(error, "Persistence database " + file() + " cannot be used: it is " + length +
                         " long, not a whole number of its 4096-byte pages: it was cut short, or is not a database");
    EXPECT_TRUE(imageOf(file()) == image) << "the file was changed";
    EXPECT_FALSE(std::filesystem::exists(file() + "-journal")) << "the store was written";
  }
}

// The store's own hot journal, left by a server that died in a snapshot,
// is played back: the store comes back as its last commit left it, whether
// the transaction had made a table or changed rows in place, and whether a
// page had reached the store or not. The files are taken as a kill in the
// midst of a snapshot's transaction (one that a commit began) leaves them,
// with a page cache small enough that SQLite writes pages into the store
// before the end.
TEST_F(SQLiteDatabaseTest, TheStoresOwnHotJournalIsPlayedBack) {
  const Schema schema = objectSchema("entries", {{"v", INTEGER}});
  auto rowsOf = [](const Schema& table, int64_t value) {
    std::vector<Row> rows;
    for (int i = 1; i <= 5000; ++i) rows.push_back(objectRow(table, static_cast<uint64_t>(i), {cellOf(value == 0 ? i : value)}));
    return rows;
  };
  {
    auto db = open();
    store(*db, schema, rowsOf(schema, 0));
  }
  struct Transaction {
    const char* name;
    std::function<void(SQLiteDatabase&)> write;
  };
  const Transaction transactions[] = {
      {"rows changed in place",
       [&](SQLiteDatabase& db) {
         auto table = db.verifyTable(schema);
         for (Row& row : rowsOf(schema, 7)) table->updateRow(std::move(row));
       }},
      {"a table made",
       [&](SQLiteDatabase& db) {
         const Schema grown = objectSchema("grown", {{"v", INTEGER}});
         auto table = db.openTable(grown);
         table->activate();
         for (Row& row : rowsOf(grown, 7)) table->updateRow(std::move(row));
       }},
  };
  ASSERT_EQ(setenv("VQ_SQLITEPROVIDER_MINIMUMCACHESIZE", "10", 1), 0);
  for (const Transaction& t : transactions) {
    SCOPED_TRACE(t.name);
    std::string committed, database, journal;
    {
      auto db = open();
      db->commit();
      committed = imageOf(file());
      t.write(*db);
      database = imageOf(file());
      journal = imageOf(file() + "-journal");
    }
    ASSERT_NE(database, committed) << "no page reached the store before the end";
    for (const std::string& image : {database, committed}) {
      SQLite::hotjournal::writeFile(file(), image);
      SQLite::hotjournal::writeFile(file() + "-journal", journal);
      auto db = open();
      auto table = db->verifyTable(schema);
      EXPECT_EQ(table->countRows(), 5000);
      int64_t sum = 0;
      for (const Row& row : allRows(*table)) sum += row[schema.headerCount()].i;
      EXPECT_EQ(sum, 5000 * 5001 / 2);
    }
  }
  unsetenv("VQ_SQLITEPROVIDER_MINIMUMCACHESIZE");
}

// The server's mark, as a connection of the test's own reads it.
int64_t markOf(const std::string& file) {
  SQLite::Database raw(file.c_str(), SQLITE_OPEN_READONLY);
  SQLite::Statement pragma(raw, "PRAGMA application_id");
  pragma.step();
  return pragma.columnInt64(0);
}

// A store that bears no mark, new or made by an older build, is the
// server's when its tables are: it is kept, rows and all, and marked at the
// first commit.
TEST_F(SQLiteDatabaseTest, AStoreWithoutTheMarkWhoseTablesAreTheServersIsKeptAndMarked) {
  struct Case {
    const char* name;
    const char* sql;  // what lies there before the start ("" for no file)
    int64_t rows;
  };
  const Case cases[] = {
      {"new", "", 0},
      {"of an older build",
       "CREATE TABLE \"old\" (\"+m^thread^id\" INTEGER, \"+obj^id\" INTEGER, \"s\" TEXT,"
       "  PRIMARY KEY (\"+m^thread^id\" ASC, \"+obj^id\" ASC) ON CONFLICT REPLACE);"
       "CREATE TABLE \"+^code^source^contents\" (\"+uid\" INTEGER, \"+contents\" TEXT,"
       "  PRIMARY KEY (\"+uid\" ASC) ON CONFLICT REPLACE);"
       "INSERT INTO \"old\" VALUES (1, 1, 'one'); INSERT INTO \"old\" VALUES (1, 2, 'two');",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    if (*c.sql != '\0') rawSql(c.sql);
    {
      auto db = open();
      EXPECT_EQ(db->verifyTable(objectSchema("old", {{"s", STRING}}))->countRows(), c.rows);
      db->commit();
    }
    EXPECT_EQ(markOf(file()), SQLiteDatabase::kApplicationId);
    EXPECT_NO_THROW(open()) << "a marked store starts";
  }
}

// The store's identity (the header's user_version), as a connection of the
// test's own reads it.
int64_t identityOf(const std::string& file) {
  SQLite::Database raw(file.c_str(), SQLITE_OPEN_READONLY);
  SQLite::Statement pragma(raw, "PRAGMA user_version");
  pragma.step();
  return pragma.columnInt64(0);
}

// Each store gets an identity of its own with its first commit, and keeps
// it through later starts and commits; a store of an older build, which
// has none, gets one at the first commit after its next start, rows kept.
TEST_F(SQLiteDatabaseTest, EachStoreGetsAnIdentityOfItsOwnAndKeepsIt) {
  commitOn(file(), entriesRows(), 1);
  const int64_t identity = identityOf(file());
  EXPECT_NE(identity, 0);
  commitOn(file(), {}, 2);
  EXPECT_EQ(identityOf(file()), identity) << "kept through a start and its commits";

  const std::string other = dir_.path() + "/other.db";
  commitOn(other, entriesRows(), 1);
  EXPECT_NE(identityOf(other), 0);
  EXPECT_NE(identityOf(other), identity) << "another store, another identity";

  rawSql("PRAGMA application_id = 0; PRAGMA user_version = 0");
  commitOn(file(), {}, 1);
  EXPECT_NE(identityOf(file()), 0) << "an older build's store";
  EXPECT_EQ(markOf(file()), SQLiteDatabase::kApplicationId);
  EXPECT_EQ(open()->verifyTable(entriesSchema())->countRows(), 200);
}

// A hot journal that a store of the build before identities left (its
// first saved page bears the mark and no identity) is the store's as far as
// the identity tells: played back, the store as its last commit left it.
TEST_F(SQLiteDatabaseTest, AHotJournalWithoutAnIdentityIsPlayedBackWhenItFits) {
  commitOn(file(), entriesRows(), 1);
  rawSql("PRAGMA user_version = 0");
  const std::string committed = imageOf(file());
  SQLite::hotjournal::dieInTransaction(file(), dyingSnapshot());
  ASSERT_NE(imageOf(file()), committed) << "no page reached the store before the end";
  EXPECT_EQ(open()->verifyTable(entriesSchema())->countRows(), 200);
  EXPECT_EQ(imageOf(file() + "-journal"), "") << "played back";
}

// A store that an older build left, with the hot journal of a kill of a
// build whose journals did not begin with the store's first page beside it,
// is refused before anything is written: the store gets no identity (which
// older builds read as another program's mark), and the files stay as they
// were, so that the build that left the journal can still start on the
// store and play it back, as the refusal says.
TEST_F(SQLiteDatabaseTest, AnOlderBuildsHotJournalIsRefusedBeforeTheStoreIsMarked) {
  struct Case {
    const char* name;
    const char* header;  // what the older build's store bears
  };
  const Case cases[] = {
      {"a store of the build before identities", "PRAGMA user_version = 0"},
      {"a store of the build before the mark", "PRAGMA application_id = 0; PRAGMA user_version = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    std::filesystem::remove(file() + "-journal");
    commitOn(file(), entriesRows(), 1);
    rawSql(std::string(c.header) +
           "; WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
           "INSERT INTO \"entries\" SELECT 1, i, i FROM n");
    // Rows changed in place: the store's first page is saved last, if ever.
    SQLite::hotjournal::dieInTransaction(file(), "UPDATE \"entries\" SET \"v\" = 7");
    const std::string storeBefore = imageOf(file());
    const std::string journalBefore = imageOf(file() + "-journal");
    ASSERT_FALSE(journalBefore.empty());
    std::string error = "(started)";
    try {
      open();
    } catch (const PersistenceException& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("Persistence database " + file() + " cannot be used: the hot journal " + file() +
                         "-journal beside it was not made on it (it saved page "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("start the build that left it once to play it back"), std::string::npos) << error;
    EXPECT_EQ(imageOf(file()), storeBefore) << "the store was changed";
    EXPECT_EQ(imageOf(file() + "-journal"), journalBefore) << "the journal was changed";
    // Read from the header: SQLite would not open the store beside its hot
    // journal read-only.
    SQLite::DatabaseFile header(file());
    header.readHeader();
    EXPECT_EQ(header.userVersion(), 0) << "the store was given an identity";
  }
}

// A refused hot journal is named as the store is, as given (here a folder
// given with "." in it), not as the path resolves: the user finds both
// where the configuration put them.
TEST_F(SQLiteDatabaseTest, ARefusedHotJournalIsNamedAsTheStoreIsGiven) {
  commitOn(file(), entriesRows(), 1);
  SQLite::hotjournal::putAnotherDatabasesJournal(file(), "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  ZavuvivivuPersistenceConfig config;
  config.storeLocation = dir_.path() + "/.";
  config.storeName = std::string("store.db");
  const std::string given = dir_.path() + "/./store.db";
  std::string error = "(started)";
  try {
    SQLiteDatabase().initialise(config);
  } catch (const PersistenceException& e) {
    error = e.what();
  }
  EXPECT_EQ(error.rfind("Persistence database " + given + " cannot be used: the hot journal " + given +
                            "-journal beside it was not made on it",
                        0),
            0u)
      << error;
}

// A store, journal or folder that this process may not write (as an
// unprivileged user) is refused before anything is read, naming which and
// the system's reason.
TEST_F(SQLiteDatabaseTest, AStoreThisProcessMayNotWriteIsRefusedBeforeRecoveryNamingWhatAndWhy) {
  if (!SQLite::unprivileged::available()) GTEST_SKIP() << "running as root, and the process may not change its ids";
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* refused;  // "" the store file, "-journal", "/" its folder
    fs::perms perms;
  };
  const Case cases[] = {
      {"store read-only", "", fs::perms(0444)},
      {"journal read-only", "-journal", fs::perms(0444)},
      {"folder read-only", "/", fs::perms(0555)},
  };
  const Schema schema = objectSchema("t", {{"v", INTEGER}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto db = open();
      std::vector<Row> rows;
      rows.push_back(objectRow(schema, 1, {cellOf(1)}));
      store(*db, schema, std::move(rows));
    }
    const std::string refused = std::string(c.refused) == "/" ? dir_.path() : file() + c.refused;
    for (const std::string& p : {dir_.path(), file(), file() + "-journal"}) {
      ASSERT_TRUE(SQLite::unprivileged::handOver(p)) << p;
    }
    std::string error = "(started)";
    {
      SQLite::unprivileged::AsUnprivileged nobody;
      fs::permissions(refused, c.perms);
      try {
        open();
      } catch (const PersistenceException& e) {
        error = e.what();
      }
      fs::permissions(refused, fs::perms(0700));
    }
    EXPECT_EQ(error, "Persistence database " + file() + " cannot be used: " + refused +
                         " cannot be written by this process (Permission denied)");
  }
  EXPECT_EQ(open()->verifyTable(schema)->countRows(), 1) << "nothing was lost";
}

// A store made read-only under the running store (as an unprivileged
// user): SQLite could still write it through its open descriptor, but the
// next commit fails naming the store, the journal keeps its own mode, and
// the store starts again once its mode is back, with what was committed.
TEST_F(SQLiteDatabaseTest, AStoreMadeReadOnlyUnderItFailsItsNextCommitNamingTheStore) {
  if (!SQLite::unprivileged::available()) GTEST_SKIP() << "running as root, and the process may not change its ids";
  namespace fs = std::filesystem;
  const Schema schema = objectSchema("t", {{"v", INTEGER}});
  {
    auto db = open();
    std::vector<Row> rows;
    rows.push_back(objectRow(schema, 1, {cellOf(1)}));
    store(*db, schema, std::move(rows));
  }
  for (const std::string& p : {dir_.path(), file(), file() + "-journal"}) {
    ASSERT_TRUE(SQLite::unprivileged::handOver(p)) << p;
  }
  const fs::perms journalMode = fs::status(file() + "-journal").permissions();
  std::string error = "(committed)";
  {
    SQLite::unprivileged::AsUnprivileged nobody;
    auto db = open();
    auto table = db->verifyTable(schema);
    fs::permissions(file(), fs::perms(0444));
    try {
      table->updateRow(objectRow(schema, 2, {cellOf(2)}));
      db->commit();
    } catch (const PersistenceException& e) {
      error = e.what();
    }
    fs::permissions(file(), fs::perms(0644));
  }
  EXPECT_EQ(error, "Persistence database " + file() + " cannot be written: " + file() +
                       " cannot be written by this process (Permission denied)");
  EXPECT_EQ(fs::status(file() + "-journal").permissions(), journalMode);
  EXPECT_EQ(open()->verifyTable(schema)->countRows(), 1) << "what was committed is there";
}

// A store that is a link to a file elsewhere keeps its journal beside that
// file (SQLite follows the link): it is that folder that must be writable.
TEST_F(SQLiteDatabaseTest, AStoreThatIsALinkIsCheckedWhereItsFileLies) {
  if (!SQLite::unprivileged::available()) GTEST_SKIP() << "running as root, and the process may not change its ids";
  namespace fs = std::filesystem;
  const std::string elsewhere = dir_.path() + "/elsewhere";
  fs::create_directory(elsewhere);
  const std::string target = elsewhere + "/store.db";
  {
    auto db = open();
    store(*db, objectSchema("t", {{"v", INTEGER}}), {});
  }
  fs::rename(file(), target);
  fs::remove(file() + "-journal");
  fs::create_symlink(target, file());
  EXPECT_NO_THROW(open()) << "a link to a store is a store";
  for (const std::string& p : {dir_.path(), elsewhere, target, target + "-journal"}) {
    ASSERT_TRUE(!fs::exists(p) || SQLite::unprivileged::handOver(p)) << p;
  }
  std::string error = "(started)";
  {
    SQLite::unprivileged::AsUnprivileged nobody;
    fs::remove(target + "-journal");
    fs::permissions(elsewhere, fs::perms(0555));
    try {
      open();
    } catch (const PersistenceException& e) {
      error = e.what();
    }
    fs::permissions(elsewhere, fs::perms(0700));
  }
  EXPECT_EQ(error, "Persistence database " + file() + " cannot be used: " + elsewhere +
                       " cannot be written by this process (Permission denied)");
}

// A store file deleted under the running store: the next snapshot fails
// with SQLite's text and the system's reason beside it.
TEST_F(SQLiteDatabaseTest, AStoreDeletedUnderItFailsItsNextCommitNamingTheSystemsReason) {
  const Schema schema = objectSchema("t", {{"v", INTEGER}});
  auto db = open();
  std::vector<Row> rows;
  rows.push_back(objectRow(schema, 1, {cellOf(1)}));
  store(*db, schema, std::move(rows));
  ASSERT_EQ(std::remove(file().c_str()), 0);
  std::string error = "(no error)";
  try {
    auto table = db->verifyTable(schema);
    table->updateRow(objectRow(schema, 2, {cellOf(2)}));
    db->commit();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_NE(error.find(file()), std::string::npos) << error;
  EXPECT_NE(error.find("readonly database (No such file or directory)"), std::string::npos) << error;
}

TEST_F(SQLiteDatabaseTest, ABusyStoreIsRetriedTwelveTimesThenFails) {
  auto holder = open();
  try {
    open();
    FAIL() << "opened a held store";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
  }
  EXPECT_EQ(log_.linesAt(LoggingService::WARN).size(), 11u);
  ASSERT_EQ(log_.linesAt(LoggingService::FATAL).size(), 1u);
  EXPECT_EQ(log_.linesAt(LoggingService::FATAL)[0].rfind("Fatal error opening persistence database [PRAGMA journal_mode = TRUNCATE]: ", 0), 0u);
}

// A child process that runs hold (which takes a lock on a file) and keeps
// what it took until the object goes, or the test's process does.
class LockHoldingChild {
 public:
  explicit LockHoldingChild(const std::function<void()>& hold) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      hold();
      const char done = 1;
      if (write(ready[1], &done, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    // A child that dies before it holds closes the pipe: the read ends.
    char done = 0;
    holds_ = pid_ > 0 && read(ready[0], &done, 1) == 1;
    close(ready[0]);
  }
  ~LockHoldingChild() { let(); }
  LockHoldingChild(const LockHoldingChild&) = delete;
  LockHoldingChild& operator=(const LockHoldingChild&) = delete;

  bool holds() const { return holds_; }
  // Ends the child, and with it what it holds.
  void let() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

// A store that another process holds as a running server does (inside an
// exclusive transaction from its start to its stop): the start says so at
// once, without a retry, and starts on the store once that process is gone.
TEST_F(SQLiteDatabaseTest, AStoreThatAnotherProcessHoldsIsSaidToBeAnotherServersAtOnce) {
  open();
  LockHoldingChild holder([&] {
    // Kept open (never deleted): the child ends with _exit.
    auto* db = new SQLite::Database(file().c_str(), SQLITE_OPEN_READWRITE);
    SQLite::Statement(*db, SQLiteDatabase::txnStart).step();
  });
  ASSERT_TRUE(holder.holds());
  log_.clear();
  std::string error = "(started)";
  try {
    open();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  holder.let();
  EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
  EXPECT_EQ(log_.linesAt(LoggingService::WARN), std::vector<std::string>{}) << "retried";
  EXPECT_EQ(log_.linesAt(LoggingService::ERROR),
            std::vector<std::string>{"Another server holds the persistence store " + file() +
                                     ": stop it, or give this one another -PstoreLocation"});
  EXPECT_EQ(log_.linesAt(LoggingService::FATAL).size(), 1u);
  EXPECT_NO_THROW(open());
}

// A clear renames the server's damaged store only under its exclusive
// lock, held until the store has its new name, also where SQLite cannot
// read its header to take one: while another process reads it, it stays
// where and as it is, the refusal naming the lock; once that process is
// gone, it is set aside.
TEST_F(SQLiteDatabaseTest, ClearSetsADamagedStoreAsideOnlyUnderItsExclusiveLock) {
  {
    auto db = open();
    store(*db, entriesSchema(), entriesRows());
  }
  damageHeaderFractions(file());
  const std::map<std::string, std::string> before = folderImage(dir_.path());
  // A reader's lock as SQLite takes it, on the bytes it locks whatever
  // the file's size: its shared range, a gigabyte and two bytes in.
  LockHoldingChild reader([&] {
    const int fd = ::open(file().c_str(), O_RDONLY);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    shared.l_start = 0x40000002;
    shared.l_len = 510;
    if (fd < 0 || fcntl(fd, F_SETLK, &shared) != 0) _exit(1);
  });
  ASSERT_TRUE(reader.holds());
  std::string error = "(started)";
  try {
    open(true);
  } catch (const PersistenceException& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("; and it could not be locked to be set aside: database is locked"), std::string::npos)
      << error;
  EXPECT_EQ(folderImage(dir_.path()), before);
  reader.let();
  log_.clear();
  EXPECT_NO_THROW(open(true));
  EXPECT_NE(entryOf(folderImage(dir_.path()), "store.db.damaged-1"), "(none)");
}

// SQLite's "database is locked" names no holder: a start that gives up on a
// held store says that another server holds it, whether it opened the store
// or came to clear it.
TEST_F(SQLiteDatabaseTest, AHeldStoreIsNamedAsAnotherServersWhenTheStartGivesUp) {
  auto holder = open();
  for (const bool clear : {false, true}) {
    log_.clear();
    EXPECT_THROW(open(clear), std::runtime_error) << clear;
    EXPECT_EQ(log_.linesAt(LoggingService::ERROR),
              std::vector<std::string>{"Another server holds the persistence store " + file() +
                                       ": stop it, or give this one another -PstoreLocation"})
        << clear;
  }
}

TEST_F(SQLiteDatabaseTest, BackupCopiesTheCommittedStoreAndKeepsTheTransaction) {
  const Schema schema = objectSchema("saved", {{"v", INTEGER}});
  auto db = open();
  std::vector<Row> rows;
  rows.push_back(objectRow(schema, 1, {cellOf(11)}));
  store(*db, schema, std::move(rows));
  db->backup("-backup-upgrade-to-1.2.3.4.dev");
  db->verifyTable(schema)->updateRow(objectRow(schema, 2, {cellOf(22)}));
  db->commit();

  // A backup that cannot be written fails and leaves the store inside its
  // transaction, so the next commit still commits.
  EXPECT_THROW(db->backup("/no/such/folder/copy"), std::runtime_error);
  EXPECT_NO_THROW(db->commit());

  SQLite::Database copy((file() + "-backup-upgrade-to-1.2.3.4.dev").c_str(), SQLITE_OPEN_READONLY);
  SQLite::Statement count(copy, "SELECT COUNT(1) FROM \"saved\"");
  ASSERT_EQ(count.step(), SQLITE_ROW);
  EXPECT_EQ(count.columnInt64(0), 1);
}

TEST_F(SQLiteDatabaseTest, CommitsAndBackupsFromTwoThreadsTakeTurns) {
  const Schema schema = objectSchema("turns", {{"v", INTEGER}});
  auto db = open();
  store(*db, schema, {});
  auto table = db->verifyTable(schema);
  std::atomic<int> failures{0};
  std::thread backups([&] {
    for (int i = 0; i < 5; ++i) {
      try {
        db->backup("-copy" + std::to_string(i));
      } catch (const std::exception&) {
        ++failures;
      }
    }
  });
  for (int i = 0; i < 20; ++i) {
    try {
      // The front writes only under its own lock, with no backup running;
      // here only the commits race with the backups.
      db->commit();
    } catch (const std::exception&) {
      ++failures;
    }
  }
  backups.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NO_THROW(db->commit());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
