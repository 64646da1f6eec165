/*
 * Exercises the iterator chunk of a distributed table against a real cluster, filling the table
 * through row chunks and walking it with begin(). Keys arrive in no promised order, so results are
 * compared as sets. Unlike the in-memory iterator, a copy does not get a walk of its own: it draws
 * from the same one as the original. Without a Java virtual machine the tests are skipped.
 */
#include "JCacheIteratorChunk.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DistributedTestSupport.h"
#include "connectivity/get.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::get;

class JCacheIteratorChunkTest : public testing::DistributedTest {
 protected:
  void SetUp() override {
    testing::DistributedTest::SetUp();
    // A skip in the base SetUp only returns from that function. Going on from here would use a
    // manager that was never made.
    if (IsSkipped()) return;
    value = openTable(*manager, unique("t"));
  }
  BaseTableChunk& table() { return as<BaseTableChunk>(value); }
  static BaseIteratorChunk& walk(const Data& chunk) { return as<BaseIteratorChunk>(chunk); }
  // Commits rows k0 to k(count-1) with n set to the index. Filling again rewrites existing keys,
  // so fill(3) followed by fill(10) leaves ten rows, not thirteen.
  void fill(int count) {
    for (int i = 0; i < count; ++i) {
      Data row = table().getRow(("k" + std::to_string(i)).c_str());
      as<BaseRowChunk>(row).setInteger("n", Data(static_cast<long>(i)));
      as<BaseRowChunk>(row).commit(0.0);
    }
  }
  static std::vector<std::string> texts(const List& keys) {
    std::vector<std::string> out;
    // An unfilled slot becomes an empty text instead of being read as a string.
    for (size_t i = 0; i < keys.size(); ++i) out.push_back(keys[i].empty() ? "" : get<std::string>(keys[i]));
    return out;
  }

  Data value;
};

TEST_F(JCacheIteratorChunkTest, AnEmptyTableIsDoneAtOnce) {
  Data cursor = table().begin();
  EXPECT_EQ(walk(cursor).getMask(), kJCacheIteratorChunkMask);
  EXPECT_TRUE(walk(cursor).done());
  EXPECT_EQ(errorOf([&] { walk(cursor).getKey(); }), "Attempt to use done Iterator");
  EXPECT_EQ(errorOf([&] { walk(cursor).getRow(); }), "Attempt to use done Iterator");
  EXPECT_TRUE(texts(walk(cursor).getKeys(5)).empty());
  // This iterator has no persistent form, and asking for one is an error.
  EXPECT_EQ(errorOf([&] { static_cast<JCacheIteratorChunk&>(walk(cursor)).persist(plugin); }), "Not implemented");
}

TEST_F(JCacheIteratorChunkTest, KeysAreTakenInBatchesWhileStepping) {
  fill(3);
  Data cursor = table().begin();
  EXPECT_TRUE(texts(walk(cursor).getKeys(0)).empty());
  // Asking for five keys of three gives the three and finishes the walk.
  const std::vector<std::string> keys = texts(walk(cursor).getKeys(5));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"k0", "k1", "k2"}));
  EXPECT_TRUE(walk(cursor).done());

  fill(10);
  Data again = table().begin();
  List slots;
  for (int i = 0; i < 4; ++i) slots.emplace_back("old");
  // A start equal to the list's size leaves nothing to fill: the answer is that start. The next
  // call fills slots 1 to 3 and answers 4, the index after the last one.
  EXPECT_EQ(walk(again).appendKeysImpl(slots, 4), 4);
  EXPECT_EQ(walk(again).appendKeysImpl(slots, 1), 4);
  const std::vector<std::string> filled = texts(slots);
  EXPECT_EQ(filled[0], "old");
  EXPECT_NE(filled[3], "old");
  EXPECT_FALSE(walk(again).done());
  // Standing on the fourth entry it did not use.
  EXPECT_EQ(std::set<std::string>(filled.begin() + 1, filled.end()).count(walk(again).getKey()), 0u);
}

TEST_F(JCacheIteratorChunkTest, ACopySharesTheWalkAndIsDoneUntilStepped) {
  fill(3);
  Data cursor = table().begin();
  const std::string first = walk(cursor).getKey();
  // Reading the row does not advance the walk; the key is the same afterwards.
  Data row = walk(cursor).getRow();
  EXPECT_EQ(as<BaseRowChunk>(row).getKey(), first);
  EXPECT_TRUE(as<BaseRowChunk>(row).inTable());
  EXPECT_EQ(walk(cursor).getKey(), first);

  Data copy = cursor.copy();
  // The copy has no current entry of its own yet, although the shared walk still has two to give.
  EXPECT_TRUE(walk(copy).done());
  walk(copy).step();
  ASSERT_FALSE(walk(copy).done());
  const std::string second = walk(copy).getKey();
  // The copy's step took the second entry, so this one receives the third. Together the two chunks
  // see each key exactly once.
  walk(cursor).step();
  ASSERT_FALSE(walk(cursor).done());
  const std::string third = walk(cursor).getKey();
  EXPECT_EQ((std::set<std::string>{first, second, third}), (std::set<std::string>{"k0", "k1", "k2"}));
  // All three entries have been handed out, so the copy finds the shared walk at its end.
  walk(copy).step();
  EXPECT_TRUE(walk(copy).done());
}

}  // namespace
}  // namespace com::veloq::storage_plugin
