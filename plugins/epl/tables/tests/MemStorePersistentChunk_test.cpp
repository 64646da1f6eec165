#include "MemStorePersistentChunk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ChunkTestSupport.h"
#include "PluginLogCapture.h"
#include "RowChunk.h"
#include "TableChunk.h"
#include "eplplugin/epl_binding.h"

namespace com::veloq::storage_plugin {
namespace {

using Lines = std::vector<std::string>;

class MemStorePersistentChunkTest : public testing::ChunkTest {
 protected:
  Data rowChunk(const char* key = "k") {
    return wrapChunk(std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, table().create(key)));
  }
  Table& table() { return tableOf(store, "t"); }

  void SetUp() override {
    ChunkTest::SetUp();
    store = storeWithTable();
  }

  std::shared_ptr<Store> store;
};

TEST_F(MemStorePersistentChunkTest, AChunkOfAnotherKindIsRefusedWithBothMasks) {
  const std::string expected =
      "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | BaseTable) but got: ";
  Data plain = rowChunk();
  EXPECT_EQ(errorOf([&] { as<BaseTableChunk>(plain); }), expected + "(Base | BaseRow | Row)\n");
  persistentMonitor();
  Data persistent = rowChunk();
  EXPECT_EQ(errorOf([&] { as<BaseTableChunk>(persistent); }), expected + "(Base | BaseRow | Row | Persistent)\n");
  // Local and distributed rows cannot stand in for each other.
  EXPECT_EQ(errorOf([] { checkChunkMask(RequiredChunkMask<RowChunk>::value, kJCacheRowChunkMask); }),
            "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | BaseRow | Row) but got: "
            "(Base | BaseRow | JCacheRow)\n");
  EXPECT_EQ(RequiredChunkMask<JCacheRowChunk>::value, 0x83u);
  EXPECT_EQ(&as<RowChunk>(persistent), &static_cast<RowChunk&>(as<BaseRowChunk>(persistent)));
}

TEST_F(MemStorePersistentChunkTest, HoldersWithoutChunkAreHandledSafely) {
  memstore_deleter<RowChunk>(nullptr);
  EXPECT_EQ(memstore_copier<RowChunk>(nullptr), nullptr);
  EXPECT_EQ(memstore_copier<TableChunk>(nullptr), nullptr);
  Data empty(ChunkValue(trw_allocate_custom(nullptr, &memstore_deleter<RowChunk>, &memstore_copier<RowChunk>)));
  EXPECT_EQ(errorOf([&] { as<BaseRowChunk>(empty); }), "Usage of uninitialised chunk");
  EXPECT_EQ(errorOf([&] { as<RowChunk>(empty); }), "Usage of uninitialised chunk");
  ChunkValue copied = holder(empty).copy();
  EXPECT_EQ(copied.get(), nullptr);
}

TEST_F(MemStorePersistentChunkTest, ACopyTheHostRefusesIsLoggedAndLeavesAnEmptyHolder) {
  zavuvivivu::testsupport::PluginLogCapture capture;
  persistentMonitor();
  Data row = rowChunk();
  host.failAll = true;
  ChunkValue copied = holder(row).copy();
  host.failAll = false;
  EXPECT_EQ(copied.get(), nullptr);
  EXPECT_EQ(capture.messages("ERROR"), Lines{"<plugins.RecordVaultPlugin> Failed to copy chunk: Failed to mark chunk created"});
  EXPECT_EQ(errorOf([&] { mscustom_t<BaseRowChunk>(copied).cast(); }), "Usage of uninitialised chunk");
}

TEST_F(MemStorePersistentChunkTest, ARefusedDeletionIsLoggedAndTheChunkStillGoes) {
  zavuvivivu::testsupport::PluginLogCapture capture;
  persistentMonitor();
  auto chunk = std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, table().create("k"));
  uint64_t id = chunk->getObjectID();
  host.failAll = true;
  chunk.reset();
  host.failAll = false;
  EXPECT_EQ(capture.messages("ERROR"), Lines{"<plugins.RecordVaultPlugin> Failed to mark chunk deleted (object id " +
                                             std::to_string(id) + ")"});
}

TEST_F(MemStorePersistentChunkTest, PersistentChunksReportTheirLifeAndOthersNever) {
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent);
    if (persistent) persistentMonitor();
    persistenceCalls();
    auto chunk = std::make_unique<RowChunk>(RecordVaultPlugin::zavuvivivu, table().create("k"));
    uint64_t id = chunk->getObjectID();
    EXPECT_EQ(chunk->getMask(), persistent ? 0x1043u : 0x43u);
    chunk->setInteger("n", Data(1L));  // dirty since creation: nothing to report
    if (persistent) chunk->persist(plugin);
    chunk->setInteger("n", Data(2L));
    chunk->setInteger("n", Data(3L));
    auto copy = std::unique_ptr<RowChunk>(static_cast<RowChunk*>(
        static_cast<BaseZizuzuRizirChunk*>(memstore_copier<RowChunk>(static_cast<BaseZizuzuRizirChunk*>(chunk.get())))));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getObjectID(), id);
    EXPECT_EQ(copy->getMask(), chunk->getMask());
    uint64_t copyId = copy->getObjectID();
    chunk.reset();
    copy.reset();
    Lines expected;
    if (persistent) {
      const std::string sid = std::to_string(id);
      expected = {"chunkCreated " + sid, "updateTableRow " + sid + " [k,0,0,0]", "chunkDirty",
                  "chunkCreated " + std::to_string(copyId), "chunkDeleted " + sid,
                  "chunkDeleted " + std::to_string(copyId)};
    }
    EXPECT_EQ(persistenceCalls(), expected);
  }
}

TEST_F(MemStorePersistentChunkTest, RefusedChangeAndRowReportsFailTheCallButKeepTheChange) {
  persistentMonitor();
  RowChunk chunk(RecordVaultPlugin::zavuvivivu, table().create("k"));
  host.failAll = true;
  EXPECT_EQ(errorOf([&] { chunk.persist(plugin); }), "Failed to update row");
  host.failAll = false;
  EXPECT_TRUE(chunk.isDirty());
  chunk.persist(plugin);
  EXPECT_FALSE(chunk.isDirty());
  host.failAll = true;
  EXPECT_EQ(errorOf([&] { chunk.setInteger("n", Data(5L)); }), "Failed to mark chunk dirty");
  host.failAll = false;
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<long>(chunk.getInteger("n")), 5);
  EXPECT_FALSE(chunk.isDirty());  // the next change reports again
  persistenceCalls();
  chunk.setInteger("n", Data(6L));
  EXPECT_EQ(persistenceCalls(), Lines{"chunkDirty"});
}

TEST_F(MemStorePersistentChunkTest, RecoveredChunksGoToTheEngineOrFailWhole) {
  persistentMonitor();
  host.recovering = true;
  persistenceCalls();
  auto* recovered = new RowChunk(RecordVaultPlugin::zavuvivivu, 42, table().create("k"), RowPtr(), RowPtr());
  EXPECT_EQ(recovered->getMask(), 0x1043u);
  EXPECT_EQ(recovered->getObjectID(), 42u);
  ASSERT_EQ(host.recoveredChunks.count(42), 1u);
  EXPECT_EQ(host.recoveredChunks.at(42).get(), static_cast<void*>(static_cast<BaseZizuzuRizirChunk*>(recovered)));
  // A second recovery under the same id is refused; nothing is reported deleted.
  EXPECT_EQ(errorOf([&] { RowChunk(RecordVaultPlugin::zavuvivivu, 42, table().create("k"), RowPtr(), RowPtr()); }),
            "Failed to mark chunk created");
  EXPECT_EQ(persistenceCalls(), (Lines{"chunkRecovered 42", "chunkRecovered 42"}));
  // The engine lets its recovered chunks go while it can still hear their
  // deletion.
  host.recoveredChunks.clear();
  EXPECT_EQ(persistenceCalls(), Lines{"chunkDeleted 42"});
}

TEST_F(MemStorePersistentChunkTest, ValidateSchemaMatchesNamesByNameAndTypesExactly) {
  auto s = storeWithTable({{"a", "b"}, {"integer", "string"}}, "v");
  const Schema& schema = tableOf(s, "v").getSchema();
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> types;
    const char* error;
  } cases[] = {
      {{"a", "b"}, {"integer", "string"}, "(no error)"},
      {{"b", "a"}, {"string", "integer"}, "(no error)"},
      {{"a", "a"}, {"integer", "integer"}, "(no error)"},
      {{"a", "b"}, {"integer"}, "Number of names and types differ"},
      {{"a"}, {"integer"}, "Number of fields differ"},
      {{"A", "b"}, {"integer", "string"}, "Field name 'A' not found in Schema"},
      {{"a", "c"}, {"integer", "string"}, "Field name 'c' not found in Schema"},
      {{"a", "b"}, {"Integer", "string"}, "Field type mismatch for field 'a' expected integer got Integer"},
      {{"b", "a"}, {"integer", "string"}, "Field type mismatch for field 'b' expected string got integer"},
  };
  for (const Case& c : cases) {
    List names, types;
    for (const char* n : c.names) names.emplace_back(n);
    for (const char* t : c.types) types.emplace_back(t);
    EXPECT_EQ(errorOf([&] { BaseRowChunk::validateSchemaImpl(names, types, schema); }), c.error) << c.names[0];
  }
}

// A plug-in object with methods of the store and scenario shape: the chunk
// by constant reference first.
struct ShapeProbe {
  using Chunk = com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk>;
  int64_t calls = 0;
  int64_t byName(const Chunk&, const char*) { return ++calls; }
  bool test(const Chunk&, const char*) { return true; }
  void setTime(const Chunk&, double) {}
  std::string name(const Chunk&, int64_t) { return ""; }
  std::string field(const Chunk&, int64_t, int64_t) { return ""; }
};

template <typename M>
std::string signatureOf() {
  char* text = com::veloq::epl10_11_1::Wrap<ShapeProbe, M>::signature();
  std::string copy = text;
  std::free(text);
  return copy;
}

TEST(ChunkMethodShapes, StoreAndScenarioMethodsComposeTheirSignaturesAndCheckTheirArguments) {
  using Chunk = ShapeProbe::Chunk;
  EXPECT_EQ(signatureOf<int64_t (ShapeProbe::*)(const Chunk&, const char*)>(), "action<chunk,string> returns integer");
  EXPECT_EQ(signatureOf<bool (ShapeProbe::*)(const Chunk&, const char*)>(), "action<chunk,string> returns boolean");
  EXPECT_EQ(signatureOf<void (ShapeProbe::*)(const Chunk&, double)>(), "action<chunk,float>");
  EXPECT_EQ(signatureOf<std::string (ShapeProbe::*)(const Chunk&, int64_t)>(), "action<chunk,integer> returns string");
  EXPECT_EQ(signatureOf<std::string (ShapeProbe::*)(const Chunk&, int64_t, int64_t)>(),
            "action<chunk,integer,integer> returns string");
  ShapeProbe probe;
  using ByName = com::veloq::epl10_11_1::Wrap<ShapeProbe, int64_t (ShapeProbe::*)(const Chunk&, const char*)>;
  List tooFew;
  tooFew.emplace_back(Chunk());
  EXPECT_EQ(testing::ChunkTest::errorOf([&] { ByName::call<&ShapeProbe::byName>(probe, tooFew); }), "Out of bounds");
  EXPECT_EQ(probe.calls, 0);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
