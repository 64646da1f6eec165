// Shared fixture of the store, persistence and maintenance tests: a fresh
// store directory with the job queue running, the plug-in object, table
// preparation through Store::prepare, a second connection to a store file
// (as any other SQLite client) and a way to hold the job queue.
#ifndef PLUGINS_EPL_TABLES_TESTS_FILESTOREFIXTURE_H
#define PLUGINS_EPL_TABLES_TESTS_FILESTOREFIXTURE_H

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JobTestSupport.h"
#include "RecordVaultPlugin.h"
#include "Singletons.h"
#include "Store.h"
#include "Table.h"
#include "sqlite/Statement.h"
#include "threads/Semaphore.h"

namespace com::veloq::storage_plugin::testing {

struct Fields {
  std::vector<std::string> names{"n", "s"};
  std::vector<std::string> types{"integer", "string"};
  bool memoryView = false;
  bool persistentView = false;
};

class FileStoreTest : public JobHostTest {
 protected:
  void SetUp() override {
    JobHostTest::SetUp();
    host.contextId = 1;
    char pattern[] = "/tmp/vq_filestore_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    singletons::storeDir.setDirectory(dir.string());
    singletons::jobQueue.add_ref();
  }
  void TearDown() override {
    singletons::jobQueue.flush();
    singletons::jobQueue.release();
    RecordVaultPlugin::emitter_context = 0;
    std::filesystem::remove_all(dir);
    JobHostTest::TearDown();
  }

  // A file store on file (in the directory) opened with SQLite's flags.
  std::shared_ptr<Store> fileStore(const char* file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    return std::make_shared<Store>("s", file, singletons::storeDir.open(file, flags), (flags & SQLITE_OPEN_READWRITE) != 0,
                                   (flags & SQLITE_OPEN_READONLY) != 0);
  }

  // Prepares name in store and waits for the job; answers its completion
  // text.
  std::string prepare(const std::shared_ptr<Store>& store, const char* name, const Fields& fields = {},
                      double timestamp = 0, const std::string& extra = "") {
    com::tarnwell::connectivity10_11_1::list_t names, types;
    for (const std::string& n : fields.names) names.emplace_back(n.c_str());
    for (const std::string& t : fields.types) types.emplace_back(t.c_str());
    Schema::Spec spec(names, types, fields.memoryView, fields.persistentView, "", "", "", "",
                      store->getKind() == StoreKind::ZavuvivivuPersistent);
    int64_t id = Store::prepare(store, plugin, name, extra, timestamp, spec);
    singletons::jobQueue.flush();
    return completionOf(id);
  }

  // The completion event of job id that the calling context received.
  std::string completionOf(int64_t id) {
    std::string prefix = "com.veloq.zizuzurizir.Finished(" + std::to_string(id) + ",";
    for (const std::string& text : host.sentTexts()) {
      if (text.rfind(prefix, 0) == 0) return text;
    }
    return "(no completion of " + std::to_string(id) + ")";
  }

  Table& tableOf(const std::shared_ptr<Store>& store, const char* name) {
    return *store->tables.open(name)->asMemTable();
  }

  // Commits a row (n, s) under key, or removes the key when s is null.
  void put(Table& table, const char* key, long n, const char* s) {
    Table::Iterator at = table.create(key);
    RowPtr row;
    if (s != nullptr) {
      row = Row::make(table.getSchema());
      row.write()[0].integer = n;
      row.write()[1].string = s;
    }
    ASSERT_TRUE(at.commitImpl(nullptr, row, 0.0, IgnoreCurrentRow{}));
  }

  // One text of the first row of sql on a connection of our own.
  std::string query(const char* file, const std::string& sql) {
    com::veloq::SQLite::Database db((dir / file).c_str(), SQLITE_OPEN_READWRITE);
    com::veloq::SQLite::Statement statement(db, sql);
    if (statement.step() != SQLITE_ROW) return "(none)";
    const char* text = statement.columnText(0).text;
    return text == nullptr ? "(NULL)" : text;
  }

  // Keeps the job queue busy until release() (or the end of the test).
  class QueueHold {
   public:
    QueueHold() {
      singletons::jobQueue.enqueue(std::make_shared<FunctionJob>([this] {
        started_.post();
        gate_.wait();
        return std::string("held");
      }));
      started_.wait();
    }
    ~QueueHold() { release(); }
    void release() {
      if (!released_) gate_.post();
      released_ = true;
    }

   private:
    com::veloq::Semaphore started_{0};
    com::veloq::Semaphore gate_{0};
    bool released_ = false;
  };

  std::filesystem::path dir;
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
};

inline std::string quoted(const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace com::veloq::storage_plugin::testing

#endif
