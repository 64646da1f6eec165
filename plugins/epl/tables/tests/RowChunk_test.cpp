/*
 * Tests the edit and commit cycle of a row chunk against a table. A chunk takes a row from a table
 * entry and edits a version of its own; a plain commit goes through only while the table still has
 * the row object which that chunk last read. Several chunks on one key play the competing
 * contexts, and a further chunk on the key reads back what the table holds. Later tests run the
 * cycle from two threads and on a persistent store, where the calls recorded by the host show
 * which rows were written and under which ids.
 */
#include "RowChunk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ChunkTestSupport.h"
#include "TableChunk.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::get;
using Lines = std::vector<std::string>;

// Tests start from table "t" with one row, key "a", n = 1 and s = "one"; the expected numbers
// below count from there.
class RowChunkTest : public testing::ChunkTest {
 protected:
  void SetUp() override {
    ChunkTest::SetUp();
    store = storeWithTable();
    put(table(), "a", 1, "one");
  }
  Table& table() { return tableOf(store, "t"); }
  // Each call gives a separate chunk with its own edits, so two calls with one key act as two
  // contexts. create() makes an entry for a key that has none; that entry adds to size() but
  // hasKey() stays false until a commit.
  Data row(const char* key) {
    return wrapChunk(std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, table().create(key)));
  }
  static long integer(RowChunk& chunk) { return get<long>(chunk.getInteger("n")); }
  static std::string text(RowChunk& chunk) { return get<std::string>(chunk.getString("s")); }

  std::shared_ptr<Store> store;
};

TEST_F(RowChunkTest, AFreshChunkReadsTheEntrysRowOrDefaults) {
  Data present = row("a");
  RowChunk& a = as<RowChunk>(present);
  EXPECT_TRUE(a.inTable());
  EXPECT_EQ(integer(a), 1);
  EXPECT_EQ(text(a), "one");
  EXPECT_EQ(a.getKey(), "a");
  Data fresh = row("new");
  RowChunk& b = as<RowChunk>(fresh);
  // A key without a committed row still reads as a default row, n = 0 and s = "", so inTable() is
  // what tells the two cases apart.
  EXPECT_FALSE(b.inTable());
  EXPECT_EQ(integer(b), 0);
  EXPECT_EQ(text(b), "");
  EXPECT_EQ(table().size(), 2u);  // the held key counts
  EXPECT_FALSE(table().hasKey("new"));
  // A default-constructed iterator names no entry, so the constructor throws instead of making a
  // chunk without a key.
  EXPECT_EQ(errorOf([] { RowChunk(RecordVaultPlugin::zavuvivivu, Table::Iterator()); }),
            "Attempt to use done Iterator");
}

TEST_F(RowChunkTest, CommitsOnOneKeyDecideByTheRowObjectRead) {
  // Both chunks must read the row before either commits; otherwise there is no conflict to detect.
  Data firstValue = row("a"), secondValue = row("a");
  RowChunk& first = as<RowChunk>(firstValue);
  RowChunk& second = as<RowChunk>(secondValue);
  first.setInteger("n", Data(10L));
  first.commit(1.0);
  EXPECT_EQ(integer(as<RowChunk>(row("a"))), 10);

  second.setInteger("n", Data(20L));
  // commit() reports the conflict by throwing and tryCommit() by returning false. Neither touches
  // the chunk's edits, so n is still 20 afterwards.
  EXPECT_EQ(errorOf([&] { second.commit(2.0); }), "Commit failed due to out-of-date row");
  EXPECT_FALSE(second.tryCommit(2.0));
  EXPECT_EQ(integer(second), 20);  // edits kept
  // On a conflict this call also returns false, but it swaps the chunk's row for the table's: the
  // edit 20 is lost and 10 is read. The next tryCommit then starts from the current row and
  // succeeds.
  EXPECT_FALSE(second.tryCommitOrUpdate(2.0));
  EXPECT_EQ(integer(second), 10);  // now the first one's values
  EXPECT_TRUE(second.tryCommit(3.0));

  first.setInteger("n", Data(30L));
  first.forceCommit(4.0);
  EXPECT_EQ(integer(as<RowChunk>(row("a"))), 30);
  // The same values committed by another chunk still count as a change.
  Data thirdValue = row("a");
  RowChunk& third = as<RowChunk>(thirdValue);
  first.setInteger("n", Data(30L));
  first.commit(5.0);
  // third still expects the row object it read after the forced commit, while the table now holds
  // the one committed at 5.0. n is 30 in both, so comparing values would miss the change.
  EXPECT_FALSE(third.tryCommit(6.0));
}

TEST_F(RowChunkTest, ANewKeyCommitsOnlyWhileNobodyAddedIt) {
  Data oneValue = row("b"), otherValue = row("b");
  as<RowChunk>(oneValue).setString("s", Data("x"));
  as<RowChunk>(oneValue).commit(1.0);
  EXPECT_TRUE(table().hasKey("b"));
  EXPECT_TRUE(as<RowChunk>(oneValue).inTable());
  // This chunk made no edits, yet it is refused: it read "b" as absent, and the first commit has
  // added it since.
  EXPECT_EQ(errorOf([&] { as<RowChunk>(otherValue).commit(1.0); }), "Commit failed due to out-of-date row");
}

TEST_F(RowChunkTest, RemovedRowsRefuseReadsAndWritesUntilCommittedOrUpdated) {
  Data value = row("a");
  RowChunk& chunk = as<RowChunk>(value);
  // remove() only drops the chunk's own row. The table keeps "a" until the commit below.
  chunk.remove();
  EXPECT_EQ(errorOf([&] { chunk.getString("s"); }), "Attempt to read from removed Row");
  EXPECT_EQ(errorOf([&] { chunk.setString("s", Data("x")); }), "Attempt to write to removed Row");
  EXPECT_TRUE(table().hasKey("a"));
  chunk.commit(1.0);
  EXPECT_FALSE(table().hasKey("a"));
  EXPECT_FALSE(chunk.inTable());
  // Committing the removal leaves the chunk with a default row, so reads and writes work again.
  EXPECT_EQ(integer(chunk), 0);
  chunk.setString("s", Data(""));
  EXPECT_EQ(text(chunk), "");
  chunk.remove();
  // This is the other way out of the removed state: update() gives up the pending removal and
  // reads the entry again.
  chunk.update();
  EXPECT_EQ(text(chunk), "");  // update brings back a (default) row
}

TEST_F(RowChunkTest, FieldsAreReadAndWrittenInTheirOwnKind) {
  auto typed = storeWithTable({{"i", "f", "b", "s", "d"}, {"integer", "float", "boolean", "string", "decimal"}}, "u");
  Data value = wrapChunk(std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, tableOf(typed, "u").create("k")));
  RowChunk& chunk = as<RowChunk>(value);
  // Names match without regard to case: "F" here finds the field "f", as "S", "I" and "B" find
  // theirs below.
  chunk.setFloat("F", Data(2.5));
  chunk.setBoolean("b", Data(true));
  chunk.setString("s", Data("text"));
  chunk.setInteger("i", Data(7L));
  EXPECT_EQ(get<double>(chunk.getInteger("f")), 2.5);  // the getter's name does not matter
  EXPECT_EQ(get<bool>(chunk.getString("b")), true);
  EXPECT_EQ(get<std::string>(chunk.getFloat("S")), "text");
  EXPECT_EQ(get<long>(chunk.getBoolean("i")), 7);
  // Setters do check the kind of the value: field f holds a double, so the long 1 is refused and
  // not converted.
  EXPECT_EQ(errorOf([&] { chunk.setInteger("f", Data(1L)); }),
            "Incorrect type in get (you asked for double but it's actually integer)");
  EXPECT_EQ(errorOf([&] { chunk.getInteger("x"); }), "Name 'x' not found in Schema");
  // The refusal must leave the field as it was, which the next line checks.
  EXPECT_EQ(errorOf([&] { chunk.setEmpty("s", Data()); }), "Cannot remove key s from non-distributed store");
  EXPECT_EQ(get<std::string>(chunk.getString("s")), "text");
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"I", "integer"}, {"f", "float"}, {"B", "boolean"}, {"s", "string"}, {"d", "decimal"}};
  for (const Case& c : cases) EXPECT_EQ(chunk.getFieldType(c.name), c.type) << c.name;
  // Keys come in schema order and in the schema's spelling.
  List keys = chunk.getKeys();
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_STREQ(get<const char*>(keys.at(0)), "i");
  EXPECT_STREQ(get<const char*>(keys.at(4)), "d");
  EXPECT_FALSE(chunk.isDistributed());
  EXPECT_EQ(chunk.getTableName(), "u");
  EXPECT_EQ(chunk.getStoreName(), "s");
}

TEST_F(RowChunkTest, CopiesKeepTheirOwnEdits) {
  Data value = row("a");
  // The copy keeps the key but has its own edits: setting 5 there leaves the original at 1.
  Data copied(holder(value).copy());
  as<RowChunk>(copied).setInteger("n", Data(5L));
  EXPECT_EQ(integer(as<RowChunk>(value)), 1);
  EXPECT_EQ(integer(as<RowChunk>(copied)), 5);
  EXPECT_EQ(as<RowChunk>(copied).getKey(), "a");
}

TEST_F(RowChunkTest, CopyTakesAnotherRowOfTheSameFields) {
  auto other = storeWithTable({{"N", "S"}, {"integer", "string"}}, "same");
  auto reordered = storeWithTable({{"s", "n"}, {"string", "integer"}}, "swapped");
  auto retyped = storeWithTable({{"n", "s"}, {"integer", "float"}}, "retyped");
  Data target = row("a");
  // The table's name and the case of field names do not matter, so "N", "S" fits "n", "s". Order
  // and types do: the same two fields swapped, or s as a float, are a mismatch.
  struct Case {
    std::shared_ptr<Store> store;
    const char* table;
    const char* error;
  } cases[] = {{store, "t", "(no error)"},
               {other, "same", "(no error)"},
               {reordered, "swapped", "Schema mismatch"},
               {retyped, "retyped", "Schema mismatch"}};
  for (const Case& c : cases) {
    Data source = wrapChunk(std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, tableOf(c.store, c.table).create("z")));
    EXPECT_EQ(errorOf([&] { as<RowChunk>(target).copy(source); }), c.error) << c.table;
  }
  Data source = row("c");
  // This edit is never committed, so the 9 read below comes from the source chunk's working row
  // and not from its table.
  as<RowChunk>(source).setInteger("n", Data(9L));
  as<RowChunk>(target).copy(source);
  EXPECT_EQ(integer(as<RowChunk>(target)), 9);
  Data tableChunk = wrapChunk(std::make_unique<TableChunk>(RecordVaultPlugin::zavuvivivu,
                                                           com::veloq::IntrusivePtr<Table>(&table())));
  EXPECT_EQ(errorOf([&] { as<RowChunk>(target).copy(tableChunk); }),
            "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | BaseRow | Row) but got: "
            "(Base | BaseTable | Table)\n");
}

TEST_F(RowChunkTest, ContextsIncrementingOneKeyLoseNoUpdate) {
  constexpr long kPerThread = 500;
  auto work = [this] {
    Data value = row("a");
    RowChunk& chunk = as<RowChunk>(value);
    for (long i = 0; i < kPerThread; ++i) {
      do {
        // The sum is worked out again on every attempt, since a failed tryCommitOrUpdate has just
        // loaded the other thread's row. Worked out once before the loop, it would write a stale
        // value and lose an update.
        chunk.setInteger("n", Data(integer(chunk) + 1));
      } while (!chunk.tryCommitOrUpdate(0.0));
    }
  };
  std::thread first(work), second(work);
  first.join();
  second.join();
  // The row starts at 1 and each thread adds 500, so 1001 shows that no increment was lost.
  EXPECT_EQ(integer(as<RowChunk>(row("a"))), 1 + 2 * kPerThread);
}

TEST_F(RowChunkTest, PersistentRowsWriteTheirEngineRowIdsAndOnlyEditsMarkThemChanged) {
  persistentMonitor();
  auto persistentStore = std::make_shared<Store>("p", plugin.zavuvivivuTables.stores());
  ASSERT_NE(prepare(persistentStore, "t").find(",true,"), std::string::npos);
  Table& t = tableOf(persistentStore, "t");
  put(t, "a", 1, "one");
  Data value = wrapChunk(std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, t.create("a")));
  RowChunk& chunk = as<RowChunk>(value);
  chunk.setInteger("n", Data(2L));
  // Reading the recorded calls also empties the record, so the next read holds only what persist()
  // caused.
  persistenceCalls();
  chunk.persist(plugin);
  const std::string id = std::to_string(chunk.getObjectID());
  const std::string tableId = std::to_string(t.getPersistenceId());
  Lines calls = persistenceCalls();
  ASSERT_EQ(calls.size(), 3u);
  // Both rows go into the schema's engine table first, each under its own id.
  EXPECT_EQ(calls[0].substr(calls[0].find(' ', 15)), " [2,one]");
  EXPECT_EQ(calls[1].substr(calls[1].find(' ', 15)), " [1,one]");
  // The id starts at position 15, after "updateTableRow " (14 letters and a space), and runs to
  // the next space: "updateTableRow 7 [2,one]" gives "7".
  const std::string working = calls[0].substr(15, calls[0].find(' ', 15) - 15);
  const std::string expected = calls[1].substr(15, calls[1].find(' ', 15) - 15);
  // The chunk's own record holds the key, the table's id, and the ids of the working row and the
  // row it expects in the table. The two rows must therefore be written first, to have ids.
  EXPECT_EQ(calls[2], "updateTableRow " + id + " [a," + tableId + "," + working + "," + expected + "]");
  EXPECT_FALSE(chunk.isDirty());
  chunk.remove();
  Data other = wrapChunk(std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, t.create("a")));
  chunk.copy(other);
  // Neither remove() nor copy() reports a change to the host; the one call comes from making the
  // other chunk.
  EXPECT_EQ(persistenceCalls(), Lines{"chunkCreated " + std::to_string(as<RowChunk>(other).getObjectID())});
  chunk.setInteger("n", Data(3L));
  chunk.setInteger("n", Data(4L));
  // Two edits give one report, because the first has already marked the chunk as changed.
  EXPECT_EQ(persistenceCalls(), Lines{"chunkDirty"});
  chunk.remove();
  chunk.persist(plugin);
  // Working id 0 stands for the removed row. The expected row keeps the id it was first written
  // under.
  EXPECT_EQ(persistenceCalls(), (Lines{"updateTableRow " + expected + " [1,one]",
                                       "updateTableRow " + id + " [a," + tableId + ",0," + expected + "]"}));
}

}  // namespace
}  // namespace com::veloq::storage_plugin
