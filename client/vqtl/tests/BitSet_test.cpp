#include "vqtl/BitSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string printed(const vqtl::BitSet& bits) {
  std::ostringstream out;
  bits.print(out);
  return out.str();
}

std::vector<bool> bitsOf(const vqtl::BitSet& bits) {
  std::vector<bool> result(bits.size());
  for (unsigned i = 0; i < bits.size(); ++i) result[i] = bits.get(i);
  return result;
}

TEST(BitSet, PopulatedFromWordsLowBitFirst) {
  const unsigned words[] = {0x80000001u, 0xFFFFFF81u};
  vqtl::BitSet bits(40, words);
  EXPECT_EQ(bits.size(), 40u);
  for (unsigned i = 0; i < 40; ++i) {
    bool expected = i == 0 || i == 31 || i == 32 || i == 39;
    EXPECT_EQ(bits.get(i), expected) << i;
  }
  // The word bits beyond the size are not taken: growing shows zeros there.
  bits.size(64);
  for (unsigned i = 40; i < 64; ++i) EXPECT_FALSE(bits.get(i)) << i;

  vqtl::BitSet none(40, nullptr);
  EXPECT_EQ(bitsOf(none), std::vector<bool>(40, false));
}

TEST(BitSet, EmptySetGrowsOnSet) {
  const unsigned words[] = {0xFFFFFFFFu};
  vqtl::BitSet bits(0, words);
  EXPECT_EQ(bits.size(), 0u);
  EXPECT_EQ(printed(bits), "");
  bits.set(5, true);
  EXPECT_EQ(bits.size(), 6u);
  EXPECT_EQ(printed(bits), "000001");
  bits.set(5, false);
  EXPECT_FALSE(bits.get(5));
  bits.size(0);
  EXPECT_EQ(bits.size(), 0u);
  bits.set(32, true);
  EXPECT_EQ(bits.size(), 33u);
  EXPECT_TRUE(bits.get(32));
}

// Sizes around the word boundaries: inverting, shrinking and growing never
// leave stray bits above the size.
TEST(BitSet, WordBoundaries) {
  for (unsigned size : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 96u}) {
    SCOPED_TRACE(size);
    vqtl::BitSet bits(size);
    EXPECT_EQ(bitsOf(!bits), std::vector<bool>(size, true));
    bits.setAll(true);
    EXPECT_EQ(bitsOf(!bits), std::vector<bool>(size, false));
    bits.set(size - 1, false);
    EXPECT_EQ(bitsOf(bits).back(), false);

    bits.setAll(true);
    bits.size(size + 40);
    std::vector<bool> expected(size, true);
    expected.resize(size + 40, false);
    EXPECT_EQ(bitsOf(bits), expected);

    // Shrinking into a word and growing again shows zeros above the cut.
    bits.setAll(true);
    bits.size(size / 2 + 1);
    bits.size(size + 40);
    expected.assign(size / 2 + 1, true);
    expected.resize(size + 40, false);
    EXPECT_EQ(bitsOf(bits), expected);
  }
}

TEST(BitSet, InvertThenGrow) {
  vqtl::BitSet bits(3);
  bits.set(1, true);
  vqtl::BitSet inverted = !bits;
  EXPECT_EQ(printed(inverted), "101");
  inverted.size(5);
  EXPECT_EQ(printed(inverted), "10100");
}

TEST(BitSet, OperatorsTakeTheLargerSize) {
  const unsigned bWords[] = {0xF0F0F0F0u, 0xA5u};
  vqtl::BitSet a(3);
  a.setAll(true);
  vqtl::BitSet b(40, bWords);

  vqtl::BitSet orAB = a | b;
  vqtl::BitSet orBA = b | a;
  ASSERT_EQ(orAB.size(), 40u);
  EXPECT_EQ(bitsOf(orAB), bitsOf(orBA));
  for (unsigned i = 0; i < 3; ++i) EXPECT_TRUE(orAB.get(i));
  for (unsigned i = 3; i < 40; ++i) EXPECT_EQ(orAB.get(i), b.get(i)) << i;

  vqtl::BitSet andAB = a & b;
  ASSERT_EQ(andAB.size(), 40u);
  std::vector<bool> expected(40, false);
  for (unsigned i = 0; i < 3; ++i) expected[i] = b.get(i);
  EXPECT_EQ(bitsOf(andAB), expected);
  EXPECT_EQ(bitsOf(b & a), expected);

  a |= b;
  EXPECT_EQ(bitsOf(a), bitsOf(orAB));
  vqtl::BitSet small(2);
  b |= small;
  EXPECT_EQ(b.size(), 40u);
}

TEST(BitSet, PrintMarksEachFullWord) {
  vqtl::BitSet word(32);
  word.set(0, true);
  EXPECT_EQ(printed(word), "1" + std::string(31, '0') + "|");

  const unsigned words[] = {0, 0xFFu};
  EXPECT_EQ(printed(vqtl::BitSet(40, words)), std::string(32, '0') + "|" + std::string(8, '1'));
  EXPECT_EQ(printed(vqtl::BitSet(64)), std::string(32, '0') + "|" + std::string(32, '0') + "|");
}

TEST(BitSet, CopiesAreIndependent) {
  vqtl::BitSet original(70);
  original.set(69, true);
  vqtl::BitSet copy(original);
  copy.set(0, true);
  EXPECT_FALSE(original.get(0));
  EXPECT_TRUE(copy.get(69));

  vqtl::BitSet assigned(5);
  assigned = original;
  EXPECT_EQ(bitsOf(assigned), bitsOf(original));
  assigned = vqtl::BitSet();
  EXPECT_EQ(assigned.size(), 0u);

  vqtl::BitSet& self = original;
  original = self;
  EXPECT_TRUE(original.get(69));

  original.populateFrom(nullptr);
  EXPECT_TRUE(original.get(69));
  const unsigned words[] = {1, 0, 0};
  original.populateFrom(words);
  EXPECT_TRUE(original.get(0));
  EXPECT_FALSE(original.get(69));
}

// Seeded random operations against std::vector<bool>.
TEST(BitSet, MatchesVectorOfBoolUnderRandomOperations) {
  std::mt19937 random(4242);
  vqtl::BitSet bits;
  std::vector<bool> model;
  for (int step = 0; step < 5000; ++step) {
    unsigned op = random() % 10;
    if (op < 6) {
      unsigned i = random() % 130;
      bool value = random() % 2;
      bits.set(i, value);
      if (i >= model.size()) model.resize(i + 1, false);
      model[i] = value;
    } else if (op < 8) {
      unsigned n = random() % 130;
      bits.size(n);
      model.resize(n, false);
    } else if (op == 8) {
      bits = !bits;
      model.flip();
    } else {
      bool value = random() % 2;
      bits.setAll(value);
      model.assign(model.size(), value);
    }
    ASSERT_EQ(bitsOf(bits), model) << "step " << step;
  }
}

TEST(BitSetDeathTest, BitBeyondA32BitSizeEndsTheProcess) {
  vqtl::BitSet bits;
  EXPECT_EXIT(bits.set(UINT32_MAX, true), testing::ExitedWithCode(1), "This process is out of memory");
}

}  // namespace
