/*
 * Checks how changed rows travel from a Table into its store's file, or into the engine for a
 * zavuvivivu-persistent store. A commit leaves a key outstanding, persistenceJob returns the id of
 * a job that writes the outstanding keys in a transaction, and only a successful commit moves the
 * persistent row forward and tells the persisted view. Failed work stays with the table for the
 * next request. Tests flush the job queue, then compare three things: the completion, the file as
 * read by query(), and the table's current and persistent rows.
 */
#include "TablePersistence.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileStoreFixture.h"
#include "ObjectCreator.h"
#include "PluginLogCapture.h"
#include "sqlite/tests/Unprivileged.h"

namespace com::veloq::storage_plugin {
namespace {

using testing::finished;
using Texts = std::vector<std::string>;

class TablePersistenceTest : public testing::FileStoreTest {
 protected:
  // Counts the INSERT statements run on store's connection.
  void countInserts(const Store& store) {
    // SQLite takes a plain function pointer, so the lambda can capture nothing and reaches the
    // counter through the context argument. For this kind of event the last argument is the
    // statement's SQL text.
    sqlite3_trace_v2(
        store.getDatabase().get(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void*, void* sql) {
          if (strncmp(static_cast<const char*>(sql), "INSERT", 6) == 0) ++*static_cast<std::atomic<int>*>(counter);
          return 0;
        },
        &inserts);
  }
  // Runs the request and waits for its job.
  std::string persisted(int64_t id) {
    singletons::jobQueue.flush();
    return completionOf(id);
  }

  // Counted up on the job queue's thread and read by the test, hence atomic.
  std::atomic<int> inserts{0};
};

// Runs work on the job queue's thread and waits for it.
void onTheQueue(std::function<void()> work) {
  // The flush below returns only after the job has run, so work may refer to the caller's locals.
  singletons::jobQueue.enqueue(std::make_shared<testing::FunctionJob>([work = std::move(work)] {
    work();
    return std::string("done");
  }));
  singletons::jobQueue.flush();
}

// A store file, journal or folder that the plug-in may not write, the job
// queue's thread seeing files as an unprivileged user: the persist answers
// false with SQLite's text and the system's reason, naming the journal or
// folder when it is one of them, and keeps the rows for the next persist.
TEST_F(TablePersistenceTest, APersistThatMayNotWriteNamesTheFileAndTheSystemsReason) {
  // Root is not stopped by file permissions, so without a change of user no write would be
  // refused.
  if (!com::veloq::SQLite::unprivileged::available()) {
    GTEST_SKIP() << "running as root, and the process may not change its ids";
  }
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* refused;  // "" the store file, "-journal", "/" its folder
    fs::perms perms;
  };
  const Case cases[] = {
      {"store file", "", fs::perms(0444)},
      {"journal", "-journal", fs::perms(0444)},
      {"folder, no journal", "/", fs::perms(0555)},
  };
  // The directory is handed over before the queue's thread changes its user; after that, the
  // thread has to create files in it.
  ASSERT_TRUE(com::veloq::SQLite::unprivileged::handOver(dir.string()));
  std::unique_ptr<com::veloq::SQLite::unprivileged::AsUnprivileged> nobody;
  // Built on the queue's thread, where it has to take effect, and destroyed on that same thread at
  // the end.
  onTheQueue([&] { nobody = std::make_unique<com::veloq::SQLite::unprivileged::AsUnprivileged>(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a file of its own, named after it: the case "journal" uses journal.db and is
    // refused at journal.db-journal.
    const std::string file = (dir / c.name).string() + ".db";
    const std::string name = fs::path(file).filename().string();
    std::shared_ptr<Store> store;
    // Opened as the unprivileged user, as a server running as one does.
    onTheQueue([&] { store = fileStore(name.c_str()); });
    ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
    put(tableOf(store, "t"), "k", 1, "kept");
    // Picks the path whose permissions are taken away: the folder, the store file itself, or its
    // journal.
    const std::string refused = std::string(c.refused) == "/" ? dir.string() : file + c.refused;
    onTheQueue([&] {
      // Opening for append creates the journal if there is none and keeps its content if there is
      // one. The folder case removes it again, since the folder's permissions matter only when a
      // journal has to be created there.
      std::ofstream(file + "-journal", std::ios::app).close();
      if (std::string(c.refused) == "/") fs::remove(file + "-journal");
      fs::permissions(refused, c.perms);
    });
    // Permissions are checked when a file is opened, so a connection that already has the file
    // open for writing would still succeed.
    if (std::string(c.refused).empty()) {
      // The store file is opened anew, read-only as the system allows.
      onTheQueue([&] { store = fileStore(name.c_str()); });
      ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
      // The new store did not see the earlier put, so the row is committed again.
      put(tableOf(store, "t"), "k", 1, "kept");
    }
    int64_t id = persistenceJob(tableOf(store, "t"), 1.0);
    const std::string answer = persisted(id);
    // Given back before any check, so that the second persist can write and the directory can be
    // removed.
    onTheQueue([&] { fs::permissions(refused, fs::perms(0755)); });
    EXPECT_NE(answer.find(",false,\"SQLite error "), std::string::npos) << answer;
    // When the store file is refused, the reason stands alone; otherwise the path of the journal
    // or folder comes before it. The quote added in the check below makes this the end of the
    // message.
    const std::string cause = refused == file ? " (Permission denied)" : " (" + refused + ": Permission denied)";
    EXPECT_NE(answer.find(cause + "\""), std::string::npos) << answer;
    // The store file's case has no second try, because its connection was opened read-only and
    // stays so.
    if (refused != file) {
      // The connection writes again once the journal can be written.
      id = persistenceJob(tableOf(store, "t"), 2.0);
      EXPECT_EQ(persisted(id), finished(id, true, "Persisted OK")) << "the rows were kept";
      EXPECT_EQ(query(name.c_str(), "SELECT s FROM t"), "kept");
    }
    // Closes the connection before the next case changes permissions in the same folder.
    store.reset();
  }
  onTheQueue([&] { nobody.reset(); });
}

// Two commits to "k" leave one outstanding key, and the job writes the row the key has when it
// runs.
TEST_F(TablePersistenceTest, AKeyChangedTwiceIsWrittenOnceWithItsLatestRow) {
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
  Table& t = tableOf(store, "t");
  countInserts(*store);
  put(t, "k", 1, "first");
  put(t, "k", 2, "second");
  int64_t id = persistenceJob(t, 1.0);
  EXPECT_EQ(persisted(id), finished(id, true, "Persisted OK"));
  EXPECT_EQ(inserts.load(), 1);
  // n and s are joined in SQL, so 2 and "second" read as "2second".
  EXPECT_EQ(query("f.db", "SELECT n || s FROM t WHERE \"*com*veloq*zizuzurizir_plugin*key\" = 'k'"), "2second");
  // After the commit, the persistent row has caught up with the current one.
  EXPECT_STREQ((*t.find("k").getPersistentRowPtr())[1].string.c_str(), "second");

  int64_t unchanged = persistenceJob(t, 2.0);  // the table is handed to a job with nothing to write
  EXPECT_EQ(persisted(unchanged), finished(unchanged, true, "Persisted OK"));
  // The second job was answered as a success, yet ran no INSERT.
  EXPECT_EQ(inserts.load(), 1);
}

TEST_F(TablePersistenceTest, RequestsBeforeTheJobRunsJoinItAndTheLaterChangeWins) {
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
  Table& t = tableOf(store, "t");
  // Keeps the queue from starting the job until release(), so both requests are sure to arrive
  // before it runs.
  QueueHold hold;
  put(t, "k", 1, "first");
  int64_t one = persistenceJob(t, 1.0);
  put(t, "k", 2, "second");
  // The second request comes from another context. It shares the first one's id, but its context
  // must get a completion as well.
  host.contextId = 2;
  int64_t two = persistenceJob(t, 2.0);
  EXPECT_EQ(one, two);
  hold.release();
  singletons::jobQueue.flush();
  std::string done = finished(one, true, "Persisted OK");
  int delivered = 0;
  // Counts equal texts, since one id is answered once for each waiting context.
  for (const std::string& text : host.sentTexts()) delivered += text == done ? 1 : 0;
  EXPECT_EQ(delivered, 2);  // contexts 1 and 2
  EXPECT_EQ(query("f.db", "SELECT s FROM t"), "second");
}

TEST_F(TablePersistenceTest, AChangeWhileTheJobWritesNeedsAFurtherRequest) {
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
  Table& t = tableOf(store, "t");
  put(t, "k", 1, "old");
  // The commit runs on the job's thread while its INSERT is being stepped.
  static std::function<void()> duringInsert;
  // Held in a static because the trace callback cannot capture. The commit therefore happens at a
  // known moment, after the job has taken its rows and before the transaction ends.
  duringInsert = [&] { put(t, "k", 2, "new"); };
  sqlite3_trace_v2(
      store->getDatabase().get(), SQLITE_TRACE_STMT,
      [](unsigned, void*, void*, void* sql) {
        if (strncmp(static_cast<const char*>(sql), "INSERT", 6) == 0 && duringInsert) {
          std::function<void()> once;
          // The swap empties duringInsert before the call, so the INSERT of the second job finds
          // nothing to run.
          once.swap(duringInsert);
          once();
        }
        return 0;
      },
      nullptr);
  int64_t first = persistenceJob(t, 1.0);
  EXPECT_EQ(persisted(first), finished(first, true, "Persisted OK"));
  // The job writes the row it took at its start. The file and the persistent row agree on "old",
  // while the current row is already "new".
  EXPECT_EQ(query("f.db", "SELECT s FROM t"), "old");
  EXPECT_STREQ((*t.find("k").getPersistentRowPtr())[1].string.c_str(), "old");
  EXPECT_STREQ((*t.find("k").getRowPtr())[1].string.c_str(), "new");
  // The later change was not lost: it stayed outstanding, and a new request writes it.
  int64_t second = persistenceJob(t, 2.0);
  EXPECT_EQ(persisted(second), finished(second, true, "Persisted OK"));
  EXPECT_EQ(query("f.db", "SELECT s FROM t"), "new");
  // A mask of 0 switches the trace off.
  sqlite3_trace_v2(store->getDatabase().get(), 0, nullptr, nullptr);
}

TEST_F(TablePersistenceTest, StoresThatDoNotWriteFilesAnswerAtOnce) {
  auto memory = std::make_shared<Store>("m");
  ASSERT_NE(prepare(memory, "t").find(",true,"), std::string::npos);
  {
    auto writer = fileStore("f.db");
    ASSERT_NE(prepare(writer, "t").find(",true,"), std::string::npos);
  }
  // The writer's block has already put table t into f.db, which a read-only store could not do for
  // itself.
  auto readOnly = fileStore("f.db", SQLITE_OPEN_READONLY);
  ASSERT_NE(prepare(readOnly, "t").find(",true,"), std::string::npos);
  com::tarnwell::connectivity10_11_1::list_t row;
  row.emplace_back("z");
  auto zavuvivivu = std::make_shared<Store>(5, row);  // rebuilt: no engine calls
  com::tarnwell::connectivity10_11_1::list_t names, types;
  names.emplace_back("n");
  types.emplace_back("integer");
  com::veloq::IntrusivePtr<Schema> schema(new Schema(Schema::Spec(names, types, false, false, "", "", "", "", false),
                                                     plugin, 0));
  // Supplies a fixed id and declines to create an entry, so that tables can be built directly,
  // without a prepare.
  class Recovered : public ObjectCreator {
   public:
    uint64_t getID() const override { return 9; }
    bool createEntry() const override { return false; }
  };
  com::veloq::IntrusivePtr<Table> zTable(new Table(plugin, Recovered(), zavuvivivu, *schema, "t", "z", 0));
  auto gone = std::make_shared<Store>("g");
  com::veloq::IntrusivePtr<Table> orphan(new Table(plugin, Recovered(), gone, *schema, "t", "g", 0));
  // Drops the last reference to the store while the table lives on: a table does not keep its
  // store alive.
  gone.reset();

  // Requests that have nothing to do with a file succeed and are ignored; those that ask for a
  // write that cannot be done this way fail. Each is answered before the call returns, so the loop
  // needs no flush.
  struct Case {
    std::function<int64_t()> request;
    bool success;
    const char* message;
  } cases[] = {
      {[&] { return persistenceJob(tableOf(memory, "t"), 0); }, true, "Nonpersistent table - ignored"},
      {[&] { return persistenceJob(memory, 0); }, true, "Nonpersistent store - ignored"},
      {[&] { return persistenceJob(tableOf(readOnly, "t"), 0); }, false,
       "Attempted to persist to table in read-only store"},
      {[&] { return persistenceJob(readOnly, 0); }, false, "Attempted to persist to read-only store"},
      {[&] { return persistenceJob(*zTable, 0); }, false,
       "Attempted to explicitly persist table in zavuvivivu-persistent store"},
      {[&] { return persistenceJob(zavuvivivu, 0); }, false,
       "Attempted to explicitly persist zavuvivivu-persistent store"},
      {[&] { return persistenceJob(*orphan, 0); }, false, "Table's store has gone away"},
  };
  zavuvivivu::testsupport::PluginLogCapture capture;
  for (const Case& c : cases) {
    int64_t id = c.request();
    EXPECT_EQ(completionOf(id), finished(id, c.success, c.message));  // no job queued: already answered
  }
  // Only the two nonpersistent requests log a warning; the five refusals are told to the caller
  // alone.
  EXPECT_EQ(capture.messages("WARN"),
            (Texts{"Ignoring attempt to persist nonpersistent table", "Ignoring attempt to persist nonpersistent store"}));
}

TEST_F(TablePersistenceTest, ATableClosedWithUnwrittenChangesWarns) {
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
  put(tableOf(store, "t"), "k", 1, "never written");
  // Set up after the put, so that it records just what closing the store logs.
  zavuvivivu::testsupport::PluginLogCapture capture;
  store.reset();  // the store's table list holds the last reference
  EXPECT_EQ(capture.messages("WARN"), Texts{"Closing table with unpersisted data"});
  // Closing warns but does not write: the file has the table and no row.
  EXPECT_EQ(query("f.db", "SELECT count(*) FROM t"), "0");
}

TEST_F(TablePersistenceTest, AStoreRequestWritesEveryTableInOneTransaction) {
  // A file store with no table prepared still answers, with a message of its own.
  auto empty = fileStore("e.db");
  int64_t nothing = persistenceJob(empty, 0);
  EXPECT_EQ(persisted(nothing), finished(nothing, true, "Nothing to persist"));

  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "a").find(",true,"), std::string::npos);
  ASSERT_NE(prepare(store, "b").find(",true,"), std::string::npos);
  put(tableOf(store, "a"), "k", 1, "a1");
  put(tableOf(store, "b"), "k", 1, "b1");
  int64_t first = persistenceJob(store, 1.0);
  EXPECT_EQ(persisted(first), finished(first, true, "Persisted OK"));

  // Table b's SQL table goes away behind the store's back: the job fails
  // half-way and table a's write is rolled back with it.
  put(tableOf(store, "a"), "k", 2, "a2");
  put(tableOf(store, "b"), "k", 2, "b2");
  query("f.db", "DROP TABLE b");
  int64_t failing = persistenceJob(store, 2.0);
  std::string outcome = persisted(failing);
  // Searching backwards from position 0 can match only at the start, so this compares a prefix and
  // leaves the rest of SQLite's text open.
  EXPECT_EQ(outcome.rfind("com.veloq.zizuzurizir.Finished(" + std::to_string(failing) + ",false,\"SQLite error", 0),
            0u)
      << outcome;
  EXPECT_EQ(query("f.db", "SELECT s FROM a"), "a1");
  // The persistent row stays at "a1" as well: it moves with the commit, not with the single write.
  EXPECT_STREQ((*tableOf(store, "a").find("k").getPersistentRowPtr())[1].string.c_str(), "a1");

  // The items stay in progress: the next job writes them.
  query("f.db",
        "CREATE TABLE b (\"*com*veloq*zizuzurizir_plugin*key\" TEXT PRIMARY KEY ASC ON CONFLICT REPLACE, n INTEGER, "
        "s TEXT)");
  // No new put comes before this request, so the rows written are those the failed job left.
  int64_t retry = persistenceJob(store, 3.0);
  EXPECT_EQ(persisted(retry), finished(retry, true, "Persisted OK"));
  EXPECT_EQ(query("f.db", "SELECT s FROM a"), "a2");
  EXPECT_EQ(query("f.db", "SELECT s FROM b"), "b2");
}

TEST_F(TablePersistenceTest, ThePersistedViewHearsOfWritesOnlyAfterTheyCommitted) {
  {
    // Creates the SQL table and closes, so that the row inserted below is there when the second
    // store loads the file.
    auto writer = fileStore("f.db");
    ASSERT_NE(prepare(writer, "t").find(",true,"), std::string::npos);
  }
  query("f.db", "INSERT INTO t VALUES ('k', 1, 'one')");
  RecordVaultPlugin::emitter_context = 3;
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t", {.persistentView = true}).find(",true,"), std::string::npos);
  Table& t = tableOf(store, "t");
  // Marks the end of the texts sent while preparing, among them the announcement of the loaded
  // row.
  size_t before = host.sentTexts().size();
  put(t, "k", 0, nullptr);  // removed: the persisted view still shows it
  put(t, "n", 5, "five");
  // Neither the removal nor the new row reaches the persisted view before they are in the file.
  EXPECT_EQ(host.sentTexts().size(), before);
  int64_t id = persistenceJob(t, 4.5);
  EXPECT_EQ(persisted(id), finished(id, true, "Persisted OK"));
  std::vector<std::string> texts = host.sentTexts();
  Texts after(texts.begin() + static_cast<long>(before), texts.end());
  const std::string name = "\"DV_MEMST_s_t_persisted\"";
  // The loaded row was instance 0 and the new one becomes 1. The removal is announced before the
  // creation, the Update carries the request's timestamp 4.5, and the completion comes last.
  EXPECT_EQ(after, (Texts{"com.veloq.scenario.InstanceDied(" + name + ",0)",
                          "com.veloq.scenario.Deleted(" + name + ",-1,0)",
                          "com.veloq.scenario.Created(" + name + ",-1,1,\"*\",\"RUNNING\",[],[\"5\",\"five\"])",
                          "com.veloq.scenario.Update(" + name + ",1,4.5,[\"5\",\"five\"])",
                          finished(id, true, "Persisted OK")}));
  EXPECT_EQ(query("f.db", "SELECT group_concat(\"*com*veloq*zizuzurizir_plugin*key\") FROM t"), "n");
  EXPECT_FALSE(t.hasKey("k"));
  EXPECT_EQ(t.size(), 1u);  // the removed key's entry went with its last hold
}

TEST_F(TablePersistenceTest, ZavuvivivuPersistentTablesWriteTheirChangedKeysIntoTheEngine) {
  // Both this and openTables have to come before the store is built and its table prepared, so
  // that the table's changes can go into the engine.
  host.persistent = true;
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  com::tarnwell::connectivity10_11_1::list_t storeRow;
  storeRow.emplace_back("z");
  auto store = std::make_shared<Store>(5, storeRow);
  // The stand-in checks rows against the columns of the table it opened
  // last; these fields have the types of "+TableEntries".
  ASSERT_NE(prepare(store, "t", {{"n", "s", "r"}, {"integer", "string", "integer"}}).find(",true,"),
            std::string::npos);
  Table& t = tableOf(store, "t");
  // The cast shows that the table was given the engine's kind of persistence, and gives access to
  // the call that writes.
  auto* persistence = dynamic_cast<ZavuvivivuPersistence*>(t.getPersistence());
  ASSERT_NE(persistence, nullptr);
  // Returns the recorded host calls that start with prefix, in the order they were made.
  auto calls = [&](const std::string& prefix) {
    Texts found;
    for (const std::string& call : host.calls()) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  };

  put(t, "k", 1, "one");
  // Forgets the calls made by the prepare and the put, so that only the write itself is counted.
  host.clearCalls();
  persistence->zavuvivivuPersistAndClear(t);
  Texts updates = calls("updateTableRow");
  ASSERT_EQ(updates.size(), 2u);  // the row's values, then its "+TableEntries" row
  // Values 0 to 2 are the fields n, s and r; the one after them holds the id of the row in the
  // engine.
  int64_t rowId = (*t.find("k").getRowPtr())[3].id.id;
  EXPECT_EQ(updates[0].rfind("updateTableRow " + std::to_string(rowId) + " ", 0), 0u) << updates[0];
  EXPECT_NE(updates[1].find(std::to_string(t.getPersistenceId())), std::string::npos) << updates[1];
  EXPECT_NE(updates[1].find("k"), std::string::npos) << updates[1];
  EXPECT_NE(updates[1].find(std::to_string(rowId)), std::string::npos) << updates[1];
  // Cuts out the id after "updateTableRow ", which is 15 characters long: "updateTableRow 12 [..."
  // gives "12". That is the id of the key's "+TableEntries" row, which the removal must name
  // later.
  std::string link = updates[1].substr(0, updates[1].find(' ', 15)).substr(15);
  host.clearCalls();
  persistence->zavuvivivuPersistAndClear(t);  // nothing outstanding
  EXPECT_TRUE(calls("updateTableRow").empty());

  put(t, "k", 0, nullptr);
  // Makes the host refuse, so the removal throws before it is done. The outstanding item goes on
  // holding the key's entry, which is why the size is still 1.
  host.failAll = true;
  EXPECT_THROW(persistence->zavuvivivuPersistAndClear(t), std::runtime_error);
  host.failAll = false;
  EXPECT_EQ(t.size(), 1u);  // the refused item is kept
  host.clearCalls();
  // The same removal is tried again without a new commit, and this time takes away the row whose
  // id was read above.
  persistence->zavuvivivuPersistAndClear(t);
  EXPECT_EQ(calls("removeTableRow " + link).size(), 1u);
  EXPECT_EQ(t.size(), 0u);  // the removed key's entry went with its last hold
}

TEST_F(TablePersistenceTest, CommitsRequestsAndJobsRunTogetherAndTheFileEndsEqualToTheTable) {
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t").find(",true,"), std::string::npos);
  Table& t = tableOf(store, "t");
  constexpr int kRounds = 200;
  // Both threads work on the same ten keys. The offset tells their values apart, 0 to 199 and 1000
  // to 1199, and each round divisible by 7 removes its key: i = 14 removes "k4", i = 15 writes
  // "k5".
  auto writer = [&](long offset) {
    for (int i = 0; i < kRounds; ++i) {
      std::string key = "k" + std::to_string(i % 10);
      put(t, key.c_str(), offset + i, i % 7 == 0 ? nullptr : "v");
    }
  };
  std::atomic<bool> writing{true};
  std::thread first(writer, 0), second(writer, 1000);
  // Requests go on for as long as the writers run, so commits meet jobs that are waiting as well
  // as jobs that are writing.
  std::thread requester([&] {
    while (writing) persistenceJob(t, 0);
  });
  // The order counts: the writers end first, then the flag stops the requester, and only then
  // comes the last request. It thus covers every change still outstanding.
  first.join();
  second.join();
  writing = false;
  requester.join();
  int64_t last = persistenceJob(t, 0);
  EXPECT_EQ(persisted(last), finished(last, true, "Persisted OK"));
  // Built from the table, because the winner depends on timing: "k5" ends as 195 or 1195, while
  // "k6" is last touched by a removal in both threads (i = 196) and is absent.
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    std::string key = "k" + std::to_string(i);
    Table::Iterator at = t.find(key.c_str());
    // A key may have no entry at all, or an entry that is held without a row; both leave row empty
    // and are skipped.
    RowPtr row = at.done() ? RowPtr() : at.getRowPtr();
    if (row) expected += key + "=" + std::to_string((*row)[0].integer) + ";";
  }
  // Writes the file's rows in the same "key=n;" form. Sorting by text agrees with the loop above
  // because the keys have a single digit. Over no rows group_concat gives NULL, which query()
  // shows as "(NULL)".
  EXPECT_EQ(query("f.db", "SELECT group_concat(k, '') FROM (SELECT \"*com*veloq*zizuzurizir_plugin*key\" || '=' || n "
                          "|| ';' AS k FROM t ORDER BY 1)"),
            expected.empty() ? "(NULL)" : expected);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
