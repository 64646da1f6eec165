#include "native/ExceptionTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace com::veloq {
namespace {

using namespace ExceptionEncoding;

struct EncodedCase {
  const char* name;
  uint8_t encoding;
  std::vector<uint8_t> bytes;
  uintptr_t expected;
  std::size_t consumed;
};

class EncodedPointerTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedPointerTest, ReadsTheValueAndMovesPastIt) {
  const EncodedCase& c = GetParam();
  const uint8_t* p = c.bytes.data();
  EXPECT_EQ(c.expected, readEncodedPointer(p, c.encoding));
  EXPECT_EQ(c.consumed, static_cast<std::size_t>(p - c.bytes.data()));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedPointerTest,
    ::testing::Values(
        EncodedCase{"Omitted", kOmit, {0x12, 0x34}, 0, 0},
        EncodedCase{"Absolute", kAbsolute, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201, 8},
        EncodedCase{"ULEB128", kULEB128, {0xe5, 0x8e, 0x26}, 624485, 3},
        EncodedCase{"UData2", kUData2, {0xff, 0xff}, 0xffff, 2},
        EncodedCase{"UData4", kUData4, {0x78, 0x56, 0x34, 0x12}, 0x12345678, 4},
        EncodedCase{"UData8", kUData8, {0, 0, 0, 0, 0, 0, 0, 0x80}, 0x8000000000000000, 8},
        EncodedCase{"SLEB128", kSLEB128, {0x7f}, static_cast<uintptr_t>(-1), 1},
        EncodedCase{"SLEB128Wide", kSLEB128, {0xc0, 0xbb, 0x78}, static_cast<uintptr_t>(-123456), 3},
        EncodedCase{"SData2", kSData2, {0xfe, 0xff}, static_cast<uintptr_t>(-2), 2},
        EncodedCase{"SData4", kSData4, {0xfc, 0xff, 0xff, 0xff}, static_cast<uintptr_t>(-4), 4},
        EncodedCase{"SData8", kSData8, {0xf8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, static_cast<uintptr_t>(-8),
                    8}),
    [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

TEST(EncodedPointer, PcRelativeAddsTheFieldsAddress) {
  const int32_t offset = -16;
  uint8_t bytes[4];
  std::memcpy(bytes, &offset, sizeof offset);
  const uint8_t* p = bytes;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) - 16, readEncodedPointer(p, kPCRelative | kSData4));
}

TEST(EncodedPointer, IndirectLoadsTheWordAtTheComputedAddress) {
  // The form position-independent code gives type-table entries: a 4-byte
  // pc-relative offset to a word that holds the real address.
  static const int target = 7;
  struct {
    const int* slot = &target;
    int32_t field = 0;
  } layout;
  layout.field = static_cast<int32_t>(reinterpret_cast<intptr_t>(&layout.slot) - reinterpret_cast<intptr_t>(&layout.field));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&layout.field);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&target), readEncodedPointer(p, kIndirect | kPCRelative | kSData4));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&layout.field) + 4, p);
}

TEST(EncodedPointerDeathTest, UnsupportedFormatsAndApplicationsAbort) {
  for (uint8_t encoding : {uint8_t{0x05}, uint8_t{0x08}, uint8_t{0x0d}, uint8_t{0x20}, uint8_t{0x30}}) {
    SCOPED_TRACE(encoding);
    const uint8_t bytes[8] = {};
    EXPECT_DEATH(
        {
          const uint8_t* p = bytes;
          readEncodedPointer(p, encoding);
        },
        "");
  }
}

TEST(EncodedPointer, FixedSizesOfTypeTableEntries) {
  EXPECT_EQ(8u, fixedSize(kAbsolute));
  EXPECT_EQ(4u, fixedSize(kIndirect | kPCRelative | kSData4));
  EXPECT_EQ(4u, fixedSize(kUData4));
  EXPECT_EQ(2u, fixedSize(kSData2));
  EXPECT_EQ(8u, fixedSize(kUData8));
}

// An area as compilers write it: no landing-pad base, a udata4 type table
// of two entries, ULEB128 call sites.
class LSDATest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Call sites: [0x10, 0x18) pad 0x40 action 1; [0x20, 0x30) pad 0 action 0;
    // [0x30, 0x34) pad 0x50 action 3.
    const std::vector<uint8_t> sites = {0x10, 0x08, 0x40, 0x01, 0x20, 0x10, 0x00, 0x00, 0x30, 0x04, 0x50, 0x03};
    // Actions at offset 0: filter 1, next at +1 from the displacement
    // (offset 2); offset 2: filter 2, end; offset 4: filter 0, end.
    const std::vector<uint8_t> actions = {0x01, 0x01, 0x02, 0x00, 0x00, 0x00};
    // Type table: entry 2 then entry 1 (entry n lies n entries before the end).
    const uint32_t entries[2] = {0x2222, 0x1111};
    area_.push_back(kOmit);
    area_.push_back(kUData4);
    const std::size_t afterOffset = 3;  // the position after the one-byte ULEB128 offset
    const std::size_t typeTableEnd = afterOffset + 2 + sites.size() + actions.size() + sizeof entries;
    area_.push_back(static_cast<uint8_t>(typeTableEnd - afterOffset));
    area_.push_back(kULEB128);
    area_.push_back(static_cast<uint8_t>(sites.size()));
    area_.insert(area_.end(), sites.begin(), sites.end());
    area_.insert(area_.end(), actions.begin(), actions.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(entries);
    area_.insert(area_.end(), raw, raw + sizeof entries);
    ASSERT_EQ(typeTableEnd, area_.size());
  }
  std::vector<uint8_t> area_;
};

TEST_F(LSDATest, ReadsCallSitesInOrder) {
  LSDA lsda(area_.data());
  EXPECT_EQ(12u, lsda.callSiteTableLength());
  std::vector<LSDA::CallSite> sites;
  for (LSDA::CallSite site; lsda.nextCallSite(site);) sites.push_back(site);
  ASSERT_EQ(3u, sites.size());
  EXPECT_EQ(0x10u, sites[0].start);
  EXPECT_EQ(0x08u, sites[0].length);
  EXPECT_EQ(0x40u, sites[0].landingPad);
  EXPECT_EQ(1u, sites[0].action);
  EXPECT_EQ(0u, sites[1].landingPad);
  EXPECT_EQ(3u, sites[2].action);
}

TEST_F(LSDATest, CallSitesCoverHalfOpenRanges) {
  LSDA lsda(area_.data());
  LSDA::CallSite site;
  ASSERT_TRUE(lsda.nextCallSite(site));
  EXPECT_FALSE(site.covers(0x0f));
  EXPECT_TRUE(site.covers(0x10));
  EXPECT_TRUE(site.covers(0x17));
  EXPECT_FALSE(site.covers(0x18));
}

TEST_F(LSDATest, ActionChainsFollowDisplacements) {
  LSDA lsda(area_.data());
  std::vector<int64_t> filters;
  for (LSDA::ActionChain chain = lsda.actions(1); chain.next();) filters.push_back(chain.filter());
  EXPECT_EQ((std::vector<int64_t>{1, 2}), filters);
  filters.clear();
  for (LSDA::ActionChain chain = lsda.actions(5); chain.next();) filters.push_back(chain.filter());
  EXPECT_EQ((std::vector<int64_t>{0}), filters);
}

TEST_F(LSDATest, TypeEntriesCountBackFromTheTablesEnd) {
  LSDA lsda(area_.data());
  EXPECT_EQ(kUData4, lsda.typeTableEncoding());
  EXPECT_EQ(0x1111u, lsda.typeEntry(1));
  EXPECT_EQ(0x2222u, lsda.typeEntry(2));
}

TEST(LSDA, AnEmptyCallSiteTableHasNoRecords) {
  const uint8_t area[] = {kOmit, kOmit, kULEB128, 0x00};
  LSDA lsda(area);
  EXPECT_EQ(0u, lsda.callSiteTableLength());
  LSDA::CallSite site;
  EXPECT_FALSE(lsda.nextCallSite(site));
  EXPECT_EQ(0u, lsda.typeEntry(1));
}

TEST(LSDA, ALandingPadBaseIsReadAndIgnored) {
  const uint8_t area[] = {kUData4, 0xaa, 0xbb, 0xcc, 0xdd, kOmit, kULEB128, 0x04, 0x01, 0x02, 0x03, 0x00};
  LSDA lsda(area);
  LSDA::CallSite site;
  ASSERT_TRUE(lsda.nextCallSite(site));
  EXPECT_EQ(1u, site.start);
  EXPECT_EQ(2u, site.length);
  EXPECT_EQ(3u, site.landingPad);
  EXPECT_EQ(0u, site.action);
}

}  // namespace
}  // namespace com::veloq
