/*
 * Checks tables whose rows live in a cache shared by two managers: preparing them, reaching rows
 * by key, spreading them over the cluster, refusing bad schemas or creation texts, and hearing
 * about changes. A table must be prepared before it is opened, and a preparation reports through a
 * completion text in which ",true," means success and ",false," failure. Many tests act through
 * one manager and look at the result through the other. Failures are looked for both in the
 * completion or error text and in the log.
 */
#include "JCacheTableChunk.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DistributedTestSupport.h"
#include "JCacheRowChunk.h"
#include "StoreChunk.h"
#include "connectivity/get.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::get;
using logging::LoggingService;

// Adds helpers that wait for a notification, write a row in one step and count a table's keys
// directly on each cluster node, bypassing the table chunk.
class JCacheTableChunkTest : public testing::DistributedTest {
 protected:
  // Whether text is sent within 10 s. (A change published just before the
  // subscription may still arrive after it, so other texts may come first.)
  bool awaitSent(const std::string& text) {
    // Notifications arrive asynchronously, so the text is polled for up to a deadline. The steady
    // clock keeps the limit unaffected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // The whole list is searched again on every round because the wanted text need not be the
      // first or the last one sent.
      for (const std::string& sent : host.sentTexts()) {
        if (sent == text) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  // Commits a row of key with n and s through table.
  void put(BaseTableChunk& table, const char* key, long n, const char* s) {
    Data row = table.getRow(key);
    as<BaseRowChunk>(row).setInteger("n", Data(n));
    as<BaseRowChunk>(row).setString("s", Data(s));
    as<BaseRowChunk>(row).commit(0.0);
  }

  // The keys of the table each cluster node holds (its names are stored
  // lower-cased), as redis-cli's scan finds them.
  std::vector<long> keysPerNode(std::string table) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : table) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<long> counts;
    // The file lists one port per line, and the result has one count per port in the same order.
    std::ifstream ports(std::string(VQ_TEST_REDIS_CLUSTER_DIR) + "/ports");
    for (std::string port; std::getline(ports, port);) {
      // A scan sees only the keys of the node it is connected to, hence one run per port. The
      // stars let the table name match anywhere in a key, redis-cli takes the password from the
      // environment variable, and wc turns one key per line into a number.
      const std::string command = "REDISCLI_AUTH='" + password() + "' redis-cli --no-auth-warning -h 127.0.0.1 -p " +
                                  port + " --scan --pattern '*" + table + "*' | wc -l";
      FILE* out = ::popen(command.c_str(), "r");
      // Stays -1 if the command cannot be started or prints no number, which keeps a failure apart
      // from a node that holds no keys.
      long count = -1;
      if (out != nullptr) {
        if (fscanf(out, "%ld", &count) != 1) count = -1;
        ::pclose(out);
      }
      counts.push_back(count);
    }
    return counts;
  }
};

TEST_F(JCacheTableChunkTest, TheStoreRegistryPreparesConfiguredStoresAndRefusesOthers) {
  EXPECT_TRUE(singletons::storage.hasDistributedStore("s"));
  EXPECT_FALSE(singletons::storage.hasDistributedStore("unconfigured"));

  // Returns the id of the preparation job at once; completionOf then supplies the text with that
  // job's outcome. The quotes around the store name arrive escaped because the message is itself a
  // string inside the event text.
  const int64_t prepared = singletons::storage.prepareDistributed("s");
  EXPECT_EQ(completionOf(prepared), testing::finished(prepared, true, "prepare(\\\"s\\\") completed"));
  EXPECT_EQ(singletons::storage.open("s")->getKind(), StoreKind::Distributed);

  const int64_t missing = singletons::storage.prepareDistributed("unconfigured");
  const std::string failure = completionOf(missing);
  EXPECT_NE(failure.find(",false,"), std::string::npos) << failure;
  EXPECT_NE(failure.find("unconfigured"), std::string::npos) << failure;
  // A failed preparation must not leave an entry behind in the registry.
  EXPECT_FALSE(singletons::storage.has("unconfigured"));
  EXPECT_EQ(log.linesStartingWith("Distributed ZizuzuRizir store preparation error: ").size(), 1u);

  // A prepared table of the registry's store opens as a distributed table chunk.
  std::shared_ptr<Store> store = singletons::storage.open("s");
  // unique("t") gives the same name both times, so the table opened on the next line is the one
  // prepared here.
  EXPECT_NE(prepare(store, unique("t").c_str()).find(",true,"), std::string::npos);
  Data chunk = StoreChunk(RecordVaultPlugin::zavuvivivu, store).open(RecordVaultPlugin::zavuvivivu, unique("t").c_str());
  EXPECT_EQ(as<BaseTableChunk>(chunk).getMask(), kJCacheTableChunkMask);
  // Covers everything logged so far, including the error of the failed preparation.
  EXPECT_EQ(wholeLog().find(password()), std::string::npos);
}

TEST_F(JCacheTableChunkTest, RowsByKeyAreSharedByEveryEngineOnTheCluster) {
  const std::string name = unique("t");
  Data mine = openTable(*manager, name);
  Data theirs = openTable(*other, name);
  BaseTableChunk& table = as<BaseTableChunk>(mine);
  BaseTableChunk& otherTable = as<BaseTableChunk>(theirs);
  EXPECT_EQ(table.size(), 0);

  // addRow only makes a row in memory. The key appears in the table, for either manager, once the
  // row is committed.
  Data added = table.addRow("k");
  EXPECT_FALSE(as<BaseRowChunk>(added).inTable());
  EXPECT_FALSE(table.hasKey("k"));
  as<BaseRowChunk>(added).setInteger("n", Data(7L));
  as<BaseRowChunk>(added).commit(0.0);
  EXPECT_TRUE(as<BaseRowChunk>(added).inTable());

  Data read = otherTable.getRow("k");
  EXPECT_TRUE(as<BaseRowChunk>(read).inTable());
  EXPECT_EQ(get<long>(as<BaseRowChunk>(read).getInteger("n")), 7);
  EXPECT_TRUE(otherTable.hasKey("k"));
  EXPECT_EQ(otherTable.size(), 1);

  // Unlike removal through a row chunk, this needs no commit. Removing a key that is absent is no
  // error.
  otherTable.remove("k");
  otherTable.remove("absent");
  EXPECT_FALSE(table.hasKey("k"));
  put(table, "a", 1, "x");
  put(table, "b", 2, "y");
  // Clears rows that the other manager wrote: the effect is on the shared table, not on one side's
  // view.
  otherTable.clear();
  EXPECT_EQ(table.size(), 0);
}

TEST_F(JCacheTableChunkTest, AThousandRowsOccupyEveryMaster) {
  const std::string name = unique("t");
  Data value = openTable(*manager, name);
  BaseTableChunk& table = as<BaseTableChunk>(value);
  // A Redis cluster assigns each key to a node by hash, so a thousand different keys should reach
  // all three. If the rows shared one hash slot, two of the nodes would report 0.
  for (int i = 0; i < 1000; ++i) put(table, ("k" + std::to_string(i)).c_str(), i, "v");
  EXPECT_EQ(table.size(), 1000);
  const std::vector<long> keys = keysPerNode(name);
  ASSERT_EQ(keys.size(), 3u);
  for (size_t node = 0; node < keys.size(); ++node) EXPECT_GT(keys[node], 0) << "node " << node;
  // Removes the thousand rows so that they do not stay behind in the cluster.
  table.clear();
}

TEST_F(JCacheTableChunkTest, ASchemaMismatchFailsThePreparationWithTheJavaMessage) {
  const std::string name = unique("t");
  // The table now exists with the default fields, whose first type is an integer; the second
  // manager asks for the same name with a float in that place.
  Data first = openTable(*manager, name);
  std::shared_ptr<Store> store = distributedStore(*other);
  stores.push_back(store);
  testing::Fields floats;
  floats.types = {"float", "string"};
  const std::string completion = prepareWith(*other, store, name, floats);
  EXPECT_NE(completion.find(",false,"), std::string::npos) << completion;
  EXPECT_NE(completion.find("exists with another schema"), std::string::npos) << completion;
  const std::vector<std::string> errors = log.linesStartingWith("Distributed ZizuzuRizir table preparation error: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("exists with another schema"), std::string::npos) << errors[0];
  // Only the message of the Java exception is reported, without its class name.
  EXPECT_EQ(errors[0].find("TableSchemaMismatchException"), std::string::npos) << errors[0];
  // The name is free again, and a later preparation asks Java again.
  EXPECT_NE(prepareWith(*other, store, name, floats).find(",false,"), std::string::npos);
  // With the original fields the same name can be prepared, so the two failures before it have no
  // lasting effect on the name.
  EXPECT_NE(prepareWith(*other, store, name, {}).find(",true,"), std::string::npos);
}

TEST_F(JCacheTableChunkTest, AnInvalidCreationTextFailsThePreparationAsAConfigurationError) {
  std::shared_ptr<Store> store = distributedStore(*manager);
  stores.push_back(store);
  // The text is refused during preparation, so the error arrives in the completion and in the log,
  // not when the table is opened.
  const std::string completion = prepareWith(*manager, store, unique("t"), {}, "bogus");
  EXPECT_NE(completion.find(",false,"), std::string::npos) << completion;
  EXPECT_NE(completion.find("the creation text must be empty or"), std::string::npos) << completion;
  const std::vector<std::string> errors = log.linesStartingWith("Distributed ZizuzuRizir table preparation error: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("the creation text must be empty or"), std::string::npos) << errors[0];
  EXPECT_EQ(log.linesStartingWith("Distributed ZizuzuRizir table preparation error stack trace: ").size(), 1u);
}

TEST_F(JCacheTableChunkTest, WhatACacheTableCannotDoFailsWithItsText) {
  Data value = openTable(*manager, unique("t"));
  BaseTableChunk& table = as<BaseTableChunk>(value);
  EXPECT_EQ(errorOf([&] { table.persist(0.0); }), "cannot persist cache tables");
  EXPECT_EQ(errorOf([&] { table.enqueueColumn("s"); }), "Not implemented");
  // The cast selects the concrete class's persist, which takes the plugin; the persist above takes
  // a number and fails with a different text.
  EXPECT_EQ(errorOf([&] { static_cast<JCacheTableChunk&>(table).persist(plugin); }), "Not implemented");
  // Indexes count from 0 in declared order and ignore case: n is 0, so "S" gives 1.
  EXPECT_EQ(table.getFieldIndex("S"), 1);
  EXPECT_EQ(errorOf([&] { table.getFieldIndex("x"); }), "Name 'x' not found in Schema");
  EXPECT_EQ(table.getStoreName(), "s");
  EXPECT_EQ(table.getTableName(), unique("t"));
}

TEST_F(JCacheTableChunkTest, ASubscriptionHearsTheOtherEnginesCommit) {
  const std::string name = unique("t");
  Data mine = openTable(*manager, name);
  Data theirs = openTable(*other, name);
  // The row exists before the subscription starts, so the commit of 2 below is reported as
  // "updated".
  put(as<BaseTableChunk>(theirs), "k", 1, "one");
  as<BaseTableChunk>(mine).subscribeRowChanged(7);
  // A subscription id can be used once per table until it is released; the second attempt with 7
  // fails.
  EXPECT_NE(errorOf([&] { as<BaseTableChunk>(mine).subscribeRowChanged(7); }).find("Already subscribed"),
            std::string::npos);

  put(as<BaseTableChunk>(theirs), "k", 2, "two");
  // The event carries the subscription id, store, table, key and kind of change, in that order.
  EXPECT_TRUE(awaitSent("com.veloq.zizuzurizir.RowChanged(7,\"s\",\"" + name + "\",\"k\",\"updated\")"))
      << testing::DistributedTest::join(host.sentTexts());
  EXPECT_FALSE(log.linesStartingWith("JCache sending notification to context 1").empty());

  as<BaseTableChunk>(mine).unsubscribe(7);
  // Drops the earlier lines so that the count of one error covers just the second unsubscribe,
  // which finds the id already gone.
  log.clear();
  EXPECT_NE(errorOf([&] { as<BaseTableChunk>(mine).unsubscribe(7); }).find("No such subscription"), std::string::npos);
  const std::vector<std::string> errors = log.linesAt(LoggingService::ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Distributed ZizuzuRizir failed to perform table unsubscribe: No such subscription");
  EXPECT_EQ(log.linesStartingWith("Distributed ZizuzuRizir failed to perform table unsubscribe - stack trace is: ")
                .size(),
            1u);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
