#include "persistence/ColumnAddDefault.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "persistence/SchemaMismatchException.h"
#include "runtime/ObjectHeader.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::TemporaryPersistence;

using Columns = std::vector<std::pair<const char*, TypeDisc>>;

Schema schemaOf(const std::string& name, const Columns& columns) {
  Schema schema(name, OBJECT_HEADER);
  for (const auto& [column, kind] : columns) schema.addUserColumn(column, kind);
  return schema;
}

// Opens name with columns and stores one row (instance 1, object 9) holding
// 1, 2, 3... in its integer and float cells.
void storeOneRow(TemporaryPersistence& store, const std::string& name, const Columns& columns) {
  auto table = store->openTable<ObjectHeader>(schemaOf(name, columns), {}, false);
  TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
  values.checkSize(static_cast<unsigned>(columns.size()));
  for (unsigned i = 0; i < columns.size(); ++i) {
    CellValue cell;
    if (columns[i].second == FLOAT) {
      cell.f = i + 1;
    } else {
      cell.i = i + 1;
    }
    values.setValue(i, columns[i].second, cell);
  }
  ObjectHeader header(uint64_t{1}, uint64_t{9});
  table->updateRow(header, std::move(values));
  store.snapshotAndCommit();
}

TEST(ColumnAddDefaultTest, AddsMissingColumnsWithZeroCellsAndRecordsValueColumns) {
  TemporaryPersistence store;
  storeOneRow(store, "grown", {{"+timestamp", FLOAT}, {"a", INTEGER}, {"c", INTEGER}});
  std::set<unsigned int> added;
  ColumnAddDefault upgrader("+", &added);
  const Columns wanted = {{"+timestamp", FLOAT}, {"+isExternal", BOOLEAN}, {"a", INTEGER},
                          {"b", STRING},         {"c", INTEGER},           {"d", FLOAT}};
  auto table = store->openTable<ObjectHeader>(schemaOf("grown", wanted), {&upgrader}, true);
  EXPECT_EQ(store.storedSchema("grown").value().getNames(), schemaOf("grown", wanted).getNames());
  EXPECT_EQ(store.storedSchema("grown").value().getName(), "grown");
  EXPECT_EQ(added, (std::set<unsigned int>{1, 3, 5}))
      << "user positions of +isExternal, b and d: only a column named exactly \"+\" is excluded";

  auto rows = store.rows("grown");
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  ASSERT_EQ(row.size(), 8u);
  EXPECT_EQ(row[1].u, 9u);
  EXPECT_EQ(row[2].f, 1.0);
  EXPECT_EQ(row[3].u, 0u) << "added: false";
  EXPECT_EQ(row[4].i, 2) << "a kept";
  ASSERT_NE(row[5].s, nullptr);
  EXPECT_STREQ(row[5].s, "") << "added: the empty text";
  EXPECT_EQ(row[6].i, 3) << "c kept";
  EXPECT_EQ(row[7].f, 0.0);
}

TEST(ColumnAddDefaultTest, LeavesTablesItCannotGrowToTheStoresMismatch) {
  struct Case {
    const char* name;
    Columns wanted;
    std::set<unsigned int> reported;  // what the attempt would have added
  };
  const Columns stored = {{"a", INTEGER}, {"b", INTEGER}};
  const Case cases[] = {
      {"a stored column dropped", {{"a", INTEGER}, {"c", INTEGER}}, {1}},
      {"a stored column of another kind", {{"a", STRING}, {"b", INTEGER}, {"c", INTEGER}}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryPersistence store;
    storeOneRow(store, "kept", stored);
    std::set<unsigned int> added;
    ColumnAddDefault upgrader("+", &added);
    EXPECT_THROW(store->openTable<ObjectHeader>(schemaOf("kept", c.wanted), {&upgrader}, true),
                 SchemaMismatchException);
    // The attempt reports the columns it would add; the stored table stays.
    EXPECT_EQ(added, c.reported);
    EXPECT_TRUE(store.storedSchema("kept").value().getNames() == schemaOf("kept", stored).getNames());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
