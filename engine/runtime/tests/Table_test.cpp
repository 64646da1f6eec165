/*
 * Checks the path of a row change from a table's queue to the store. updateRow and removeRow queue
 * an entry and list the table as dirty, the snapshot takes the queued entries, and the commit
 * applies them in order and returns how many it wrote. Nothing is visible in the store before the
 * commit. Other tests cover refused schemas and values, dropping a table, reading rows back for
 * recovery, and writers racing the snapshots.
 */
#include "runtime/Table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "persistence/PersistInterface.h"
#include "runtime/TableInterface.h"
#include "runtime/IndependentObjectHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::TemporaryPersistence;

// With the two key columns of the object header, rows of this schema have four cells: instance,
// object id, count and label.
Schema objectSchema(const char* name) {
  Schema schema(name, OBJECT_HEADER);
  schema.addUserColumn("+count", INTEGER);
  schema.addUserColumn("+label", STRING);
  return schema;
}

// Queues the row (instance, id, count, label).
void update(Table<ObjectHeader>& table, uint64_t instance, uint64_t id, int64_t count, const char* label) {
  // Holds the user columns alone, so index 0 is "+count"; the key columns come from the header
  // passed to updateRow.
  UserValues values(table.getSchema().userTypes());
  values.setValue(0, INTEGER, cellOf(count));
  values.setValue(1, STRING, cellOfText(label));
  ObjectHeader header(instance, id);
  table.updateRow(header, std::move(values));
}

class TableTest : public ::testing::Test {
 protected:
  TemporaryPersistence store;
};

TEST_F(TableTest, UpdatesReachTheStoreAsFullRowsAtTheCommit) {
  auto table = store->openTable<ObjectHeader>(objectSchema("objs"), {}, false);
  update(*table, 7, 1, 10, "one");
  update(*table, 7, 2, 20, "two");
  EXPECT_TRUE(table->isDirty());
  EXPECT_TRUE(store.rows("objs").empty());  // nothing before the commit

  EXPECT_EQ(store.snapshotAndCommit(), 2u);
  EXPECT_FALSE(table->isDirty());
  auto rows = store.rows("objs");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][0].u, 7u);
  EXPECT_EQ(rows[0][1].u, 1u);
  EXPECT_EQ(rows[0][2].i, 10);
  EXPECT_STREQ(rows[0][3].s, "one");
  EXPECT_EQ(rows[1][1].u, 2u);
}

TEST_F(TableTest, ChangesOfOneKeyReachTheStoreInTheOrderTheyWereQueued) {
  auto table = store->openTable<ObjectHeader>(objectSchema("order"), {}, false);
  update(*table, 0, 1, 1, "first");
  update(*table, 0, 1, 2, "second");
  update(*table, 0, 2, 3, "gone");
  // A null instance gives the key part 0, so this header names the row written above with instance
  // 0.
  ObjectHeader two(nullptr, 2);
  table->removeRow(two);
  // Removed, then written again within one period (a name deleted and made
  // again): the row stays.
  update(*table, 0, 3, 4, "old");
  ObjectHeader three(nullptr, 3);
  table->removeRow(three);
  update(*table, 0, 3, 5, "again");
  // Five updates and two removals are counted one by one; entries for the same key are not folded
  // together, even when a later one overrides them.
  EXPECT_EQ(store.snapshotAndCommit(), 7u);
  auto rows = store.rows("order");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][2].i, 2);
  EXPECT_STREQ(rows[0][3].s, "second");
  EXPECT_EQ(rows[1][1].u, 3u);
  EXPECT_STREQ(rows[1][3].s, "again");
}

TEST_F(TableTest, IndependentTablesKeyRowsByObjectIdAlone) {
  Schema schema("plugin", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+value", FLOAT);
  auto table = store->openTable<IndependentObjectHeader>(schema, {}, false);
  UserValues values(table->getSchema().userTypes());
  CellValue f;
  f.f = 1.25;
  values.setValue(0, FLOAT, f);
  // The key is the single object id, so the value is cell 1 of the stored row, not cell 2 as under
  // an object header.
  IndependentObjectHeader header(5);
  table->updateRow(header, std::move(values));
  EXPECT_EQ(values.size(), 1u);  // copied, not taken
  store.snapshotAndCommit();
  auto rows = store.rows("plugin");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].u, 5u);
  EXPECT_EQ(rows[0][1].f, 1.25);
  table->removeRow(header);
  store.snapshotAndCommit();
  EXPECT_TRUE(store.rows("plugin").empty());
}

TEST_F(TableTest, MoreValuesThanColumnsAreRefused) {
  auto table = store->openTable<ObjectHeader>(objectSchema("narrow"), {}, false);
  static const TypeDisc kinds[] = {INTEGER, STRING, INTEGER};
  UserValues values(kinds);
  values.setValue(2, INTEGER, cellOf(1));
  ObjectHeader header(nullptr, 1);
  EXPECT_THROW(table->updateRow(header, std::move(values)), PersistenceException);
  // The size is checked before anything is queued, so a refused row leaves no entry behind and the
  // table unlisted.
  EXPECT_FALSE(table->isDirty());
}

TEST_F(TableTest, OpenTableRefusesDuplicateNamesAndReleasesTheMutex) {
  Schema schema("dups", OBJECT_HEADER);
  schema.addUserColumn("+objId", INTEGER);
  EXPECT_THROW(store->openTable<ObjectHeader>(schema, {}, false), PersistenceException);
  // The schema is checked before it is stored, so a refused table leaves no trace in the store.
  EXPECT_FALSE(store.storedSchema("dups").has_value());
  // The mutex was released: opening works.
  EXPECT_NE(store->openTable<ObjectHeader>(objectSchema("fine"), {}, false), nullptr);
}

TEST_F(TableTest, DeleteTableDropsItAtTheCommitAndLaterEntriesAreNotWritten) {
  store->deleteTable(std::shared_ptr<Table<ObjectHeader>>());  // null: nothing

  auto table = store->openTable<ObjectHeader>(objectSchema("doomed"), {}, false);
  update(*table, 0, 1, 1, "kept until deleted");
  store.snapshotAndCommit();
  ASSERT_EQ(store.rows("doomed").size(), 1u);

  // Deleting is itself a pending change: the table stays live and takes entries until the next
  // commit drops it together with those entries.
  store->deleteTable(table);
  EXPECT_TRUE(table->isLive());
  update(*table, 0, 2, 2, "never written");
  EXPECT_EQ(store.snapshotAndCommit(), 0u);  // freed, not written
  EXPECT_FALSE(table->isLive());
  EXPECT_FALSE(store.storedSchema("doomed").has_value());
  // Later changes of the dropped table are not written either.
  update(*table, 0, 3, 3, "still not written");
  EXPECT_EQ(store.snapshotAndCommit(), 0u);
  EXPECT_FALSE(store.storedSchema("doomed").has_value());
}

TEST_F(TableTest, RecoverObjectsHandsOverEveryRow) {
  auto table = store->openTable<ObjectHeader>(objectSchema("recover"), {}, false);
  update(*table, 3, 11, 110, "a");
  update(*table, 3, 12, 120, "b");
  store.snapshotAndCommit();

  struct Recoverer {
    std::vector<std::pair<uint64_t, std::string>> seen;
    // Called once per stored row. The header is rebuilt from the key columns, and values holds
    // just the user columns, with the kinds of the table's schema.
    void recover(ObjectHeader& header, UserValues&& values, Table<ObjectHeader>& from) {
      EXPECT_EQ(header.mthreadId, 3u);
      EXPECT_EQ(values.getTypes(), from.getSchema().userTypes());
      ASSERT_EQ(values.size(), 2u);
      // The text is built into a std::string of its own, so it stays valid after values is gone:
      // 110 and "a" become "110a".
      seen.emplace_back(header.objId, std::to_string(values[0].i) + values[1].s);
    }
  } recoverer;
  table->recoverObjects(recoverer);
  ASSERT_EQ(recoverer.seen.size(), 2u);
  EXPECT_EQ(recoverer.seen[0], std::make_pair(uint64_t{11}, std::string("110a")));
  EXPECT_EQ(recoverer.seen[1], std::make_pair(uint64_t{12}, std::string("120b")));
}

// Many writers on one table: the table is listed at most once per snapshot
// period and no queued entry is lost, however the writers race the
// snapshots.
TEST_F(TableTest, ConcurrentWritersListTheTableOncePerPeriodAndLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kRowsEach = 2000;
  auto table = store->openTable<ObjectHeader>(objectSchema("busy"), {}, false);
  // Counts writers that still have rows to queue; the snapshotter keeps going until it reaches 0.
  std::atomic<int> running{kWriters};
  std::atomic<bool> listedTwice{false};
  std::atomic<size_t> written{0};

  // Runs one snapshot period. The listing has to be read before the snapshot, which empties the
  // list of dirty tables.
  auto drain = [&] {
    size_t mine = 0;
    for (const Schema& listed : store->dirtyTableSchemas()) mine += listed.getName() == "busy" ? 1 : 0;
    if (mine > 1) listedTwice = true;
    store->snapshot();
    written += store->commit();
  };
  std::thread snapshotter([&] {
    while (running.load() > 0) drain();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Instance w + 1 and object i + 1 form a different key for each update, so 8 * 2000 = 16000
      // entries must also give 16000 rows.
      for (int i = 0; i < kRowsEach; ++i) update(*table, w + 1, i + 1, i, "row");
      --running;
    });
  }
  for (auto& t : writers) t.join();
  // Both joins come before the last drain: entries queued after the snapshotter's final round are
  // still waiting, and no other thread may be draining by then.
  snapshotter.join();
  // Whatever is still queued must sit on a listed table.
  drain();
  EXPECT_FALSE(listedTwice.load());
  // A lost entry would make this sum too small, and an entry written in two periods would make it
  // too large.
  EXPECT_EQ(written.load(), static_cast<size_t>(kWriters * kRowsEach));
  EXPECT_EQ(store.rows("busy").size(), static_cast<size_t>(kWriters * kRowsEach));
  EXPECT_FALSE(table->isDirty());
}

TEST_F(TableTest, MarkDirtyOnAnUnownedTableRaisesBadWeakPtr) {
  // Lives on the stack without a shared_ptr, so listing it, which needs a shared reference to the
  // table, raises bad_weak_ptr.
  Table<ObjectHeader> table(nullptr, objectSchema("loose"));
  EXPECT_THROW(table.markDirty(), std::bad_weak_ptr);
  // The flag is set and the lock released: a second call returns at once.
  EXPECT_NO_THROW(table.markDirty());
  // The failed attempt must not have put the table on the store's dirty list.
  EXPECT_EQ(store->dirtyTableCount(), 0u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
