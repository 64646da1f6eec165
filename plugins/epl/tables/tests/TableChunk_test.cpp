/*
 * Checks the chunk through which the engine reaches one Table: row access by key, removal,
 * clearing, iteration, notices that a call may block, and persistence. The central rule is that an
 * entry in the table and a row under it are different things: a row chunk holds its key's entry
 * even when no row is there, so size() can count keys that hasKey() denies. Row chunks keep the
 * row they last saw until they update. Most tests use table "t", prepared afresh by SetUp.
 */
#include "TableChunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChunkTestSupport.h"
#include "IteratorChunk.h"
#include "RowChunk.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::get;
using Lines = std::vector<std::string>;

class TableChunkTest : public testing::ChunkTest {
 protected:
  void SetUp() override {
    ChunkTest::SetUp();
    // Field order matters to the tests: name is index 0 and n is index 1.
    store = storeWithTable({{"name", "n"}, {"string", "integer"}});
  }
  Table& table() { return tableOf(store, "t"); }
  Data chunkOn(Table& t) {
    return wrapChunk(std::make_unique<TableChunk>(RecordVaultPlugin::zavuvivivu, com::veloq::IntrusivePtr<Table>(&t)));
  }
  // Sets name to the key's own text and leaves n alone. The commit is what puts the row into the
  // table.
  void add(BaseTableChunk& chunk, const char* key) {
    Data row = chunk.addRow(key);
    as<BaseRowChunk>(row).setString("name", Data(key));
    as<BaseRowChunk>(row).commit(0.0);
  }
  // Clears the recorded calls after counting, so each use reports only what happened since the one
  // before.
  size_t blockingNotices() {
    size_t count = 0;
    for (const std::string& call : host.calls()) count += call == "pluginMethodBlocking";
    host.clearCalls();
    return count;
  }

  std::shared_ptr<Store> store;
};

TEST_F(TableChunkTest, RowsByKeyCountHeldKeysAndRemovalsAreForced) {
  Data value = chunkOn(table());
  BaseTableChunk& chunk = as<BaseTableChunk>(value);
  EXPECT_EQ(chunk.getMask(), 0x105u);
  {
    // Asking for an absent key gives a row chunk with default values. Its entry counts towards
    // size() while the chunk lives and goes with it at the end of the block.
    Data fresh = chunk.getRow("new");
    EXPECT_FALSE(as<BaseRowChunk>(fresh).inTable());
    EXPECT_EQ(get<std::string>(as<BaseRowChunk>(fresh).getString("name")), "");
    EXPECT_EQ(chunk.size(), 1);
    EXPECT_FALSE(chunk.hasKey("new"));
  }
  EXPECT_EQ(chunk.size(), 0);
  add(chunk, "a");
  // On a key that has a row, addRow hands out that row instead of an empty one.
  Data again = chunk.addRow("a");
  EXPECT_TRUE(as<BaseRowChunk>(again).inTable());
  as<BaseRowChunk>(chunk.getRow("a")).setString("name", Data("edited"));  // an edit never committed
  EXPECT_TRUE(chunk.hasKey("a"));
  // Keys are compared exactly, unlike the field names below, where "NAME" finds name.
  EXPECT_FALSE(chunk.hasKey("A"));
  chunk.remove("absent");
  chunk.remove("a");  // while a row chunk holds the older row
  EXPECT_FALSE(chunk.hasKey("a"));
  // The chunk still reports the row it took before the removal, since it has not updated.
  EXPECT_TRUE(as<BaseRowChunk>(again).inTable());
  EXPECT_EQ(chunk.getFieldIndex("NAME"), 0);
  EXPECT_EQ(chunk.getFieldIndex("n"), 1);
  EXPECT_EQ(errorOf([&] { chunk.getFieldIndex("x"); }), "Name 'x' not found in Schema");
  // Both subscribing and unsubscribing are refused, whatever id is passed.
  for (auto call : std::vector<std::function<void()>>{[&] { chunk.subscribeRowChanged(1); },
                                                      [&] { chunk.unsubscribe(-5); }})
    EXPECT_EQ(errorOf(call), "This ZizuzuRizir does not support notifications");
  EXPECT_EQ(chunk.getTableName(), "t");
  EXPECT_EQ(chunk.getStoreName(), "s");
}

TEST_F(TableChunkTest, ClearRemovesEveryRowAndKeepsOnlyHeldKeys) {
  Data value = chunkOn(table());
  BaseTableChunk& chunk = as<BaseTableChunk>(value);
  for (const char* key : {"a", "b", "c"}) add(chunk, key);
  // "b" has a row and "z" never had one, so clear() is tried on both kinds of held key.
  Data held = chunk.getRow("b");
  Data pending = chunk.getRow("z");
  chunk.clear();
  EXPECT_EQ(chunk.size(), 2);  // "b" and "z", held by row chunks, without rows
  EXPECT_FALSE(chunk.hasKey("b"));
  EXPECT_TRUE(as<BaseRowChunk>(held).inTable());  // until it updates
  as<BaseRowChunk>(held).update();
  EXPECT_FALSE(as<BaseRowChunk>(held).inTable());
  // Both held entries are still in the table, but the iterator passes over entries without a row
  // and is done at once.
  EXPECT_TRUE(as<BaseIteratorChunk>(chunk.begin()).done());
  add(chunk, "m");
  Data walk = chunk.begin();
  // The held entry "b" sorts before "m", and begin() still lands on "m".
  EXPECT_EQ(as<BaseIteratorChunk>(walk).getKey(), "m");
}

TEST_F(TableChunkTest, AnExposedViewMakesTheOperationsTellTheEngineTheyMayBlock) {
  auto shown = storeWithTable({.memoryView = true}, "v");
  Data value = chunkOn(tableOf(shown, "v"));
  BaseTableChunk& chunk = as<BaseTableChunk>(value);
  Data row = chunk.getRow("k");
  // Discards the notices that preparing the table and fetching the row may have caused.
  blockingNotices();
  // Operations that look into the table give one notice each, even a remove that finds nothing.
  // The store name and a field index give none.
  struct Case {
    const char* operation;
    std::function<void()> call;
    size_t notices;
  } cases[] = {
      {"hasKey", [&] { chunk.hasKey("k"); }, 1},
      {"size", [&] { chunk.size(); }, 1},
      {"getTableName", [&] { chunk.getTableName(); }, 1},
      {"remove absent", [&] { chunk.remove("x"); }, 1},
      {"getStoreName", [&] { chunk.getStoreName(); }, 0},
      {"getFieldIndex", [&] { chunk.getFieldIndex("n"); }, 0},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(blockingNotices(), c.notices) << c.operation;
  }
  // The same two operations on a table without a view give no notice, so it is the view that makes
  // the difference.
  Data plain = chunkOn(table());
  as<BaseTableChunk>(plain).hasKey("k");
  as<BaseTableChunk>(plain).size();
  EXPECT_EQ(blockingNotices(), 0u);
}

TEST_F(TableChunkTest, APersistentTableChunkWritesItsTableOnceAndIsNeverChanged) {
  // Must come before the chunk is made: the chunk then has 0x1000 added to the mask 0x105 seen in
  // the first test.
  persistentMonitor();
  persistenceCalls();
  Data value = chunkOn(table());
  TableChunk& chunk = static_cast<TableChunk&>(as<BaseTableChunk>(value));
  EXPECT_EQ(chunk.getMask(), 0x1105u);
  const std::string id = std::to_string(chunk.getObjectID());
  chunk.persist(plugin);
  add(chunk, "a");
  chunk.clear();
  Lines calls = persistenceCalls();
  // A lower bound, because the row chunks made by add() may record calls of their own after the
  // first two.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "chunkCreated " + id);
  EXPECT_EQ(calls[1], "updateTableRow " + id + " [" + std::to_string(table().getPersistenceId()) + "]");
  for (const std::string& call : calls) {
    EXPECT_NE(call, "chunkDirty");  // only the row chunks report themselves
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
