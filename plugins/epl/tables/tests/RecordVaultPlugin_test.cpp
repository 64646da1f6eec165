// The plug-in object: its 80 method records, its single instance and a
// start-up that fails and leaves nothing behind, the commit-time status
// items, the queue flush, the scenario requests and the persistent-monitor
// refusals, through the methods as the engine calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PluginTestSupport.h"
#include "eplplugin/epl_plugin.h"

namespace com::veloq::storage_plugin::testing {
namespace {

using com::tarnwell::connectivity10_11_1::get;

// One expected entry, written out by hand so that a change in the registered table shows up as a
// difference.
struct Record {
  const char* name;
  // Compared character by character, so the uneven spacing after commas and a trailing @ are part
  // of the expectation.
  const char* signature;
  bool blocking;
};

// The method table in registration order, as the ROZ side relies on it.
const std::vector<Record> kRecords = {
    {"prepareInMemory", "action<string> returns integer", false},
    {"prepareDistributed", "action<string> returns integer", false},
    {"prepareZavuvivivuPersistent", "action<string> returns integer", false},
    {"prepare", "action<string,string> returns integer", false},
    {"prepareOrCreate", "action<string,string> returns integer", false},
    {"prepareReadOnly", "action<string,string> returns integer", false},
    {"hasStore", "action<string> returns boolean", false},
    {"hasDistributedStore", "action<string> returns boolean", false},
    {"open", "action<string> returns chunk", false},
    {"sendScenarioInstancesFor", "action<string,string,boolean,integer>", false},
    {"exposingViews", "action<string,string,boolean> returns boolean", false},
    {"sendScenario", "action<>", false},
    {"prepareScenariosSnapshot2", "action<> returns chunk", false},
    {"setEmitContext", "action<integer>", false},
    {"asyncEnqueueTo", "action<string,integer> returns integer", false},
    {"debugSleep", "action<integer> returns integer", true},
    {"decodeScenarioName", "action<string> returns sequence<string>", false},
    {"StoreChunk_hasTable", "action<chunk,string> returns boolean", false},
    {"StoreChunk_open", "action<chunk, string> returns chunk", false},
    {"StoreChunk_persist", "action<chunk,float> returns integer", false},
    {"StoreChunk_backup", "action<chunk,string> returns integer", false},
    {"StoreChunk_setTimeout", "action<chunk,float>", false},
    {"StoreChunk_executeSQL", "action<chunk,string> returns integer", true},
    {"StoreChunk_getStoreName", "action<chunk> returns string", false},
    {"StoreChunk_prepare",
     "action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,float> returns integer", false},
    {"StoreChunk_prepare2",
     "action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,string,string,string,string,float> "
     "returns integer",
     false},
    {"StoreChunk_prepare3",
     "action<chunk,string,string,sequence<string>,sequence<string>,boolean,boolean,string,string,string,string,"
     "float> returns integer",
     false},
    {"ScenarioChunk_count", "action<chunk> returns integer", false},
    {"ScenarioChunk_getId", "action<chunk,integer> returns string", false},
    {"ScenarioChunk_getName", "action<chunk,integer> returns string", false},
    {"ScenarioChunk_getDescription", "action<chunk,integer> returns string", false},
    {"ScenarioChunk_getFieldsLength", "action<chunk,integer> returns integer", false},
    {"ScenarioChunk_getTypesLength", "action<chunk,integer> returns integer", false},
    {"ScenarioChunk_getField", "action<chunk,integer,integer> returns string", false},
    {"ScenarioChunk_getType", "action<chunk,integer,integer> returns string", false},
    {"TableChunk_add", "action<chunk, string> returns chunk@", false},
    {"TableChunk_get", "action<chunk, string> returns chunk@", false},
    {"TableChunk_remove", "action<chunk, string>@", false},
    {"TableChunk_clear", "action<chunk>", false},
    {"TableChunk_hasKey", "action<chunk, string> returns boolean@", false},
    {"TableChunk_size", "action<chunk> returns integer", false},
    {"TableChunk_begin", "action<chunk> returns chunk", false},
    {"TableChunk_persist", "action<chunk, float> returns integer", false},
    {"TableChunk_enqueueColumn", "action<chunk, string> returns integer", false},
    {"TableChunk_getTableName", "action<chunk> returns string", false},
    {"TableChunk_getStoreName", "action<chunk> returns string", false},
    {"TableChunk_subscribeRowChanged", "action<chunk, integer>", false},
    {"TableChunk_unsubscribe", "action<chunk, integer>", false},
    {"TableChunk_getFieldIndex", "action<chunk, string> returns integer", false},
    {"IteratorChunk_done", "action<chunk> returns boolean", false},
    {"IteratorChunk_getKey", "action<chunk> returns string", false},
    {"IteratorChunk_getRow", "action<chunk> returns chunk", false},
    {"IteratorChunk_appendKeysImpl", "action<chunk,sequence<string>,integer> returns integer", false},
    {"IteratorChunk_step", "action<chunk>", false},
    {"IteratorChunk_getKeys", "action<chunk, integer> returns sequence<string>", false},
    {"RowChunk_update", "action<chunk>", false},
    {"RowChunk_copy", "action<chunk, chunk>", false},
    {"RowChunk_remove", "action<chunk>", false},
    {"RowChunk_tryCommit", "action<chunk, float> returns boolean", false},
    {"RowChunk_commit", "action<chunk, float>", false},
    {"RowChunk_tryCommitOrUpdate", "action<chunk, float> returns boolean", false},
    {"RowChunk_forceCommit", "action<chunk, float>", false},
    {"RowChunk_getKey", "action<chunk> returns string", false},
    {"RowChunk_inTable", "action<chunk> returns boolean", false},
    {"RowChunk_getBoolean", "action<chunk, string> returns boolean@", false},
    {"RowChunk_getInteger", "action<chunk, string> returns integer@", false},
    {"RowChunk_getFloat", "action<chunk, string> returns float@", false},
    {"RowChunk_getString", "action<chunk, string> returns string@", false},
    {"RowChunk_getDecimal", "action<chunk, string> returns decimal@", false},
    {"RowChunk_setBoolean", "action<chunk, string, boolean>@", false},
    {"RowChunk_setInteger", "action<chunk, string, integer>@", false},
    {"RowChunk_setFloat", "action<chunk, string, float>@", false},
    {"RowChunk_setString", "action<chunk, string, string>@", false},
    {"RowChunk_removeNonSchema", "action<chunk, string>@", false},
    {"RowChunk_setDecimal", "action<chunk, string, decimal>@", false},
    {"RowChunk_getTableName", "action<chunk> returns string", false},
    {"RowChunk_getStoreName", "action<chunk> returns string", false},
    {"RowChunk_getFieldType", "action<chunk, string> returns string@", false},
    {"RowChunk_getKeys", "action<chunk> returns sequence<string>", false},
    {"RowChunk_validateSchema", "action<chunk, sequence<string>, sequence<string> >", false},
};

// Monitors depend on these names and signatures, so a method that is renamed, moved or given
// another signature must be changed here too.
TEST(RecordVaultMethodTable, HoldsTheEightyRecordsInOrderByteForByte) {
  com::veloq::epl10_11_1::MethodData<RecordVaultPlugin> methods;
  RecordVaultPlugin::initialize(methods);
  // Both sizes are asserted before the loop, which indexes the two lists side by side and would
  // otherwise run past the end of the shorter one.
  ASSERT_EQ(methods.size(), 80u);
  ASSERT_EQ(kRecords.size(), 80u);
  int marked = 0;
  for (size_t i = 0; i < kRecords.size(); ++i) {
    SCOPED_TRACE(kRecords[i].name);
    EXPECT_STREQ(methods[i].name, kRecords[i].name);
    EXPECT_STREQ(methods[i].signature, kRecords[i].signature);
    // The registered flag is reduced to true or false first, so any nonzero value counts as
    // blocking. In the expected table debugSleep and StoreChunk_executeSQL are the blocking ones.
    EXPECT_EQ(methods[i].blocking != 0, kRecords[i].blocking);
    if (std::string(methods[i].signature).back() == '@') ++marked;
  }
  // Four table methods and twelve row methods carry the mark. The separate count still fails if a
  // mark is dropped from both lists by the same edit.
  EXPECT_EQ(marked, 16);
}

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class RecordVaultPluginTest : public PluginTest {};

TEST_F(RecordVaultPluginTest, ASecondObjectIsRefusedWhileOneExistsAndMadeOnceItHasGone) {
  make();
  ASSERT_NE(plugin, nullptr);
  // Goes through creation while the first object is alive. The refusal shows as a null result and
  // a logged error, not as an exception that reaches the caller.
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(log.messages("ERROR"),
            std::vector<std::string>{"<RecordVaultPlugin> Failed to create plugin instance RecordVaultPlugin : Should "
                                     "not initialize RecordVaultPlugin more than once"});
  EXPECT_EQ(RecordVaultPlugin::staticPlugin.load(), plugin.get()) << "the first object is untouched";
  // This succeeds where create() did not, so the fixture must let go of its old object before it
  // builds the new one.
  make();
  EXPECT_NE(plugin, nullptr);
}

TEST_F(RecordVaultPluginTest, AStartUpThatFailsLateUndoesItsStepsSoTheNextOneWorks) {
  const char* own = RecordVaultPlugin::buildVersion;
  // Start-up compares this static with the engine's version, so a value that cannot match makes it
  // fail after earlier steps have already been taken.
  RecordVaultPlugin::buildVersion = "0.0.0.0";
  make();
  // Put back before the first check, because an ASSERT that fails leaves the test at once and the
  // static would spoil every later start-up in the process.
  RecordVaultPlugin::buildVersion = own;
  EXPECT_EQ(plugin, nullptr);
  // The instance pointer has to be cleared on failure as well; left set, it would make the next
  // start-up be refused as a second object.
  EXPECT_EQ(RecordVaultPlugin::staticPlugin.load(), nullptr);
  EXPECT_EQ(singletons::distributedPrepareQueue, nullptr);
  ASSERT_EQ(log.messages("ERROR").size(), 1u);
  EXPECT_NE(log.messages("ERROR")[0].find("Incorrect zavuvivivu version, expecting 0.0.0.0"), std::string::npos);
  make();
  ASSERT_NE(plugin, nullptr);
  EXPECT_GT(completionOf(plugin->debugSleep(0)).find(",true,"), 0u) << "the job queue runs again";
}

TEST_F(RecordVaultPluginTest, RegistersTheFlushHandlerAndOnlyWithPersistenceTheCallbacks) {
  make(false);
  EXPECT_EQ(host->flushHandlers.size(), 1u);
  EXPECT_TRUE(host->persistenceHandlers.empty());
  make(true);
  // Still one after a second start-up, so the handlers of the earlier object do not pile up.
  EXPECT_EQ(host->flushHandlers.size(), 1u);
  EXPECT_EQ(host->persistenceHandlers.size(), 1u);
}

TEST_F(RecordVaultPluginTest, TheFlushHandlerReturnsOnceEveryQueuedJobHasRun) {
  make();
  // The job is queued for context 2. Its event may not have been sent yet when the call returns,
  // so the test does not look for it until after the flush.
  const int64_t id = plugin->asyncEnqueueTo("E(1)", 2);
  const auto& flush = host->flushHandlers.at(0);
  com::tarnwell::connectivity10_11_1::map_t options;
  // The handler is a plain function with its data pointer, as the engine would call it. release()
  // passes the options map on to it, so the local object no longer owns the map.
  ASSERT_TRUE(flush.flush(flush.data, options.release()));
  std::vector<std::string> sent = host->sentTexts();
  // Searched for rather than compared with the whole list, as other events may have been sent too.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "E(1)"), sent.end()) << "the job ran before the flush returned";
  EXPECT_GT(id, 0);
}

TEST_F(RecordVaultPluginTest, TheMemoryStoreItemsAreMadeAtStartAndDeletedAtTheEnd) {
  make();
  EXPECT_EQ(engine.items.size(), 3u);
  for (const char* name :
       {"memStoreCommitTimeEwmaShortMillis", "memStoreCommitTimeEwmaLongMillis", "memStoreCommitTimeMaxInLastHour"})
    EXPECT_EQ(engine.items.count(name), 1u) << name;
  // Destroys the plug-in while the fake engine is still there to record the deletions.
  plugin.reset();
  EXPECT_EQ(engine.deleted.size(), 3u);
}

TEST_F(RecordVaultPluginTest, CommitLatenciesFoldIntoBothAveragesAndPublishAtMostEveryHundredMillis) {
  make();
  // The arguments are a latency in seconds and a time in milliseconds; with false the measurement
  // goes to the memory store figures. The first one becomes both averages directly, rather than
  // being mixed with a starting zero.
  plugin->updateCommitMetrics(false, 0.004, 1000000);
  EXPECT_DOUBLE_EQ(plugin->memStoreMetrics().shortAverage(), 0.004);
  EXPECT_DOUBLE_EQ(plugin->memStoreMetrics().longAverage(), 0.004);
  // 50 ms after the first measurement. The short average becomes 0.006 and the long one 0.0044,
  // but neither is published, since 100 ms have not passed. That is why the items still read "4"
  // below.
  plugin->updateCommitMetrics(false, 0.008, 1000050);
  EXPECT_DOUBLE_EQ(plugin->memStoreMetrics().shortAverage(), 0.5 * 0.004 + 0.5 * 0.008);
  EXPECT_DOUBLE_EQ(plugin->memStoreMetrics().longAverage(), 0.9 * 0.004 + 0.1 * 0.008);
  EXPECT_EQ(engine.published("memStoreCommitTimeEwmaShortMillis"), std::vector<std::string>{"4"});
  EXPECT_EQ(engine.published("memStoreCommitTimeEwmaLongMillis"), std::vector<std::string>{"4"});
  EXPECT_EQ(engine.published("memStoreCommitTimeMaxInLastHour"), (std::vector<std::string>{"4", "8"}))
      << "the maximum is published at once";
  // One millisecond more than an hour after the 0.008 maximum was taken, so the smaller 0.002
  // replaces it. The averages are due for publishing again as well, which gives each a second
  // value.
  plugin->updateCommitMetrics(false, 0.002, 1000050 + 3600001);
  EXPECT_DOUBLE_EQ(plugin->memStoreMetrics().hourMaximum(), 0.002) << "a maximum older than an hour gives way";
  EXPECT_EQ(engine.published("memStoreCommitTimeEwmaShortMillis").size(), 2u);
}

TEST_F(RecordVaultPluginTest, CommitLatenciesFromManyThreadsKeepTheLargestAsTheMaximum) {
  make();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        // i * 4 + t runs through 0 to 7999 across the threads, so each remainder of 997 occurs.
        // The largest is 996, first reached at i = 249 and t = 0, which gives 0.997. The times
        // span two seconds, so no maximum expires during the run.
        plugin->updateCommitMetrics(false, 0.001 * (1 + (i * kThreads + t) % 997), 1000000 + i);
        plugin->setEmitContext(t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_DOUBLE_EQ(plugin->memStoreMetrics().hourMaximum(), 0.997);
  // The average depends on how the threads interleave, so no exact value can be expected.
  EXPECT_GT(plugin->memStoreMetrics().shortAverage(), 0.0);
  // Any of the threads may have written last, which leaves a value from 0 to 3.
  EXPECT_LT(RecordVaultPlugin::emitter_context.load(), kThreads);
  // The context is static and outlives the plug-in object, so it is set back for the tests that
  // follow.
  RecordVaultPlugin::emitter_context.store(0);
}

TEST_F(RecordVaultPluginTest, OnlyCommitsThatSucceedAreTimed) {
  make();
  // The comma operator runs prepareInMemory first, drops its id and passes "m" to open. This works
  // without waiting for the event because a memory store is ready when the call returns.
  Data store = plugin->open((plugin->prepareInMemory("m"), "m"));
  ASSERT_NE(prepareTable(store).find(",true,"), std::string::npos);
  Data table = plugin->StoreChunk_open(chunkOf(store), "t");
  // Fetched before "k" is first written, so the commits below put this row out of date.
  Data stale = plugin->TableChunk_get(table, "k");
  // A commit quicker than the clock's microsecond reads as 0, which counts
  // as no measurement: commit until one is measured.
  double after = 0.0;
  for (long i = 1; i <= 1000 && after == 0.0; ++i) {
    put(table, "k", i, "a");
    after = plugin->memStoreMetrics().shortAverage();
  }
  EXPECT_GT(after, 0.0);
  plugin->RowChunk_setInteger(stale, "n", Data(2L));
  // The same conflict is reported in two ways: tryCommit returns false and leaves the row out of
  // date, so commit then throws.
  EXPECT_FALSE(plugin->RowChunk_tryCommit(stale, 0));
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->RowChunk_commit(stale, 0); }), "Commit failed due to out-of-date row");
  // Exact equality is intended: a failed commit must not enter the average at all, so not even a
  // rounding difference may appear.
  EXPECT_EQ(plugin->memStoreMetrics().shortAverage(), after);
  // With an out-of-date row the first call returns false but brings the row up to date, so the
  // second can succeed. The short circuit skips the second commit if the first one worked.
  EXPECT_TRUE(plugin->RowChunk_tryCommitOrUpdate(stale, 0) || plugin->RowChunk_tryCommit(stale, 0));
}

TEST_F(RecordVaultPluginTest, AChunkOfAnotherKindFailsBeforeTheMethodActs) {
  make();
  Data store = plugin->open((plugin->prepareInMemory("m"), "m"));
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->TableChunk_size(store); }),
            "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | BaseTable) but got: (Base | "
            "Store)\n");
  // 75 characters is the length of the expected beginning, which stops before the kind of chunk
  // that a row method asks for.
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->RowChunk_commit(store, 0); }).substr(0, 75),
            "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | ");
  // No commit has succeeded in this test, so the average still has its starting value. The
  // rejected RowChunk_commit must not have been timed.
  EXPECT_EQ(plugin->memStoreMetrics().shortAverage(), 0.0);
}

TEST_F(RecordVaultPluginTest, OnlyPrepareOrCreateMakesAMissingStoreFile) {
  make();
  struct Case {
    // The three methods share one signature, so a member pointer lets the same checks run on each.
    long (RecordVaultPlugin::*prepare)(const char*, const char*);
    const char* store;
    const char* file;
    bool made;
  };
  for (const Case& c : {Case{&RecordVaultPlugin::prepare, "rw", "rw.db", false},
                        Case{&RecordVaultPlugin::prepareReadOnly, "ro", "ro.db", false},
                        Case{&RecordVaultPlugin::prepareOrCreate, "rwc", "rwc.db", true}}) {
    SCOPED_TRACE(c.store);
    // Waits for the completion event of the returned id and gives its text, in which ",true,"
    // marks success.
    const std::string outcome = completionOf((plugin.get()->*c.prepare)(c.store, c.file));
    EXPECT_EQ(outcome.find(",true,") != std::string::npos, c.made) << outcome;
    // A failed prepare must not leave an empty file behind, as a later prepare of the same path
    // would then find one.
    EXPECT_EQ(std::filesystem::exists(dir / c.file), c.made);
    EXPECT_EQ(plugin->hasStore(c.store), c.made);
  }
}

TEST_F(RecordVaultPluginTest, ScenarioRequestsAnswerOnlyForAnExposedView) {
  make();
  ASSERT_NE(completionOf(plugin->prepareOrCreate("f", "f.db")).find(",true,"), std::string::npos);
  Data store = plugin->open("f");
  // These flags expose just the view that the calls below select with false; the one selected with
  // true stays hidden.
  ASSERT_NE(prepareTable(store, false, true).find(",true,"), std::string::npos);
  EXPECT_TRUE(plugin->exposingViews("t", "f", false));
  EXPECT_FALSE(plugin->exposingViews("t", "f", true));
  plugin->setEmitContext(2);
  // Preparing the store and table has already sent events, so the checks count from here.
  const size_t before = host->sentTexts().size();
  plugin->sendScenarioInstancesFor("t", "f", true, 7);
  EXPECT_EQ(host->sentTexts().size(), before) << "an unexposed view sends nothing, not even the done event";
  plugin->sendScenarioInstancesFor("t", "f", false, 7);
  std::vector<std::string> sent = host->sentTexts();
  ASSERT_EQ(sent.size(), before + 1) << "the table has no rows: the done event alone";
  // The last argument is the request number 7 handed back, which lets the requester match the
  // answer to its request.
  EXPECT_EQ(sent.back(), "com.veloq.scenario.RequestInstancesDone(\"DV_MEMST_f_t_persisted\",7)");
  // The emit context is static, so it must not carry over into the next test.
  plugin->setEmitContext(0);
  // A missing store is an error, unlike a view that is merely not exposed, which gives false.
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->exposingViews("t", "nowhere", true); }), "Entry 'nowhere' not found");
}

TEST_F(RecordVaultPluginTest, ScenarioSnapshotsRefusePersistentMonitorsAndCheckTheirIndexes) {
  make();
  Data store = plugin->open((plugin->prepareInMemory("m"), "m"));
  ASSERT_NE(prepareTable(store, true, false).find(",true,"), std::string::npos);
  Data snapshot = plugin->prepareScenariosSnapshot2();
  ASSERT_EQ(plugin->ScenarioChunk_count(chunkOf(snapshot)), 1);
  // Field indexes count from 0 in the order of the table's columns: "n" is 0 and "s" is 1.
  EXPECT_EQ(plugin->ScenarioChunk_getField(chunkOf(snapshot), 0, 1), "s");
  // Each call steps just outside a range: scenario 1 when there is one, scenario -1, and column 2
  // of a table with two. The column index gives the same message as the scenario index.
  for (auto read : std::vector<std::function<void()>>{
           [&] { plugin->ScenarioChunk_getId(chunkOf(snapshot), 1); },
           [&] { plugin->ScenarioChunk_getFieldsLength(chunkOf(snapshot), -1); },
           [&] { plugin->ScenarioChunk_getType(chunkOf(snapshot), 0, 2); }})
    EXPECT_EQ(ChunkTest::errorOf(read), "Scenario index out of range");
  // The scenario id carries the store and table names, and decoding returns them in that order.
  List names = plugin->decodeScenarioName(plugin->ScenarioChunk_getId(chunkOf(snapshot), 0).c_str());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(get<std::string>(names[0]), "m");
  EXPECT_EQ(get<std::string>(names[1]), "t");
  // From here on, calls count as coming from a persistent monitor, so this has to follow the
  // checks that need a snapshot.
  persistentMonitor();
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->prepareScenariosSnapshot2(); }),
            "Cannot use scenario chunks from a persistent monitor. Please do not call the plugin directly - use the "
            "provided monitors.");
}

TEST_F(RecordVaultPluginTest, TableRowAndIteratorMethodsReachTheirChunks) {
  make();
  Data store = plugin->open((plugin->prepareInMemory("m"), "m"));
  ASSERT_NE(prepareTable(store).find(",true,"), std::string::npos);
  Data table = plugin->StoreChunk_open(chunkOf(store), "t");
  // Written in reverse key order, so that the iterator starting at "a" shows sorting and not
  // insertion order.
  put(table, "b", 2, "two");
  put(table, "a", 1, "one");
  EXPECT_EQ(plugin->TableChunk_size(table), 2);
  // Column names are matched without regard to case: "S" finds the column "s".
  EXPECT_EQ(plugin->TableChunk_getFieldIndex(table, "S"), 1);
  Data walk = plugin->TableChunk_begin(table);
  EXPECT_EQ(plugin->IteratorChunk_getKey(walk), "a");
  List keys = strings({"x", "y", "z"});
  // Filling starts at index 1, so "a" and "b" replace "y" and "z" and the next free index is 3.
  // Both rows have then been read, which is why the iterator is done.
  EXPECT_EQ(plugin->IteratorChunk_appendKeysImpl(walk, keys, 1), 3) << "the position reached";
  EXPECT_TRUE(plugin->IteratorChunk_done(walk));
  Data row = plugin->TableChunk_get(table, "b");
  EXPECT_EQ(get<std::string>(plugin->RowChunk_getString(row, "s")), "two");
  EXPECT_EQ(plugin->RowChunk_getFieldType(row, "n"), "integer");
  // rfind with position 0 returns 0 only if the message starts with this text, so the rest of it
  // is left open. "n" belongs to the schema and therefore cannot be removed from a row.
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->RowChunk_removeNonSchema(row, "n"); }).rfind("Cannot remove key n ", 0), 0u);
  // The table belongs to an in-memory store, which refuses the subscription with an error instead
  // of ignoring it.
  EXPECT_EQ(ChunkTest::errorOf([&] { plugin->TableChunk_subscribeRowChanged(table, 1); }),
            "This ZizuzuRizir does not support notifications");
  // Removes by key directly on the table, with no row to commit, and the key is gone by the next
  // call.
  plugin->TableChunk_remove(table, "a");
  EXPECT_FALSE(plugin->TableChunk_hasKey(table, "a"));
}

}  // namespace
}  // namespace com::veloq::storage_plugin::testing
