// Zavuvivivu-persistent state across plug-in lives: what a snapshot writes
// into the engine's tables, what the next start rebuilds from them (stores,
// tables, rows, entries, chunks, the next job id), the older table layout
// migrated once, skipped rows and deleted chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Job.h"
#include "PluginTestSupport.h"

namespace com::veloq::storage_plugin::testing {
namespace {

using com::tarnwell::connectivity10_11_1::get;

// Each make(true) starts a new plug-in life over the same host tables, so a test plays a restart
// by calling it again. Tests that plant rows by hand call end() first, so that the next start is
// what reads them.
class ZavuvivivuTablesTest : public PluginTest {
 protected:
  // The engine's snapshot with the changed chunks and deleted ids given.
  bool snapshot(const std::vector<const Data*>& changed, std::vector<uint64_t> deleted = {}) {
    // The handler takes two begin/end pointer pairs. The chunk pointers are borrowed from the Data
    // values, which must stay alive until the call returns; two empty lists are a valid snapshot
    // that still writes the job counter.
    std::vector<void*> chunks;
    for (const Data* value : changed) chunks.push_back(chunkOf(*value).get());
    const auto& handler = host->persistenceHandlers.at(0);
    return handler.persistState(handler.data, chunks.data(), chunks.data() + chunks.size(), deleted.data(),
                                deleted.data() + deleted.size());
  }

  // Returns a reference, so rows written through it are what the next start reads.
  std::map<unsigned long, List>& rowsOf(const std::string& table) { return host->tables[table]; }

  // The elements of an initializer_list are const and cannot be moved out, hence the copy of each.
  static List row(std::initializer_list<Data> values) {
    List list;
    for (const Data& value : values) list.emplace_back(value.copy());
    return list;
  }

  // A zavuvivivu-persistent store "vault" with table "t" holding a = (1,
  // "one") and b = (2, "two"), and chunks on it, written by one snapshot
  // at job counter 57.
  void firstLife() {
    make(true);
    persistentMonitor();
    ASSERT_NE(completionOf(plugin->prepareZavuvivivuPersistent("vault")).find(",true,"), std::string::npos);
    Data store = plugin->open("vault");
    ASSERT_NE(prepareTable(store).find(",true,"), std::string::npos);
    Data table = plugin->StoreChunk_open(chunkOf(store), "t");
    put(table, "a", 1, "one");
    put(table, "b", 2, "two");
    Data row = plugin->TableChunk_get(table, "b");
    Data walk = plugin->TableChunk_begin(table);
    // Set last, so that no job started above moves the counter on before the snapshot stores it.
    Job::setNextId(57);
    ASSERT_TRUE(snapshot({&store, &table, &row, &walk}));
  }
};

TEST_F(ZavuvivivuTablesTest, AFreshEngineWritesOneNextIdRowAtItsFirstSnapshotAndUpdatesItInPlace) {
  // The counter is static and outlives each plug-in instance, so a value left by an earlier test
  // would otherwise show up here.
  Job::setNextId(1);
  make(true);
  EXPECT_EQ(host->tables.size(), 11u) << "the eleven tables are opened";
  ASSERT_TRUE(snapshot({}));
  ASSERT_EQ(rowsOf("+Misc").size(), 1u);
  // The row id is kept so that the second snapshot can be seen to write to the same row: a row
  // deleted and added again under another id would fail the last check.
  const unsigned long rowId = rowsOf("+Misc").begin()->first;
  EXPECT_EQ(get<std::string>(rowsOf("+Misc")[rowId][0]), "NextId");
  EXPECT_EQ(get<std::string>(rowsOf("+Misc")[rowId][1]), "1");
  // This job takes id 1, which leaves 2 as the next id for the second snapshot to store.
  plugin->debugSleep(0);
  ASSERT_TRUE(snapshot({}));
  ASSERT_EQ(rowsOf("+Misc").size(), 1u);
  EXPECT_EQ(get<std::string>(rowsOf("+Misc")[rowId][1]), "2");
}

TEST_F(ZavuvivivuTablesTest, ARestartRebuildsStoresTablesRowsEntriesChunksAndTheNextJobId) {
  firstLife();
  // The first round reads what firstLife wrote; the second reads what a recovered plug-in left
  // behind. The sleep in round 0 takes id 57, the snapshot at its end stores 58, and round 1
  // expects 57 + 1.
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    make(true);
    ASSERT_NE(plugin, nullptr) << (log.messages("ERROR").empty() ? "" : log.messages("ERROR")[0]);
    EXPECT_EQ(plugin->debugSleep(0), 57 + life) << "the next job id comes back";
    // The store was prepared as "vault": the lookup must ignore case.
    ASSERT_TRUE(plugin->hasStore("VAULT"));
    Data store = plugin->open("vault");
    Data table = plugin->StoreChunk_open(chunkOf(store), "t");
    EXPECT_EQ(plugin->TableChunk_size(table), 2);
    Data row = plugin->TableChunk_get(table, "b");
    EXPECT_EQ(get<long>(plugin->RowChunk_getInteger(row, "n")), 2);
    EXPECT_EQ(get<std::string>(plugin->RowChunk_getString(row, "s")), "two");
    // Still four in the second round: the chunks opened in the first were not handed to its
    // snapshot, and the recovered ones keep their rows.
    EXPECT_EQ(host->recoveredChunks.size(), 4u) << "store, table, row and iterator chunks";
    ASSERT_TRUE(snapshot({}));
  }
}

// After a restart the first life's prepares are answered as they were
// then: the same store and table prepares succeed "Already prepared", and
// a table prepare with other fields or views is still a contradiction.
TEST_F(ZavuvivivuTablesTest, TheSamePreparesAfterARestartAreAnsweredAsInTheFirstLife) {
  firstLife();
  make(true);
  ASSERT_NE(plugin, nullptr) << (log.messages("ERROR").empty() ? "" : log.messages("ERROR")[0]);
  persistentMonitor();
  EXPECT_NE(completionOf(plugin->prepareZavuvivivuPersistent("vault")).find(",true,\"Already prepared\")"),
            std::string::npos);
  Data store = plugin->open("vault");
  EXPECT_NE(prepareTable(store).find(",true,\"Already prepared\")"), std::string::npos);
  const std::string contradiction = "has already been called with contradictory parameters";
  EXPECT_NE(prepareTable(store, true).find(contradiction), std::string::npos) << "a memory view";
  // Same field names as the first life, but "s" is now a float instead of a string.
  const std::string otherTypes = completionOf(plugin->StoreChunk_prepare(
      chunkOf(store), "t", strings({"n", "s"}), strings({"integer", "float"}), false, false, 0));
  EXPECT_NE(otherTypes.find(contradiction), std::string::npos) << otherTypes;
  // The refused prepares must leave the table and its two rows as they were.
  EXPECT_EQ(plugin->TableChunk_size(plugin->StoreChunk_open(chunkOf(store), "t")), 2);
}

TEST_F(ZavuvivivuTablesTest, OlderLayoutTablesAreMigratedOnceAndSurviveTwoRestarts) {
  make(true);  // opens the tables
  end();
  // The rows refer to each other by row id: table 11 belongs to store 5 and uses schema 9, whose
  // only field is the integer n; row 21 of SchemaId:9 holds 42; entry 31 ties key "k" of table 11
  // to row 21. So old, t, k, n must lead to 42.
  rowsOf("+Stores")[5] = row({Data("old")});
  rowsOf("+Schemas")[6] = row({Data(9L), Data(0L), Data("n"), Data("integer")});
  rowsOf("+Tables")[11] = row({Data(5L), Data("t"), Data(9L), Data(false)});
  rowsOf("SchemaId:9")[21] = row({Data(42L)});
  rowsOf("+TableEntries")[31] = row({Data(11L), Data("k"), Data(21L)});
  // No snapshot is taken in between, so the second start finds only what the migration itself
  // wrote.
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    make(true);
    ASSERT_NE(plugin, nullptr) << (log.messages("ERROR").empty() ? "" : log.messages("ERROR")[0]);
    EXPECT_TRUE(rowsOf("+Tables").empty());
    // The migrated row has to keep id 11, because the entry in +TableEntries still refers to its
    // table by that number.
    ASSERT_EQ(rowsOf("+Tables2").count(11), 1u);
    EXPECT_EQ(get<std::string>(rowsOf("+Tables2")[11][1]), "t");
    Data table = plugin->StoreChunk_open(chunkOf(plugin->open("old")), "t");
    EXPECT_EQ(get<long>(plugin->RowChunk_getInteger(plugin->TableChunk_get(table, "k"), "n")), 42);
  }
}

TEST_F(ZavuvivivuTablesTest, BothTableLayoutsAtOnceRefuseTheStart) {
  make(true);
  end();
  rowsOf("+Stores")[5] = row({Data("s")});
  // One row in each layout is enough, even with different ids and table names: the start is
  // refused, not merged.
  rowsOf("+Tables")[11] = row({Data(5L), Data("a"), Data(9L), Data(false)});
  rowsOf("+Tables2")[12] = row({Data(5L), Data("b"), Data(9L), Data(false), Data(""), Data("")});
  make(true);
  EXPECT_EQ(plugin, nullptr);
  EXPECT_EQ(log.messages("ERROR"),
            std::vector<std::string>{"<RecordVaultPlugin> Failed to create plugin instance RecordVaultPlugin : Corrupt "
                                     "persistence database contains both 4.x and 5.x ZizuzuRizir tables"});
}

TEST_F(ZavuvivivuTablesTest, RowsThatCannotBeUsedAreSkippedWithAWarning) {
  make(true);
  end();
  // Store 5, field 0 of schema 9 and table 11 are usable. Schema row 7 has an unknown type, table
  // 12 names store 99, which does not exist, and entry 31 points to row 404, which does not exist
  // either. Each of these costs a warning, not the start.
  rowsOf("+Stores")[5] = row({Data("s")});
  rowsOf("+Schemas")[6] = row({Data(9L), Data(0L), Data("n"), Data("integer")});
  rowsOf("+Schemas")[7] = row({Data(9L), Data(1L), Data("x"), Data("nosuchtype")});
  rowsOf("+Tables2")[11] = row({Data(5L), Data("t"), Data(9L), Data(false), Data(""), Data("")});
  rowsOf("+Tables2")[12] = row({Data(99L), Data("u"), Data(9L), Data(false), Data(""), Data("")});
  rowsOf("+TableEntries")[31] = row({Data(11L), Data("gone"), Data(404L)});
  rowsOf("+IteratorChunk")[41] = row({Data(""), Data(0L)});
  make(true);
  ASSERT_NE(plugin, nullptr);
  const std::vector<std::string> warnings = log.messages("WARN");
  auto warned = [&](const std::string& text) {
    for (const std::string& line : warnings)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(warned("of +Tables2 during recovery: Could not find required store table"));
  EXPECT_TRUE(warned("of +TableEntries during recovery: Could not find required table or row for table entry"));
  EXPECT_TRUE(warned("Skipped row 7 of +Schemas"));
  // The table still opens although one field row of its schema was skipped; only the entry without
  // a row is missing from it.
  Data table = plugin->StoreChunk_open(chunkOf(plugin->open("s")), "t");
  EXPECT_FALSE(plugin->TableChunk_hasKey(table, "gone"));
  EXPECT_EQ(host->recoveredChunks.count(41), 1u) << "an iterator chunk attached to no table";
}

TEST_F(ZavuvivivuTablesTest, ADeletedChunkLeavesEveryChunkTable) {
  make(true);
  // A deleted chunk is passed as a bare id without its kind, so the same id is planted in all five
  // tables and must go from each.
  for (const char* name : {"+IteratorChunk", "+RowChunk", "+ScenarioChunk", "+StoreChunk", "+TableChunk"})
    rowsOf(name)[77] = row({Data(0L)});
  ASSERT_TRUE(snapshot({}, {77}));
  for (const char* name : {"+IteratorChunk", "+RowChunk", "+ScenarioChunk", "+StoreChunk", "+TableChunk"})
    EXPECT_EQ(rowsOf(name).count(77), 0u) << name;
}

TEST_F(ZavuvivivuTablesTest, AChunkOfNoPersistentKindFailsTheSnapshot) {
  make(true);
  // A scenarios snapshot is a chunk that lives only in memory, with no table to be written to. The
  // snapshot must report failure to the engine rather than leave it out silently.
  Data snapshotChunk = plugin->prepareScenariosSnapshot2();
  EXPECT_FALSE(snapshot({&snapshotChunk}));
  std::vector<std::string> errors = log.messages("ERROR");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("Unkown chunk type passed to ZizuzuRizir plug-in to persist."), std::string::npos);
}

}  // namespace
}  // namespace com::veloq::storage_plugin::testing
