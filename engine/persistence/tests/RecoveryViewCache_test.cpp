/*
 * Checks that stored rows can be looked up by key through views which a cache builds once and then
 * reuses. The cache tests write rows with updateRow, commit them, ask the cache for a view, and
 * let recoverObjects pass the rows of one key to a collector's recover method. Views are compared
 * by address: the same address means the cache reused one, different addresses mean the views are
 * separate. The last test checks the key texts on their own, since count looks groups up by text.
 */
#include "persistence/RecoveryViewCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/StreamsItemHeader.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::TemporaryPersistence;

// Records the object id and the text cell of every row it is given.
struct Collector {
  // The header cells arrive apart from the values, so values[1] is the second user column. A table
  // used with this collector therefore needs a text column in that place. A null text is recorded
  // as "".
  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& values, Table<ObjectHeader>&) {
    ids.push_back(header.objId);
    texts.push_back(values[1].s == nullptr ? "" : values[1].s);
  }
  std::vector<uint64_t> ids;
  std::vector<std::string> texts;
};

TEST(RecoveryViewCacheTest, GroupsRowsByTheKeyColumnAndBuildsEachViewOnce) {
  TemporaryPersistence store;
  Schema schema("children", OBJECT_HEADER);
  schema.addUserColumn("+parentId", INTEGER);
  schema.addUserColumn("name", STRING);
  auto table = store->openTable<ObjectHeader>(schema, {}, false);
  const struct {
    uint64_t objId;
    int64_t parent;
    // Objects 1 and 3 share parent 10, so the view on column 0 must give a group of two and leave
    // object 2 out.
    const char* name;
  } rows[] = {{1, 10, "a"}, {2, 11, "b"}, {3, 10, "c"}};
  for (const auto& row : rows) {
    TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
    values.checkSize(2);
    values.setValue(0, INTEGER, cellOf(row.parent));
    values.setValue(1, STRING, cellOfText(row.name));
    ObjectHeader header(uint64_t{5}, row.objId);
    table->updateRow(header, std::move(values));
  }
  store.snapshotAndCommit();

  RecoveryViewCache cache;
  RecoveryView<ObjectHeader>& view = cache.get(table, 0);
  EXPECT_EQ(&view, &cache.get(table, 0));
  // count takes the key as text while recoverObjects below takes the number; both reach the same
  // group, 10 being filed as "10".
  EXPECT_EQ(view.count("10"), 2u);

  Collector collector;
  view.recoverObjects(collector, uint64_t{10});
  EXPECT_EQ(collector.ids, (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(collector.texts, (std::vector<std::string>{"a", "c"}));

  Collector none;
  // No row has parent 12: an unknown key passes nothing to the collector and raises no error.
  view.recoverObjects(none, uint64_t{12});
  EXPECT_TRUE(none.ids.empty());

  // Another column of the same table is another view.
  RecoveryView<ObjectHeader>& byName = cache.get(table, 1);
  EXPECT_NE(&byName, &view);
  EXPECT_EQ(byName.count("b"), 1u);
}

// The item rows of several queries, looked up by their "+queryId" header
// cell: one view per (table, header column), apart from the user-column
// view of the same number.
TEST(RecoveryViewCacheTest, AHeaderColumnViewGroupsTheRowsByTheirParentsId) {
  TemporaryPersistence store;
  Schema schema("items", STREAMS_ITEM_HEADER);
  schema.addUserColumn("value", INTEGER);
  auto table = store->openTable<StreamsItemHeader>(schema, {}, false);
  const struct {
    uint64_t queryId;
    uint64_t itemId;
  } rows[] = {{7, 1}, {8, 2}, {7, 3}, {9, 4}};
  for (const auto& row : rows) {
    TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
    values.checkSize(1);
    // The value is ten times the item id, so a row's cell can be matched to its header: item 3
    // carries 30.
    values.setValue(0, INTEGER, cellOf(static_cast<int64_t>(10 * row.itemId)));
    StreamsItemHeader header(row.queryId, row.itemId);
    table->updateRow(header, std::move(values));
  }
  store.snapshotAndCommit();

  struct Items {
    void recover(const StreamsItemHeader& header, TypedValuesImpl<8, 1>&& values, Table<StreamsItemHeader>&) {
      seen.push_back({header.queryId, header.itemId, values[0].i});
    }
    std::vector<std::tuple<uint64_t, uint64_t, int64_t>> seen;
  };
  RecoveryViewCache cache;
  RecoveryView<StreamsItemHeader>& byQuery = cache.getByHeader(table, 0);
  EXPECT_EQ(&byQuery, &cache.getByHeader(table, 0));
  // Both calls say column 0, but one counts header columns and the other user columns.
  EXPECT_NE(&byQuery, &cache.get(table, 0)) << "user column 0 is another view";
  Items items;
  byQuery.recoverObjects(items, uint64_t{7});
  // Sorted first, so this check does not depend on the order in which the rows of a key arrive.
  std::sort(items.seen.begin(), items.seen.end());
  EXPECT_EQ((std::vector<std::tuple<uint64_t, uint64_t, int64_t>>{{7, 1, 10}, {7, 3, 30}}), items.seen);
  EXPECT_EQ(1u, byQuery.count("9"));
  // 10 is the value of item 1 but no row's queryId, so a view built on the user column by mistake
  // would count one here.
  EXPECT_EQ(0u, byQuery.count("10"));
  // Header columns count from 0, so 0 and 1 are valid and 2 is the first past the end.
  EXPECT_THROW(cache.getByHeader(table, 2), PersistenceException) << "the header has two columns";
}

// A grouping files each row under the keys its function gives (several,
// or none), reading the table once; the rows of a key come in the store's
// order, and the grouping is apart from the column views of its table.
TEST(RecoveryViewCacheTest, AGroupingFilesEachRowUnderTheKeysItsFunctionGives) {
  TemporaryPersistence store;
  Schema schema("claims", OBJECT_HEADER);
  schema.addUserColumn("owners", STRING);
  schema.addUserColumn("name", STRING);
  auto table = store->openTable<ObjectHeader>(schema, {}, false);
  const struct {
    uint64_t objId;
    const char* owners;
  } rows[] = {{1, "x"}, {2, "x,y"}, {3, ""}, {4, "y"}};
  for (const auto& row : rows) {
    TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
    values.checkSize(2);
    values.setValue(0, STRING, cellOfText(row.owners));
    values.setValue(1, STRING, cellOfText(("row" + std::to_string(row.objId)).c_str()));
    ObjectHeader header(uint64_t{5}, row.objId);
    table->updateRow(header, std::move(values));
  }
  store.snapshotAndCommit();

  int calls = 0;
  // The counter is captured by reference, so calls made through a copy of the lambda are counted
  // too.
  auto ownersOf = [&calls](const ObjectHeader&, const TypedValuesImpl<8, 1>& values) {
    ++calls;
    std::vector<std::string> keys;
    std::istringstream text(values[0].s == nullptr ? "" : values[0].s);
    // getline finds nothing in an empty text, so row 3 gives an empty list and not one empty key;
    // "x,y" gives "x" and "y".
    for (std::string key; std::getline(text, key, ',');) keys.push_back(key);
    return keys;
  };
  RecoveryViewCache cache;
  RecoveryView<ObjectHeader>& byOwner = cache.getGrouped(table, 0, ownersOf);
  // One call for each of the four rows, already made when getGrouped returns and before rows of
  // any key are asked for.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(&byOwner, &cache.getGrouped(table, 0, ownersOf));
  EXPECT_EQ(calls, 4) << "the table is read once for the grouping";
  EXPECT_NE(&byOwner, &cache.getGrouped(table, 1, ownersOf)) << "another tag is another grouping";
  EXPECT_NE(&byOwner, &cache.get(table, 0));

  Collector x;
  byOwner.recoverObjects(x, "x");
  EXPECT_EQ(x.ids, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(x.texts, (std::vector<std::string>{"row1", "row2"}));
  Collector y;
  byOwner.recoverObjects(y, "y");
  // Row 2 turns up here as well as under "x": passing it to one collector does not take it out of
  // its other group.
  EXPECT_EQ(y.ids, (std::vector<uint64_t>{2, 4}));
  EXPECT_EQ(byOwner.count(""), 0u) << "a row with no key is in no group";
}

TEST(RecoveryViewCacheTest, KeyTexts) {
  EXPECT_EQ(recoveryKeyText(cellOf(-3), INTEGER), "-3");
  // The kind decides how the same bits are read: -1 as a REFERENCE is unsigned, 2^64 - 1, whereas
  // an INTEGER keeps its sign as above.
  EXPECT_EQ(recoveryKeyText(cellOf(-1), REFERENCE), "18446744073709551615");
  EXPECT_EQ(recoveryKeyText(cellOf(1), BOOLEAN), "true");
  // A null text and an empty one share the key text "", so a lookup by key cannot tell them apart.
  EXPECT_EQ(recoveryKeyText(cellOfText(nullptr), STRING), "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
