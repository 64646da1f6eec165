#include "platform/Decimal64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "platform/FastRandomNG.h"

namespace {

decimal64 d(const char* text) { return decimal64::parse(text); }

std::string text(decimal64 value) {
  char out[decimal64::kMaxTextSize];
  value.toString(out);
  return out;
}

// A library build that passes its arguments differently from the headers we
// compile against links cleanly and then returns garbage or crashes: these
// known encodings and results only come out of the matching build.
TEST(Decimal64, LibraryBuildMatchesHeaders) {
  EXPECT_EQ(d("1.5").bits(), 0x31A000000000000FU);
  EXPECT_EQ(d("-123.45").bits(), 0xB180000000003039U);
  EXPECT_EQ((d("1.5") + d("2.25")).bits(), d("3.75").bits());
  EXPECT_EQ(text(d("10") - d("0.001")), "9.999");
  EXPECT_EQ(text(d("1.1") * d("1.1")), "1.21");
  EXPECT_EQ(text(d("1") / d("3")), "0.3333333333333333");
  EXPECT_EQ(text(d("2") / d("3")), "0.6666666666666667");  // rounded half-even, not truncated
  EXPECT_EQ(text(d("12345678901234565")), "12345678901234560");  // the tie goes to the even digit
  EXPECT_TRUE(d("1.50") == d("1.5"));
  EXPECT_TRUE(d("-0") == d("0"));
  EXPECT_TRUE(d("1.5") < d("2.25"));
  EXPECT_TRUE(d("2.25") >= d("-7"));
  EXPECT_FALSE(decimal64::DECIMAL64_NAN == decimal64::DECIMAL64_NAN);
  EXPECT_FALSE(decimal64::DECIMAL64_NAN < d("1"));
  EXPECT_FALSE(decimal64::DECIMAL64_NAN >= d("1"));
}

TEST(Decimal64, ConstantsAreTheLibrarysReadingsOfTheirTexts) {
  EXPECT_EQ(decimal64::DECIMAL64_INFINITY.bits(), (d("1.0") / d("0.0")).bits());
  EXPECT_EQ(decimal64::DECIMAL64_NAN.bits(), (d("0.0") / d("0.0")).bits());
  struct Case {
    decimal64 constant;
    const char* source;
    const char* text;
  } cases[] = {
      {decimal64::DECIMAL64_MIN, "1e-398", "1e-398"},
      {decimal64::DECIMAL64_MAX, "9.999999999999999e+384", "9.999999999999999e384"},
      {decimal64::DECIMAL64_EPSILON, "1e-16", "1e-16"},
      {decimal64::DECIMAL64_E, "2.71828182845904523", "2.718281828459045"},
      {decimal64::DECIMAL64_PI, "3.1415926535897932", "3.141592653589793"},
      {decimal64::DECIMAL64_TEN, "10.0", "10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.constant.bits(), d(c.source).bits()) << c.source;
    EXPECT_EQ(text(c.constant), c.text);
  }
  EXPECT_EQ(decimal64::DECIMAL64_MAX_EXP10, 384);
  EXPECT_EQ(decimal64::DECIMAL64_MIN_EXP10, -398);
  EXPECT_EQ(decimal64().bits(), d("0").bits());
}

TEST(Decimal64, CanonicalText) {
  struct Case {
    decimal64 value;
    const char* expected;
  } cases[] = {
      {d("0"), "0"},
      {d("-0"), "-0"},
      {d("0.000"), "0"},
      {d("100"), "100"},
      {d("1e5"), "100000"},
      {d("1.0e22"), "1e22"},
      {d("1200000"), "1200000"},
      {d("12000000"), "1.2e7"},
      {d("12.5"), "12.5"},
      {d("1.0"), "1"},
      {d("0.001"), "0.001"},
      {d("0.0001"), "0.0001"},
      {d("0.00001"), "1e-5"},
      {d("0.000123"), "0.000123"},
      {d("1.5e300"), "1.5e300"},
      {d("-1.5"), "-1.5"},
      {d("9.999999999999999e+384"), "9.999999999999999e384"},
      {d("-1.234567890123456e-383"), "-1.234567890123456e-383"},
      {d("1234567890123456e5"), "123456789012345600000"},
      {d("1234567890123456e6"), "1.234567890123456e21"},
      {d("9.007199254740993"), "9.007199254740993"},
      {decimal64::DECIMAL64_INFINITY, "Infinity"},
      {d("-Inf"), "-Infinity"},
      {decimal64::DECIMAL64_NAN, "NaN"},
      {d("-NaN"), "NaN"},
      {d("not a number"), "NaN"},
      // Non-canonical large-form coefficients (10^16 and above) count as zero.
      {decimal64::fromBits(0x6C7FFFFFFFFFFFFF), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.value), c.expected) << std::hex << c.value.bits();
}

TEST(Decimal64, CanonicalTextReadsBackToTheSameValue) {
  vqsl::FastRandomNG random(12345);
  for (int i = 0; i < 2000; ++i) {
    // Coefficients of every length (both encodings) and exponents over the whole range.
    int64_t coefficient = random.nextInt64(0, 10000000000000000) >> random.nextInt64(0, 54);
    int64_t exponent = random.nextInt64(-398, 370);
    decimal64 value = d((std::to_string(coefficient) + "e" + std::to_string(exponent)).c_str());
    std::string written = text(value);
    EXPECT_TRUE(d(written.c_str()) == value) << written;
    EXPECT_LE(written.size() + 1, decimal64::kMaxTextSize);
  }
}

// Texts without an exponent whose fraction runs past the 398 places the
// exponent can reach: the digits beyond the smallest value round away, and
// the result is never a sign, NaN or magnitude the text does not hold.
TEST(Decimal64, LongFractionsWithoutExponent) {
  auto zeros = [](size_t n) { return std::string(n, '0'); };
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"0." + zeros(397) + "1", "1e-398"},
      {"0." + zeros(398) + "1", "0"},
      {"0." + zeros(397) + "15", "2e-398"},
      {"0." + zeros(397) + "25", "2e-398"},
      {"-0." + zeros(500) + "1", "-0"},
      {"." + zeros(400), "0"},
      {"0." + zeros(1020) + "1", "0"},
      {"0." + zeros(100000) + "1", "0"},
      {"1." + zeros(500) + "1", "1"},
      {"0." + zeros(382) + "1234567890123456789", "1.234567890123457e-383"},
      // Texts that are not numbers stay NaN, and a long one with an exponent
      // reads as before.
      {std::string(400, ' ') + "Inf.", "NaN"},
      {"1." + zeros(500) + "5x", "NaN"},
      {"0." + zeros(500) + "1e450", "1e-51"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(d(c.text.c_str())), c.expected) << c.text.size() << " characters";
  // Without a '.' there is no fraction to run past the range.
  EXPECT_EQ(text(d((std::string(400, ' ') + "Infinity").c_str())), "Infinity");
}

TEST(Decimal64, ExponentAndMantissa) {
  struct Case {
    decimal64 value;
    int64_t exponent;
    const char* mantissa;
  } cases[] = {
      {d("123.45"), 3, "0.12345"},
      {d("-123.45"), 3, "-0.12345"},
      {d("0.001"), -2, "0.1"},
      {d("1.000"), 1, "0.1"},
      {d("9.007199254740993"), 1, "0.9007199254740993"},
      {d("1e-398"), -397, "0.1"},
      {d("9.999999999999999e+384"), 385, "0.9999999999999999"},
      {d("0"), 0, "0"},
      {d("-0"), 0, "-0"},
      {decimal64::DECIMAL64_INFINITY, 0, "Infinity"},
      {d("-Inf"), 0, "-Infinity"},
      {decimal64::DECIMAL64_NAN, -398, "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.exponent(), c.exponent) << text(c.value);
    EXPECT_EQ(text(c.value.mantissa()), c.mantissa) << text(c.value);
  }
  EXPECT_EQ(decimal64::DECIMAL64_NAN.mantissa().bits(), decimal64::DECIMAL64_NAN.bits());
}

TEST(Decimal64, DigitsAndPointPosition) {
  struct Case {
    decimal64 value;
    const char* digits;
    int64_t k;
    bool negative;
  } cases[] = {
      {d("123.45"), "12345", 3, false},
      {d("0.001"), "1", -2, false},
      {d("-1200"), "12", 4, true},
      {d("1.000"), "1", 1, false},
      {d("9.999999999999999e+384"), "9999999999999999", 385, false},
      {d("-Inf"), "0", 0, true},
  };
  for (const auto& c : cases) {
    char buf[decimal64::kMaxDigitsSize];
    int64_t k = 99;
    bool negative = !c.negative;
    c.value.to_digits(buf, k, negative);
    EXPECT_STREQ(buf, c.digits);
    EXPECT_EQ(k, c.k) << c.digits;
    EXPECT_EQ(negative, c.negative) << c.digits;
  }
}

// Null results are written as nullptr in the table.
struct FixedCase {
  decimal64 value;
  int places;
  size_t len;
  const char* expected;
};

TEST(Decimal64, FixedText) {
  FixedCase cases[] = {
      {d("2.5"), 0, 24, "2"},
      {d("3.5"), 0, 24, "4"},
      {d("-2.5"), 0, 24, "-2"},
      {d("1.005"), 2, 24, "1.00"},
      {d("1.015"), 2, 24, "1.02"},
      {d("1200"), 2, 24, "1200.00"},
      {d("1200"), 0, 24, "1200"},
      {d("1234"), 0, 24, "1234"},
      {d("-0.001"), 2, 24, "0.00"},
      {d("-0.006"), 2, 24, "-0.01"},
      {d("0.05"), 3, 24, "0.050"},
      {d("0.0001234"), 6, 24, "0.000123"},
      {d("999.996"), 2, 24, "1000.00"},
      {d("-0.9999"), 3, 24, "-1.000"},
      {d("1.5e20"), 1, 30, "150000000000000000000.0"},
      {d("-0"), 2, 24, "0.00"},
      {d("12.345"), -3, 24, "12"},  // a negative count counts as 0
      // Values with digits past the 16th decimal place round alike on either
      // side of zero.
      {d("1.234567890123456e-5"), 18, 24, "0.000012345678901235"},
      {d("-1.234567890123456e-5"), 18, 24, "-0.000012345678901235"},
      {d("-1.5e-17"), 17, 24, "-0.00000000000000002"},
      {d("-4.600040692e-20"), 20, 24, "-0.00000000000000000005"},
      {d("-1.606730089900305e-19"), 29, 40, "-0.00000000000000000016067300899"},
      // Room for the text and its terminator, and one byte less.
      {d("-12.5"), 1, 6, "-12.5"},
      {d("-12.5"), 1, 5, nullptr},
      {d("0"), 3, 6, "0.000"},
      {d("0"), 3, 5, nullptr},
      {d("7"), 0, 1, nullptr},
      {decimal64::DECIMAL64_INFINITY, 2, 9, "Infinity"},
      {decimal64::DECIMAL64_INFINITY, 2, 8, nullptr},
      {d("-Inf"), 2, 9, nullptr},
      {d("-Inf"), 2, 10, "-Infinity"},
      {decimal64::DECIMAL64_NAN, 2, 4, "NaN"},
      {decimal64::DECIMAL64_NAN, 2, 3, nullptr},
  };
  for (const FixedCase& c : cases) {
    char out[64];
    const char* result = c.value.toStringFixed(out, c.len, c.places);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr) << text(c.value) << " places " << c.places << " len " << c.len;
    } else {
      ASSERT_EQ(result, out) << text(c.value) << " places " << c.places << " len " << c.len;
      EXPECT_STREQ(out, c.expected);
    }
  }
}

// Counts far beyond what a decimal64 can carry still give exact text: the
// places beyond the value's own are zeros, and rounding of the tiniest values
// still happens.
TEST(Decimal64, FixedTextWithVeryManyPlaces) {
  std::string out(1000, '\0');
  ASSERT_NE(d("0.5").toStringFixed(out.data(), out.size(), 500), nullptr);
  EXPECT_EQ(std::string(out.c_str()), "0." + std::string("5") + std::string(499, '0'));

  ASSERT_NE(d("1e-398").toStringFixed(out.data(), out.size(), 390), nullptr);
  EXPECT_EQ(std::string(out.c_str()), "0." + std::string(390, '0'));
  ASSERT_NE(d("6e-391").toStringFixed(out.data(), out.size(), 390), nullptr);
  EXPECT_EQ(std::string(out.c_str()), "0." + std::string(389, '0') + "1");
}

struct ScientificCase {
  decimal64 value;
  int sf;
  size_t len;
  const char* expected;
};

TEST(Decimal64, ScientificText) {
  ScientificCase cases[] = {
      {d("12345"), 3, 24, "1.23e4"},
      {d("0.000123456"), 2, 24, "1.2e-4"},
      {d("1.5"), 4, 24, "1.500e0"},
      {d("2.5"), 1, 24, "2e0"},
      {d("3.5"), 1, 24, "4e0"},
      {d("9.9999"), 2, 24, "1.0e1"},
      {d("-9995"), 3, 24, "-1.00e4"},
      {d("0"), 3, 24, "0.00e0"},
      {d("-0"), 1, 24, "0e0"},
      {d("1e-398"), 2, 24, "1.0e-398"},
      {d("9.999999999999999e+384"), 20, 32, "9.9999999999999990000e384"},
      {d("12345"), 0, 24, "1e4"},  // a count below 1 counts as 1
      // The exponent always gets room for four characters.
      {d("12345"), 3, 11, "1.23e4"},
      {d("12345"), 3, 10, nullptr},
      // Zero needs its digits and three more bytes past them.
      {d("0"), 3, 9, "0.00e0"},
      {d("0"), 3, 8, nullptr},
      {decimal64::DECIMAL64_INFINITY, 3, 9, "Infinity"},
      {d("-Inf"), 3, 9, nullptr},
      {decimal64::DECIMAL64_NAN, 3, 3, nullptr},
  };
  for (const ScientificCase& c : cases) {
    char out[64];
    const char* result = c.value.toStringScientific(out, c.len, c.sf);
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr) << text(c.value) << " sf " << c.sf << " len " << c.len;
    } else {
      ASSERT_EQ(result, out) << text(c.value) << " sf " << c.sf << " len " << c.len;
      EXPECT_STREQ(out, c.expected);
    }
  }
}

TEST(Decimal64, SignificantDigits) {
  struct Case {
    decimal64 value;
    int sf;
    const char* digits;
    int64_t k;
  } cases[] = {
      {d("9995"), 3, "1", 5},  // the carry lengthens the coefficient
      {d("9985"), 3, "998", 4},
      {d("12.25"), 3, "122", 2},
      {d("12.35"), 3, "124", 2},
      {d("12.3500001"), 3, "124", 2},
      {d("0.00123"), 10, "123", -2},
  };
  for (const auto& c : cases) {
    char buf[decimal64::kMaxDigitsSize];
    int64_t k;
    bool negative;
    c.value.to_sf(buf, k, negative, c.sf);
    EXPECT_STREQ(buf, c.digits) << text(c.value);
    EXPECT_EQ(k, c.k) << text(c.value);
  }
}

// The library's rounding mode and status flags travel with each call, so
// threads that compute at once, with results that round, overflow, divide by
// zero or are invalid, get exactly what one thread alone gets.
TEST(Decimal64, ThreadsComputingAtOnceGetWhatOneThreadGets) {
  const char* const texts[] = {"1", "3", "-2.5", "0.1", "9.999999999999999e384", "1e-398", "0", "NaN", "-Infinity",
                               "12345.6789", "2.0000000000000005"};
  // Every result of one pair: the four operations, the comparison, and the
  // text forms of the quotient.
  auto results = [](decimal64 a, decimal64 b) {
    char canonical[decimal64::kMaxTextSize];
    char fixed[64];
    char scientific[64];
    (a / b).toString(canonical);
    const char* f = (a * b).toStringFixed(fixed, sizeof fixed, 3);
    const char* e = (a - b).toStringScientific(scientific, sizeof scientific, 5);
    return std::string(canonical) + "|" + (f != nullptr ? f : "-") + "|" + (e != nullptr ? e : "-") + "|" +
           text(a + b) + "|" + text(decimal64::parse(canonical)) + "|" + std::to_string((a <=> b) < 0) +
           std::to_string(a == b);
  };
  std::vector<std::string> expected;
  for (const char* x : texts) {
    for (const char* y : texts) expected.push_back(results(d(x), d(y)));
  }
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      com::veloq::testing::RandomPause pause(static_cast<unsigned>(t) + 1);
      for (int round = 0; round < 20; ++round) {
        // Each thread starts at another pair, so different operations overlap.
        for (size_t i = 0; i < expected.size(); ++i) {
          size_t pair = (i + static_cast<size_t>(t) * 31) % expected.size();
          const size_t n = std::size(texts);
          ASSERT_EQ(results(d(texts[pair / n]), d(texts[pair % n])), expected[pair]) << pair;
          if (pause.below(40) == 0) pause(20);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
