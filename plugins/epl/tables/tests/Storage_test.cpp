/*
 * Tests how Storage prepares, finds and announces stores, using real SQLite files in a temporary
 * directory made for each test. A prepare call either throws before it takes a job id, or returns
 * an id whose outcome arrives in a Finished event. File stores do their work on the job queue, so
 * it must be flushed before the last event is read; the other kinds have reported by the time the
 * call returns. Further tests damage store files and check that the refusal names the file and
 * leaves it alone.
 */
#include "Storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "JobTestSupport.h"
#include "PluginLogCapture.h"
#include "ScenarioChunk.h"
#include "Singletons.h"
#include "Store.h"
#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::storage_plugin {
namespace {

namespace fs = std::filesystem;
using com::tarnwell::connectivity10_11_1::list_t;
using testing::finished;

class StorageTest : public testing::JobHostTest {
 protected:
  void SetUp() override {
    JobHostTest::SetUp();
    host.contextId = 1;
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vq_storage_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The store directory sits one level below the temporary one, so a file that escaped through
    // "../" would land where a test can look for it and TearDown removes it.
    fs::create_directory(dir / "stores");
    singletons::storeDir.setDirectory((dir / "stores").string());
    singletons::jobQueue.add_ref();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the reference to the job queue is given up before the directory
    // that its jobs work in is removed.
    singletons::jobQueue.release();
    fs::remove_all(dir);
    JobHostTest::TearDown();
  }
  // Catches what a prepare call throws at the caller. A failure reported through a Finished event
  // comes back as "accepted", which keeps the two ways of failing apart.
  std::string refusal(const std::function<void()>& prepare) {
    try {
      prepare();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "accepted";
  }
  // Needs at least one sent event, since back() on an empty vector is undefined.
  std::string lastEvent() { return host.sentTexts().back(); }

  fs::path dir;
  Storage storage;
};

TEST_F(StorageTest, RefusalsComeBeforeAnyJob) {
  const std::string persistentOnly = "Only zavuvivivu-persistent stores can be accessed from a persistent monitor";
  zavuvivivu::testsupport::StandInMThread persistentMonitor(true);
  int64_t before = Job::getNextId();
  EXPECT_EQ(refusal([&] { storage.prepareInMemory(""); }), "\"\" is not a valid Store name");
  EXPECT_EQ(refusal([&] { storage.prepare("", "x.db", 6); }), "\"\" is not a valid Store name");
  host.currentMThread = &persistentMonitor;
  // The name is empty too, so this message shows that the monitor is checked before the name.
  EXPECT_EQ(refusal([&] { storage.prepareInMemory(""); }), persistentOnly);
  EXPECT_EQ(refusal([&] { storage.prepare("s", "x.db", 6); }), persistentOnly);
  EXPECT_EQ(refusal([&] { storage.prepareDistributed("s"); }), persistentOnly);
  // This kind of store is allowed from a persistent monitor, so here the empty name is what gets
  // refused.
  EXPECT_EQ(refusal([&] { storage.prepareZavuvivivuPersistent(""); }), "\"\" is not a valid Store name");
  // The monitor is a local object, so the host must stop pointing at it before the test ends.
  host.currentMThread = nullptr;
  // An unchanged next id proves that no refused call created a job.
  EXPECT_EQ(Job::getNextId(), before);
  EXPECT_TRUE(host.sentTexts().empty());
}

TEST_F(StorageTest, InMemoryStoresArePreparedOnceWhateverTheCase) {
  int64_t first = storage.prepareInMemory("Orders");
  EXPECT_EQ(lastEvent(), finished(first, true, "prepare(\\\"Orders\\\") completed"));
  // Names match without regard to case, and preparing the same kind of store again succeeds
  // without making a second one.
  int64_t again = storage.prepareInMemory("orders");
  EXPECT_EQ(lastEvent(), finished(again, true, "Already prepared"));
  // Not persistent here: the same maker as prepareInMemory.
  int64_t same = storage.prepareZavuvivivuPersistent("ORDERS");
  EXPECT_EQ(lastEvent(), finished(same, true, "Already prepared"));
  // Asking for a file store under a name held by an in-memory one fails through the event, not by
  // a throw. The message and getName() keep the spelling of the first prepare, "Orders".
  int64_t file = storage.prepare("orders", "o.db", 6);
  singletons::jobQueue.flush();
  EXPECT_EQ(lastEvent(),
            finished(file, false, "prepare(\\\"Orders\\\") has already been called with contradictory parameters"));
  EXPECT_TRUE(storage.has("oRdErS"));
  EXPECT_EQ(storage.open("orders")->getName(), "Orders");
  EXPECT_EQ(storage.open("orders")->getKind(), StoreKind::InMemory);
  std::vector<std::string> calls = host.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pluginMethodBlocking"), calls.end());
}

TEST_F(StorageTest, SQLiteStoresOpenTheirFileOnTheJobQueue) {
  // SQLite's flag 2 opens for reading and writing without creating, so the missing file is an
  // error; 6 adds the create flag and succeeds below.
  int64_t missing = storage.prepare("s", "s.db", 2);
  singletons::jobQueue.flush();
  EXPECT_EQ(lastEvent().rfind("com.veloq.zizuzurizir.Finished(" + std::to_string(missing) + ",false,\"SQLite error", 0),
            0u)
      << lastEvent();
  // A failed prepare must not occupy the name, or the next prepare of "s" would be turned down as
  // contradictory.
  EXPECT_FALSE(storage.has("s"));
  int64_t created = storage.prepare("s", "s.db", 6);
  singletons::jobQueue.flush();
  EXPECT_EQ(lastEvent(), finished(created, true, "prepare(\\\"s\\\") completed"));
  EXPECT_TRUE(fs::exists(dir / "stores" / "s.db"));
  auto store = storage.open("s");
  EXPECT_EQ(store->getKind(), StoreKind::SQLiteFile);
  EXPECT_TRUE(store->isWritable());
  EXPECT_FALSE(store->isReadOnly());
  // Same name and same file, but the read-only flag differs from the 6 used before, and that is
  // enough to contradict.
  int64_t readOnly = storage.prepare("s", "s.db", 1);
  singletons::jobQueue.flush();
  EXPECT_EQ(lastEvent(),
            finished(readOnly, false, "prepare(\\\"s\\\") has already been called with contradictory parameters"));
}

// A store file of 1 byte, which SQLite reads as an empty database and
// would write its tables over, is refused and left as it was; one that is
// there but empty held nothing, and opens with a warning that says so.
TEST_F(StorageTest, AStoreFileCutShortIsRefusedAndAnEmptiedOneWarnedOf) {
  struct Case {
    const char* name;
    const char* bytes;
    bool opens;
    std::string message;  // of the prepare's Finished
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"one byte", "S", false,
       "Store file s.db cannot be used: it is 1 byte long, not a whole number of its 4096-byte pages: it was cut "
       "short, or is not a database",
       ""},
      {"emptied", "", true, "prepare(\\\"s\\\") completed",
       "Store file s.db is an empty file: it held nothing, so its tables start empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Storage for each case, so that "s" is not already prepared by the case before.
    Storage stores;
    const fs::path file = dir / "stores" / "s.db";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before prepare opens it. Truncation makes the second case an empty file although the first
    // left one byte.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    // Must exist before the flush, because the job is what logs the warning.
    zavuvivivu::testsupport::PluginLogCapture capture;
    int64_t id = stores.prepare("s", "s.db", 6);
    singletons::jobQueue.flush();
    EXPECT_EQ(lastEvent(), finished(id, c.opens, c.message));
    EXPECT_EQ(stores.has("s"), c.opens);
    const std::vector<std::string> warned = c.warning.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.warning};
    EXPECT_EQ(capture.messages("WARN"), warned);
    if (!c.opens) {
      EXPECT_EQ(fs::file_size(file), std::string(c.bytes).size()) << "the file was changed";
    }
  }
}

// A store file damaged on any one of its pages is refused before anything
// of it is read or written, naming the file, and left as it was: SQLite
// alone reads only the pages a load needs, and would load the rows past a
// damaged key index and then write into the file.
TEST_F(StorageTest, AStoreFileDamagedOnAnyPageIsRefusedNamingItAndLeftAsItWas) {
  const fs::path file = dir / "stores" / "s.db";
  {
    // The enclosing block closes the database before the file is read back as the undamaged copy.
    com::veloq::SQLite::Database db(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The recursive query yields 1 to 3000, giving keys "key1" to "key3000". SQLite keeps a TEXT
    // primary key in an index of its own, so the file has both table and index pages to damage.
    const char* sql =
        "CREATE TABLE \"t\" (\"*com*veloq*zizuzurizir_plugin*key\" TEXT PRIMARY KEY ASC ON CONFLICT REPLACE, "
        "\"n\" INTEGER); WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 3000) "
        "INSERT INTO \"t\" SELECT 'key' || i, i FROM r";
    // Each Statement takes one statement from the text and moves "rest" past it, until the
    // terminating zero is reached. One step is enough, as neither statement returns rows.
    for (const char* rest = sql; *rest != '\0';) com::veloq::SQLite::Statement(db, rest, &rest).step();
  }
  std::string pristine;
  {
    std::ifstream in(file, std::ios::binary);
    pristine.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr size_t kPage = 4096;
  ASSERT_EQ(pristine.size() % kPage, 0u);
  const size_t pages = pristine.size() / kPage;
  ASSERT_GT(pages, 3u);
  // A fixed seed gives the same damage on every run, so a failing page can be reproduced.
  std::mt19937 random(171);
  for (size_t page = 1; page <= pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page) + " of " + std::to_string(pages));
    // Starting from the undamaged copy each time keeps the damage to a single page.
    std::string damaged = pristine;
    // Pages count from 1, so page 2 covers bytes 4096 to 8191. The cast keeps the low byte of each
    // random number.
    for (size_t i = 0; i < kPage; ++i) damaged[(page - 1) * kPage + i] = static_cast<char>(random());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    Storage stores;
    // The flags allow writing, so an unchanged file is due to the refusal and not to a read-only
    // open.
    const int64_t id = stores.prepare("s", "s.db", 6);
    singletons::jobQueue.flush();
    EXPECT_EQ(lastEvent().rfind("com.veloq.zizuzurizir.Finished(" + std::to_string(id) +
                                    ",false,\"Store file s.db cannot be used: ",
                                0),
              0u)
        << lastEvent();
    EXPECT_FALSE(stores.has("s"));
    std::ifstream in(file, std::ios::binary);
    // Compares inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == damaged)
        << "the file was changed";
    // SQLite names its rollback journal after the database file, so finding one would mean that a
    // write had begun.
    EXPECT_FALSE(fs::exists(file.string() + "-journal")) << "the file was written";
  }
}

TEST_F(StorageTest, StoreFilesOutsideTheStoreDirectoryAreRefused) {
  // One path climbs out of the directory and the other is absolute. Both are refused by the job's
  // event, and nothing may be created at either target.
  for (const char* file : {"../x.db", "/srv/x.db"}) {
    int64_t id = storage.prepare("s", file, 6);
    singletons::jobQueue.flush();
    EXPECT_EQ(lastEvent(),
              finished(id, false, std::string("Store file name must be a relative path inside the store directory: ") +
                                      file));
    EXPECT_FALSE(storage.has("s"));
  }
  EXPECT_FALSE(fs::exists(dir / "x.db"));
  EXPECT_FALSE(fs::exists("/srv/x.db"));
}

TEST_F(StorageTest, DistributedStoresNeedDistributedSupport) {
  int64_t id = storage.prepareDistributed("d");
  EXPECT_EQ(lastEvent(), finished(id, false,
                                  "Cannot prepare distributed ZizuzuRizir because this Zavuvivivu does not have "
                                  "distributed ZizuzuRizir support enabled"));
  // A refused distributed store must be unknown to both lookups, the distributed one and the
  // general one.
  EXPECT_FALSE(storage.hasDistributedStore("d"));
  EXPECT_FALSE(storage.has("d"));
}

TEST_F(StorageTest, ZavuvivivuPersistentStoresWriteTheirRowAndCheckCompatibility) {
  host.persistent = true;
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  // The stand-in checks a row against the columns of the table it opened
  // last.
  com::tarnwell::connectivity10_11_1::list_t names, types;
  names.emplace_back("StoreName");
  types.emplace_back("String");
  RecordVaultPlugin::zavuvivivu.openTable("+Stores", std::move(names), std::move(types));
  storage.setPlugin(&plugin);
  zavuvivivu::testsupport::StandInMThread persistentMonitor(true);
  host.currentMThread = &persistentMonitor;
  host.clearCalls();
  int64_t id = storage.prepareZavuvivivuPersistent("p");
  EXPECT_EQ(lastEvent(), finished(id, true, "prepare(\\\"p\\\") completed"));
  auto store = storage.open("p");
  EXPECT_EQ(store->getKind(), StoreKind::ZavuvivivuPersistent);
  EXPECT_NO_THROW(store->checkCompatibility());
  // The space at the end makes the whole id match, so that a longer id with the same first digits
  // does not count.
  std::string row = "updateTableRow " + std::to_string(store->getPersistenceId()) + " ";
  bool written = false;
  for (const std::string& call : host.calls()) written = written || call.rfind(row, 0) == 0;
  EXPECT_TRUE(written);
  Store memory("m");
  // Compatibility depends on the current monitor: the in-memory store throws while a persistent
  // one is running and passes once there is none.
  EXPECT_THROW(memory.checkCompatibility(), std::runtime_error);
  host.currentMThread = nullptr;
  EXPECT_NO_THROW(memory.checkCompatibility());
  // The plugin is a local and is destroyed before the storage member, so the pointer to it must be
  // cleared here.
  storage.setPlugin(nullptr);
}

TEST_F(StorageTest, ScenariosOfEveryStoreAreAnnouncedAndSnapshotted) {
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
  list_t names, types;
  names.emplace_back("n");
  types.emplace_back("integer");
  Schema::Spec shown(names, types, true, false, "", "", "", "", false);
  Schema::Spec hidden(names, types, false, false, "", "", "", "", false);
  // Stores are made in the order "b", "a", while the announcements are expected as "a", "b", so
  // the result does not follow the order of preparation. Each store has a shown table "t" and a
  // hidden "u", so four tables give two events.
  for (const char* name : {"b", "a"}) {
    storage.prepareInMemory(name);
    Store::prepare(storage.open(name), plugin, "t", "", 0, shown);
    Store::prepare(storage.open(name), plugin, "u", "", 0, hidden);
  }
  singletons::jobQueue.flush();
  RecordVaultPlugin::emitter_context = 3;
  // Preparing has already sent events, so the new ones are counted from here.
  size_t before = host.sentTexts().size();
  storage.sendScenario();
  std::vector<std::string> texts = host.sentTexts();
  ASSERT_EQ(texts.size(), before + 2);
  EXPECT_EQ(texts[before].rfind("com.veloq.scenario.Scenario(\"DV_MEMST_a_t_memory\"", 0), 0u) << texts[before];
  EXPECT_EQ(texts[before + 1].rfind("com.veloq.scenario.Scenario(\"DV_MEMST_b_t_memory\"", 0), 0u);
  // The setting is static and outlasts the test, so it is put back to zero as soon as the
  // announcements are sent.
  RecordVaultPlugin::emitter_context = 0;
  ScenarioChunk chunk;
  storage.scenarioSnapshot(chunk);
  ASSERT_EQ(chunk.count(), 2);
  EXPECT_EQ(chunk.getId(1), "DV_MEMST_b_t_memory");
}

}  // namespace
}  // namespace com::veloq::storage_plugin
