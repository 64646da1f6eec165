/*
 * Exercises bounded boxes and search probes over dimensions ordered float, decimal, integer,
 * string, checking them through stored slots, printed text and containment. Dimension n owns
 * entries 2n+1 and 2n+2: the first holds a bound as given, the second a bound in reversed order. A
 * normal volume puts its minimum first and maximum second, and an inverted volume swaps them, so
 * containment can compare a box with a probe slot by slot in one direction. Tests that give a
 * probe string bounds first add a box with a string bound to the tree, because the tree's content
 * decides whether the probe stores its text.
 */
#include "events/HyperVolume.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/HyperStringUtil.h"
#include "events/HyperTree.h"
#include "platform/Decimal64.h"
#include "testsupport/ValueTextHelpers.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::volumeText;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a minimum kMin means no lower bound. As a maximum kMax means no upper bound, because its
// complement is again kMin. Both slots of an open integer dimension therefore hold the same
// smallest value.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Copies by length, so a null data pointer has to come with a size of zero; the empty literal then
// stands in for it. booleanDims is indexed by dimension and may be shorter than the number of
// dimensions, or empty.
std::string textWith(const HyperVolume& v, const std::vector<bool>& booleanDims) {
  StringBuffer out;
  v.toString(out, booleanDims);
  return std::string(out.data == nullptr ? "" : out.data, out.size);
}

// The flag names the slot's position, not the bound that was set. An even-numbered slot stores
// inverted units in both forms, so a probe's minimum is read with upper set to true and its
// maximum with false.
std::string slotText(const PartitionType& entry, bool upper) {
  return upper ? HyperStringUtil::convertFromInvertedIntArray(entry.s) : HyperStringUtil::convertFromIntArray(entry.s);
}

// Every setter of a normal and of an inverted volume, on the entry it
// writes and the value it stores there.
TEST(HyperVolume, SettersWriteTheOrderConvention) {
  // One float, one decimal and one integer dimension give slot pairs 1 and 2, 3 and 4, 5 and 6,
  // which are the entry numbers in the table.
  HyperTree tree(1, 1, 1, 0);
  struct Case {
    const char* name;
    bool inverted;
    std::function<void(HyperVolume&)> set;
    unsigned entry;
    std::function<bool(const PartitionType&)> holds;
  };
  // Some of the lambdas below capture this value by reference, so it has to outlive the table.
  decimal64 d = decimal64::parse("2.5");
  // Floats and decimals are reversed by negation, integers by complement: a maximum of 5 is stored
  // as ~5, which is -6. Larger maxima still give smaller stored values, and no integer lacks a
  // complement.
  const Case cases[] = {
      {"float min", false, [](HyperVolume& v) { v.setMin(1.5, 0); }, 1, [](auto& e) { return e.f == 1.5; }},
      {"float max", false, [](HyperVolume& v) { v.setMax(1.5, 0); }, 2, [](auto& e) { return e.f == -1.5; }},
      {"float min inv", true, [](HyperVolume& v) { v.setMin(1.5, 0); }, 2, [](auto& e) { return e.f == -1.5; }},
      {"float max inv", true, [](HyperVolume& v) { v.setMax(1.5, 0); }, 1, [](auto& e) { return e.f == 1.5; }},
      {"decimal min", false, [&](HyperVolume& v) { v.setMin(d, 1); }, 3, [&](auto& e) { return e.decimal() == d; }},
      {"decimal max", false, [&](HyperVolume& v) { v.setMax(d, 1); }, 4,
       [&](auto& e) { return e.decimal() == d.negate(); }},
      {"decimal min inv", true, [&](HyperVolume& v) { v.setMin(d, 1); }, 4,
       [&](auto& e) { return e.decimal() == d.negate(); }},
      {"decimal max inv", true, [&](HyperVolume& v) { v.setMax(d, 1); }, 3, [&](auto& e) { return e.decimal() == d; }},
      {"integer min", false, [](HyperVolume& v) { v.setMin(int64_t{5}, 2); }, 5, [](auto& e) { return e.i == 5; }},
      {"integer max", false, [](HyperVolume& v) { v.setMax(int64_t{5}, 2); }, 6, [](auto& e) { return e.i == ~5; }},
      {"integer min inv", true, [](HyperVolume& v) { v.setMin(int64_t{5}, 2); }, 6,
       [](auto& e) { return e.i == ~5; }},
      {"integer max inv", true, [](HyperVolume& v) { v.setMax(int64_t{5}, 2); }, 5, [](auto& e) { return e.i == 5; }},
      // The complement maps the largest upper bound without overflow.
      {"integer max of all", false, [](HyperVolume& v) { v.setMax(kMax, 2); }, 6, [](auto& e) { return e.i == kMin; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new volume for each row keeps a slot written by one setter from satisfying the check of
    // another.
    HyperVolume v(&tree, c.inverted);
    c.set(v);
    EXPECT_TRUE(c.holds(v.getEntries()[c.entry]));
  }
}

TEST(HyperVolume, StringSettersOfNormalAndInvertedVolumes) {
  HyperTree tree(0, 0, 0, 1);
  HyperVolume box(&tree, false);
  box.setMin("abc", 0);
  box.setMax("abcdefghij", 0);
  // The flags hold four times the number of units plus two low bits. Three characters fit in one
  // unit of four bytes, giving 4; ten characters need three units, and an upper slot adds 2,
  // giving 14.
  EXPECT_EQ(4u, box.getEntries()[1].s.flags);
  EXPECT_EQ("abc", slotText(box.getEntries()[1], false));
  EXPECT_EQ(3u * 4 + 2, box.getEntries()[2].s.flags);
  EXPECT_EQ("abcdefghij", slotText(box.getEntries()[2], true));

  // With no stored string bound a probe keeps plus infinity in both slots.
  HyperVolume early(&tree, true);
  // At this point the box exists but has not been added to the tree, so the tree has no string
  // bound to compare with and the probe's setters leave its slots without units.
  early.setMin("abc", 0);
  early.setMax("abc", 0);
  for (unsigned j : {1u, 2u}) {
    EXPECT_FALSE(early.getEntries()[j].s.hasUnits());
    EXPECT_TRUE(early.getEntries()[j].s.isPlusInfinity());
  }

  int data = 0;
  // Adding the box gives the tree a stored string bound. The probe below has to be filled after
  // this step, or its texts would be dropped as they were for the earlier one.
  void* handle = tree.add(&data, box);
  HyperVolume probe(&tree, true);
  probe.setMin("abc", 0);
  probe.setMax("xyz", 0);
  // A probe's slots carry the low bit 1 in addition to the upper slot's 2. The maximum "xyz" lands
  // in slot 1 with flags 5, and the minimum "abc" in slot 2 with flags 7.
  EXPECT_EQ(4u + 1, probe.getEntries()[1].s.flags);
  EXPECT_EQ("xyz", slotText(probe.getEntries()[1], false));
  EXPECT_EQ(4u + 3, probe.getEntries()[2].s.flags);
  EXPECT_EQ("abc", slotText(probe.getEntries()[2], true));
  tree.remove(box, handle);

  // A null text changes nothing; a second text replaces the first.
  HyperVolume again(&tree, false);
  again.setMin(nullptr, 0);
  EXPECT_FALSE(again.getEntries()[1].s.hasUnits());
  // The long text goes into a block and its short replacement does not, so this also covers a slot
  // changing its kind of storage.
  again.setMin("first text, kept in a block", 0);
  again.setMin("second", 0);
  EXPECT_EQ("second", slotText(again.getEntries()[1], false));
}

TEST(HyperVolume, FreshVolumesAreOpenInEveryDimension) {
  HyperTree tree(1, 1, 1, 1);
  for (bool inverted : {false, true}) {
    HyperVolume v(&tree, inverted);
    const PartitionType* e = v.getEntries();
    EXPECT_EQ(0u, v.getExclusiveMask());
    for (unsigned dim = 0; dim < 4; ++dim) {
      EXPECT_TRUE(HyperVolume::isWildcard(tree.kind(dim), e[2 * dim + 1], e[2 * dim + 2])) << dim;
    }
    // Entry 7 is the lower string slot, 2 * 3 + 1. An open box and an open probe differ here: the
    // probe's slot is plus infinity and the box's is not, yet both count as a wildcard. The
    // descending mark depends on the slot alone and is the same in both forms.
    EXPECT_EQ(inverted, e[7].s.isPlusInfinity());
    EXPECT_FALSE(e[7].s.isDescending());
    EXPECT_TRUE(e[8].s.isDescending());
  }
}

TEST(HyperVolume, ExclusiveBitsByDimensionAndInversion) {
  // With 32 dimensions the 64 slots use up the whole 64-bit mask, which lets the table reach its
  // highest bit.
  HyperTree tree(0, 0, 32, 0);
  struct Case {
    bool inverted;
    bool max;
    unsigned dim;
    uint64_t mask;
  };
  // The bit number is the slot number less one, so the mark follows the slot that the bound is
  // written to. For dimension 31 a normal maximum and an inverted minimum both go to slot 64 and
  // set bit 63. The shifted one must be 64 bits wide for these shifts to be defined.
  const Case cases[] = {
      {false, false, 0, 1},
      {false, true, 0, 2},
      {true, false, 0, 2},
      {true, true, 0, 1},
      {false, false, 16, uint64_t{1} << 32},
      {false, true, 31, uint64_t{1} << 63},
      {true, false, 31, uint64_t{1} << 63},
  };
  for (const Case& c : cases) {
    HyperVolume v(&tree, c.inverted);
    if (c.max) {
      v.setMaxBoundaryExclusive(c.dim);
    } else {
      v.setMinBoundaryExclusive(c.dim);
    }
    EXPECT_EQ(c.mask, v.getExclusiveMask()) << c.dim << (c.max ? " max" : " min") << (c.inverted ? " inverted" : "");
  }
}

// A probe point and a box point store the same entries.
TEST(HyperVolume, PointsLookAlikeInBothForms) {
  HyperTree tree(1, 1, 1, 1);
  // This box is there to give the tree a string bound in dimension 3; without it the inverted side
  // below would keep plus infinity in place of "key".
  HyperVolume box(&tree, false);
  box.setMin("key", 3);
  box.setMax("key", 3);
  int data = 0;
  void* handle = tree.add(&data, box);
  // With minimum and maximum equal, swapping the slots has no effect. For -9 a normal volume
  // writes -9 and ~(-9) = 8 from its minimum and maximum, and an inverted one writes the same pair
  // from its maximum and minimum.
  HyperVolume sides[2] = {HyperVolume(&tree, false), HyperVolume(&tree, true)};
  for (HyperVolume& v : sides) {
    v.setMin(-2.0, 0);
    v.setMax(-2.0, 0);
    v.setMin(decimal64::parse("7.25"), 1);
    v.setMax(decimal64::parse("7.25"), 1);
    v.setMin(int64_t{-9}, 2);
    v.setMax(int64_t{-9}, 2);
    v.setMin("key", 3);
    v.setMax("key", 3);
  }
  for (unsigned dim = 0; dim < 4; ++dim) {
    PartitionType::Disc kind = tree.kind(dim);
    for (unsigned j : {2 * dim + 1, 2 * dim + 2}) {
      // The comparison has to disregard the low flag bit of string slots, since a probe sets it
      // and a box does not.
      EXPECT_TRUE(PartitionType::equal(kind, sides[0].getEntries()[j], sides[1].getEntries()[j])) << j;
    }
    EXPECT_TRUE(HyperVolume::isEquality(kind, sides[1].getEntries()[2 * dim + 1], sides[1].getEntries()[2 * dim + 2]));
  }
  tree.remove(box, handle);
}

TEST(HyperVolume, WildcardAndEqualityOfSlotPairs) {
  // These helpers build slots directly, so the table can test raw pairs without going through the
  // setters. An upper slot must therefore be given in its reversed form, such as -3.0 or ~42.
  auto f = [](double v) {
    PartitionType p;
    p.f = v;
    return p;
  };
  auto i = [](int64_t v) {
    PartitionType p;
    p.i = v;
    return p;
  };
  auto d = [](decimal64 v) {
    PartitionType p;
    p.decimalBits = v.bits();
    return p;
  };
  // Negative infinity is the open value of a decimal slot on both sides, just as it is for floats.
  decimal64 none = decimal64::DECIMAL64_INFINITY.negate();
  struct Case {
    const char* name;
    PartitionType::Disc kind;
    PartitionType lower;
    PartitionType upper;
    bool wildcard;
    bool equality;
  };
  // A pair is one value when the upper slot is the reversal of the lower. 42 pairs with ~42, while
  // 1 with ~2 is the range 1 to 2. Zero matches because 0.0 equals -0.0, NaN fails because it
  // equals nothing, and 1.5 against -1.50 shows that decimals are compared by value, not by their
  // digits.
  const Case cases[] = {
      {"float open", PartitionType::kFloat, f(-kInf), f(-kInf), true, false},
      {"float point", PartitionType::kFloat, f(3.0), f(-3.0), false, true},
      {"float zero", PartitionType::kFloat, f(0.0), f(0.0), false, true},
      {"float NaN", PartitionType::kFloat, f(kNaN), f(kNaN), false, false},
      {"float range", PartitionType::kFloat, f(3.0), f(-4.0), false, false},
      {"decimal open", PartitionType::kDecimal, d(none), d(none), true, false},
      {"decimal point", PartitionType::kDecimal, d(decimal64::parse("1.5")), d(decimal64::parse("-1.50")), false,
       true},
      {"decimal NaN", PartitionType::kDecimal, d(decimal64::DECIMAL64_NAN), d(decimal64::DECIMAL64_NAN), false, false},
      {"integer open", PartitionType::kInteger, i(kMin), i(kMin), true, false},
      {"integer point", PartitionType::kInteger, i(42), i(~42), false, true},
      {"integer largest", PartitionType::kInteger, i(kMax), i(kMin), false, true},
      {"integer range", PartitionType::kInteger, i(1), i(~2), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.wildcard, HyperVolume::isWildcard(c.kind, c.lower, c.upper));
    EXPECT_EQ(c.equality, HyperVolume::isEquality(c.kind, c.lower, c.upper));
  }
  HyperTree tree(0, 0, 0, 1);
  HyperVolume strings(&tree, false);
  strings.setMin("same", 0);
  strings.setMax("same", 0);
  EXPECT_TRUE(HyperVolume::isEquality(PartitionType::kString, strings.getEntries()[1], strings.getEntries()[2]));
  // "same" is a prefix of "samex", so a comparison that stopped at the end of the shorter text
  // would wrongly report a single value.
  HyperVolume prefix(&tree, false);
  prefix.setMin("same", 0);
  prefix.setMax("samex", 0);
  EXPECT_FALSE(HyperVolume::isEquality(PartitionType::kString, prefix.getEntries()[1], prefix.getEntries()[2]));
  HyperVolume open(&tree, false);
  EXPECT_TRUE(HyperVolume::isWildcard(PartitionType::kString, open.getEntries()[1], open.getEntries()[2]));
  EXPECT_FALSE(HyperVolume::isEquality(PartitionType::kString, open.getEntries()[1], open.getEntries()[2]));
}

TEST(HyperVolume, ExactKeyConversionRules) {
  // Dimension 0 is the float and dimensions 1 and 2 are integers. Dimension 1 may not serve as the
  // exact key, even when it holds a single value.
  std::bitset<32> excludeDimOne;
  excludeDimOne.set(1);
  HyperTree tree(1, 0, 2, 0, 0, excludeDimOne);
  // Writes the open bounds explicitly through the setters, so the conversion is also shown to
  // recognise them as wildcards when they did not come from construction.
  auto wildAll = [](HyperVolume& v) {
    v.setMin(-kInf, 0);
    v.setMax(kInf, 0);
    v.setMin(kMin, 1);
    v.setMax(kMax, 1);
    v.setMin(kMin, 2);
    v.setMax(kMax, 2);
  };
  struct Case {
    const char* name;
    bool inverted;
    std::function<void(HyperVolume&)> narrow;
    std::optional<unsigned> required;
    bool converts;
  };
  // Conversion needs a normal volume with no exclusive mark, one dimension pinned to a single
  // value and the others open. The pinned dimension must not be excluded and must match the
  // required one, if given. The exclusive row marks dimension 0 while the value sits in dimension
  // 2, so a mark on an open dimension is enough to refuse.
  const Case cases[] = {
      {"one integer value", false, [](HyperVolume& v) { v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2); },
       std::nullopt, true},
      {"required dimension met", false, [](HyperVolume& v) { v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2); }, 2u,
       true},
      {"required dimension differs", false, [](HyperVolume& v) { v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2); },
       0u, false},
      {"one float value", false, [](HyperVolume& v) { v.setMin(1.0, 0), v.setMax(1.0, 0); }, std::nullopt, true},
      {"float NaN", false, [](HyperVolume& v) { v.setMin(kNaN, 0), v.setMax(kNaN, 0); }, std::nullopt, false},
      {"excluded dimension", false, [](HyperVolume& v) { v.setMin(int64_t{4}, 1), v.setMax(int64_t{4}, 1); },
       std::nullopt, false},
      {"exclusive bound", false,
       [](HyperVolume& v) { v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2), v.setMinBoundaryExclusive(0); },
       std::nullopt, false},
      {"two values", false,
       [](HyperVolume& v) {
         v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2);
         v.setMin(1.0, 0), v.setMax(1.0, 0);
       },
       std::nullopt, false},
      {"value and range", false,
       [](HyperVolume& v) {
         v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2);
         v.setMin(1.0, 0);
       },
       std::nullopt, false},
      {"nothing pinned", false, [](HyperVolume&) {}, std::nullopt, false},
      {"probe", true, [](HyperVolume& v) { v.setMin(int64_t{4}, 2), v.setMax(int64_t{4}, 2); }, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HyperVolume v(&tree, c.inverted);
    wildAll(v);
    c.narrow(v);
    // Taken before the attempt, because the text must stay the same whether the volume converts or
    // is refused.
    std::string before = volumeText(v);
    auto [converted, dim] = v.tryPrimaryKeyOptimization(c.required);
    EXPECT_EQ(c.converts, converted);
    EXPECT_EQ(c.converts, v.isExactKey());
    EXPECT_EQ(before, volumeText(v));
    if (converted) {
      EXPECT_EQ(dim, v.getPrimaryKeyDim());
      EXPECT_EQ(32u, v.estimateMemUsage());
      // Once converted, any required dimension gets the same answer.
      auto again = v.tryPrimaryKeyOptimization(dim == 0 ? 2u : 0u);
      EXPECT_TRUE(again.first);
      EXPECT_EQ(dim, again.second);
      HyperVolume copy(v);
      EXPECT_TRUE(copy.isExactKey());
      EXPECT_EQ(before, volumeText(copy));
    }
  }
}

TEST(HyperVolume, StringKeysShareTheirBlocks) {
  HyperTree tree(0, 0, 1, 1);
  const char* text = "a key longer than eight bytes";
  HyperVolume first(&tree, false);
  first.setMin(text, 1);
  first.setMax(text, 1);
  // Both slots hold the text in a block.
  EXPECT_EQ(32u + 2 * (4 * 8 + 17), first.estimateMemUsage());
  ASSERT_TRUE(first.tryPrimaryKeyOptimization(std::nullopt).first);
  EXPECT_EQ(1u, first.getPrimaryKeyDim());
  // A reference into the first volume's key, so the later reads of its block see the current
  // count. The block's first element counts its holders, and conversion leaves one.
  const HyperString& key = first.getKeyValue().s;
  EXPECT_EQ(text, HyperStringUtil::convertFromIntArray(key));
  EXPECT_EQ(1u, key.block[0]);
  // After conversion one slot is counted instead of two: 32 + 49 = 81.
  EXPECT_EQ(4u * 8 + 49, first.estimateMemUsage());
  EXPECT_EQ(std::string("*,[\"") + text + "\",\"" + text + "\"]", volumeText(first));

  HyperVolume second(&tree, false);
  second.setMin(text, 1);
  second.setMax(text, 1);
  ASSERT_TRUE(second.tryPrimaryKeyOptimization(1u).first);
  // Both volumes are already exact keys with equal text when this is called. Afterwards the second
  // points at the first's block, so the count is 2, and the copy below raises it to 3 until its
  // scope ends.
  second.shareKeyValue(first.getKeyValue());
  EXPECT_EQ(first.getKeyValue().s.block, second.getKeyValue().s.block);
  {
    HyperVolume copy(second);
    EXPECT_EQ(3u, key.block[0]);
  }
  EXPECT_EQ(2u, key.block[0]);

  HyperVolume shortKey(&tree, false);
  shortKey.setMin("short", 1);
  shortKey.setMax("short", 1);
  ASSERT_TRUE(shortKey.tryPrimaryKeyOptimization(std::nullopt).first);
  // A short key needs no block and counts a flat 16 on top of the base of 32.
  EXPECT_EQ(48u, shortKey.estimateMemUsage());
}

TEST(HyperVolume, MemoryOfFullFormCountsStringSlots) {
  HyperTree numbers(1, 1, 1, 0);
  EXPECT_EQ(32u, HyperVolume(&numbers, false).estimateMemUsage());
  // Two string dimensions make four slots, each counted as 16 while it has no block. Numeric slots
  // add nothing to the base.
  HyperTree strings(0, 0, 0, 2);
  HyperVolume v(&strings, false);
  EXPECT_EQ(32u + 4 * 16, v.estimateMemUsage());
  v.setMin("0123456789ab", 0);
  // Twelve characters fill three units, so one slot changes from 16 to 4 * 3 + 17 = 29 and the
  // total is 32 + 48 + 29 = 109.
  EXPECT_EQ(32u + 3 * 16 + 4 * 3 + 17, v.estimateMemUsage());
}

TEST(HyperVolume, TextForms) {
  HyperTree tree(1, 1, 1, 1);
  struct Case {
    const char* name;
    std::function<void(HyperVolume&)> set;
    std::vector<bool> booleanDims;
    const char* text;
  };
  // An open dimension prints as a star, except that a string prints an empty pair of brackets and
  // a boolean prints its two values. In a half-open range the open side is left blank, round
  // brackets mark exclusive bounds, and quotes inside strings are escaped.
  const Case cases[] = {
      {"open", [](HyperVolume&) {}, {}, "*,*,*,[,]"},
      {"boolean open", [](HyperVolume&) {}, {false, false, true}, "*,*,[0,1],[,]"},
      {"integer at least 5", [](HyperVolume& v) { v.setMin(int64_t{5}, 2), v.setMax(kMax, 2); }, {}, "*,*,[5,],[,]"},
      {"integer above 5",
       [](HyperVolume& v) { v.setMin(int64_t{5}, 2), v.setMax(kMax, 2), v.setMinBoundaryExclusive(2); },
       {},
       "*,*,(5,],[,]"},
      {"float below 2.5",
       [](HyperVolume& v) { v.setMin(-kInf, 0), v.setMax(2.5, 0), v.setMaxBoundaryExclusive(0); },
       {},
       "[,2.5),*,*,[,]"},
      {"decimal range",
       [](HyperVolume& v) { v.setMin(decimal64::parse("1.5"), 1), v.setMax(decimal64::parse("12"), 1); },
       {},
       "*,[1.5,12],*,[,]"},
      {"string value", [](HyperVolume& v) { v.setMin("a", 3), v.setMax("a", 3); }, {}, "*,*,*,[\"a\",\"a\"]"},
      {"string escapes", [](HyperVolume& v) { v.setMin("q\"b", 3); }, {}, "*,*,*,[\"q\\\"b\",]"},
      {"string upper only", [](HyperVolume& v) { v.setMax("m", 3); }, {}, "*,*,*,[,\"m\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HyperVolume v(&tree, false);
    c.set(v);
    EXPECT_EQ(c.text, textWith(v, c.booleanDims));
  }
}

TEST(HyperVolume, ExactKeyTextPrintsTheKeyTwice) {
  HyperTree tree(0, 0, 2, 1);
  HyperVolume v(&tree, false);
  v.setMin(int64_t{-3}, 1);
  v.setMax(int64_t{-3}, 1);
  ASSERT_TRUE(v.tryPrimaryKeyOptimization(std::nullopt).first);
  // The flag vector covers dimension 0 alone. That dimension is open and still prints as a
  // boolean, although the volume now holds just its key.
  EXPECT_EQ("[0,1],[-3,-3],[,]", textWith(v, {true}));
}

// Containment: inclusive bounds take their own value, exclusive ones do not
// (whichever side marks it), and an inverted range probe finds overlaps.
TEST(HyperVolume, ContainmentWithExclusiveBoundsAndRanges) {
  // The box covers 10 up to but not including 20, and texts from "b" upwards. Its integer slots
  // are 10 and ~20 = -21.
  HyperTree tree(0, 0, 1, 1);
  HyperVolume box(&tree, false);
  box.setMin(int64_t{10}, 0);
  box.setMax(int64_t{20}, 0);
  box.setMaxBoundaryExclusive(0);
  box.setMin("b", 1);
  int data = 0;
  void* handle = tree.add(&data, box);
  struct Case {
    int64_t low;
    int64_t high;
    const char* text;
    bool exclusiveProbeMax;
    bool contained;
  };
  // Containment needs box slot <= probe slot, and strictly less where either side is exclusive.
  // Probe 5..25 stores 25 and ~5 = -6, above 10 and -21, so it overlaps. Probe 20..30 ties at -21
  // on the box's exclusive maximum and fails. Probe 0..10 ties at 10, which passes until the
  // probe's own maximum is made exclusive.
  const Case cases[] = {
      {10, 10, "b", false, true},  {20, 20, "b", false, false}, {19, 19, "zz", false, true},
      {9, 9, "b", false, false},   {15, 15, "a", false, false}, {0, 10, "c", false, true},
      {20, 30, "c", false, false}, {5, 25, "c", false, true},   {0, 10, "c", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " " << c.text);
    // Built while the box is in the tree, so that its text bounds are stored and take part in the
    // comparison.
    HyperVolume probe(&tree, true);
    probe.setMin(c.low, 0);
    probe.setMax(c.high, 0);
    probe.setMin(c.text, 1);
    probe.setMax(c.text, 1);
    if (c.exclusiveProbeMax) probe.setMaxBoundaryExclusive(0);
    EXPECT_EQ(c.contained, box.contains(probe));
  }
  tree.remove(box, handle);
}

TEST(HyperVolume, CopiesShareStringBlocks) {
  HyperTree tree(0, 0, 0, 1);
  HyperVolume v(&tree, false);
  v.setMin("a lower bound in a block", 0);
  v.setMax("an upper bound in a block", 0);
  v.setMaxBoundaryExclusive(0);
  {
    HyperVolume copy(v);
    // The two slots have separate blocks, each with its own count of holders. The copy raises both
    // to 2 without duplicating the text, and its destruction takes its share back.
    for (unsigned j : {1u, 2u}) {
      EXPECT_EQ(v.getEntries()[j].s.block, copy.getEntries()[j].s.block);
      EXPECT_EQ(2u, v.getEntries()[j].s.block[0]);
    }
    EXPECT_EQ(volumeText(v), volumeText(copy));
    EXPECT_FALSE(copy.isInverted());
    EXPECT_EQ(&tree, copy.getTree());
  }
  EXPECT_EQ(1u, v.getEntries()[1].s.block[0]);
}

// The action lookup's volumes are destroyed after their index at engine
// release: destruction must not touch the tree.
TEST(HyperVolume, DestroyedSafelyAfterItsTree) {
  // Owning pointers allow the tree to be destroyed first; plain locals declared in this order
  // would be destroyed with the tree last.
  auto tree = std::make_unique<HyperTree>(0, 0, 1, 1);
  auto full = std::make_unique<HyperVolume>(tree.get(), false);
  full->setMin("a lower bound kept in a block", 1);
  auto key = std::make_unique<HyperVolume>(tree.get(), false);
  key->setMin("an exact key kept in a block", 1);
  key->setMax("an exact key kept in a block", 1);
  ASSERT_TRUE(key->tryPrimaryKeyOptimization(std::nullopt).first);
  // Shares the block of the full volume, so two destructors release the same block after the tree
  // is gone and the last one has to free it.
  auto copy = std::make_unique<HyperVolume>(*full);
  // From here the volumes' tree pointers dangle. The test has no expectations after this step: it
  // passes when the copy, the full form and the exact key can release their blocks from their own
  // data.
  tree.reset();
  copy.reset();
  full.reset();
  key.reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
