/*
 * Checks the chunk that hands a Store to the engine: preparing, opening, persisting, running SQL
 * and backing up through it, copying it, and writing it as a persistent chunk. Requests return an
 * id, their work runs on singletons::jobQueue or backupQueue, and a test flushes that queue before
 * it reads the completion by id. Some refusals are thrown at the caller instead, and errorOf
 * catches those.
 */
#include "StoreChunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChunkTestSupport.h"
#include "Singletons.h"
#include "TableChunk.h"

namespace com::veloq::storage_plugin {
namespace {

using Lines = std::vector<std::string>;

class StoreChunkTest : public testing::ChunkTest {
 protected:
  static List strings(const std::vector<const char*>& values) {
    List list;
    for (const char* value : values) list.emplace_back(value);
    return list;
  }
  // The flush lets the prepare job finish, so a caller can open the table or read the completion
  // as soon as this returns.
  int64_t prepareThrough(StoreChunk& chunk, const char* table, bool memoryView = false) {
    int64_t id = chunk.prepare(plugin, table, "", strings({"n"}), strings({"integer"}), memoryView, false, "", "",
                               "", "", 0.0);
    singletons::jobQueue.flush();
    return id;
  }
};

TEST_F(StoreChunkTest, PreparesAndOpensTablesOfItsStore) {
  auto store = std::make_shared<Store>("s");
  StoreChunk chunk(RecordVaultPlugin::zavuvivivu, store);
  EXPECT_EQ(chunk.getMask(), 0x401u);
  EXPECT_FALSE(chunk.hasTable("t"));
  int64_t id = prepareThrough(chunk, "t");
  EXPECT_NE(completionOf(id).find(",true,"), std::string::npos) << completionOf(id);
  // Prepared as "t" and found as "T": table names are matched without regard to case.
  EXPECT_TRUE(chunk.hasTable("T"));
  Data table = chunk.open(RecordVaultPlugin::zavuvivivu, "t");
  EXPECT_EQ(holder(table)->getMask(), 0x105u);
  EXPECT_EQ(as<BaseTableChunk>(table).getFieldIndex("N"), 0);
  EXPECT_EQ(errorOf([&] { chunk.open(RecordVaultPlugin::zavuvivivu, "missing"); }), "Entry 'missing' not found");
  // Two names against one type are refused by an exception from prepare itself, so there is no id
  // and no completion to look up.
  EXPECT_EQ(errorOf([&] { chunk.prepare(plugin, "u", "", strings({"a", "b"}), strings({"integer"}), false, false,
                                        "", "", "", "", 0.0); }),
            "Number of names and types differ in Schema construction");
  EXPECT_EQ(chunk.getStoreName(), "s");
  chunk.setTimeout(2.0);  // no database: nothing to do
  int64_t persisted = chunk.persist(1.0);
  singletons::jobQueue.flush();
  EXPECT_NE(completionOf(persisted), "(no completion of " + std::to_string(persisted) + ")");
}

TEST_F(StoreChunkTest, CopiesShareTheStoreAndAFileStoresJobsRunThroughIt) {
  auto store = fileStore("f.db");
  auto chunk = std::make_unique<StoreChunk>(RecordVaultPlugin::zavuvivivu, store);
  StoreChunk copy(*chunk);
  // With the first chunk and the local pointer gone, the copy's own share must keep the store
  // alive for all that follows.
  chunk.reset();
  store.reset();
  prepareThrough(copy, "t");
  copy.setTimeout(1.5);
  int64_t sql = copy.executeSQL("select count(*) from t");
  singletons::jobQueue.flush();
  EXPECT_EQ(completionOf(sql), testing::finished(sql, true, "SQL executed OK"));
  // The reference is held across the request and its flush, and released only once the backup has
  // been answered.
  singletons::backupQueue.add_ref();
  int64_t backup = copy.backup("../out.db");
  singletons::backupQueue.flush();
  singletons::backupQueue.release();
  EXPECT_NE(completionOf(backup).find("Backup file name must be a relative path inside the store directory"),
            std::string::npos);
}

TEST_F(StoreChunkTest, APersistentStoreChunkWritesItsStoreOnceAfterCreationOrCopy) {
  persistentMonitor();
  auto store = std::make_shared<Store>("p", plugin.zavuvivivuTables.stores());
  // Drops the calls recorded so far, so that the rows gathered below come from this test's own
  // chunks.
  persistenceCalls();
  {
    StoreChunk chunk(RecordVaultPlugin::zavuvivivu, store);
    EXPECT_EQ(chunk.getMask(), 0x1401u);
    prepareThrough(chunk, "t");
    Data table = chunk.open(RecordVaultPlugin::zavuvivivu, "t");
    EXPECT_EQ(holder(table)->getMask(), 0x1105u);
    StoreChunk copy(chunk);
    chunk.persist(plugin);
    copy.persist(plugin);
    const std::string storeId = std::to_string(store->getPersistenceId());
    Lines rows;
    // The brackets make the match exact: for store id 7, " [7]" does not match a call that ends in
    // " [17]".
    for (const std::string& call : persistenceCalls()) {
      if (call.find(" [" + storeId + "]") != std::string::npos) rows.push_back(call);
    }
    // Each chunk writes one row under its own object id, and both rows hold the same store id.
    EXPECT_EQ(rows, (Lines{"updateTableRow " + std::to_string(chunk.getObjectID()) + " [" + storeId + "]",
                           "updateTableRow " + std::to_string(copy.getObjectID()) + " [" + storeId + "]"}));
  }
  singletons::jobQueue.flush();
}

}  // namespace
}  // namespace com::veloq::storage_plugin
