/*
 * Checks the interpreter's arithmetic helpers at the edges of their ranges, where rounding,
 * overflow and signs matter. The integer helpers take and return plain 64-bit values, while the
 * decimal ones work on the raw bits of a decimal64. The decimal tests therefore parse text into
 * bits, call the helper and turn the answer back into a decimal64 to compare it.
 */
#include "interpreter/InterpreterArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Decimal64.h"

namespace com::veloq::zavuvivivu::arithmetic {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(InterpreterArithmeticTest, DivisionTruncatesTowardZeroAndRemainderTakesTheSignOfTheDividend) {
  struct Case {
    int64_t a, b, quotient, remainder;
  };
  // In each row the dividend equals quotient * b + remainder: -7 is -3 * 2 - 1, and 7 is -3 * -2 +
  // 1.
  const Case cases[] = {
      {7, 2, 3, 1},
      {7, -2, -3, 1},
      {-7, 2, -3, -1},
      {-7, -2, 3, -1},
      {0, 5, 0, 0},
      {6, 3, 2, 0},
      {kMax, 1, kMax, 0},
      {kMin, 1, kMin, 0},
      {kMin, 2, kMin / 2, 0},
      {kMin + 1, -1, kMax, 0},
      // The pair that traps a hardware divide: wraps as multiplication does.
      {kMin, -1, kMin, 0},
      // Around the 32-bit divide's bounds: the same results.
      {0xFFFFFFFF, 0xFFFFFFFE, 1, 1},
      {int64_t{1} << 32, 7, (int64_t{1} << 32) / 7, (int64_t{1} << 32) % 7},
      {0xFFFFFFFF, -1, -int64_t{0xFFFFFFFF}, 0},
      // Above 2^32: the full 64-bit result.
      {int64_t{1} << 40, 3, (int64_t{1} << 40) / 3, (int64_t{1} << 40) % 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(divide(c.a, c.b), c.quotient) << c.a << " / " << c.b;
    EXPECT_EQ(remainder(c.a, c.b), c.remainder) << c.a << " mod " << c.b;
  }
  EXPECT_EQ(multiply(kMin, -1), kMin);
}

TEST(InterpreterArithmeticTest, FloatNegationFlipsTheSignBitOnly) {
  // 0.0 and -0.0 compare equal, so only signbit can tell them apart; computing 0 - x would give
  // +0.0 for the first.
  EXPECT_TRUE(std::signbit(floatNegate(0.0)));
  EXPECT_FALSE(std::signbit(floatNegate(-0.0)));
  EXPECT_EQ(floatNegate(2.5), -2.5);
  EXPECT_TRUE(std::isnan(floatNegate(std::nan(""))));
}

uint64_t dec(const char* text) { return decimal64::parse(text).bits(); }

TEST(InterpreterArithmeticTest, DecimalArithmeticRoundsHalfEvenAndNeverFails) {
  // Comparing decimal64 objects rather than bits matters because one decimal value can have
  // several encodings.
  EXPECT_EQ(decimal64::fromBits(decimalAdd(dec("0.1"), dec("0.2"))), decimal64::parse("0.3"));
  EXPECT_EQ(decimal64::fromBits(decimalSubtract(dec("1"), dec("2.5"))), decimal64::parse("-1.5"));
  EXPECT_EQ(decimal64::fromBits(decimalMultiply(dec("1.5"), dec("4"))), decimal64::parse("6"));
  EXPECT_EQ(decimal64::fromBits(decimalDivide(dec("1"), dec("3"))), decimal64::parse("0.3333333333333333"));
  // 2/3 to 16 digits: the 17th digit 6 rounds up.
  EXPECT_EQ(decimal64::fromBits(decimalDivide(dec("2"), dec("3"))), decimal64::parse("0.6666666666666667"));
  // Ties go to the even digit: 16 significant digits, then a 5.
  EXPECT_EQ(decimal64::fromBits(decimalAdd(dec("1000000000000000"), dec("0.5"))), decimal64::parse("1000000000000000"));
  // The exact sum ends in 1.5, midway between 1 and 2, and goes up to the even 2; the sum above
  // ends in 0.5 and goes down to the even 0.
  EXPECT_EQ(decimal64::fromBits(decimalAdd(dec("1000000000000001"), dec("0.5"))), decimal64::parse("1000000000000002"));

  // A zero divisor gives a value instead of an error: infinity for 1/0, which still orders above
  // 0, and NaN for 0/0.
  decimal64 inf = decimal64::fromBits(decimalDivide(dec("1"), dec("0")));
  EXPECT_TRUE(inf.isInf());
  EXPECT_TRUE(decimalGreater(inf.bits(), dec("0")));
  EXPECT_TRUE(decimal64::fromBits(decimalDivide(dec("0"), dec("0"))).isNaN());
  EXPECT_EQ(decimal64::fromBits(decimalNegate(dec("2.5"))), decimal64::parse("-2.5"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::arithmetic
