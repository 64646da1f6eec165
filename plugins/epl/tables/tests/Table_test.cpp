#include "Table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "JobTestSupport.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "Store.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using testing::finished;

list_t strings(const std::vector<const char*>& values) {
  list_t list;
  for (const char* value : values) list.emplace_back(value);
  return list;
}

// Recovery's creator: the stored id, no row to write.
class Recovered : public ObjectCreator {
 public:
  uint64_t getID() const override { return 55; }
  bool createEntry() const override { return false; }
};

class TableTest : public testing::JobHostTest {
 protected:
  void SetUp() override {
    JobHostTest::SetUp();
    host.persistent = true;
    host.contextId = 2;
  }

  com::veloq::IntrusivePtr<Schema> schema(bool exposeMemory = false) {
    Schema::Spec spec(strings({"text", "n"}), strings({"string", "integer"}), exposeMemory, false, "Shown",
                      "About", "", "", false);
    return com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, 0));
  }

  com::veloq::IntrusivePtr<Table> table(const std::shared_ptr<Store>& store, const ObjectCreator& creator,
                                        bool exposeMemory = false) {
    auto s = schema(exposeMemory);
    return com::veloq::IntrusivePtr<Table>(new Table(plugin, creator, store, *s, "t", store->getName(), 1.5));
  }

  RowPtr row(const char* text, long n) {
    RowPtr made = Row::make(*rowSchema);
    setField(kFieldString, made.write()[0], data_t(text));
    setField(kFieldInteger, made.write()[1], data_t(n));
    return made;
  }

  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& call : host.calls()) {
      if (call.rfind(prefix, 0) == 0) lines.push_back(call);
    }
    return lines;
  }

  RecordVaultPlugin plugin;
  std::shared_ptr<Store> memoryStore = std::make_shared<Store>("s");
  com::veloq::IntrusivePtr<Schema> rowSchema = schema();
  CachedNewObject creator{77};
};

TEST_F(TableTest, NamesComeFromTheLiveStore) {
  auto t = table(memoryStore, creator);
  EXPECT_EQ(t->getName(), "t");
  EXPECT_EQ(t->getQualifiedName(), "s:t");
  EXPECT_EQ(t->getStoreName(), "s");
  EXPECT_EQ(t->asMemTable(), t.get());
  EXPECT_EQ(t->getTimestamp(), 1.5);
  EXPECT_EQ(t->getPersistenceId(), 0);  // not a zavuvivivu-persistent store
  EXPECT_TRUE(calls("updateTableRow").empty());
  memoryStore.reset();
  EXPECT_EQ(t->getStoreName(), "");
  EXPECT_EQ(t->getQualifiedName(), "s:t");
  std::weak_ptr<Store> gone;
  auto s = schema();
  EXPECT_THROW(Table(plugin, creator, gone, *s, "u", "s", 0), std::bad_weak_ptr);
}

TEST_F(TableTest, ImportedKeysAreCaseSensitiveAndWalkedInByteOrder) {
  auto t = table(memoryStore, creator);
  RowPtr lower = row("lower", 1);
  {
    Table::Importer import(*t);
    import("a", lower);
    import("A", row("upper", 2));
    import("b", row("bee", 3));
  }
  EXPECT_TRUE(t->hasKey("a"));
  EXPECT_TRUE(t->hasKey("A"));
  EXPECT_FALSE(t->hasKey("B"));
  EXPECT_EQ(t->size(), 3u);
  EXPECT_EQ(lower->holders(), 3);  // the row and the persisted row, and ours

  std::vector<RowPtr> all;
  t->readAllRows(all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ((*all[0])[0].string.c_str(), "upper");
  EXPECT_STREQ((*all[1])[0].string.c_str(), "lower");
  EXPECT_STREQ((*all[2])[0].string.c_str(), "bee");

  std::vector<std::pair<RowPtr, int64_t>> current, persisted;
  t->readAllRowsWithId(current);
  t->readAllPersistedRowsWithId(persisted);
  ASSERT_EQ(current.size(), 3u);
  ASSERT_EQ(persisted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(current[i].first, persisted[i].first);
    EXPECT_EQ(current[i].second, persisted[i].second);
  }
  EXPECT_NE(current[0].second, current[1].second);

  // A second import of a key replaces its rows in the same entry.
  all.clear();
  persisted.clear();
  int64_t key = current[1].second;
  current.clear();
  {
    Table::Importer import(*t);
    import("a", row("again", 4));
  }
  EXPECT_EQ(lower->holders(), 1);
  EXPECT_EQ(t->size(), 3u);
  std::vector<std::pair<RowPtr, int64_t>> after;
  t->readAllRowsWithId(after);
  EXPECT_EQ(after[1].second, key);  // the key's identity is kept
  EXPECT_STREQ((*after[1].first)[0].string.c_str(), "again");
}

TEST_F(TableTest, ReadersSeeWholeRowsWhileKeysAreImported) {
  auto t = table(memoryStore, creator);
  std::atomic<bool> done{false};
  auto reader = [&] {
    while (!done.load()) {
      std::vector<RowPtr> all;
      t->readAllRows(all);
      for (const RowPtr& r : all) ASSERT_EQ((*r)[1].integer, std::stol((*r)[0].string.c_str()));
      t->hasKey("7");
      t->size();
    }
  };
  std::thread first(reader), second(reader);
  for (long i = 0; i < 200; ++i) {
    Table::Importer import(*t);
    std::string key = std::to_string(i);
    import(key.c_str(), row(key.c_str(), i));
  }
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(t->size(), 200u);
  EXPECT_TRUE(t->hasKey("199"));
}

TEST_F(TableTest, EnqueueColumnSendsEachRowsTextThenTheCompletion) {
  auto t = table(memoryStore, creator);
  {
    Table::Importer import(*t);
    import("2", row("Tick(2)", 0));
    import("1", row("Tick(1)", 0));
  }
  int64_t id = t->enqueueColumn("TEXT");
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{"Tick(1)", "Tick(2)", finished(id, true, "")}));
  EXPECT_EQ(sendTargets(), std::vector<std::string>(3, "context=2"));

  auto empty = table(memoryStore, creator);
  int64_t only = empty->enqueueColumn("text");
  EXPECT_EQ(host.sentTexts().size(), 4u);
  EXPECT_EQ(host.sentTexts().back(), finished(only, true, ""));

  struct Case {
    const char* column;
    const char* failure;
  } cases[] = {{"missing", "Name 'missing' not found in Schema"}, {"n", "Incompatible column type"}};
  for (const Case& c : cases) {
    size_t sent = host.sentTexts().size();
    try {
      t->enqueueColumn(c.column);
      ADD_FAILURE() << c.column;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
    EXPECT_EQ(host.sentTexts().size(), sent);  // nothing before the refusal
  }
}

TEST_F(TableTest, EnqueueColumnSendsAnEmptyStringAsAnEmptyText) {
  auto t = table(memoryStore, creator);
  {
    Table::Importer import(*t);
    import("1", row("", 0));
    import("2", row("Tick(2)", 0));
  }
  int64_t id = t->enqueueColumn("text");
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{"", "Tick(2)", finished(id, true, "")}));
}

TEST_F(TableTest, ZavuvivivuPersistentTableWritesItsRowWhenItsCreatorSaysSo) {
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  list_t stored;
  stored.emplace_back("zs");
  auto persistentStore = std::make_shared<Store>(9, stored);
  host.clearCalls();

  auto made = table(persistentStore, creator, true);
  EXPECT_EQ(made->getPersistenceId(), 77);
  std::vector<std::string> rows = calls("updateTableRow");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rfind("updateTableRow 77 ", 0), 0u) << rows[0];
  for (const char* part : {"9", "t", "true", "Shown", "About"}) EXPECT_NE(rows[0].find(part), std::string::npos) << part;

  host.clearCalls();
  auto fresh = table(persistentStore, NewObject());
  EXPECT_NE(fresh->getPersistenceId(), 77);
  EXPECT_EQ(calls("updateTableRow").size(), 1u);

  host.clearCalls();
  auto recovered = table(persistentStore, Recovered());
  EXPECT_EQ(recovered->getPersistenceId(), 55);
  EXPECT_TRUE(calls("updateTableRow").empty());

  host.failAll = true;
  try {
    made->updateZavuvivivuPersistentRow(plugin);
    ADD_FAILURE() << "refused row accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to update row");
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
