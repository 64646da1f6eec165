/*
 * Pins the generator to its exact sequence: a draw replaces a 64-bit state by a linear recurrence,
 * and the narrower, ranged, floating-point and decimal results derive from such draws. Some tests
 * compare it with values computed alongside or with a twin of the same seed, which stays in step
 * only while both make the same number of draws. Ranged results are checked against their bounds
 * over many draws from fixed seeds.
 */
#include "platform/FastRandomNG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace vqsl {
namespace {

// The next state is state * kMultiplier + kIncrement, wrapped modulo 2^64 by unsigned arithmetic,
// and a full-width draw is that new state.
constexpr uint64_t kMultiplier = 0x5851F42D4C957F2D;
constexpr uint64_t kIncrement = 0x14057B7EF767814F;

TEST(FastRandomNG, DrawsFollowTheRecurrence) {
  // With seed 0 the product vanishes, so the first draw is the increment itself.
  FastRandomNG random(0);
  EXPECT_EQ(random.nextInt64u(), 0x14057B7EF767814FU);
  uint64_t expected = 0x14057B7EF767814FU * kMultiplier + kIncrement;
  EXPECT_EQ(random.nextInt64u(), expected);
  EXPECT_EQ(random.getSeed(), expected);

  expected = expected * kMultiplier + kIncrement;
  EXPECT_EQ(random.nextInt64(), static_cast<int64_t>(expected));
  // A 32-bit draw keeps the low half of the state but still advances it by one full step.
  expected = expected * kMultiplier + kIncrement;
  EXPECT_EQ(random.nextInt32u(), static_cast<uint32_t>(expected));
  expected = expected * kMultiplier + kIncrement;
  EXPECT_EQ(random.nextInt32(), static_cast<int32_t>(expected));
}

TEST(FastRandomNG, SameSeedSameSequence) {
  FastRandomNG a(987654321);
  FastRandomNG b(1);
  b.setSeed(987654321);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.nextInt64u(), b.nextInt64u());
}

TEST(FastRandomNG, DefaultSeedIsTheClock) {
  // Reading the clock on both sides brackets the seed; getSeed comes before any draw because a
  // draw would replace it.
  uint64_t before = Platform::sysTime();
  FastRandomNG random;
  uint64_t after = Platform::sysTime();
  EXPECT_GE(random.getSeed(), before);
  EXPECT_LE(random.getSeed(), after);
}

TEST(FastRandomNG, EqualBoundsReturnTheBoundAndStillDraw) {
  FastRandomNG random(5);
  EXPECT_EQ(random.nextInt64(5, 5), 5);
  EXPECT_EQ(random.getSeed(), 5 * kMultiplier + kIncrement);
  EXPECT_EQ(random.nextInt32(-3, -3), -3);
  EXPECT_EQ(random.nextInt32u(9, 9), 9U);
}

// For each range: where every draw must lie, and the bounds that some draw
// must reach (both ends of the interval actually returned).
TEST(FastRandomNG, IntegerRanges) {
  // The bounds may come in either order. With a lower bound of 0 or more the upper one is
  // excluded, but a negative lower bound is itself excluded and the upper one can be returned:
  // (-3, 4) gives -2 to 4, and (-1, 0) can only give 0.
  struct Case {
    int64_t a, b;
    int64_t min, max;  // the interval of results
  } cases[] = {
      {0, 10, 0, 9},      {10, 0, 0, 9},      {-10, 0, -9, 0},   {0, -10, -9, 0},
      {-3, 4, -2, 4},     {5, 6, 5, 5},       {-1, 0, 0, 0},     {1000000, 1000003, 1000000, 1000002},
  };
  for (const Case& c : cases) {
    FastRandomNG random(static_cast<uint64_t>(c.a * 31 + c.b));
    int64_t seenMin = INT64_MAX;
    int64_t seenMax = INT64_MIN;
    for (int i = 0; i < 2000; ++i) {
      int64_t v = random.nextInt64(c.a, c.b);
      int32_t v32 = random.nextInt32(static_cast<int32_t>(c.a), static_cast<int32_t>(c.b));
      ASSERT_GE(v, c.min) << c.a << ", " << c.b;
      ASSERT_LE(v, c.max) << c.a << ", " << c.b;
      ASSERT_GE(v32, c.min) << c.a << ", " << c.b;
      ASSERT_LE(v32, c.max) << c.a << ", " << c.b;
      seenMin = std::min(seenMin, v);
      seenMax = std::max(seenMax, v);
    }
    EXPECT_EQ(seenMin, c.min) << c.a << ", " << c.b;
    EXPECT_EQ(seenMax, c.max) << c.a << ", " << c.b;
  }
}

TEST(FastRandomNG, UnsignedRangeExcludesTheUpperBound) {
  FastRandomNG random(77);
  bool seen[8] = {};
  for (int i = 0; i < 1000; ++i) {
    uint32_t v = random.nextInt32u(7, 3);
    ASSERT_GE(v, 3U);
    ASSERT_LT(v, 7U);
    // A failed assertion above leaves the test, so the index here is 3 to 6.
    seen[v] = true;
  }
  EXPECT_TRUE(seen[3] && seen[4] && seen[5] && seen[6]);
  uint32_t top = random.nextInt32u(0, UINT32_MAX);
  EXPECT_LT(top, UINT32_MAX);
}

TEST(FastRandomNG, WholeRangesStayInRange) {
  FastRandomNG random(3);
  for (int i = 0; i < 1000; ++i) {
    // The width of this range, 2^64 - 1, does not fit a signed 64-bit integer.
    int64_t v = random.nextInt64(INT64_MIN, INT64_MAX);
    ASSERT_GT(v, INT64_MIN);
    int32_t w = random.nextInt32(INT32_MIN, INT32_MAX);
    ASSERT_GT(w, INT32_MIN);
    int64_t x = random.nextInt64(0, INT64_MAX);
    ASSERT_GE(x, 0);
    ASSERT_LT(x, INT64_MAX);
  }
}

TEST(FastRandomNG, DoublesAreWholeStepsOfTwoToTheMinus52) {
  FastRandomNG random(11);
  double lowest = 1;
  double highest = 0;
  for (int i = 0; i < 10000; ++i) {
    double u = random.nextFloat64();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    // Scaling by a power of two is exact here, so a fractional part would mean u is no multiple of
    // 2^-52.
    double steps = std::ldexp(u, 52);
    ASSERT_EQ(steps, std::floor(steps));
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  EXPECT_LT(lowest, 0.01);
  EXPECT_GT(highest, 0.99);

  // The fraction is the low 52 bits of the draw.
  FastRandomNG twin(42);
  FastRandomNG same(42);
  uint64_t draw = twin.nextInt64u();
  EXPECT_EQ(same.nextFloat64(), std::ldexp(static_cast<double>(draw & 0xFFFFFFFFFFFFF), -52));

  for (int i = 0; i < 1000; ++i) {
    double v = random.nextFloat64(-2.5, 7.5);
    ASSERT_GE(v, -2.5);
    ASSERT_LT(v, 7.5);
  }
}

// nextDecimal64 keeps draws whose low 54 bits are at most 9999999999999999
// and uses them as the coefficient of a value with exponent -16.
TEST(FastRandomNG, DecimalsHaveSixteenPlacesBelowOne) {
  FastRandomNG random(2024);
  FastRandomNG twin(2024);
  int largeCoefficients = 0;
  const decimal64 one = decimal64::parse("1");
  for (int i = 0; i < 5000; ++i) {
    decimal64 value = random.nextDecimal64();
    uint64_t coefficient;
    // Repeats the rejection on the twin so that both use up the same draws; 2^54 is about 1.8e16,
    // so roughly four in nine are dropped.
    do {
      coefficient = twin.nextInt64u() & ((uint64_t{1} << 54) - 1);
    } while (coefficient > 9999999999999999);
    // Coefficients from 2^53 up need the second encoding; they are about a tenth of those kept.
    if (coefficient >= (uint64_t{1} << 53)) ++largeCoefficients;
    decimal64 expected = decimal64::parse((std::to_string(coefficient) + "e-16").c_str());
    ASSERT_TRUE(value == expected) << coefficient;
    ASSERT_TRUE(value < one);
    ASSERT_TRUE(value >= decimal64());
  }
  EXPECT_EQ(random.getSeed(), twin.getSeed());
  EXPECT_GT(largeCoefficients, 0);  // both encodings were exercised
}

TEST(FastRandomNG, DecimalRange) {
  FastRandomNG random(8);
  decimal64 lo = decimal64::parse("-2.5");
  decimal64 hi = decimal64::parse("100");
  for (int i = 0; i < 1000; ++i) {
    // Unlike the integer ranges, a negative lower bound does not move the excluded end: hi stays
    // out.
    decimal64 v = random.nextDecimal64(lo, hi);
    ASSERT_TRUE(v >= lo);
    ASSERT_TRUE(v < hi);
  }
}

}  // namespace
}  // namespace vqsl
