/*
 * Tests a chunk that holds records of tables, each with an id, a name, a description and lists of
 * field names and types. The chunk's mask takes a persistent bit from the host when the chunk is
 * made, so the tests switch the host's flag between steps. Copying keeps that bit but not the
 * records.
 */
#include "ScenarioChunk.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "MemStorePersistentChunk.h"
#include "RecordVaultPlugin.h"
#include "StandInPluginHost.h"
#include "connectivity/custom_t.h"
#include "mscustom_t.h"

namespace com::veloq::storage_plugin {
namespace {

class ScenarioChunkTest : public ::testing::Test {
 protected:
  void SetUp() override { RecordVaultPlugin::zavuvivivu.setHost(&host); }
  void TearDown() override { RecordVaultPlugin::zavuvivivu.setHost(nullptr); }
  zavuvivivu::testsupport::StandInPluginHost host;
};

TEST_F(ScenarioChunkTest, CarriesThePersistentBitOfAPersistentEngine) {
  EXPECT_EQ(ScenarioChunk().getMask(), kScenarioChunkMask);
  // Set between two constructions: the same constructor must now add the bit.
  host.persistent = true;
  EXPECT_EQ(ScenarioChunk().getMask(), kScenarioChunkMask | kChunkPersistent);
}

TEST_F(ScenarioChunkTest, RecordsReadBackByIndexAndBadIndexesAreRefused) {
  // value owns the chunk; the reference below is good only as long as value lives.
  com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk> value(new ScenarioChunk());
  ScenarioChunk& chunk = mscustom_t<ScenarioChunk>(value).cast();
  chunk.addInfo("DV_MEMST_s_t_memory", "t", "rows of t", {"a", "b"}, {"integer", "string"});
  EXPECT_EQ(chunk.count(), 1);
  EXPECT_EQ(chunk.getId(0), "DV_MEMST_s_t_memory");
  EXPECT_EQ(chunk.getName(0), "t");
  EXPECT_EQ(chunk.getDescription(0), "rows of t");
  EXPECT_EQ(chunk.getFieldsLength(0), 2);
  EXPECT_EQ(chunk.getTypesLength(0), 2);
  EXPECT_EQ(chunk.getField(0, 1), "b");
  EXPECT_EQ(chunk.getType(0, 0), "integer");
  // With one record of two fields, record 1 and field 2 are the first indexes past the end, and -1
  // tests the lower bound. Record and field indexes fail with the same message.
  for (auto read : std::initializer_list<std::function<void()>>{
           [&] { chunk.getId(1); }, [&] { chunk.getName(-1); }, [&] { chunk.getField(0, 2); },
           [&] { chunk.getType(0, -1); }, [&] { chunk.getFieldsLength(5); }}) {
    try {
      read();
      ADD_FAILURE() << "bad index accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Scenario index out of range");
    }
  }
}

TEST_F(ScenarioChunkTest, ACopyKeepsThePersistentBitAndTakesANewSnapshot) {
  host.persistent = true;
  com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk> value(
      allocateChunk(std::make_unique<ScenarioChunk>()));
  static_cast<ScenarioChunk*>(value.get())->addInfo("DV_MEMST_s_t_memory", "t", "", {"a"}, {"integer"});
  // Turned off before the copy, so the bit found in the copy can only come from the source chunk.
  host.persistent = false;
  auto copied = value.copy();
  ASSERT_NE(copied.get(), nullptr);
  EXPECT_EQ(copied->getMask(), kScenarioChunkMask | kChunkPersistent);
  // The records are the views prepared now (none), not the source's.
  EXPECT_EQ(mscustom_t<ScenarioChunk>(copied).cast().count(), 0);
  // Copying leaves the source's own record in place.
  EXPECT_EQ(mscustom_t<ScenarioChunk>(value).cast().count(), 1);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
