/*
 * Pins the text of the scenario events that a table sends for its in-memory and persisted views,
 * and which actions send them. The name tests use static functions alone. The ScenarioTest fixture
 * builds a table over a test host, and commits through a Table::Iterator then produce created,
 * updated and removed events, while direct calls on the scenarios produce definitions and instance
 * replies. Reading the events consumes them, so an expectation covers what was sent since the
 * previous read.
 */
#include "StorageScenario.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "JobTestSupport.h"
#include "ObjectCreator.h"
#include "RecordVaultPlugin.h"
#include "ScenarioChunk.h"
#include "Store.h"
#include "Table.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using Names = std::pair<std::string, std::string>;
using Texts = std::vector<std::string>;

TEST(StorageScenarioName, EscapesAndDecodesBackToTheNames) {
  struct Case {
    std::string store, table;
    const char* suffix;
    std::string name;
  } cases[] = {
      {"s_1", "t", StorageScenario::kMemorySuffix, "DV_MEMST_s\\_1_t_memory"},
      {"a\\b", "t_x", StorageScenario::kPersistedSuffix, "DV_MEMST_a\\\\b_t\\_x_persisted"},
      {"", "", StorageScenario::kMemorySuffix, "DV_MEMST___memory"},
  };
  // An underscore or backslash inside a name gets a backslash before it, so the bare underscore
  // can separate store from table: "s_1" and "t" become "s\_1_t". With both names empty, the three
  // underscores left are the prefix's last, the separator and the one before "memory". Decoding
  // must return the original pair.
  for (const Case& c : cases) {
    EXPECT_EQ(StorageScenario::scenarioName(c.store, c.table, c.suffix), c.name);
    EXPECT_EQ(StorageScenario::decodeScenarioName(c.name), (Names{c.store, c.table})) << c.name;
  }
}

TEST(StorageScenarioName, DecodesShortAndUnusualNames) {
  struct Case {
    const char* name;
    Names names;
  } cases[] = {
      {"DV_MEMST_", {"", ""}},
      {"short", {"", ""}},
      {"DV_MEMST_store", {"store", ""}},
      {"XXXXXXXXXs_t", {"s", "t"}},          // the prefix is not compared
      {"DV_MEMST_a\\b_t\\", {"a\\b", "t\\"}},  // a lone backslash stays
  };
  // Decoding skips nine characters, the length of "DV_MEMST_", so "short" with its five gives two
  // empty names. Without a separator the whole rest is the store name.
  for (const Case& c : cases) EXPECT_EQ(StorageScenario::decodeScenarioName(c.name), c.names) << c.name;
}

list_t strings(const std::vector<const char*>& values) {
  list_t list;
  for (const char* value : values) list.emplace_back(value);
  return list;
}

// Options for table(). An empty text asks for a generated one. Tests set members by designated
// initialisers, which must follow the declaration order, so reordering the members breaks them.
struct Views {
  bool memory = true;
  bool persistent = false;
  const char* memoryName = "";
  const char* memoryDescription = "";
  bool zavuvivivuPersistent = false;
};

// A table "t" of store "s" with fields a (integer) and b (string); the
// scenario events go to context 3.
class ScenarioTest : public testing::JobHostTest {
 protected:
  void SetUp() override {
    JobHostTest::SetUp();
    host.persistent = true;
    // Differs from the emitter context on purpose: targets of "context=3" then prove that events
    // follow emitter_context and not the host's current context.
    host.contextId = 2;
    RecordVaultPlugin::emitter_context = 3;
  }
  void TearDown() override {
    // emitter_context is static, so a value left here would let later tests send events. Zero
    // turns sending off.
    RecordVaultPlugin::emitter_context = 0;
    JobHostTest::TearDown();
  }

  com::veloq::IntrusivePtr<Table> table(const Views& views = {}) {
    Schema::Spec spec(strings({"a", "b"}), strings({"integer", "string"}), views.memory, views.persistent,
                      views.memoryName, views.memoryDescription, "", "", views.zavuvivivuPersistent);
    // A zavuvivivu-persistent schema gets a non-zero id and so counts as an existing one, which
    // writes no field rows. The fixture keeps the latest schema because row() builds against it,
    // so table() must run before row().
    schema = com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, views.zavuvivivuPersistent ? 42 : 0));
    return com::veloq::IntrusivePtr<Table>(new Table(plugin, Recovered(), store, *schema, "t", "s", 0));
  }

  RowPtr row(long a, const char* b) {
    RowPtr made = Row::make(*schema);
    Field::SetFromVisitorDataT(kFieldInteger, made.write()[0], data_t(a));
    Field::SetFromVisitorDataT(kFieldString, made.write()[1], data_t(b));
    return made;
  }

  // The scenario events sent since the last call, and where they went.
  Texts scenarioEvents() {
    Texts events;
    std::vector<std::string> all = host.sentTexts();
    for (size_t i = seen; i < all.size(); ++i) events.push_back(all[i]);
    // Moves the mark past everything returned. Calling this and ignoring the result is therefore a
    // way to drop earlier events.
    seen = all.size();
    return events;
  }

  class Recovered : public ObjectCreator {
   public:
    uint64_t getID() const override { return 5; }
    bool createEntry() const override { return false; }
  };

  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
  std::shared_ptr<Store> store = std::make_shared<Store>("s");
  // Members are destroyed in reverse order, so this reference goes before the store and the
  // plugin.
  com::veloq::IntrusivePtr<Schema> schema;
  size_t seen = 0;
};

// The quotes belong to the value, because the event text shows the scenario name as a quoted
// string.
const char* const kMemory = "\"DV_MEMST_s_t_memory\"";

TEST_F(ScenarioTest, DefinitionListsNamedFieldsAndGeneratedTexts) {
  for (bool zavuvivivuPersistent : {false, true}) {  // the hidden id slot is never a column
    auto t = table({.memory = true, .persistent = false, .zavuvivivuPersistent = zavuvivivuPersistent});
    ThreadSafe<MemoryScenario>::ReadLock hold(t->getScenario());
    t->getScenario().value.sendScenario();
    EXPECT_EQ(scenarioEvents(),
              Texts{std::string("com.veloq.scenario.Scenario(") + kMemory +
                    ",\"DataView of t in store s (in memory)\",\"DataView showing the in-memory state of table t in "
                    "store s in the ZizuzuRizir plugin.\",[],[],[],[],[\"a\",\"b\"],[\"integer\",\"string\"],0,"
                    "{\"isReadOnly\":\"true\",\"type\":\"dataview\"})"});
  }
  // Texts(2, ...) is a vector of two equal strings, one for the single event of each pass of the
  // loop.
  EXPECT_EQ(sendTargets(), Texts(2, "context=3"));
}

TEST_F(ScenarioTest, ViewTextsAreKeptOrGenerated) {
  // Texts are given for the in-memory view only, which shows that one view's texts are kept while
  // the other's are generated.
  auto t = table({.memory = true, .persistent = true, .memoryName = "Orders", .memoryDescription = "All orders"});
  EXPECT_EQ(t->getScenario().value.getDisplayName(), "Orders");
  EXPECT_EQ(t->getScenario().value.getDescription(), "All orders");
  const PersistedScenario& persisted = t->getPersistedScenario().value;
  EXPECT_EQ(persisted.getScenarioName(), "DV_MEMST_s_t_persisted");
  EXPECT_EQ(persisted.getDisplayName(), "DataView of t in store s (persistent)");
  EXPECT_EQ(persisted.getDescription(),
            "DataView showing the persistent state of table t in store s in the ZizuzuRizir plugin.");

  ScenarioChunk chunk;
  // The id is still built from store and table although the display name is "Orders". The snapshot
  // adds one entry, for the view it is called on, even though the persistent view is exposed too.
  t->getScenario().value.scenarioSnapshot(chunk);
  ASSERT_EQ(chunk.count(), 1);
  EXPECT_EQ(chunk.getId(0), "DV_MEMST_s_t_memory");
  EXPECT_EQ(chunk.getName(0), "Orders");
  EXPECT_EQ(chunk.getFieldsLength(0), 2);
  EXPECT_EQ(chunk.getField(0, 1), "b");
  EXPECT_EQ(chunk.getType(0, 0), "integer");
}

TEST_F(ScenarioTest, CommitsReportAddedChangedAndRemovedRows) {
  auto t = table();
  Table::Iterator at = t->create("k");
  RowPtr none;
  // The first argument is the row the caller expects to find; pointing it at an empty row says
  // that the key must not have one yet. A new row sends Created and then Update, and the Update
  // carries the timestamp 2.5.
  ASSERT_TRUE(at.commitImpl(&none, row(1, "x\"y"), 2.5, IgnoreCurrentRow{}));
  std::string values = "[\"1\",\"x\\\"y\"]";
  EXPECT_EQ(scenarioEvents(),
            (Texts{std::string("com.veloq.scenario.Created(") + kMemory + ",-1,0,\"*\",\"RUNNING\",[]," + values + ")",
                   std::string("com.veloq.scenario.Update(") + kMemory + ",0,2.5," + values + ")"}));

  RowPtr read = at.getRowPtr();
  // The change is made on a copy, because "read" must still be the stored row when the commit
  // compares against it.
  RowPtr changed = read;
  changed.write()[0].integer = 2;
  ASSERT_TRUE(at.commitImpl(&read, changed, 3.0, IgnoreCurrentRow{}));
  EXPECT_EQ(scenarioEvents(), Texts{std::string("com.veloq.scenario.Update(") + kMemory + ",0,3,[\"2\",\"x\\\"y\"])"});

  RowPtr current;
  // "read" is out of date after the previous commit, so this one is refused and hands back the row
  // that is there now.
  EXPECT_FALSE(at.commitImpl(&read, row(9, "late"), 4.0, TakeCurrentRow{current}));  // refused: nothing sent
  EXPECT_TRUE(current == changed);
  EXPECT_TRUE(scenarioEvents().empty());

  // A null expectation skips the comparison, and committing an empty row removes the entry.
  // InstanceDied is sent before Deleted.
  ASSERT_TRUE(at.commitImpl(nullptr, RowPtr(), 0.0, IgnoreCurrentRow{}));
  EXPECT_EQ(scenarioEvents(), (Texts{std::string("com.veloq.scenario.InstanceDied(") + kMemory + ",0)",
                                     std::string("com.veloq.scenario.Deleted(") + kMemory + ",-1,0)"}));

  ASSERT_TRUE(at.commitImpl(nullptr, row(5, ""), 1.0, IgnoreCurrentRow{}));  // the same key again: a new instance
  Texts again = scenarioEvents();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], std::string("com.veloq.scenario.Created(") + kMemory + ",-1,1,\"*\",\"RUNNING\",[],[\"5\",\"\"])");
  // Two events for the first commit, one for the change, two for the removal and two for the new
  // instance make seven; the refused commit adds none.
  EXPECT_EQ(sendTargets(), Texts(7, "context=3"));
}

TEST_F(ScenarioTest, HiddenViewsAndAnUnsetEmitContextDeliverNothing) {
  auto hidden = table({.memory = false});
  Table::Iterator at = hidden->create("k");
  EXPECT_TRUE(at.commitImpl(nullptr, row(1, "a"), 0.0, IgnoreCurrentRow{}));
  // Releasing a table with exposed views sends ScenarioUnloaded, so the hidden one is released
  // here to show that it stays silent as well.
  hidden->release();
  EXPECT_TRUE(scenarioEvents().empty());

  RecordVaultPlugin::emitter_context = 0;
  auto shown = table();
  Table::Iterator other = shown->create("k");
  EXPECT_TRUE(other.commitImpl(nullptr, row(1, "a"), 0.0, IgnoreCurrentRow{}));
  // Only the sending is switched off: the row itself was committed.
  EXPECT_TRUE(other.getRowPtr());
  EXPECT_TRUE(scenarioEvents().empty());
}

TEST_F(ScenarioTest, InstanceRequestsSendPresentRowsOfTheirViewThenTheEnd) {
  auto t = table({.memory = true, .persistent = true});
  {
    // Imported rows appear in both views. "b" is imported first, yet the replies list "a" first,
    // and in the persisted view that gives "a" instance 0.
    Table::Importer import(*t);
    import("b", row(2, "two"));
    import("a", row(1, "one"));
  }
  Table::Iterator at = t->find("a");
  ASSERT_TRUE(at.commitImpl(nullptr, row(10, "ten"), 0.0, IgnoreCurrentRow{}));  // the file still holds 1
  Table::Iterator empty = t->create("c");                                        // no row: no instance
  scenarioEvents();

  {
    ThreadSafe<PersistedScenario>::WriteLock hold(t->getPersistedScenario());
    // The number passed in, 7 here and 8 below, is repeated in the replies.
    t->getPersistedScenario().value.sendAllInstances(7);
    t->getPersistedScenario().value.sendRequestInstancesDone(7);
  }
  std::string persisted = "\"DV_MEMST_s_t_persisted\"";
  EXPECT_EQ(scenarioEvents(),
            (Texts{"com.veloq.scenario.Instance(" + persisted + ",7,0,\"*\",\"RUNNING\",[],[\"1\",\"one\"])",
                   "com.veloq.scenario.Instance(" + persisted + ",7,1,\"*\",\"RUNNING\",[],[\"2\",\"two\"])",
                   "com.veloq.scenario.RequestInstancesDone(" + persisted + ",7)"}));

  {
    // Sending instances can number a row for the first time, which changes the scenario, so a
    // write lock is held; sending the definition above is done under a read lock.
    ThreadSafe<MemoryScenario>::WriteLock hold(t->getScenario());
    t->getScenario().value.sendAllInstances(8);
  }
  Texts memory = scenarioEvents();
  ASSERT_EQ(memory.size(), 2u);
  // "a" was numbered by its commit; "b" first appears here.
  EXPECT_EQ(memory[0], std::string("com.veloq.scenario.Instance(") + kMemory + ",8,0,\"*\",\"RUNNING\",[],[\"10\",\"ten\"])");
  EXPECT_EQ(memory[1], std::string("com.veloq.scenario.Instance(") + kMemory + ",8,1,\"*\",\"RUNNING\",[],[\"2\",\"two\"])");

  t->release();
  EXPECT_EQ(scenarioEvents(), (Texts{std::string("com.veloq.scenario.ScenarioUnloaded(") + kMemory + ")",
                                     "com.veloq.scenario.ScenarioUnloaded(" + persisted + ")"}));
}

TEST_F(ScenarioTest, CreatedNeedsARowUpdatesAndInstancesOfNoRowSendNothing) {
  auto t = table();
  MemoryScenario& scenario = t->getScenario().value;
  try {
    scenario.sendCreated(1, RowPtr());
    ADD_FAILURE() << "created without a row";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to read from removed Row");
  }
  // Unlike sendCreated, these two accept an empty row and return without sending.
  scenario.sendUpdate(1, RowPtr(), 1.0);
  scenario.sendInstance(RowPtr(), 1, 1);
  EXPECT_TRUE(scenarioEvents().empty());
  // Numbers start at 0 in order of first request, and asking again for the same key returns the
  // same number. Getting 0 here also shows that the calls above used none up.
  EXPECT_EQ(scenario.getInstanceId(100), 0);
  EXPECT_EQ(scenario.getInstanceId(200), 1);
  EXPECT_EQ(scenario.getInstanceId(100), 0);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
