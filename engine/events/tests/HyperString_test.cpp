/*
 * Checks the flag bits of strings without units and the reference counting of long ones. Copying a
 * string shares its block without counting the copy, so each kept copy calls retain once and
 * release once. The first word of the block holds the count.
 */
#include "events/HyperString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "events/HyperStringUtil.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(HyperString, InfinitiesHaveNoUnits) {
  struct Case {
    bool descending;
    bool plus;
    uint32_t flags;
  };
  // Bit 0 marks plus infinity and bit 1 descending; the unit count above them is zero.
  const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
  for (const Case& c : cases) {
    HyperString s = HyperString::none(c.descending, c.plus);
    EXPECT_EQ(c.flags, s.flags);
    EXPECT_FALSE(s.hasUnits());
    EXPECT_EQ(c.plus, s.isPlusInfinity());
    EXPECT_EQ(c.descending, s.isDescending());
  }
}

// Copies share the block; it lives until the last kept copy is released.
TEST(HyperString, CopiesShareOneCountedBlock) {
  std::string text = "a text longer than eight bytes";
  HyperString first = HyperStringUtil::convertToInvertedIntArray(text.c_str());
  ASSERT_FALSE(first.isInline());
  HyperString second = first;
  second.retain();
  EXPECT_EQ(first.block, second.block);
  EXPECT_EQ(2u, first.block[0]);
  // Releasing empties this handle but keeps its direction bit, and the block stays readable
  // through second.
  first.release();
  EXPECT_FALSE(first.hasUnits());
  EXPECT_TRUE(first.isDescending());
  EXPECT_EQ(1u, second.block[0]);
  EXPECT_EQ(text, HyperStringUtil::convertFromInvertedIntArray(second));
  second.release();
  EXPECT_FALSE(second.hasUnits());
}

TEST(HyperString, InlineUnitsNeedNoCount) {
  // Eight bytes fill the two inline units, so each copy carries its own data and outlives the
  // release of s.
  HyperString s = HyperStringUtil::convertToIntArray("12345678");
  EXPECT_TRUE(s.isInline());
  HyperString copy = s;
  copy.retain();
  s.release();
  EXPECT_EQ("12345678", HyperStringUtil::convertFromIntArray(copy));
  copy.release();
}

// Copies of one value may be kept and dropped on different context threads.
TEST(HyperString, CountSurvivesCopiesOnSeveralThreads) {
  HyperString shared = HyperStringUtil::convertToIntArray("a text shared by several threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The captured copies are not counted. The reference held by shared keeps the count at one or
    // more until the threads are joined.
    threads.emplace_back([shared] {
      for (int k = 0; k < 1000; ++k) {
        HyperString copy = shared;
        copy.retain();
        copy.release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1u, shared.block[0]);
  shared.release();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
