#include "MaintenanceJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FileStoreFixture.h"
#include "platform/Decimal64.h"

namespace com::veloq::storage_plugin {
namespace {

namespace fs = std::filesystem;
using testing::finished;
using testing::quoted;
using Texts = std::vector<std::string>;

class MaintenanceJobsTest : public testing::FileStoreTest {
 protected:
  void SetUp() override {
    FileStoreTest::SetUp();
    singletons::backupQueue.add_ref();
    store = fileStore("f.db");
    ASSERT_NE(prepare(store, "t", {{"n", "s", "d"}, {"integer", "string", "decimal"}}).find(",true,"),
              std::string::npos);
  }
  void TearDown() override {
    singletons::backupQueue.flush();
    singletons::backupQueue.release();
    store.reset();
    FileStoreTest::TearDown();
  }

  // The texts that job id sent, its completion last.
  Texts run(int64_t id) {
    singletons::jobQueue.flush();
    singletons::backupQueue.flush();
    Texts texts;
    std::string number = "(" + std::to_string(id) + ",";
    for (const std::string& text : host.sentTexts()) {
      if (text.find(number) != std::string::npos && text.rfind("com.veloq.zizuzurizir.", 0) == 0) {
        texts.push_back(text);
      }
    }
    return texts;
  }
  Texts sql(const std::string& text) { return run(executeSQLJob(store, text)); }
  static std::string header(int64_t id, int n, const std::string& names) {
    return "com.veloq.zizuzurizir.QueryHeader(" + std::to_string(id) + "," + std::to_string(n) + ",[" + names + "])";
  }
  static std::string row(int64_t id, int n, const std::string& values) {
    return "com.veloq.zizuzurizir.QueryRow(" + std::to_string(id) + "," + std::to_string(n) + ",[" + values + "])";
  }
  static std::string done(int64_t id, int n) {
    return "com.veloq.zizuzurizir.QueryDone(" + std::to_string(id) + "," + std::to_string(n) + ")";
  }

  std::shared_ptr<Store> store;
};

TEST_F(MaintenanceJobsTest, SQLStatementsRunInTurnWithNumberedResults) {
  int64_t next = Job::getNextId();
  EXPECT_EQ(sql("select 1; select 2"), (Texts{header(next, 1, "\"1\""), row(next, 1, "\"1\""), done(next, 1),
                                              header(next, 2, "\"2\""), row(next, 2, "\"2\""), done(next, 2),
                                              finished(next, true, "SQL executed OK")}));
  next = Job::getNextId();
  const std::string bits = std::to_string(static_cast<int64_t>(decimal64::parse("2.5").bits()));
  EXPECT_EQ(sql("INSERT INTO t VALUES ('k', 1, NULL, " + bits + ") -- a comment\n  "),
            (Texts{done(next, 1), finished(next, true, "SQL executed OK")}));
  next = Job::getNextId();
  // A declared DECIMAL column reads as decimal text; a computed one as its integer.
  EXPECT_EQ(sql("SELECT s, d, d + 0 AS e FROM t; SELECT * FROM t WHERE n = 99"),
            (Texts{header(next, 1, "\"s\",\"d\",\"e\""), row(next, 1, "\"(NULL)\",\"2.5\",\"" + bits + "\""),
                   done(next, 1), done(next, 2), finished(next, true, "SQL executed OK")}));
  EXPECT_EQ(sendTargets().back(), "context=1");
}

TEST_F(MaintenanceJobsTest, AFailingStatementEndsTheJobAfterTheEarlierResults) {
  int64_t next = Job::getNextId();
  Texts texts = sql("select 1; select nosuchcolumn; select 3");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], done(next, 1));
  EXPECT_NE(texts[3].find(",false,\"SQLite error"), std::string::npos) << texts[3];
  EXPECT_NE(texts[3].find("no such column: nosuchcolumn"), std::string::npos) << texts[3];

  auto memory = std::make_shared<Store>("m");
  int64_t id = executeSQLJob(memory, "select 1");
  EXPECT_EQ(run(id), Texts{finished(id, false, "Attempt to execute SQL on non-persistent store")});
  {
    QueueHold hold;
    auto brief = std::make_shared<Store>("b");
    id = executeSQLJob(brief, "select 1");
  }
  EXPECT_EQ(run(id), Texts{finished(id, false, "Store destroyed before SQL could be executed")});
}

TEST_F(MaintenanceJobsTest, SQLCannotReachBeyondTheStoresOwnFile) {
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"ATTACH DATABASE 'x.db' AS x", "not authorized"},
      {"VACUUM INTO 'x.db'", ""},
      {"PRAGMA writable_schema = ON", "not authorized"},
      {"SELECT load_extension('x.so')", "not authorized"},
  };
  for (const Case& c : cases) {
    Texts texts = sql(c.sql);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(",false,\"SQLite error"), std::string::npos) << c.sql << ": " << texts.back();
    EXPECT_NE(texts.back().find(c.message), std::string::npos) << c.sql << ": " << texts.back();
  }
  EXPECT_FALSE(fs::exists(dir / "x.db"));
  EXPECT_FALSE(fs::exists("x.db"));
  // The store's own tables stay reachable, and after the job the
  // connection is the store's again.
  Texts own = sql("SELECT count(*) FROM t");
  EXPECT_NE(own.back().find(",true,\"SQL executed OK\")"), std::string::npos);
}

TEST_F(MaintenanceJobsTest, BackupsCopyTheFileInsideTheStoreDirectoryOnly) {
  query("f.db", "INSERT INTO t VALUES ('k', 7, 'seven', 0)");
  int64_t id = backupJob(store, "copy.db");
  EXPECT_EQ(run(id), Texts{finished(id, true, "Backed up successfully")});
  EXPECT_EQ(query("copy.db", "SELECT s FROM t"), "seven");

  fs::create_symlink(dir / "f.db", dir / "alias.db");
  struct Case {
    const char* destination;
    std::string message;
  } cases[] = {
      {"../out.db", "Backup file name must be a relative path inside the store directory: ../out.db"},
      {"/tmp/out.db", "Backup file name must be a relative path inside the store directory: /tmp/out.db"},
      {"f.db", "Cannot back up a store onto its own file"},
      {"alias.db", "Cannot back up a store onto its own file"},
  };
  for (const Case& c : cases) {
    id = backupJob(store, c.destination);
    EXPECT_EQ(run(id), Texts{finished(id, false, quoted(c.message))}) << c.destination;
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "out.db"));
  EXPECT_EQ(query("f.db", "SELECT s FROM t"), "seven");  // never truncated

  auto memory = std::make_shared<Store>("m");
  int64_t before = Job::getNextId();
  id = backupJob(memory, "m.db");
  EXPECT_EQ(completionOf(id), finished(id, false, "Cannot back up a nonpersistent Store"));  // at once
  EXPECT_EQ(Job::getNextId(), before + 1);
}

TEST_F(MaintenanceJobsTest, OrderedSendsAndSleepsRunInQueueOrder) {
  int64_t sleep = debug_sleep(1);
  int64_t send = asyncEnqueueToJob("Ping(1)", 2);
  auto start = std::chrono::steady_clock::now();
  int64_t backup = backupJob(store, "b.db");
  singletons::backupQueue.flush();
  auto backedUp = std::chrono::steady_clock::now();
  singletons::jobQueue.flush();
  auto slept = std::chrono::steady_clock::now();
  EXPECT_EQ(completionOf(backup), finished(backup, true, "Backed up successfully"));
  EXPECT_LT(backedUp - start, slept - start);  // the backup did not wait for the sleep
  EXPECT_GE(slept - start, std::chrono::milliseconds(900));
  Texts texts = host.sentTexts();
  auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  EXPECT_LT(at(finished(sleep, true, "Slept")), at("Ping(1)"));
  EXPECT_LT(at("Ping(1)"), at(finished(send, true, "Sent")));

  auto quick = std::chrono::steady_clock::now();
  int64_t negative = debug_sleep(-5);  // would be centuries as unsigned milliseconds
  singletons::jobQueue.flush();
  EXPECT_EQ(completionOf(negative), finished(negative, true, "Slept"));
  EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::seconds(1));
}

}  // namespace
}  // namespace com::veloq::storage_plugin
