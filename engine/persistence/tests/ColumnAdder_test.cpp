#include "persistence/ColumnAdder.h"

#include <gtest/gtest.h>

#include "runtime/IndependentObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::TemporaryPersistence;

Schema connections(bool withParallel, TypeDisc slowKind = BOOLEAN) {
  Schema schema("+PersistentConnections", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+host", STRING);
  schema.addUserColumn("+port", INTEGER);
  schema.addUserColumn("+channel", STRING);
  schema.addUserColumn("+disconnectSlow", slowKind);
  if (withParallel) schema.addUserColumn("+parallel", BOOLEAN);
  return schema;
}

CellValue no() {
  CellValue cell;
  cell.u = 0;
  return cell;
}

TEST(ColumnAdderTest, StoredRowsGetTheValueInTheColumnAfterTheNamedOne) {
  TemporaryPersistence store;
  auto old = store->openTable<IndependentObjectHeader>(connections(false), {}, false);
  for (uint64_t id : {2, 3}) {
    TypedValuesImpl<8, 1> values(old->getSchema().userTypes());
    values.checkSize(4);
    values.setValue(0, STRING, cellOfText("localhost"));
    values.setValue(1, INTEGER, cellOf(15903));
    values.setValue(2, STRING, cellOfText("chan"));
    values.setValue(3, BOOLEAN, cellOf(1));
    IndependentObjectHeader header(id);
    old->updateRow(header, std::move(values));
  }
  store.snapshotAndCommit();

  ColumnAdder adder("+parallel", BOOLEAN, "+disconnectSlow", BOOLEAN, cellOf(1));
  EXPECT_EQ(adder.toString(), "ColumnAdder: +parallel (after +disconnectSlow)");
  store->openTable<IndependentObjectHeader>(connections(true), {&adder}, true);
  auto rows = store.rows("+PersistentConnections");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 6u);
    EXPECT_STREQ(row[1].s, "localhost");
    EXPECT_EQ(row[4].u, 1u) << "+disconnectSlow kept";
    EXPECT_EQ(row[5].u, 1u) << "+parallel given the value";
  }
}

TEST(ColumnAdderTest, AppliesOnlyWhenTheNewColumnIsMissingAndTheAfterColumnIsThere) {
  ColumnAdder adder("+parallel", BOOLEAN, "+disconnectSlow", BOOLEAN, no());
  EXPECT_TRUE(adder.applies(connections(false), connections(true)));
  EXPECT_FALSE(adder.applies(connections(true), connections(true)));
  EXPECT_FALSE(adder.applies(connections(false), connections(false)));
  Schema noAfter("+PersistentConnections", INDEPENDENT_OBJECT_HEADER);
  noAfter.addUserColumn("+host", STRING);
  EXPECT_FALSE(adder.applies(noAfter, connections(true)));
}

TEST(ColumnAdderTest, AnAfterColumnOfACompatibleButOtherKindInsertsNothingAndFails) {
  ColumnAdder adder("+parallel", BOOLEAN, "+disconnectSlow", BOOLEAN, no());
  const Schema stored = connections(false, INTEGER);
  ASSERT_TRUE(adder.applies(stored, connections(true)));
  try {
    adder.upgradeSchemaFrom(stored);
    FAIL() << "inserted";
  } catch (const PersistenceException& e) {
    EXPECT_STREQ(e.what(), "Upgrade error; wrong number of after columns for ColumnAdder");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
