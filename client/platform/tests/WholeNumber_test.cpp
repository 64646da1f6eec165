/*
 * Checks number-reading functions against tables of cases: each test lists texts with the expected
 * outcome, then loops over the rows. The same kinds of text are looked at three ways: the value
 * read, where the text lies against its range, and the wording that explains a refusal. Signed and
 * unsigned functions share rows where their answers must agree. EXPECT_EQ does not stop the loop,
 * so one run reports every mismatching row, and the quoted text streamed after it tells which row
 * it was.
 */
#include "platform/WholeNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace com::veloq {
namespace {

TEST(WholeNumber, IntegersAreTakenOnlyWholeAndInRange) {
  struct Case {
    // A std::string rather than a char pointer, so that a row can hold a zero byte: the last row
    // is four characters long, and a reader that stopped at the zero would wrongly give 12. Its
    // literal is split because "\03" would be one octal escape.
    std::string text;
    // Both bounds are inclusive: LLONG_MIN and LLONG_MAX are themselves accepted when they are the
    // bounds.
    long long least;
    long long most;
    int base;
    std::optional<long long> value;
  };
  // With base 0 the prefix picks the base: "0x100" is 256, "010" is octal 8 and "0b101" is 5. A
  // sign goes before the prefix, so "-0x10" is -16 but "0b-1" is refused. The rows bounded by
  // LLONG_MIN and LLONG_MAX need overflow itself to be noticed, since a value clamped to the limit
  // would pass the range check.
  const std::vector<Case> cases = {
      {"28870", 1, 65535, 10, 28870},
      {" 12 ", 1, 100, 10, 12},
      {"+7", 1, 100, 10, 7},
      {"-5", -10, 10, 10, -5},
      {"0x100", 1, 1000, 0, 256},
      {"010", 1, 1000, 0, 8},
      {"28870x", 1, 65535, 10, std::nullopt},
      {"27399.5", 1, 65535, 10, std::nullopt},
      {"5x", 0, 100, 10, std::nullopt},
      {"1 2", 0, 100, 10, std::nullopt},
      {"abc", 0, 100, 10, std::nullopt},
      {"", 0, 100, 10, std::nullopt},
      {" ", 0, 100, 10, std::nullopt},
      {"-", 0, 100, 10, std::nullopt},
      {"0x", 0, 100, 0, std::nullopt},
      {"0x10", 0, 100, 10, std::nullopt},
      {"99999999999", 1, 65535, 10, std::nullopt},
      {"99999999999999999999", LLONG_MIN, LLONG_MAX, 10, std::nullopt},
      {"-99999999999999999999", LLONG_MIN, LLONG_MAX, 10, std::nullopt},
      {"0", 1, 65535, 10, std::nullopt},
      {"-1", 0, 10, 10, std::nullopt},
      {"9223372036854775807", LLONG_MIN, LLONG_MAX, 10, LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN, LLONG_MAX, 10, LLONG_MIN},
      {"9223372036854775808", LLONG_MIN, LLONG_MAX, 10, std::nullopt},
      {"-9223372036854775809", LLONG_MIN, LLONG_MAX, 10, std::nullopt},
      {"-0", 0, 10, 10, 0},
      {"+-5", -10, 10, 10, std::nullopt},
      {"- 5", -10, 10, 10, std::nullopt},
      {"-0x10", -100, 100, 0, -16},
      {"0b101", 0, 100, 0, 5},
      {"+0B11", 0, 100, 0, 3},
      {"0b", 0, 100, 0, std::nullopt},
      {"0b2", 0, 100, 0, std::nullopt},
      {"0b-1", -10, 100, 0, std::nullopt},
      {"0b101", 0, 100, 10, std::nullopt},
      {std::string("12\0" "3", 4), 0, 100, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeInteger(c.text, c.least, c.most, c.base), c.value) << '"' << c.text << '"';
  }
}

// Up to 2^64-1, which a signed reading would cut at 2^63-1.
TEST(WholeNumber, UnsignedIntegersAreTakenWholeUpToTheirTop) {
  struct Case {
    std::string text;
    unsigned long long most;
    std::optional<unsigned long long> value;
  };
  // The "-1" row guards against wrapping: strtoull turns it into ULLONG_MAX, which this range
  // would accept.
  const std::vector<Case> cases = {
      {"18446744073709551615", ULLONG_MAX, ULLONG_MAX},
      {"9223372036854775808", ULLONG_MAX, 9223372036854775808ULL},
      {" 0xffffffffffffffff ", ULLONG_MAX, std::nullopt},  // base 10
      {"18446744073709551616", ULLONG_MAX, std::nullopt},
      {"-1", ULLONG_MAX, std::nullopt},
      {"5x", ULLONG_MAX, std::nullopt},
      {"0", ULLONG_MAX, std::nullopt},
      {"4294967296", UINT_MAX, std::nullopt},
      {"4294967295", UINT_MAX, UINT_MAX},
  };
  for (const Case& c : cases) {
    // The least value is 1 for every row, which is why "0" is refused.
    EXPECT_EQ(wholeUnsigned(c.text, 1, c.most), c.value) << '"' << c.text << '"';
  }
  // The digits refused above in base 10 are taken once base 0 honours the prefix; sixteen f digits
  // make 2^64-1, exactly the upper bound.
  EXPECT_EQ(wholeUnsigned("0xffffffffffffffff", 1, ULLONG_MAX, 0), ULLONG_MAX);
}

// Why a text is refused: a refusal says the bound to a number past it, and
// "no integer" only to what is none.
TEST(WholeNumber, ATextIsPlacedAgainstItsRange) {
  struct Case {
    std::string text;
    WholeFit signedFit;    // against [1, 4294967295]
    WholeFit unsignedFit;  // the same
  };
  // Numbers too long for any 64-bit type must still be placed by their sign, not reported as
  // kNoInteger: 18446744073709551616 is 2^64 and counts as above.
  const std::vector<Case> cases = {
      {"5", WholeFit::kWithin, WholeFit::kWithin},
      {"0", WholeFit::kBelow, WholeFit::kBelow},
      {"-1", WholeFit::kBelow, WholeFit::kBelow},
      {"-99999999999999999999", WholeFit::kBelow, WholeFit::kBelow},
      {"4294967296", WholeFit::kAbove, WholeFit::kAbove},
      {"9223372036854775807", WholeFit::kAbove, WholeFit::kAbove},
      {"18446744073709551616", WholeFit::kAbove, WholeFit::kAbove},
      {"99999999999999999999999", WholeFit::kAbove, WholeFit::kAbove},
      {"5x", WholeFit::kNoInteger, WholeFit::kNoInteger},
      {"1.5", WholeFit::kNoInteger, WholeFit::kNoInteger},
      {"", WholeFit::kNoInteger, WholeFit::kNoInteger},
      {"abc", WholeFit::kNoInteger, WholeFit::kNoInteger},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeIntegerFit(c.text, 1, UINT_MAX), c.signedFit) << '"' << c.text << '"';
    // A wrapped "-1" would come out as kAbove here; kBelow is required.
    EXPECT_EQ(wholeUnsignedFit(c.text, 1, UINT_MAX), c.unsignedFit) << '"' << c.text << '"';
  }
}

// What a refusal says after its own text: the first thing wrong, so that
// "1e12" is never told only that it must be above zero.
TEST(WholeNumber, ARefusedTextIsToldWhatIsWrongWithIt) {
  struct Case {
    std::string text;
    int base;
    // One expectation serves both the signed and the unsigned function, so "-3" must be called
    // below the least value by both.
    std::string integer;   // against [1, 100]
    std::string real;      // against [0.5, 100]
  };
  // Order matters where several faults apply: "1e12" is not whole for the integer functions, yet
  // for a real it is a number past 100. In base 0, "0x1000" is read as 4096 and so is past its
  // bound, while base 10 names the notation instead.
  const std::vector<Case> cases = {
      {"5", 10, "", ""},
      {" 5 ", 10, "", ""},
      {"", 10, "it is empty", "it is empty"},
      {"  ", 10, "it is empty", "it is empty"},
      {"abc", 10, "it is not a number", "it is not a number"},
      {"true", 10, "it is not a number", "it is not a number"},
      {"-", 10, "it is not a number", "it is not a number"},
      {"1e12", 10, "it is not a whole number", "it is past its bound of 100"},
      {"1.5", 10, "it is not a whole number", ""},
      {"0x10", 10, "it is hexadecimal, which is not taken here", "it is hexadecimal, which is not taken here"},
      {"0b11", 10, "it is binary, which is not taken here", "it has text after its number"},
      {"0x10", 0, "", "it is hexadecimal, which is not taken here"},
      {"0x1000", 0, "it is past its bound of 100", "it is hexadecimal, which is not taken here"},
      {"5x", 10, "it has text after its number", "it has text after its number"},
      {"5s", 10, "it has text after its number", "it has text after its number"},
      {"1 2", 10, "it has text after its number", "it has text after its number"},
      {"0", 10, "it is below its least value of 1", "it is below its least value of 0.5"},
      {"-3", 10, "it is below its least value of 1", "it is below its least value of 0.5"},
      {"101", 10, "it is past its bound of 100", "it is past its bound of 100"},
      {"18446744073709551616", 10, "it is past its bound of 100", "it is past its bound of 100"},
      {"inf", 10, "it is not a number", "it is not a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeIntegerFault(c.text, 1, 100, c.base), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(wholeUnsignedFault(c.text, 1, 100, c.base), c.integer) << '"' << c.text << '"';
    // The real function is given no base, so the real column is compared only in the base 10 rows.
    if (c.base == 10) {
      EXPECT_EQ(wholeRealFault(c.text, 0.5, 100), c.real) << '"' << c.text << '"';
    }
  }
  // The bound must be printed as unsigned; a signed conversion would show -1.
  EXPECT_EQ(wholeUnsignedFault("18446744073709551616", 0, ULLONG_MAX), "it is past its bound of 18446744073709551615");
}

TEST(WholeNumber, RealsAreTakenOnlyWholeFiniteAndInRange) {
  struct Case {
    std::string text;
    double least;
    double most;
    std::optional<double> value;
  };
  // Underflow and overflow differ: "1e-400" is taken as 0.0, while "1e400" is refused. strtod
  // alone would accept "inf", "nan" and "0x10", and NaN also slips through a check that only asks
  // whether a value is below least or above most.
  const std::vector<Case> cases = {
      {"0.5", 0, 10, 0.5},
      {"1e3", 0, 1e4, 1000.0},
      {" -1 ", -5, 5, -1.0},
      {".25", 0, 1, 0.25},
      {"1e-400", 0, 1, 0.0},
      {"1e300", 0, 1e6, std::nullopt},
      {"1e400", 0, 1e308, std::nullopt},
      {"inf", 0, 1e308, std::nullopt},
      {"-inf", -1e308, 0, std::nullopt},
      {"nan", -1e308, 1e308, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"5x", 0, 100, std::nullopt},
      {"5s", 0, 100, std::nullopt},
      {"1.5.2", 0, 100, std::nullopt},
      {"", 0, 100, std::nullopt},
      {"e5", 0, 100, std::nullopt},
      {"-3", 0, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    // Exact comparison of doubles works because the expected values, such as 0.25 and 1000.0, have
    // exact binary forms.
    EXPECT_EQ(wholeReal(c.text, c.least, c.most), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace com::veloq
