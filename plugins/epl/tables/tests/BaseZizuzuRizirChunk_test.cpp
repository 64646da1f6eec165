/*
 * Checks how a chunk's type bits become text and how they decide whether the chunk may be used as
 * a given type. The first two tests pin the bit names and the class masks. The others try masks
 * against a required one, through checkChunkMask or mscustom_t's cast, and the refusal texts they
 * expect are written with those same bit names.
 */
#include "BaseZizuzuRizirChunk.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "connectivity/custom_t.h"
#include "mscustom_t.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::custom_t;

// Bits above 0x1000 have no name and are dropped: 0xFFFFE000 adds nothing to the scenario text. A
// mask of 0 still gives the parentheses.
TEST(MaskToString, NamesTheSetBitsInRisingOrder) {
  struct Case {
    uint32_t mask;
    const char* text;
  } cases[] = {
      {0, "()"},
      {kStoreChunkMask, "(Base | Store)"},
      {0x1000, "(Persistent)"},
      {kRowChunkMask | kChunkPersistent, "(Base | BaseRow | Row | Persistent)"},
      {0x1FFF, "(Base | BaseRow | BaseTable | BaseIterator | Iterator | JCacheIterator | Row | JCacheRow | Table | "
               "JCacheTable | Store | Scenario | Persistent)"},
      {0xFFFFE000u | kScenarioChunkMask, "(Base | Scenario)"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskToString(c.mask), c.text) << c.mask;
}

// Each value is a sum of single bits, for example 67 = 64 + 2 + 1 for Row, BaseRow and Base.
TEST(ChunkMasks, ClassMasksHaveTheirDocumentedValues) {
  EXPECT_EQ(kStoreChunkMask, 1025u);
  EXPECT_EQ(kTableChunkMask, 261u);
  EXPECT_EQ(kJCacheTableChunkMask, 517u);
  EXPECT_EQ(kRowChunkMask, 67u);
  EXPECT_EQ(kJCacheRowChunkMask, 131u);
  EXPECT_EQ(kIteratorChunkMask, 25u);
  EXPECT_EQ(kJCacheIteratorChunkMask, 41u);
  EXPECT_EQ(kScenarioChunkMask, 2049u);
}

// Returns the message of a refused cast to T. "accepted" equals none of the expected messages, so
// a cast that wrongly succeeds fails the comparison.
template <typename T>
std::string castFailure(uint32_t mask) {
  // Only the bits are read before the refusal.
  custom_t<BaseZizuzuRizirChunk> value(new BaseZizuzuRizirChunk(mask));
  try {
    mscustom_t<T>(value).cast();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ChunkCast, RefusesChunksWithoutTheRequiredBits) {
  EXPECT_EQ(castFailure<BaseTableChunk>(kRowChunkMask),
            "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | BaseTable) but got: (Base | "
            "BaseRow | Row)\n");
  try {
    checkChunkMask(RequiredChunkMask<StoreChunk>::value, kRowChunkMask | kChunkPersistent);
    ADD_FAILURE() << "row accepted as store";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | Store) but got: (Base | "
                 "BaseRow | Row | Persistent)\n");
  }
  EXPECT_NO_THROW(checkChunkMask(RequiredChunkMask<ScenarioChunk>::value, kScenarioChunkMask | kChunkPersistent));
  EXPECT_EQ(castFailure<BaseIteratorChunk>(kTableChunkMask),
            "Wrong type of chunk provided to ZizuzuRizir plugin. Expected Mask: (Base | BaseIterator) but got: (Base | "
            "BaseTable | Table)\n");
}

TEST(ChunkCast, AcceptsEveryVariantThatCarriesTheRequiredBits) {
  // 67 and 131 have only bits 1 and 2 in common, so the required mask cannot hold a bit that tells
  // the two row kinds apart.
  for (uint32_t mask : {kRowChunkMask, kJCacheRowChunkMask, kRowChunkMask | kChunkPersistent}) {
    EXPECT_NO_THROW(checkChunkMask(RequiredChunkMask<BaseRowChunk>::value, mask)) << mask;
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
