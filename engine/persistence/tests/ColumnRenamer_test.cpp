#include "persistence/ColumnRenamer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "runtime/CoerceCellValue.h"
#include "persistence/SQLite_String_Upgrader.h"
#include "runtime/ObjectHeader.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::TemporaryPersistence;

Schema listenerSchema(const char* idColumn, TypeDisc idKind) {
  Schema schema("m:Listeners", OBJECT_HEADER);
  schema.addUserColumn(idColumn, idKind);
  schema.addUserColumn("0:E.name", STRING);
  return schema;
}

// Stores one row (instance 1, object objId) with the given first cell and
// the text "abc" in the second.
void storeRow(TemporaryPersistence& store, const std::shared_ptr<Table<ObjectHeader>>& table, uint64_t objId,
              TypeDisc kind, CellValue first) {
  TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
  values.checkSize(2);
  values.setValue(0, kind, first);
  values.setValue(1, STRING, cellOfText("abc"));
  ObjectHeader header(uint64_t{1}, objId);
  table->updateRow(header, std::move(values));
  store.snapshotAndCommit();
}

TEST(ColumnRenamerTest, RenamesTheOldListenerColumnAndKeepsEveryRow) {
  TemporaryPersistence store;
  auto old = store->openTable<ObjectHeader>(listenerSchema("expressionId", REFERENCE), {}, false);
  storeRow(store, old, 7, REFERENCE, cellOf(42));
  storeRow(store, old, 8, REFERENCE, cellOf(43));

  ColumnRenamer renamer("expressionId", REFERENCE, "+expressionId", REFERENCE);
  EXPECT_EQ(renamer.toString(), "ColumnRenamer: expressionId:Reference to +expressionId:Reference");
  auto table = store->openTable<ObjectHeader>(listenerSchema("+expressionId", REFERENCE), {&renamer}, true);

  EXPECT_EQ(store.storedSchema("m:Listeners").value().getNames()[2], "+expressionId");
  auto rows = store.rows("m:Listeners");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].u, 7u);
  EXPECT_EQ(rows[0][2].u, 42u);
  EXPECT_STREQ(rows[0][3].s, "abc");
  EXPECT_EQ(rows[1][2].u, 43u);
}

TEST(ColumnRenamerTest, ConvertsTheRenamedCellToTheNewKind) {
  struct Case {
    TypeDisc from;
    CellValue stored;
    TypeDisc to;
    int64_t wantInteger;
  };
  const Case cases[] = {
      {STRING, cellOfText("42abc"), INTEGER, 42},
      {STRING, cellOfText("abc"), INTEGER, 0},
      {FLOAT, [] { CellValue c; c.f = 2.9; return c; }(), INTEGER, 2},
      {FLOAT, [] { CellValue c; c.f = -2.9; return c; }(), INTEGER, -2},
      {STRING, cellOfText("TRUE"), BOOLEAN, 0},
      {STRING, cellOfText("true"), BOOLEAN, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Schema::typeDiscToString(c.from) + " to " + Schema::typeDiscToString(c.to));
    TemporaryPersistence store;
    auto old = store->openTable<ObjectHeader>(listenerSchema("id", c.from), {}, false);
    storeRow(store, old, 7, c.from, c.stored);
    ColumnRenamer renamer("id", c.from, "+id", c.to);
    store->openTable<ObjectHeader>(listenerSchema("+id", c.to), {&renamer}, true);
    auto rows = store.rows("m:Listeners");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(c.to == BOOLEAN ? static_cast<int64_t>(rows[0][2].u & 1) : rows[0][2].i, c.wantInteger);
    EXPECT_STREQ(rows[0][3].s, "abc");
  }
}

TEST(ColumnRenamerTest, AConversionFailureLeavesTheStoredTableUnchanged) {
  TemporaryPersistence store;
  // The store reads a Reference column back as Integer (its declared
  // type), which converts to Float; a Boolean has no String form.
  auto old = store->openTable<ObjectHeader>(listenerSchema("id", BOOLEAN), {}, false);
  storeRow(store, old, 7, BOOLEAN, cellOf(1));
  ColumnRenamer renamer("id", BOOLEAN, "+id", STRING);
  EXPECT_THROW(store->openTable<ObjectHeader>(listenerSchema("+id", STRING), {&renamer}, true), TypeMismatchException);
  auto rows = store.rows("m:Listeners");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(store.storedSchema("m:Listeners").value().getNames()[2], "id");
  EXPECT_EQ(rows[0][2].u & 1, 1u);
}

TEST(ColumnRenamerTest, DoesNothingWhenTheOldColumnIsMissing) {
  TemporaryPersistence store;
  // A row, so that the table is stored.
  storeRow(store, store->openTable<ObjectHeader>(listenerSchema("other", REFERENCE), {}, false), 1, REFERENCE,
           cellOf(int64_t{4}));
  ColumnRenamer renamer("expressionId", REFERENCE, "+expressionId", REFERENCE);
  EXPECT_FALSE(renamer.applies(listenerSchema("other", REFERENCE), listenerSchema("+expressionId", REFERENCE)));
  // Not applicable: the store's mismatch passes on.
  EXPECT_THROW(store->openTable<ObjectHeader>(listenerSchema("+expressionId", REFERENCE), {&renamer}, true),
               PersistenceException);
}

TEST(ColumnRenamerTest, TwoMatchingColumnsAreAnUpgradeError) {
  Schema from("t", OBJECT_HEADER);
  from.addUserColumn("id", INTEGER);
  from.addUserColumn("id", BOOLEAN);
  ColumnRenamer renamer("id", INTEGER, "+id", INTEGER);
  try {
    renamer.upgradeSchemaFrom(from);
    FAIL() << "two matching columns accepted";
  } catch (const PersistenceException& e) {
    EXPECT_NE(std::string(e.what()).find("Upgrade error; wrong number of matching columns for ColumnRenamer"),
              std::string::npos);
  }
}

TEST(ColumnRenamerTest, AnAnyTargetKeepsTheSourceKindAndNamesItInTheTypeCell) {
  Schema from("m:Values", OBJECT_HEADER);
  from.addUserColumn("k", STRING);
  from.addUserColumn("v", INTEGER);
  Schema to("m:Values", OBJECT_HEADER);
  to.addUserColumn("k", TYPE);
  to.addUserColumn("+v", ANY);
  ColumnRenamer renamer("v", INTEGER, "+v", ANY);
  ASSERT_TRUE(renamer.applies(from, to));
  const Schema upgraded = renamer.upgradeSchemaFrom(from);
  EXPECT_EQ(upgraded.getNames()[3], "+v");
  EXPECT_EQ(upgraded.getTypes()[3], ANY);

  TypedValuesImpl<8, 3> old(from.getTypes().data());
  old.checkSize(from.columnCount());
  old.setValue(2, STRING, cellOfText("not a kind"));
  old.setValue(3, INTEGER, cellOf(42));
  // Without a Type column in front, Any is the target kind itself.
  TypedValuesImpl<8, 3> fresh(upgraded.getTypes().data());
  fresh.checkSize(upgraded.columnCount());
  EXPECT_THROW(renamer.upgradeRow(old, fresh), TypeMismatchException);

  // Behind a Type column the new Type cell names the kept kind.
  Schema typed("m:Values", OBJECT_HEADER);
  typed.addUserColumn("k", TYPE);
  typed.addUserColumn("v", INTEGER);
  TypedValuesImpl<8, 3> source(typed.getTypes().data());
  source.checkSize(typed.columnCount());
  source.setValue(2, TYPE, cellOfText("Float"));
  source.setValue(3, INTEGER, cellOf(7));
  ColumnRenamer intoAny("v", INTEGER, "+v", ANY);
  ASSERT_TRUE(intoAny.applies(typed, to));
  const Schema upgradedTyped = intoAny.upgradeSchemaFrom(typed);
  TypedValuesImpl<8, 3> result(upgradedTyped.getTypes().data());
  result.checkSize(upgradedTyped.columnCount());
  intoAny.upgradeRow(source, result);
  EXPECT_STREQ(result[2].s, "Integer");
  EXPECT_EQ(result.kindOf(3), INTEGER);
  EXPECT_EQ(result[3].i, 7);
}

TEST(CoerceCellValueTest, CompatibilityAndMismatches) {
  EXPECT_TRUE(typeEquivalent(INTEGER, REFERENCE));
  EXPECT_TRUE(typeEquivalent(BOOLEAN, ANY));
  EXPECT_TRUE(typeEquivalent(ANY, STRING));
  EXPECT_FALSE(typeEquivalent(STRING, ANY));
  EXPECT_FALSE(typeEquivalent(FLOAT, INTEGER));
  try {
    coerceCellValue(cellOf(1), REFERENCE, FLOAT);
    FAIL() << "Reference to Float converted";
  } catch (const TypeMismatchException& e) {
    EXPECT_STREQ(e.what(), "Cannot convert from type Reference to Float");
  }
  EXPECT_EQ(coerceCellValue(cellOf(-1), INTEGER, REFERENCE).u, ~uint64_t{0});
  CellValue nan;
  nan.f = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(coerceCellValue(nan, FLOAT, INTEGER).i, 0);
}

TEST(SQLiteStringUpgraderTest, NamesItselfAndLeavesATableWithoutStringDeclarationsAlone) {
  TemporaryPersistence store;
  storeRow(store, store->openTable<ObjectHeader>(listenerSchema("a", STRING), {}, false), 1, STRING,
           cellOfText("x"));
  SQLite_String_Upgrader upgrader;
  EXPECT_EQ(upgrader.toString(), "SQLite STRING to TEXT handler");
  EXPECT_THROW(store->openTable<ObjectHeader>(listenerSchema("b", STRING), {&upgrader}, true),
               PersistenceException);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
