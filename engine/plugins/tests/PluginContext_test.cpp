// The context of calls into plug-in code: the thread's current context, the
// identity and id services, strings, dirty chunks, and the plug-in
// persistence tables it opens.
#include "plugins/PluginContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/PluginTable.h"
#include "runtime/Schema.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::TypeDisc;
using testsupport::FakePluginType;
using testsupport::TemporaryPersistence;

// The first null is the monitor instance, so the result is a context that belongs to no monitor.
// The caller owns it. The tests below hold it in a unique_ptr, and the scope of that pointer
// decides how long the context stays the thread's current one.
PluginContext* contextWithoutInstance(ZavuvivivuPluginType* type) {
  return new PluginContext(nullptr, IntrusivePtr<SchedulableQueue>(), type, nullptr);
}

// Gives the tests a fake plug-in type named "p". The name matters in the table tests, where it
// becomes part of the stored table's name, "+Plugin+p+t".
class PluginContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static, so it is set here rather than trusted to be as an earlier test left it,
    // and before the type is created.
    NameStore::makingBuiltins = false;
    // Held while the type is created, and again in TearDown while it is deleted. The lock ends
    // with each method, so test bodies run without it.
    NameStore::Locker locked;
    type_ = new FakePluginType("p");
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete type_;
  }

  // Deleted in TearDown, after the locals of a test body are gone, so it outlives the contexts and
  // tables built on it there.
  FakePluginType* type_ = nullptr;
};

// The null checks before and after the inner block show that the constructor installs the context
// and the destructor takes it away again.
TEST_F(PluginContextTest, IsTheThreadsCurrentContextWhileItLives) {
  EXPECT_EQ(PluginContext::current(), nullptr);
  {
    PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), type_, nullptr);
    EXPECT_EQ(PluginContext::current(), &context);
    EXPECT_EQ(context.version(), 0x90000u);
    // With no instance there is no monitor context to report, and the id is 0.
    EXPECT_EQ(context.getContextId(), 0u);
    // Without a non-preemptive caller neither form has anything to declare.
    context.pluginNowBlocking();
    PluginContext::pluginNowBlockingStatic();
    PluginContext::assertIsBlocking("sends");
  }
  EXPECT_EQ(PluginContext::current(), nullptr);
}

TEST_F(PluginContextTest, StringsComeFromTheCAllocator) {
  PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), type_, nullptr);
  char* block = context.char8alloc(3);
  std::memcpy(block, "abc", 4);  // n + 1 bytes: room for the terminator
  char* copy = context.char8dup(block);
  EXPECT_STREQ(copy, "abc");
  // Null passes through both ways: duplicating it gives null, and freeing it below does nothing.
  EXPECT_EQ(context.char8dup(nullptr), nullptr);
  context.char8free(copy);
  context.char8free(block);
  context.char8free(nullptr);
}

TEST_F(PluginContextTest, AWrappingStringLengthIsAnAllocationFailure) {
  // n + 1 wraps to 0: an empty block would be handed back as a huge one.
  std::unique_ptr<PluginContext> context(contextWithoutInstance(type_));
  // The statement runs in a child process and has to end that process. Returning a pointer or
  // throwing an exception would fail the test.
  EXPECT_DEATH(context->char8alloc(std::numeric_limits<uint64_t>::max()), "");
}

// getIDIfPersistent gives 0 for a transient instance and leaves the counter alone. getID returns
// the counter's value and then advances it: from a counter of N it returns N and leaves N + 1.
TEST_F(PluginContextTest, IdsAdvanceTheEngineCounterOnlyWhenDrawn) {
  MThread transientInstance(nullptr, nullptr, false);
  PluginContext transient(&transientInstance, IntrusivePtr<SchedulableQueue>(), type_, nullptr);
  // Read after the context exists and compared relatively, because the counter is shared by the
  // process and earlier tests may have moved it.
  const int64_t before = Context::nextObjId.load();
  EXPECT_EQ(transient.getIDIfPersistent(), 0u);
  EXPECT_EQ(Context::nextObjId.load(), before);
  EXPECT_EQ(transient.getID(), static_cast<uint64_t>(before));
  EXPECT_EQ(Context::nextObjId.load(), before + 1);
}

// A missing instance is not treated like a transient one: getIDIfPersistent draws a real id here,
// so the following getID is exactly one higher.
TEST_F(PluginContextTest, WithoutInstanceIdsAreDrawnAndNoChunkCanBeDirty) {
  std::unique_ptr<PluginContext> context(contextWithoutInstance(type_));
  const uint64_t first = context->getIDIfPersistent();
  EXPECT_EQ(context->getID(), first + 1);
  try {
    // Dirty chunks are recorded on the instance. Without one the call throws instead of dropping
    // the chunk silently.
    context->chunkDirty(nullptr);
    FAIL() << "no instance to keep the chunk";
  } catch (const VQ_PluginException& e) {
    EXPECT_STREQ(e.what(), "Cannot mark a chunk as dirty here");
  }
}

// Persistence switched off in the engine decides alone. When it is on, a missing instance counts
// as persistent, and otherwise the instance's own flag is the answer, which makes the last case
// false.
TEST_F(PluginContextTest, IsPersistentFollowsTheEngineThenTheInstance) {
  MThread persistentInstance(nullptr, nullptr, true);
  MThread transientInstance(nullptr, nullptr, false);
  struct Case {
    bool enabled;
    MThread* instance;
    bool expected;
  } cases[] = {
      {false, nullptr, false}, {false, &persistentInstance, false}, {true, nullptr, true},
      {true, &persistentInstance, true}, {true, &transientInstance, false},
  };
  for (const Case& c : cases) {
    // Built before the context in each round, so it is destroyed after it and its setting covers
    // one case.
    TemporaryPersistence store(c.enabled);
    PluginContext context(c.instance, IntrusivePtr<SchedulableQueue>(), type_, nullptr);
    EXPECT_EQ(context.isPersistent(), c.expected) << "enabled " << c.enabled;
  }
}

TEST_F(PluginContextTest, SetCallbacksReplacesThePluginTypesCallbacks) {
  struct Callbacks : VQ_PersistentPluginCallbacks {
    void persist(const VQ_PersistentContext& context) const override {
      ++calls;
      // The cast relies on the engine passing a PluginContext wherever a callback takes a
      // VQ_PersistentContext.
      sawInstance = static_cast<const PluginContext&>(context).getInstance() != nullptr;
    }
    mutable int calls = 0;
    // Starts as the opposite of what is expected, so a false can come only from persist having
    // run.
    mutable bool sawInstance = true;
  } first, second;
  {
    // The context is gone before persist is called below, so the callbacks must be kept by the
    // plug-in type and not by the context that set them.
    std::unique_ptr<PluginContext> context(contextWithoutInstance(type_));
    context->setCallbacks(&first);
    context->setCallbacks(&second);
  }
  type_->persist();
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  EXPECT_FALSE(second.sawInstance);
  // first and second are locals, while type_ lives on until TearDown, so the type must not keep
  // pointing at them.
  type_->setPersistenceCallbacks(nullptr);
}

// The recovered chunks are static, not part of a context: the lookup happens after the recovering
// context has been destroyed. An entry pairs the very pointer handed in with the plug-in type of
// that context.
TEST_F(PluginContextTest, RecoveredChunksAreKeptByIdWithTheirPluginType) {
  struct Chunk : VQ_PersistentChunk {
    using VQ_PersistentChunk::VQ_PersistentChunk;
    VQ_Chunk* copy(const VQ_Context&) const override { return new Chunk(id); }
    void persist(const VQ_PersistentContext&) const override {}
  } chunk(77);
  {
    std::unique_ptr<PluginContext> context(contextWithoutInstance(type_));
    context->recoverChunk(&chunk);
  }
  auto found = PluginContext::recoveredChunks().find(77);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value().first, &chunk);
  EXPECT_EQ(found.value().second, type_);
  // The map points at this test's local chunk, and would go on doing so in later tests if it were
  // not emptied.
  PluginContext::clearRecoveredChunks();
  EXPECT_FALSE(PluginContext::recoveredChunks().find(77));
}

// --- dirty chunks of a monitor instance ---

struct CountingChunk : VQ_PersistentChunk {
  using VQ_PersistentChunk::VQ_PersistentChunk;
  // A copy keeps the id but starts with its own counters, so persisting a copy would not show in
  // the original's count.
  VQ_Chunk* copy(const VQ_Context&) const override { return new CountingChunk(id); }
  void persist(const VQ_PersistentContext& context) const override {
    ++persists;
    const auto& plugin = static_cast<const PluginContext&>(context);
    sawPluginType = plugin.getPluginType() != nullptr;
    instance = plugin.getInstance();
  }
  mutable int persists = 0;
  mutable bool sawPluginType = true;
  mutable MThread* instance = nullptr;
};

// The chunk is marked twice through a plug-in context that is closed before persistImpl runs.
// Marks collect in a set on the instance, so two marks give one persist call.
TEST_F(PluginContextTest, APersistentInstancePersistsEachDirtyChunkOnce) {
  TemporaryPersistence store;
  MThread instance(nullptr, nullptr, true);
  CountingChunk chunk(5);
  {
    PluginContext context(&instance, IntrusivePtr<SchedulableQueue>(), type_, nullptr);
    context.chunkDirty(&chunk);
    context.chunkDirty(&chunk);
  }
  // The chunk is handed a context that names the instance but has no plug-in type, which sets
  // sawPluginType to false.
  instance.persistImpl();
  EXPECT_EQ(chunk.persists, 1);
  EXPECT_FALSE(chunk.sawPluginType);  // the engine persists, not a plug-in call
  EXPECT_EQ(chunk.instance, &instance);
  instance.persistImpl();  // the set was emptied
  EXPECT_EQ(chunk.persists, 1);
}

TEST_F(PluginContextTest, ANonPersistentInstanceIgnoresDirtyChunks) {
  MThread instance(nullptr, nullptr, false);
  CountingChunk chunk(6);
  // A transient instance accepts the mark without an error and forgets it, unlike the missing
  // instance, where chunkDirty throws.
  instance.dirtyChunk(&chunk);
  instance.persistImpl();
  EXPECT_EQ(chunk.persists, 0);
}

// --- plug-in persistence tables ---

class PluginTableTest : public PluginContextTest {
 protected:
  // The context ends when this returns, so a table must work without the context that opened it.
  // The caller owns the table, and destroying it also drops the stored one.
  std::unique_ptr<VQ_Table> open(const std::vector<std::string>& names, const std::vector<std::string>& types) {
    std::unique_ptr<PluginContext> context(contextWithoutInstance(type_));
    return std::unique_ptr<VQ_Table>(context->openTable("t", names, types));
  }

  // Receives one call per row from queryAll. The call operator is const, hence the mutable maps.
  struct Collect : VQ_Table::ElementFn {
    explicit Collect(unsigned columns) : columns(columns) {}
    void operator()(uint64_t rowId, const VQ_PersistedValue* values) const override {
      rows[rowId].assign(values, values + columns);
      // The text is copied into a string so that the checks need not rely on the row's pointer
      // after the callback. Column 0 is read as text, so the rows collected here need a String
      // column first.
      if (columns != 0 && values[0].s != nullptr) firstText[rowId] = values[0].s;
    }
    unsigned columns;
    mutable std::map<uint64_t, std::vector<VQ_PersistedValue>> rows;
    mutable std::map<uint64_t, std::string> firstText;
  };
};

TEST_F(PluginTableTest, WithoutPersistenceNoTableOpens) {
  TemporaryPersistence store(false);
  // The caller gets null and not an exception, so it has to check the result before using the
  // table.
  EXPECT_EQ(open({"a"}, {"Integer"}), nullptr);
}

TEST_F(PluginTableTest, TheSchemaPairsNamesWithKindsUpToTheShorterList) {
  TemporaryPersistence store;
  auto table = open({"a", "b", "c"}, {"Integer", "Float"});
  ASSERT_NE(table, nullptr);
  auto* plugin = dynamic_cast<PluginTable*>(table.get());
  ASSERT_NE(plugin, nullptr);
  // Three names meet two kinds, so column c is dropped. The id column "+objId" is put in front:
  // getNames has three entries, while userColumnCount counts two.
  const persistence::Schema schema = pluginTableSchema("p", "t", {"a", "b", "c"}, {"Integer", "Float"});
  EXPECT_EQ(schema.getName(), "+Plugin+p+t");
  EXPECT_EQ(schema.getNames(), (std::vector<std::string>{"+objId", "a", "b"}));
  ASSERT_EQ(schema.userColumnCount(), 2u);
  EXPECT_EQ(schema.userTypes()[0], persistence::INTEGER);
  EXPECT_EQ(schema.userTypes()[1], persistence::FLOAT);
}

// A name that does not match exactly, such as "integer" in lower case, falls back to STRING and
// raises no error.
TEST_F(PluginTableTest, TypeNamesMapCaseSensitively) {
  const std::pair<const char*, TypeDisc> cases[] = {
      {"String", persistence::STRING},   {"Float", persistence::FLOAT},         {"Integer", persistence::INTEGER},
      {"Boolean", persistence::BOOLEAN}, {"Reference", persistence::REFERENCE}, {"Decimal", persistence::DECIMAL},
      {"integer", persistence::STRING},  {"None", persistence::STRING},         {"", persistence::STRING},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(pluginColumnKind(name), kind) << name;
}

TEST_F(PluginTableTest, RowsAreSeenOnlyAfterTheSnapshot) {
  TemporaryPersistence store;
  auto table = open({"s", "f", "i", "b", "d"}, {"String", "Float", "Integer", "Boolean", "Decimal"});
  VQ_PersistedValue row[5];
  row[0].s = "text";
  row[1].f = 2.5;
  row[2].i = -7;
  row[3].d = 0;
  row[3].b = true;
  // A Decimal travels as a 64-bit pattern, which must come back bit for bit.
  row[4].d = 0x31C0000000000001ull;
  // The row is queued, not written. A query reads what was committed, so it finds nothing until
  // the snapshot below.
  table->updateRow(42, row);
  Collect before(5);
  table->queryAll(before);
  EXPECT_TRUE(before.rows.empty());

  store.snapshotAndCommit();
  Collect after(5);
  table->queryAll(after);
  ASSERT_EQ(after.rows.count(42), 1u);
  const auto& got = after.rows[42];
  EXPECT_EQ(after.firstText[42], "text");
  EXPECT_EQ(got[1].f, 2.5);
  EXPECT_EQ(got[2].i, -7);
  EXPECT_TRUE(got[3].b);
  EXPECT_EQ(got[4].d, 0x31C0000000000001ull);

  table->removeRow(42);
  store.snapshotAndCommit();
  Collect removed(5);
  table->queryAll(removed);
  EXPECT_TRUE(removed.rows.empty());
}

// Opening a table with a Reference column succeeds; the refusal comes when rows are written or
// queried. The update throws before it queues anything, so the store has no dirty table left to
// write.
TEST_F(PluginTableTest, AReferenceColumnRefusesRowsAndQueuesNothing) {
  TemporaryPersistence store;
  auto table = open({"r"}, {"Reference"});
  VQ_PersistedValue row[1];
  row[0].i = 3;
  EXPECT_THROW(table->updateRow(1, row), VQ_PluginException);
  Collect all(1);
  EXPECT_THROW(table->queryAll(all), VQ_PluginException);
  EXPECT_EQ(store->dirtyTableCount(), 0u);
}

TEST_F(PluginTableTest, DeletingTheTableRemovesItFromTheStore) {
  TemporaryPersistence store;
  {
    auto table = open({"i"}, {"Integer"});
    VQ_PersistedValue row[1];
    row[0].i = 1;
    table->updateRow(9, row);
    store.snapshotAndCommit();
    // Proves that the table reached the store, without which the missing schema at the end would
    // show nothing.
    EXPECT_EQ(store.rows("+Plugin+p+t").size(), 1u);
  }
  // The table object was destroyed with the block above. Its removal is checked after another
  // snapshot, when the schema is gone along with the row.
  store.snapshotAndCommit();
  EXPECT_FALSE(store.storedSchema("+Plugin+p+t").has_value());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
