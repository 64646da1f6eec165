/*
 * Exercises vqtl::Vector through growth, shrinking, removal, sorting, moving and comparison. The
 * VectorGrowth tests run once for each value of the pooled flag, so both storage forms must show
 * the same counts and capacities. Other tests use std::vector and std::sort as the reference, or
 * elements whose assignment throws on demand to check that a failed reallocation changes nothing.
 * The expected capacities are part of the contract here, so a change of growth policy shows up as
 * failures.
 */
#include "vqtl/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "FragileElement.h"

namespace {

using U64Vector = vqtl::Vector<uint64_t>;

// Copies the elements out so that whole contents can be compared at once. A vector without storage
// gives an empty result, since its null pointer and zero count form an empty range.
template <typename T>
std::vector<T> contentsOf(const vqtl::Vector<T>& v) {
  return std::vector<T>(v.items(), v.items() + v.count());
}

// Both storage forms grow the same way.
class VectorGrowth : public testing::TestWithParam<bool> {};

TEST_P(VectorGrowth, CapacityStartsAt32AndDoubles) {
  U64Vector v(GetParam());
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.items(), nullptr);
  for (uint64_t i = 0; i < 32; ++i) EXPECT_EQ(v.add(i * 3), i);
  EXPECT_EQ(v.capacity(), 32u);
  EXPECT_EQ(v.add(96), 32u);
  EXPECT_EQ(v.capacity(), 64u);
  for (uint64_t i = 0; i < 33; ++i) ASSERT_EQ(v[i], i * 3);

  U64Vector empty(GetParam());
  empty.grow(100);
  // The request is rounded up by doubling from 32: 64 is too small for 100, so 128 is taken.
  // Asking for exactly 128 afterwards changes nothing.
  EXPECT_EQ(empty.capacity(), 128u);
  EXPECT_EQ(empty.count(), 0u);
  empty.grow(128);
  EXPECT_EQ(empty.capacity(), 128u);
}

TEST_P(VectorGrowth, SizedConstruction) {
  U64Vector five(5, GetParam());
  EXPECT_EQ(five.count(), 5u);
  EXPECT_EQ(five.capacity(), 32u);

  U64Vector none(0, GetParam());
  EXPECT_EQ(none.count(), 0u);
  // An explicit size of 0 still reserves the first 32 places, unlike construction without a size,
  // which leaves items null.
  EXPECT_EQ(none.capacity(), 32u);
  EXPECT_NE(none.items(), nullptr);

  U64Vector many(100, GetParam());
  EXPECT_EQ(many.count(), 100u);
  EXPECT_EQ(many.capacity(), 128u);
}

TEST_P(VectorGrowth, ShrinksOnlyWhenAQuarterIsUsed) {
  U64Vector v(GetParam());
  for (uint64_t i = 0; i < 40; ++i) v.add(i);
  ASSERT_EQ(v.capacity(), 64u);
  while (v.count() > 17) v.pop();
  // 17 elements are still more than a quarter of 64. The next pop leaves 16, exactly a quarter,
  // and halves the capacity; the gap between the two limits keeps alternating adds and pops from
  // reallocating each time.
  EXPECT_EQ(v.capacity(), 64u);
  EXPECT_EQ(v.pop(), 16u);
  EXPECT_EQ(v.capacity(), 32u);
  for (uint64_t i = 0; i < 16; ++i) ASSERT_EQ(v[i], i);

  // 32 itself is never shrunk while elements remain.
  while (v.count() > 1) v.pop();
  EXPECT_EQ(v.capacity(), 32u);
}

TEST_P(VectorGrowth, ShrinkHalvesUntilTheCountFillsHalf) {
  U64Vector v(GetParam());
  v.grow(128);
  v.setCount(100);
  for (uint64_t i = 0; i < 100; ++i) v[i] = i + 1;
  v.setCount(3);
  // The capacity halves from 128 down to 4 and stops there, because 3 elements fill more than half
  // of 4. This goes below the starting 32, which single pops from 32 do not do.
  EXPECT_EQ(v.capacity(), 4u);
  EXPECT_EQ(contentsOf(v), (std::vector<uint64_t>{1, 2, 3}));

  // Growth from a small capacity doubles it rather than restarting at 32.
  v.add(4);
  v.add(5);
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_EQ(contentsOf(v), (std::vector<uint64_t>{1, 2, 3, 4, 5}));

  // An emptied vector keeps storage for 32.
  while (v.count() > 0) v.pop();
  EXPECT_EQ(v.capacity(), 32u);
  EXPECT_NE(v.items(), nullptr);
}

// A direct setCount shrinks earlier than pop does: 32 of 64 is exactly half and keeps the block,
// while 20 of 64 already cuts it to 32, though pop leaves 64 in place at 17 elements.
TEST_P(VectorGrowth, SetCount) {
  U64Vector v(GetParam());
  v.setCount(40);
  EXPECT_EQ(v.count(), 40u);
  EXPECT_EQ(v.capacity(), 64u);
  v.setCount(33);
  EXPECT_EQ(v.capacity(), 64u);
  v.setCount(32);
  EXPECT_EQ(v.capacity(), 64u);
  v.setCount(20);
  EXPECT_EQ(v.capacity(), 32u);
  v.setCount(0);
  EXPECT_EQ(v.count(), 0u);
  EXPECT_EQ(v.capacity(), 32u);
  // An empty vector that still has storage trades it for the larger block.
  v.grow(100);
  EXPECT_EQ(v.capacity(), 128u);
}

// Emptying a vector that never held anything (a table reset before its first
// use) takes no storage: many small owners each keep such vectors.
TEST_P(VectorGrowth, SetCountZeroWithoutStorageAllocatesNothing) {
  U64Vector v(GetParam());
  v.setCount(0);
  EXPECT_EQ(v.count(), 0u);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.items(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Storage, VectorGrowth, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pooled" : "Array"; });

TEST(Vector, PooledFlagIsKeptOnlyForPlainValues) {
  EXPECT_TRUE(vqtl::Vector<int*>(true).pooled());
  EXPECT_FALSE(vqtl::Vector<int*>(false).pooled());
  EXPECT_TRUE(vqtl::Vector<char>(true).pooled());
  EXPECT_FALSE(vqtl::Vector<std::string>(true).pooled());
}

// Adding one of the vector's own elements when the add must grow the storage.
TEST(Vector, AddOfAnOwnElementSurvivesGrowth) {
  vqtl::Vector<std::string> strings;
  for (int i = 0; i < 32; ++i) strings.add(std::string(50, 'x') + std::to_string(i));
  // The 33rd add has to grow the full storage while its argument still refers to an element inside
  // it, so the value must be read before the old block goes away.
  strings.add(strings[3]);
  EXPECT_EQ(strings.capacity(), 64u);
  EXPECT_EQ(strings[32], std::string(50, 'x') + "3");

  U64Vector numbers(true);
  for (uint64_t i = 0; i < 32; ++i) numbers.add(i + 100);
  numbers.add(numbers[31]);
  EXPECT_EQ(numbers[32], 131u);
}

using Fragile = vqtltest::Fragile<std::string>;

// A reallocation whose element assignment throws leaves the vector as it was
// (and leaks nothing, which the sanitizer build checks), whether it came
// from growth or from a shrink after a removal.
TEST(Vector, ThrowingAssignmentDuringReallocationLeavesTheElements) {
  auto textOf = [](int i) { return std::string(40, 'f') + std::to_string(i); };
  // The count is the number of assignments that succeed before one throws: 0 fails on the first
  // and 31 on the 32nd.
  for (int failAt : {0, 1, 16, 31}) {
    vqtl::Vector<Fragile> v;
    for (int i = 0; i < 32; ++i) v.add(Fragile(textOf(i)));
    Fragile::assignmentsLeft = failAt;
    EXPECT_THROW(v.add(Fragile("extra")), std::runtime_error) << failAt;
    // The counter is shared by the whole element type, so it is switched off with -1 before later
    // adds assign elements again.
    Fragile::assignmentsLeft = -1;
    ASSERT_EQ(v.count(), 32u) << failAt;
    EXPECT_EQ(v.capacity(), 32u) << failAt;
    for (int i = 0; i < 32; ++i) ASSERT_EQ(v[i].value, textOf(i)) << failAt << " element " << i;
  }

  vqtl::Vector<Fragile> v;
  for (int i = 0; i < 65; ++i) v.add(Fragile(textOf(i)));
  // Shrinking to 30 elements needs a smaller block, and the failure comes partway through filling
  // it. The old block of 128 must therefore stay in use until the copy is complete.
  Fragile::assignmentsLeft = 20;
  EXPECT_THROW(v.setCount(30), std::runtime_error);
  Fragile::assignmentsLeft = -1;
  EXPECT_EQ(v.capacity(), 128u);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(v[i].value, textOf(i)) << i;
}

TEST(Vector, RemovalsKeepOrMoveElements) {
  vqtl::Vector<std::string> v;
  for (const char* s : {"a", "b", "c", "d", "e"}) v.add(s);
  v.removeAt(1);
  EXPECT_EQ(contentsOf(v), (std::vector<std::string>{"a", "c", "d", "e"}));
  // The last element fills the gap, so e moves to the front. Removing index 2 afterwards hits the
  // last element itself, and nothing else moves.
  v.removeAtUnordered(0);
  EXPECT_EQ(contentsOf(v), (std::vector<std::string>{"e", "c", "d"}));
  v.removeAtUnordered(2);
  EXPECT_EQ(contentsOf(v), (std::vector<std::string>{"e", "c"}));
  v.removeAt(1);
  EXPECT_EQ(contentsOf(v), (std::vector<std::string>{"e"}));
  EXPECT_EQ(v.pop(), "e");
  EXPECT_EQ(v.count(), 0u);
}

// Strings in array storage survive every reallocation (the sanitizer build
// also checks they are released exactly once).
TEST(Vector, ArrayElementsSurviveGrowthAndShrink) {
  vqtl::Vector<std::string> v;
  for (int i = 0; i < 300; ++i) v.add(std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i));
  EXPECT_EQ(v.capacity(), 512u);
  v.setCount(5);
  EXPECT_EQ(v.capacity(), 8u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], std::string(40, static_cast<char>('a' + i)) + std::to_string(i));
}

// Random operations against std::vector; capacities stay powers of two and
// never fall to a quarter of the count after a removal.
TEST(Vector, MatchesStdVectorUnderRandomOperations) {
  for (bool pooled : {false, true}) {
    // The same seed for both storage forms gives them the same sequence of operations.
    std::mt19937_64 random(20240611);
    U64Vector v(pooled);
    std::vector<uint64_t> model;
    for (int step = 0; step < 20000; ++step) {
      unsigned op = random() % 10;
      // An empty model forces an add, which keeps the pops and the modulo by size below from
      // meeting a size of 0.
      if (op < 5 || model.empty()) {
        uint64_t value = random();
        EXPECT_EQ(v.add(value), model.size());
        model.push_back(value);
      } else if (op == 5) {
        ASSERT_EQ(v.pop(), model.back());
        model.pop_back();
      } else if (op == 6) {
        size_t i = random() % model.size();
        v.removeAt(i);
        model.erase(model.begin() + static_cast<long>(i));
      } else if (op == 7) {
        size_t i = random() % model.size();
        v.removeAtUnordered(i);
        model[i] = model.back();
        model.pop_back();
      } else if (op == 8 && random() % 20 == 0) {
        // The new count is at most the current one, so this step only ever truncates.
        size_t n = random() % (model.size() + 1);
        v.setCount(n);
        model.resize(n);
      }
      ASSERT_EQ(v.count(), model.size());
      ASSERT_GE(v.capacity(), v.count());
      // A power of two shares no bit with the number below it: 32 & 31 is 0, while 48 & 47 is 32.
      ASSERT_EQ(v.capacity() & (v.capacity() - 1), 0u);
    }
    EXPECT_EQ(contentsOf(v), model);
  }
}

struct Record {
  uint32_t key;
  uint32_t tag;
};

// The second template argument of Vector supplies the order that sort uses; here larger keys come
// first.
struct RecordByKeyDescending {
  static bool less(const Record& a, const Record& b) { return a.key > b.key; }
};

TEST(Vector, SortUsesTheUtilityOrder) {
  U64Vector numbers(true);
  std::mt19937_64 random(7);
  for (int i = 0; i < 1000; ++i) numbers.add(random() % 100);
  std::vector<uint64_t> expected = contentsOf(numbers);
  std::sort(expected.begin(), expected.end());
  numbers.sort();
  EXPECT_EQ(contentsOf(numbers), expected);

  vqtl::Vector<Record, RecordByKeyDescending> records(true);
  // 7 and 100 have no common factor, so the keys 0, 7, 14 and so on take each value from 0 to 99
  // once. Without ties the sorted order is fully determined.
  for (uint32_t i = 0; i < 100; ++i) records.add({i * 7 % 100, i});
  records.sort();
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(records[i].key, 99 - i);
}

// --- moving ---
TEST(Vector, MoveTakesTheElementsAndLeavesTheSourceEmpty) {
  for (bool pooled : {true, false}) {
    U64Vector from(pooled);
    for (uint64_t i = 0; i < 40; ++i) from.add(i);
    const uint64_t* storage = from.items();
    U64Vector to(std::move(from));
    EXPECT_EQ(40u, to.count());
    EXPECT_EQ(storage, to.items()) << "no copy";
    EXPECT_EQ(39u, to[39]);
    EXPECT_EQ(0u, from.count());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    from.add(7);  // still usable
    EXPECT_EQ(7u, from[0]);
  }
}

// The first request is nearly 2^62 elements of 8 bytes, about 2^65 bytes, which a 64-bit size
// cannot hold. For the second, no 64-bit power of two is large enough. EXPECT_EXIT runs each call
// in a child process, so the test itself goes on.
TEST(VectorDeathTest, SizeBeyondTheAddressSpaceEndsTheProcess) {
  U64Vector v;
  EXPECT_EXIT(v.grow(UINT64_MAX / 4), testing::ExitedWithCode(1), "This process is out of memory");
  vqtl::Vector<std::string> strings;
  EXPECT_EXIT(strings.grow(UINT64_MAX), testing::ExitedWithCode(1), "This process is out of memory");
}

}  // namespace

TEST(VectorCompare, EqualsComparesCountsAndEveryElement) {
  vqtl::Vector<std::string> a;
  vqtl::Vector<std::string> b;
  EXPECT_TRUE(a.equals(b));
  a.add("x");
  a.add("y");
  b.add("x");
  EXPECT_FALSE(a.equals(b));
  b.add("y");
  EXPECT_TRUE(a.equals(b));
  b[1] = "z";
  EXPECT_FALSE(a.equals(b));
  // Texts compare up to their first NUL.
  b[1] = std::string("y\0tail", 6);
  // The std::string operator == would tell these two apart, since it also compares what follows
  // the NUL.
  EXPECT_TRUE(a.equals(b));
  vqtl::Vector<int> n;
  vqtl::Vector<int> m;
  n.add(1);
  m.add(2);
  EXPECT_FALSE(n.equals(m));
}

TEST(VectorCompare, ContainsFindsAnEqualElement) {
  vqtl::Vector<std::string> names;
  EXPECT_FALSE(names.contains("a"));
  names.add("a");
  names.add("b");
  EXPECT_TRUE(names.contains("b"));
  EXPECT_FALSE(names.contains("c"));
  vqtl::Vector<int> numbers;
  numbers.add(7);
  EXPECT_TRUE(numbers.contains(7));
  EXPECT_FALSE(numbers.contains(8));
}
