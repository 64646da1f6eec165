/*
 * Exercises the iterator chunk over an in-memory table holding keys a, b and c. The walk reads the
 * live table, so the tests change rows through put while a walk stands on them and then check
 * where it goes next. They also cover fetching keys in bulk, copies, the done state, and the
 * persistence calls that moves cause when the monitor is persistent.
 */
#include "IteratorChunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChunkTestSupport.h"
#include "RowChunk.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::get;
using Keys = std::vector<std::string>;

class IteratorChunkTest : public testing::ChunkTest {
 protected:
  // The base fixture goes first because preparing the table runs a job on the queue it starts.
  void SetUp() override {
    ChunkTest::SetUp();
    store = storeWithTable();
    for (const char* key : {"a", "b", "c"}) put(table(), key, 1, key);
  }
  Table& table() { return tableOf(store, "t"); }
  Data walk() { return wrapChunk(std::make_unique<IteratorChunk>(RecordVaultPlugin::zavuvivivu, table().firstPresent())); }
  static Keys texts(const List& list) {
    Keys keys;
    for (size_t i = 0; i < list.size(); ++i) keys.push_back(get<std::string>(list.at(i)));
    return keys;
  }

  std::shared_ptr<Store> store;
};

TEST_F(IteratorChunkTest, WalksPresentKeysInOrderOverTheLiveTable) {
  Data value = walk();
  BaseIteratorChunk& it = as<BaseIteratorChunk>(value);
  EXPECT_EQ(it.getKey(), "a");
  // A null text removes the key, so the step from a passes over b and lands on c.
  put(table(), "b", 0, nullptr);
  it.step();
  EXPECT_EQ(it.getKey(), "c");
  // The current key's row removed: the walk stays, its row chunk is not in the table.
  put(table(), "c", 0, nullptr);
  EXPECT_EQ(it.getKey(), "c");
  EXPECT_FALSE(as<RowChunk>(it.getRow()).inTable());
  // A key added behind the current position is still reached, as the walk holds no snapshot of the
  // keys.
  put(table(), "d", 4, "d");
  it.step();
  EXPECT_EQ(it.getKey(), "d");
  EXPECT_TRUE(as<RowChunk>(it.getRow()).inTable());
  it.step();
  EXPECT_TRUE(it.done());
  for (auto call : std::vector<std::function<void()>>{[&] { it.getKey(); }, [&] { it.getRow(); }, [&] { it.step(); }})
    EXPECT_EQ(errorOf(call), "Attempt to use done Iterator");
  // Unlike the single-key calls, a bulk fetch on a done walk gives an empty list instead of an
  // error.
  EXPECT_TRUE(texts(it.getKeys(5)).empty());
}

TEST_F(IteratorChunkTest, FetchesSeveralKeysAtOnce) {
  Data value = walk();
  BaseIteratorChunk& it = as<BaseIteratorChunk>(value);
  // Keys are taken from the current position on and the walk ends up on the first one not taken,
  // here c.
  EXPECT_EQ(texts(it.getKeys(2)), (Keys{"a", "b"}));
  EXPECT_EQ(it.getKey(), "c");
  EXPECT_TRUE(texts(it.getKeys(0)).empty());

  Data other = walk();
  BaseIteratorChunk& second = as<BaseIteratorChunk>(other);
  List keys;
  for (int i = 0; i < 3; ++i) keys.emplace_back("-");
  // The cases share one walk and one list, so their order matters. The answer is the index after
  // the last slot filled: start 1 puts a and b in slots 1 and 2 and gives 3. Start 0 then finds
  // only c, gives 1 and leaves the other slots as they were.
  struct Case {
    int64_t start;
    int64_t answer;
    Keys after;
  } cases[] = {
      {3, 3, {"-", "-", "-"}},  // nothing to fill
      {5, 5, {"-", "-", "-"}},
      {1, 3, {"-", "a", "b"}},
      {0, 1, {"c", "a", "b"}},  // the walk ends first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(second.appendKeysImpl(keys, c.start), c.answer) << c.start;
    EXPECT_EQ(texts(keys), c.after) << c.start;
  }
  EXPECT_TRUE(second.done());
  Data third = walk();
  // A negative start is refused before the walk moves, so it still stands on a.
  EXPECT_EQ(errorOf([&] { as<BaseIteratorChunk>(third).appendKeysImpl(keys, -1); }), "Out of bounds");
  EXPECT_EQ(as<BaseIteratorChunk>(third).getKey(), "a");
}

TEST_F(IteratorChunkTest, AnEmptyTableGivesADoneWalkAndCopiesMoveAlone) {
  auto empty = storeWithTable({}, "e");
  IteratorChunk none(RecordVaultPlugin::zavuvivivu, tableOf(empty, "e").firstPresent());
  EXPECT_TRUE(none.done());
  Data value = walk();
  Data copied(holder(value).copy());
  as<BaseIteratorChunk>(copied).step();
  EXPECT_EQ(as<BaseIteratorChunk>(copied).getKey(), "b");
  EXPECT_EQ(as<BaseIteratorChunk>(value).getKey(), "a");
}

TEST_F(IteratorChunkTest, EveryMoveMarksAPersistentWalkChangedAndItsRowFollowsThePosition) {
  // Must come before walk(), since only chunks made afterwards are persistent.
  persistentMonitor();
  Data value = walk();
  IteratorChunk& it = static_cast<IteratorChunk&>(as<BaseIteratorChunk>(value));
  // 0x1019 is the iterator mask 25 (0x19) plus the persistent bit 0x1000.
  EXPECT_EQ(it.getMask(), 0x1019u);
  const std::string id = std::to_string(it.getObjectID());
  const std::string tableId = std::to_string(table().getPersistenceId());
  // Drops the calls recorded so far, so that the comparison below starts from an empty list.
  persistenceCalls();
  List none;
  std::vector<std::function<void()>> moves{[&] { it.getKeys(0); }, [&] { it.appendKeysImpl(none, 0); },
                                           [&] { it.step(); }};
  // Each move runs twice after a persist but yields one chunkDirty: a chunk already marked is not
  // reported again. Fetching zero keys counts as a move too, although the position stays on a.
  for (auto& move : moves) {
    it.persist(plugin);
    move();
    move();
  }
  it.persist(plugin);
  // Takes c and finishes the walk, so the next persist writes an empty key and table id 0.
  it.getKeys(5);
  it.persist(plugin);
  EXPECT_EQ(persistenceCalls(),
            (Keys{"updateTableRow " + id + " [a," + tableId + "]", "chunkDirty",
                  "updateTableRow " + id + " [a," + tableId + "]", "chunkDirty",
                  "updateTableRow " + id + " [a," + tableId + "]", "chunkDirty",
                  "updateTableRow " + id + " [c," + tableId + "]", "chunkDirty", "updateTableRow " + id + " [,0]"}));
}

}  // namespace
}  // namespace com::veloq::storage_plugin
