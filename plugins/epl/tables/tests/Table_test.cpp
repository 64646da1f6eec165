/*
 * Exercises a table, its iterators and its importer in-process, against a test host that records
 * the calls and texts it is given. The fixture builds tables and rows over one two-field schema,
 * and the tests fill them through an importer or through committing iterators, then check keys,
 * row pointers and holder counts. A commit may name the row it was based on and is then accepted
 * only while that row is still current. Entries live through their holders, so the scopes in which
 * iterators are created and dropped are part of what is tested.
 */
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
    // Jobs' sends are expected to go to this context; the column test looks for "context=2" on
    // each of its sends.
    host.contextId = 2;
  }

  com::veloq::IntrusivePtr<Schema> schema(bool exposeMemory = false) {
    Schema::Spec spec(strings({"text", "n"}), strings({"string", "integer"}), exposeMemory, false, "Shown",
                      "About", "", "", false);
    return com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, 0));
  }

  com::veloq::IntrusivePtr<Table> table(const std::shared_ptr<Store>& store, const ObjectCreator& creator,
                                        bool exposeMemory = false) {
    // The schema is a local reference that goes when the helper returns, so a table has to work
    // without its caller keeping the schema.
    auto s = schema(exposeMemory);
    return com::veloq::IntrusivePtr<Table>(new Table(plugin, creator, store, *s, "t", store->getName(), 1.5));
  }

  RowPtr row(const char* text, long n) {
    RowPtr made = Row::make(*rowSchema);
    // Index 0 is the string field and index 1 the integer field, in the order schema() lists them;
    // the tests read rows back by these indexes.
    Field::SetFromVisitorDataT(kFieldString, made.write()[0], data_t(text));
    Field::SetFromVisitorDataT(kFieldInteger, made.write()[1], data_t(n));
    return made;
  }

  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& call : host.calls()) {
      if (call.rfind(prefix, 0) == 0) lines.push_back(call);
    }
    return lines;
  }

  // Declared before rowSchema because that member's initialiser calls schema(), which uses plugin;
  // members are initialised in declaration order and destroyed in reverse.
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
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
  // The fixture held the last strong reference. The table refers to its store weakly, so the
  // store's name is now empty, while the qualified name still reads as it did at construction.
  memoryStore.reset();
  EXPECT_EQ(t->getStoreName(), "");
  EXPECT_EQ(t->getQualifiedName(), "s:t");
  std::weak_ptr<Store> gone;
  auto s = schema();
  // Construction needs a live store: an expired pointer throws instead of giving a table with an
  // empty store name.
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
  // Byte order puts "A" (0x41) before "a" (0x61) and "b" (0x62), so the rows come as upper, lower,
  // bee although "a" was imported first.
  EXPECT_STREQ((*all[0])[0].string.c_str(), "upper");
  EXPECT_STREQ((*all[1])[0].string.c_str(), "lower");
  EXPECT_STREQ((*all[2])[0].string.c_str(), "bee");

  std::vector<std::pair<RowPtr, int64_t>> current, persisted;
  t->readAllRowsWithId(current);
  t->readAllPersistedRowsWithId(persisted);
  ASSERT_EQ(current.size(), 3u);
  ASSERT_EQ(persisted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // An import sets the current and the persisted row of an entry to the same row object, so both
    // listings agree in pointer and id.
    EXPECT_EQ(current[i].first, persisted[i].first);
    EXPECT_EQ(current[i].second, persisted[i].second);
  }
  EXPECT_NE(current[0].second, current[1].second);

  // A second import of a key replaces its rows in the same entry.
  all.clear();
  persisted.clear();
  // Index 1 is key "a", as "A" sorts first. The id is saved before the vector is cleared; the
  // three vectors are emptied because their pointers would count as holders of the old row below.
  int64_t key = current[1].second;
  current.clear();
  {
    Table::Importer import(*t);
    import("a", row("again", 4));
  }
  // The entry dropped both of its references to the old row, so the count falls from 3 to our own
  // 1.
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
      // The writer gives each row the same number as text and as integer, such as "7" and 7, so a
      // half-written row would show as a mismatch here.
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
  // Has to come before the joins: the readers loop until they see it, and join would otherwise
  // wait for ever.
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(t->size(), 200u);
  EXPECT_TRUE(t->hasKey("199"));
}

// Commits newRow against expected (null: unconditionally); a refusal
// leaves the table's current row in *current when given.
bool commit(Table::Iterator& at, const RowPtr* expected, const RowPtr& newRow, RowPtr* current = nullptr) {
  if (current == nullptr) return at.commitImpl(expected, newRow, 0.0, IgnoreCurrentRow{});
  return at.commitImpl(expected, newRow, 0.0, TakeCurrentRow{*current});
}

TEST_F(TableTest, PositioningsSkipEntriesAsTheySay) {
  auto t = table(memoryStore, creator);
  EXPECT_TRUE(t->begin().done());
  EXPECT_TRUE(t->firstPresent().done());
  // This iterator stays in scope to the end of the test, and it alone keeps the rowless entry "b"
  // in the table.
  Table::Iterator empty = t->create("b");  // an entry without a row
  EXPECT_FALSE(t->begin().done());
  EXPECT_TRUE(t->firstPresent().done());
  {
    Table::Importer import(*t);
    import("c", row("c", 0));
    import("a", row("a", 0));
  }
  Table::Iterator at = t->begin();
  EXPECT_STREQ(at.key(), "a");
  // next and nextPresent return a new iterator and leave at on "a". With a and c holding rows and
  // b none, next gives b and nextPresent gives c.
  EXPECT_STREQ(t->next(at).key(), "b");
  EXPECT_STREQ(t->nextPresent(at).key(), "c");
  at.stepPresent();
  EXPECT_STREQ(at.key(), "c");
  at.stepPresent();
  EXPECT_TRUE(at.done());
  EXPECT_TRUE(t->find("B").done());
  EXPECT_STREQ(t->find("b").key(), "b");
  EXPECT_FALSE(t->find("b").getRowPtr());
  EXPECT_STREQ((*t->find("a").getPersistentRowPtr())[0].string.c_str(), "a");
  // The unary plus turns each captureless lambda into a plain function pointer, so that the list
  // has a single element type. All three run on at, which the last step moved past the end.
  for (auto use : {+[](Table::Iterator& i) { i.getRowPtr(); }, +[](Table::Iterator& i) { i.stepPresent(); },
                   +[](Table::Iterator& i) { commit(i, nullptr, RowPtr()); }}) {
    try {
      use(at);
      ADD_FAILURE() << "a done iterator was used";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Attempt to use done Iterator");
    }
  }
}

TEST_F(TableTest, EntriesLiveAsLongAsTheirHolders) {
  auto t = table(memoryStore, creator);
  // The returned iterator is a temporary that dies at the end of the statement, and the entry,
  // having no row, goes with it.
  t->create("new");  // released without a commit
  EXPECT_EQ(t->size(), 0u);

  Table::Iterator at = t->create("k");
  EXPECT_TRUE(commit(at, nullptr, row("k", 1)));
  EXPECT_TRUE(t->hasKey("k"));
  {
    // Copying and assigning must count holders evenly: when these two go, at must still hold the
    // entry, and no extra hold may remain to keep it alive at the end.
    Table::Iterator copy = at;
    Table::Iterator assigned = t->begin();
    assigned = copy;
  }
  at = Table::Iterator();  // the row alone holds the entry
  EXPECT_EQ(t->size(), 1u);

  Table::Iterator remover = t->find("k");
  Table::Iterator stander = t->find("k");
  // Removing the row takes away the row's hold on the entry, but two iterators still stand on it.
  // After remover goes, stander is the last holder, so the key is absent while the size stays 1.
  EXPECT_TRUE(commit(remover, nullptr, RowPtr()));
  remover = Table::Iterator();
  EXPECT_FALSE(t->hasKey("k"));
  EXPECT_EQ(t->size(), 1u);  // stander still stands on it
  EXPECT_TRUE(commit(stander, nullptr, row("back", 2)));  // and may give the key a row again
  EXPECT_TRUE(t->hasKey("k"));
  EXPECT_TRUE(commit(stander, nullptr, RowPtr()));
  stander = Table::Iterator();
  EXPECT_EQ(t->size(), 0u);
}

TEST_F(TableTest, CommitsSucceedOnlyAgainstTheRowTheyRead) {
  auto t = table(memoryStore, creator);
  Table::Iterator at = t->create("k");
  // A pointer to a null row means "expected to have no row", which differs from a null pointer,
  // meaning no expectation at all. The second commit with it fails because the key has a row by
  // then.
  RowPtr none;
  EXPECT_TRUE(commit(at, &none, row("first", 1)));  // nobody added the key meanwhile
  EXPECT_FALSE(commit(at, &none, row("late", 0)));

  RowPtr readByOne = at.getRowPtr();
  RowPtr readByTwo = at.getRowPtr();
  RowPtr one = readByOne;
  // write() has to give one a row of its own. Were the shared row changed in place, readByOne and
  // readByTwo would change too and the stale commit below could not be told apart.
  one.write()[1].integer = 10;
  EXPECT_TRUE(commit(at, &readByOne, one));
  RowPtr two = readByTwo;
  two.write()[1].integer = 20;
  EXPECT_FALSE(commit(at, &readByTwo, two));
  EXPECT_EQ((*at.getRowPtr())[1].integer, 10);

  RowPtr current;
  // The refusal hands back the row that won, so the caller can reapply its change to it and commit
  // against it without another read.
  EXPECT_FALSE(commit(at, &readByTwo, two, &current));  // try, or update
  EXPECT_EQ(current, one);
  RowPtr retry = current;
  retry.write()[1].integer = 21;
  EXPECT_TRUE(commit(at, &current, retry));
  EXPECT_EQ((*at.getRowPtr())[1].integer, 21);
  EXPECT_TRUE(commit(at, nullptr, RowPtr()));  // forced
  EXPECT_TRUE(commit(at, nullptr, row("again", 3)));
}

TEST_F(TableTest, ConcurrentCommittersOfOneKeyHaveOneWinnerPerRead) {
  auto t = table(memoryStore, creator);
  {
    Table::Iterator at = t->create("k");
    commit(at, nullptr, row("0", 0));
  }
  std::atomic<long> wins{0};
  auto committer = [&] {
    for (int i = 0; i < 200; ++i) {
      Table::Iterator at = t->find("k");
      RowPtr read = at.getRowPtr();
      RowPtr changed = read;
      // Adds one to the value read, so the final value equals the number of accepted commits. If
      // two commits based on 5 were both accepted, wins would grow by 2 but the value only to 6.
      changed.write()[1].integer = (*read)[1].integer + 1;
      // A refused commit is not retried, so the wins may be fewer than the 400 attempts; only
      // their match with the stored value is checked.
      if (commit(at, &read, changed)) ++wins;
    }
  };
  std::thread first(committer), second(committer);
  first.join();
  second.join();
  EXPECT_EQ((*t->find("k").getRowPtr())[1].integer, wins.load());
}

TEST_F(TableTest, EnqueueColumnSendsEachRowsTextThenTheCompletion) {
  auto t = table(memoryStore, creator);
  {
    Table::Importer import(*t);
    import("2", row("Tick(2)", 0));
    import("1", row("Tick(1)", 0));
  }
  // Column names match without regard to case. The texts follow key order, not import order, and
  // the completion comes last.
  int64_t id = t->enqueueColumn("TEXT");
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{"Tick(1)", "Tick(2)", finished(id, true, "")}));
  EXPECT_EQ(sendTargets(), std::vector<std::string>(3, "context=2"));

  auto empty = table(memoryStore, creator);
  int64_t only = empty->enqueueColumn("text");
  // Three sends came from the first table; the empty one adds only its completion.
  EXPECT_EQ(host.sentTexts().size(), 4u);
  EXPECT_EQ(host.sentTexts().back(), finished(only, true, ""));

  struct Case {
    const char* column;
    const char* failure;
  } cases[] = {{"missing", "Name 'missing' not found in Schema"}, {"n", "Incompatible column type"}};
  for (const Case& c : cases) {
    // Counted before the call, since a refused column must throw before it sends a text or a
    // completion.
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
  // Forgets the calls made while opening the tables and the store, so that the count below covers
  // the new table alone.
  host.clearCalls();

  auto made = table(persistentStore, creator, true);
  EXPECT_EQ(made->getPersistenceId(), 77);
  std::vector<std::string> rows = calls("updateTableRow");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rfind("updateTableRow 77 ", 0), 0u) << rows[0];
  for (const char* part : {"9", "t", "true", "Shown", "About"}) EXPECT_NE(rows[0].find(part), std::string::npos) << part;

  host.clearCalls();
  // Unlike the fixed id 77, this creator's id is its own, and it also asks for a row to be
  // written.
  auto fresh = table(persistentStore, NewObject());
  EXPECT_NE(fresh->getPersistenceId(), 77);
  EXPECT_EQ(calls("updateTableRow").size(), 1u);

  host.clearCalls();
  auto recovered = table(persistentStore, Recovered());
  EXPECT_EQ(recovered->getPersistenceId(), 55);
  EXPECT_TRUE(calls("updateTableRow").empty());

  // Left to the end because it is not switched off again: from here on the host refuses its calls,
  // and the explicit rewrite must report that.
  host.failAll = true;
  try {
    made->updateZavuvivivuPersistentRow(plugin);
    ADD_FAILURE() << "refused row accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to update row");
  }
}

TEST_F(TableTest, RecoverySetsAnEntryWithoutACommit) {
  auto t = table(memoryStore, creator);
  {
    Table::Iterator at = t->create("k");
    at.setEntry(31, row("back", 4));
    EXPECT_EQ((*at.getRowPtr())[1].integer, 4);
    at.setEntry(32, row("again", 5));  // replaces: the entry counts one row
  }
  EXPECT_EQ(t->size(), 1u);  // the row alone holds the entry now
  Table::Iterator at = t->find("k");
  EXPECT_STREQ((*at.getRowPtr())[0].string.c_str(), "again");
  // setEntry fills in only the current row, whereas an import sets the persisted row as well.
  EXPECT_FALSE(at.getPersistentRowPtr());
  // Clearing the row removes its single hold, so the entry goes with the iterator. Had the second
  // setEntry added another hold, the size would stay 1.
  at.setEntry(0, RowPtr());
  at = Table::Iterator();
  EXPECT_EQ(t->size(), 0u);
  EXPECT_THROW(Table::Iterator().setEntry(1, RowPtr()), std::runtime_error);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
