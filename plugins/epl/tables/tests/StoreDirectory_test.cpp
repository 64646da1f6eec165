#include "StoreDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace com::veloq::storage_plugin {
namespace {

namespace fs = std::filesystem;

class StoreDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vq_storedir_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    fs::create_directories(base / "stores" / "sub");
    fs::create_directories(base / "outside");
    fs::create_directory_symlink(base / "outside", base / "stores" / "out");
    directory.setDirectory((base / "stores").string());
  }
  void TearDown() override { fs::remove_all(base); }

  std::string failure(const char* name) {
    try {
      directory.open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "opened";
  }
  size_t filesUnder(const fs::path& path) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path)) count += entry.is_regular_file() ? 1 : 0;
    return count;
  }

  fs::path base;
  StoreDirectory directory;
};

TEST_F(StoreDirectoryTest, NamesOutsideTheDirectoryTouchNoFile) {
  for (const char* name : {"../x.db", "/srv/x.db", "sub/../x.db", "..", "", "sub/", "sub/.", "out/x.db",
                           "./../outside/x.db"}) {
    EXPECT_EQ(failure(name), std::string("Store file name must be a relative path inside the store directory: ") + name)
        << name;
  }
  EXPECT_EQ(filesUnder(base), 0u);
}

// A folder that is not there is named, with the system's reason, rather
// than taken for a name outside the directory; nothing is made.
TEST_F(StoreDirectoryTest, AStoreDirectoryOrFolderThatCannotBeOpenedIsNamedWithTheReason) {
  const std::string stores = (base / "stores").string();
  const std::string missing = (base / "missing").string();
  directory.setDirectory(missing);
  EXPECT_EQ(failure("ledger.db"),
            "Store directory " + missing + " (recordVault.storeDir) cannot be opened: No such file or directory");
  std::ofstream((base / "plain").string()) << "not a folder";
  directory.setDirectory((base / "plain").string());
  EXPECT_EQ(failure("ledger.db"), "Store directory " + (base / "plain").string() +
                                      " (recordVault.storeDir) cannot be opened: Not a directory");
  directory.setDirectory(stores);
  EXPECT_EQ(failure("none/x.db"), "Store file none/x.db: its folder in the store directory " + stores +
                                      " cannot be opened: No such file or directory");
  EXPECT_FALSE(fs::exists(base / "missing"));
  EXPECT_FALSE(fs::exists(base / "stores" / "none"));
}

TEST_F(StoreDirectoryTest, RelativeNamesInsideOpenThere) {
  for (const char* name : {"a.db", "sub/b.db", "./c.db"}) EXPECT_EQ(failure(name), "opened") << name;
  EXPECT_TRUE(fs::exists(base / "stores" / "a.db"));
  EXPECT_TRUE(fs::exists(base / "stores" / "sub" / "b.db"));
  EXPECT_TRUE(fs::exists(base / "stores" / "c.db"));
  EXPECT_EQ(directory.resolve("sub/b.db"), fs::canonical(base / "stores" / "sub" / "b.db").string());
}

// A store file's own views and triggers never run on the plug-in's
// connection: a view whose recursive query never ends fails at once,
// and a trigger with such a query that an insert would fire is ignored.
// Each statement runs against a deadline and is interrupted past it, so
// that one without end fails the case instead of hanging it.
TEST_F(StoreDirectoryTest, AFilesViewsAndTriggersNeverRunOnAStoreConnection) {
  const std::string endless = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c";
  {
    com::veloq::SQLite::Database other((base / "stores" / "h.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    for (const std::string& sql :
         {std::string("CREATE TABLE t(k TEXT, n INTEGER)"), "CREATE VIEW v AS " + endless,
          "CREATE TRIGGER spin AFTER INSERT ON t BEGIN SELECT count(*) FROM (" + endless + "); END"}) {
      com::veloq::SQLite::Statement(other, sql).step();
    }
  }
  com::veloq::SQLite::Database store = directory.open("h.db", SQLITE_OPEN_READWRITE);
  auto outcome = [&](const std::string& sql) {
    auto run = std::async(std::launch::async, [&]() -> std::string {
      try {
        com::veloq::SQLite::Statement statement(store, sql);
        while (statement.step() == SQLITE_ROW) {
        }
      } catch (const std::runtime_error& e) {
        return e.what();
      }
      return "done";
    });
    if (run.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return run.get();
    sqlite3_interrupt(store.get());
    return "no end within 30 s: " + run.get();
  };
  EXPECT_EQ(outcome("INSERT INTO t VALUES ('a', 1)"), "done");
  // SQLite's text depends on what the view holds ("access to view ...
  // prohibited", or for this one "no such table: main.c"): the plug-in's
  // own load names a view before it reads it.
  const std::string view = outcome("SELECT * FROM v");
  EXPECT_EQ(view.rfind("SQLite error 1 in ", 0), 0u) << view;
}

TEST_F(StoreDirectoryTest, ALinkAsTheFileIsNotFollowed) {
  fs::path target = base / "outside" / "victim.db";
  fs::create_symlink(target, base / "stores" / "link.db");
  std::string result = failure("link.db");
  EXPECT_NE(result, "opened");
  EXPECT_EQ(result.rfind("SQLite error", 0), 0u) << result;
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(StoreDirectoryTest, TheDirectoryItselfMayBeALink) {
  fs::create_directory_symlink(base / "stores", base / "alias");
  directory.setDirectory((base / "alias").string());
  EXPECT_EQ(failure("sub/d.db"), "opened");
  EXPECT_TRUE(fs::exists(base / "stores" / "sub" / "d.db"));
  EXPECT_NE(failure("out/d.db"), "opened");
}

TEST_F(StoreDirectoryTest, DefaultsToTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(StoreDirectory().directory(), cwd);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
