/*
 * Checks an untagged key value whose kind is supplied from outside, by the Hash and Equal functors
 * or as an argument to less. Small builders fill one member each, and the tests compare equality,
 * hash and order for floats, decimals, integers and strings. The rule running through them is that
 * equal values must hash alike, even when their stored bits differ. The last test puts the
 * functors to work in an unordered_map.
 */
#include "events/PartitionType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

#include "events/HyperStringUtil.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PartitionType F(double v) {
  PartitionType p;
  p.f = v;
  return p;
}
// Stores the raw bits of the parsed decimal, so "1.5" and "1.50" can reach the comparisons as
// different encodings of one number.
PartitionType D(const char* text) {
  PartitionType p;
  p.decimalBits = decimal64::parse(text).bits();
  return p;
}
PartitionType I(int64_t v) {
  PartitionType p;
  p.i = v;
  return p;
}
PartitionType S(HyperString s) {
  PartitionType p;
  p.s = s;
  return p;
}

// The mix written out as the one round of MurmurHash64A it is.
uint64_t referenceMix(uint64_t v) {
  const uint64_t m = 0xC6A4A7935BD1E995ULL;
  uint64_t k = v * m;
  k ^= k >> 47;
  k *= m;
  uint64_t h = 0x35253C9AFAB08659ULL ^ k;
  h *= m;
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  return h;
}

TEST(PartitionType, MixIsOneRoundOfMurmurHash64A) {
  // The inputs include zero, the top bit alone and all bits set, where a wrong shift or a signed
  // multiply would be likely to show.
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{0x8000000000000000ULL}, ~uint64_t{0}, uint64_t{12345}}) {
    EXPECT_EQ(referenceMix(v), PartitionType::mix(v)) << v;
  }
}

// Dimensions are numbered kind by kind. With counts 2, 1, 0, 2 the floats take 0 and 1, the
// decimal 2, and the strings 3 and 4 because there are no integers between. Dimension 5 is past
// the end and gives kNone.
TEST(PartitionType, KindsInDimensionOrder) {
  // Shape: 2 float, 1 decimal, 0 integer, 2 string dimensions.
  const PartitionType::Disc expected[] = {PartitionType::kFloat, PartitionType::kFloat, PartitionType::kDecimal,
                                          PartitionType::kString, PartitionType::kString, PartitionType::kNone};
  for (unsigned dim = 0; dim < 6; ++dim) EXPECT_EQ(expected[dim], PartitionType::kindOf(dim, 2, 1, 0, 2)) << dim;
}

TEST(PartitionType, EqualAndHashByKind) {
  HyperString a = HyperStringUtil::convertToIntArray("alpha");
  HyperString a2 = HyperStringUtil::convertToIntArray("alpha");
  HyperString b = HyperStringUtil::convertToIntArray("beta");
  struct Case {
    PartitionType::Disc kind;
    PartitionType x;
    PartitionType y;
    bool equal;
  };
  // Rows pair values that differ in bits but are equal, such as 0.0 and -0.0, with values that are
  // unequal even to themselves, such as NaN. The last two rows show that strings without text
  // still differ by their flags.
  const Case cases[] = {
      {PartitionType::kFloat, F(0.0), F(-0.0), true},
      {PartitionType::kFloat, F(1.5), F(1.5), true},
      {PartitionType::kFloat, F(1.5), F(2.5), false},
      {PartitionType::kFloat, F(kNaN), F(kNaN), false},
      {PartitionType::kDecimal, D("1.5"), D("1.50"), true},
      {PartitionType::kDecimal, D("0"), D("-0.00"), true},
      {PartitionType::kDecimal, D("1.5"), D("1.6"), false},
      {PartitionType::kDecimal, D("NaN"), D("NaN"), false},
      {PartitionType::kInteger, I(-7), I(-7), true},
      {PartitionType::kInteger, I(-7), I(7), false},
      {PartitionType::kString, S(a), S(a2), true},
      {PartitionType::kString, S(a), S(b), false},
      {PartitionType::kString, S(HyperString::none(false, false)), S(HyperString::none(false, false)), true},
      {PartitionType::kString, S(HyperString::none(false, false)), S(HyperString::none(false, true)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " row " << (&c - cases));
    PartitionType::Equal equal{c.kind};
    PartitionType::Hash hash{c.kind};
    EXPECT_EQ(c.equal, equal(c.x, c.y));
    EXPECT_EQ(c.equal, equal(c.y, c.x));
    // Hashes are compared for equal pairs only, since unequal values may collide.
    if (c.equal) {
      EXPECT_EQ(hash(c.x), hash(c.y));
    }
  }
  PartitionType::Hash floats{PartitionType::kFloat};
  // -0.0 has its sign bit set, but it equals 0.0 and so must share its hash, which is 0.
  EXPECT_EQ(0u, floats(F(-0.0)));
  uint64_t bits;
  double v = 2.5;
  // Copies the bit pattern; a numeric cast would turn 2.5 into 2.
  memcpy(&bits, &v, sizeof bits);
  EXPECT_EQ(referenceMix(bits), floats(F(v)));
  EXPECT_EQ(referenceMix(static_cast<uint64_t>(int64_t{-7})), PartitionType::Hash{PartitionType::kInteger}(I(-7)));
  EXPECT_EQ(decimal64::parse("1.5").hash(), PartitionType::Hash{PartitionType::kDecimal}(D("1.50")));
  PartitionType::Hash strings{PartitionType::kString};
  // The string hash is a sum over its units, so a string with none of them hashes to 0.
  EXPECT_EQ(0u, strings(S(HyperString::none(true, true))));
  // "alpha": units "alph" and "a".
  EXPECT_EQ(referenceMix(0x616C7068) + referenceMix(0x61000000), strings(S(a)));
  a.release();
  a2.release();
  b.release();
}

TEST(PartitionType, LessByKind) {
  EXPECT_TRUE(PartitionType::less(PartitionType::kFloat, F(-1.0), F(0.0)));
  // NaN is neither below nor above 0.0, as both orders of the operands give false.
  EXPECT_FALSE(PartitionType::less(PartitionType::kFloat, F(kNaN), F(0.0)));
  EXPECT_FALSE(PartitionType::less(PartitionType::kFloat, F(0.0), F(kNaN)));
  EXPECT_TRUE(PartitionType::less(PartitionType::kDecimal, D("1.49"), D("1.5")));
  EXPECT_FALSE(PartitionType::less(PartitionType::kDecimal, D("1.50"), D("1.5")));
  EXPECT_TRUE(PartitionType::less(PartitionType::kInteger, I(std::numeric_limits<int64_t>::min()), I(0)));
  EXPECT_FALSE(PartitionType::less(PartitionType::kInteger, I(3), I(3)));
  HyperString x = HyperStringUtil::convertToIntArray("x");
  EXPECT_TRUE(PartitionType::less(PartitionType::kString, S(HyperString::none(false, false)), S(x)));
  // The second flag moves a string without text from before "x" to not before it.
  EXPECT_FALSE(PartitionType::less(PartitionType::kString, S(HyperString::none(false, true)), S(x)));
  x.release();
}

// The exact-key map of the index: keys of one kind, equal values one key.
TEST(PartitionType, ServesAsKeyOfAnUnorderedMap) {
  // Hash and Equal must be passed in with the same kind, because a key does not record its own.
  std::unordered_map<PartitionType, std::set<void*>, PartitionType::Hash, PartitionType::Equal> floats(
      1, PartitionType::Hash{PartitionType::kFloat}, PartitionType::Equal{PartitionType::kFloat});
  int one = 0;
  int two = 0;
  floats[F(0.0)].insert(&one);
  floats[F(-0.0)].insert(&two);
  floats[F(kNaN)].insert(&one);
  // One key for both zeros and one for NaN. Each use of operator[] with NaN would add another key,
  // since NaN matches no stored one.
  EXPECT_EQ(2u, floats.size());
  EXPECT_EQ(2u, floats[F(0.0)].size());
  EXPECT_EQ(floats.end(), floats.find(F(kNaN)));

  std::unordered_map<PartitionType, int, PartitionType::Hash, PartitionType::Equal> decimals(
      1, PartitionType::Hash{PartitionType::kDecimal}, PartitionType::Equal{PartitionType::kDecimal});
  decimals[D("100")] = 1;
  // at() throws on a missing key, so this also proves that 1E+2 finds the entry stored under 100.
  EXPECT_EQ(1, decimals.at(D("1E+2")));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
