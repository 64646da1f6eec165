/*
 * Checks how texts become arrays of 32-bit units, how those arrays compare, and how a midpoint
 * between two of them is built. A string is a flags word plus units, stored inline when short and
 * in a counted block when long. The inverted form complements each unit, which reverses the order
 * and so serves descending keys. Plain copies of a string take no reference, so the tests keep
 * each converted or computed value in a Held for as long as its copies are used.
 */
#include "events/HyperStringUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

// Owns one reference of a string made by HyperStringUtil.
struct Held {
  explicit Held(HyperString value) : s(value) {}
  // A copied Held would release the same single reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { s.release(); }
  HyperString s;
};

std::vector<uint32_t> unitsOf(const HyperString& s) { return {s.units(), s.units() + s.length()}; }

// The infinities have no units and thus no block, so the tests use them without a Held.
HyperString minusInfinity(bool descending = false) { return HyperString::none(descending, false); }
HyperString plusInfinity(bool descending = false) { return HyperString::none(descending, true); }

TEST(HyperStringUtil, TextBecomesBigEndianUnitsPaddedWithZeros) {
  struct Case {
    const char* text;
    std::vector<uint32_t> units;
  };
  // The empty text still gets one zero unit, which keeps it distinct from minus infinity, a string
  // with no units.
  const Case cases[] = {
      {"", {0}},
      {"a", {0x61000000}},
      {"abcd", {0x61626364}},
      {"abcde", {0x61626364, 0x65000000}},
      {"abcdefgh", {0x61626364, 0x65666768}},
      {"abcdefghi", {0x61626364, 0x65666768, 0x69000000}},
      {"\xff\x80", {0xFF800000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Held up(HyperStringUtil::convertToIntArray(c.text));
    // The unit count sits above the two low flag bits: "abcde" takes two units, so its flags are
    // 8, and 10 in the inverted form.
    EXPECT_EQ(c.units.size() << 2, up.s.flags);
    EXPECT_EQ(c.units, unitsOf(up.s));
    EXPECT_EQ(c.units.size() <= 2, up.s.isInline());
    EXPECT_EQ(c.text, HyperStringUtil::convertFromIntArray(up.s));

    Held down(HyperStringUtil::convertToInvertedIntArray(c.text));
    EXPECT_EQ((c.units.size() << 2) + HyperString::kDescending, down.s.flags);
    std::vector<uint32_t> complemented;
    // The padding is complemented too: "a" is 0x61000000 here and 0x9EFFFFFF when inverted.
    for (uint32_t u : c.units) complemented.push_back(~u);
    EXPECT_EQ(complemented, unitsOf(down.s));
    EXPECT_EQ(c.text, HyperStringUtil::convertFromInvertedIntArray(down.s));
  }
  // Minus infinity also reads back as an empty text, so the text alone cannot tell it from "".
  HyperString none = minusInfinity();
  EXPECT_EQ("", HyperStringUtil::convertFromIntArray(none));
}

TEST(HyperStringUtil, LongTextsLiveInOneCountedBlock) {
  std::string text(1000, 'x');
  Held s(HyperStringUtil::convertToIntArray(text.c_str()));
  // 1000 bytes fill exactly 250 units; no extra unit is added for a terminator.
  EXPECT_EQ(250u, s.s.length());
  EXPECT_FALSE(s.s.isInline());
  EXPECT_EQ(1u, s.s.block[0]);
  EXPECT_EQ(text, HyperStringUtil::convertFromIntArray(s.s));
}

// The orders the index relies on, each row a strictly ascending chain.
TEST(HyperStringUtil, OrderOfInfinitiesPrefixesAndUnits) {
  Held empty(HyperStringUtil::convertToIntArray(""));
  Held a(HyperStringUtil::convertToIntArray("a"));
  Held abc(HyperStringUtil::convertToIntArray("abc"));
  Held abcd(HyperStringUtil::convertToIntArray("abcd"));
  Held abcde(HyperStringUtil::convertToIntArray("abcde"));
  Held b(HyperStringUtil::convertToIntArray("b"));
  // These are uncounted copies, so the Held values above must outlive both chains.
  const std::vector<HyperString> ascending = {minusInfinity(), empty.s, a.s,      abc.s,
                                              abcd.s,          abcde.s, b.s,      plusInfinity()};
  Held dAbcde(HyperStringUtil::convertToInvertedIntArray("abcde"));
  Held dAbcd(HyperStringUtil::convertToInvertedIntArray("abcd"));
  Held dAbc(HyperStringUtil::convertToInvertedIntArray("abc"));
  Held dA(HyperStringUtil::convertToInvertedIntArray("a"));
  // Descending: "abcde" below "abcd" (the longer of a prefix pair first).
  const std::vector<HyperString> descending = {minusInfinity(true), dAbcde.s, dAbcd.s, dAbc.s, dA.s,
                                               plusInfinity(true)};
  for (const auto* chain : {&ascending, &descending}) {
    for (size_t x = 0; x < chain->size(); ++x) {
      for (size_t y = 0; y < chain->size(); ++y) {
        SCOPED_TRACE(testing::Message() << x << " vs " << y);
        EXPECT_EQ(x < y, HyperStringUtil::lessThan((*chain)[x], (*chain)[y]));
        EXPECT_EQ(x == y, HyperStringUtil::equal((*chain)[x], (*chain)[y]));
      }
    }
  }
}

TEST(HyperStringUtil, UnitOrderFollowsByteOrderOfTexts) {
  // strcmp compares bytes as unsigned, so "\x7f" must sort below "\x80". The pair "ab" and
  // "ab\x01" shows that zero padding keeps a prefix first: 0x61620000 is below 0x61620100.
  const char* texts[] = {"", "a", "ab", "ab\x01", "abc", "abcd", "abcdefgh", "abcdefghi", "b", "\x7f", "\x80", "\xff"};
  for (const char* x : texts) {
    for (const char* y : texts) {
      SCOPED_TRACE(testing::Message() << '"' << x << "\" vs \"" << y << '"');
      int byBytes = strcmp(x, y);
      Held ux(HyperStringUtil::convertToIntArray(x));
      Held uy(HyperStringUtil::convertToIntArray(y));
      EXPECT_EQ(byBytes < 0, HyperStringUtil::lessThan(ux.s, uy.s));
      Held dx(HyperStringUtil::convertToInvertedIntArray(x));
      Held dy(HyperStringUtil::convertToInvertedIntArray(y));
      EXPECT_EQ(byBytes > 0, HyperStringUtil::lessThan(dx.s, dy.s));
      EXPECT_EQ(byBytes == 0, HyperStringUtil::equal(dx.s, dy.s));
    }
  }
}

TEST(HyperStringUtil, EqualityIgnoresFlagBitsButNotInfinities) {
  Held a(HyperStringUtil::convertToIntArray("a"));
  HyperString probeSide = a.s;
  // Flags go from 4 to 5 while the units stay the same. The infinity bit counts in a comparison
  // only when there are no units, as the checks below show.
  probeSide.flags |= HyperString::kPlusInfinity;
  EXPECT_TRUE(HyperStringUtil::equal(a.s, probeSide));
  EXPECT_TRUE(HyperStringUtil::equal(plusInfinity(), plusInfinity(true)));
  EXPECT_FALSE(HyperStringUtil::equal(plusInfinity(), minusInfinity()));
  EXPECT_FALSE(HyperStringUtil::equal(a.s, minusInfinity()));
  EXPECT_FALSE(HyperStringUtil::equal(minusInfinity(), a.s));
}

TEST(HyperStringUtil, MeanOfStringsWithoutUnitsOrWithOne) {
  // The ends differ in direction, and the result is descending like the first argument.
  Held none(HyperStringUtil::mean(minusInfinity(true), plusInfinity()));
  EXPECT_FALSE(none.s.hasUnits());
  EXPECT_TRUE(none.s.isDescending());
  EXPECT_FALSE(none.s.isPlusInfinity());

  Held a(HyperStringUtil::convertToIntArray("a"));
  // Minus infinity counts as zeros, so the first two units are halved as one 64-bit number:
  // 0x61000000 followed by 0 gives 0x30800000 followed by 0.
  Held half(HyperStringUtil::mean(minusInfinity(), a.s));
  EXPECT_EQ(std::vector<uint32_t>({0x30800000, 0}), unitsOf(half.s));
  // A descending single unit counts its missing second unit as all ones.
  Held dA(HyperStringUtil::convertToInvertedIntArray("a"));
  // Half of 0x9EFFFFFFFFFFFFFF, rounded down, is 0x4F7FFFFFFFFFFFFF; the bit shifted out of the
  // first unit moves into the second.
  Held dHalf(HyperStringUtil::mean(minusInfinity(true), dA.s));
  EXPECT_EQ(std::vector<uint32_t>({0x4F7FFFFF, 0xFFFFFFFF}), unitsOf(dHalf.s));
  EXPECT_TRUE(dHalf.s.isDescending());
}

TEST(HyperStringUtil, MeanLiesBetweenItsEnds) {
  struct Case {
    const char* low;
    const char* high;
    size_t units;
  };
  // The expected length is the number of leading units both ends share, plus two for the midpoint.
  // "abcdefgh" and "abcdxyz" share one unit, giving 3; the pair with "abcdefgh" in common shares
  // two, giving 4.
  const Case cases[] = {
      {"a", "c", 2},
      {"a", "b", 2},
      {"abcd", "abce", 2},
      {"abcdefgh1", "abcdefgh9", 4},
      {"abcdefgh", "abcdxyz", 3},
      {"", "\xff\xff\xff\xff\xff", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
    for (bool desc : {false, true}) {
      // Inverting reverses the order, so the ends swap roles: the inverted high text becomes the
      // low end.
      Held low(desc ? HyperStringUtil::convertToInvertedIntArray(c.high) : HyperStringUtil::convertToIntArray(c.low));
      Held high(desc ? HyperStringUtil::convertToInvertedIntArray(c.low) : HyperStringUtil::convertToIntArray(c.high));
      ASSERT_FALSE(HyperStringUtil::lessThan(high.s, low.s));
      Held m(HyperStringUtil::mean(low.s, high.s));
      EXPECT_EQ(c.units, m.s.length());
      EXPECT_EQ(desc, m.s.isDescending());
      EXPECT_FALSE(HyperStringUtil::lessThan(m.s, low.s));
      EXPECT_FALSE(HyperStringUtil::lessThan(high.s, m.s));
      // A result of three or more units lives in a new block, which must start with exactly one
      // reference, the one that m releases.
      if (!m.s.isInline()) {
        EXPECT_EQ(1u, m.s.block[0]);
      }
    }
  }
}

TEST(HyperStringUtil, MeanKeepsTheCommonUnitsAndHalvesTheFirstDifference) {
  Held low(HyperStringUtil::convertToIntArray("abcdefgh1"));
  Held high(HyperStringUtil::convertToIntArray("abcdefgh9"));
  // The third units are 0x31000000 and 0x39000000, and the absent fourth units count as zero, so
  // the midpoint is 0x35000000 followed by 0.
  Held m(HyperStringUtil::mean(low.s, high.s));
  // Units 0 and 1 agree; the midpoint of ("1", "9") units at index 2.
  EXPECT_EQ(std::vector<uint32_t>({0x61626364, 0x65666768, 0x35000000, 0}), unitsOf(m.s));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
