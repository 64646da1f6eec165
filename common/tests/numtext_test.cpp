/*
 * Checks number formatting, rounding and parsing from vq_numtext.h against a table of examples and
 * against the C library. Small wrappers turn formatter results into strings, with "(null)"
 * standing for a null result of the bounded forms, so that one table and one dispatcher can serve
 * the four functions. Random doubles come from fixed seeds, which makes a failure repeatable.
 * Further tests look at buffer limits, at errno and the end pointer of the reader, and at equal
 * results when several threads convert at once.
 */
#include "vqcommon/vq_numtext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string gFmt(double x) {
  char out[VQ_G_FMT_SIZE];
  return vq_g_fmt(out, x);
}

// Formatting result as a comparable text: "(null)" for a null result.
std::string fixed(size_t size, int places, double x) {
  // One byte more than the formatter is told about, so that size 0 still passes a pointer to real
  // storage.
  std::vector<char> out(size + 1);
  const char* r = vq_g_fmt_fixed(out.data(), size, places, x);
  // The text is copied into the returned string before out is destroyed.
  return r == nullptr ? "(null)" : r;
}

std::string scientific(size_t size, int digits, double x) {
  std::vector<char> out(size + 1);
  const char* r = vq_g_fmt_scientific(out.data(), size, digits, x);
  return r == nullptr ? "(null)" : r;
}

enum class Fn { kShortest, kFixed, kScientific, kRound };

// One row of the table. The fields size and count matter only to the two bounded forms; rows for
// the shortest form and for rounding leave them at 0.
struct Example {
  Fn fn;
  size_t size;
  int count;  // places or digits
  double x;
  const char* expected;
};

const Example kExamples[] = {
    {Fn::kShortest, 0, 0, 0.5, ".5"},
    {Fn::kShortest, 0, 0, 0.0001, ".0001"},
    {Fn::kShortest, 0, 0, 0.00001, "1e-05"},
    {Fn::kShortest, 0, 0, 100000, "100000"},
    {Fn::kShortest, 0, 0, 1000000, "1e+06"},
    {Fn::kShortest, 0, 0, 1.5e10, "1.5e+10"},
    {Fn::kShortest, 0, 0, 123.456, "123.456"},
    {Fn::kShortest, 0, 0, 0.0, "0"},
    {Fn::kShortest, 0, 0, -0.0, "-0"},
    {Fn::kShortest, 0, 0, -kInf, "-Infinity"},
    {Fn::kShortest, 0, 0, kInf, "Infinity"},
    {Fn::kShortest, 0, 0, kNaN, "NaN"},
    {Fn::kShortest, 0, 0, -kNaN, "NaN"},
    // Layout boundaries: p = n + 5 stays plain, p = n + 6 and p = -4 go exponential.
    {Fn::kShortest, 0, 0, 12300000, "12300000"},
    {Fn::kShortest, 0, 0, 123000000, "1.23e+08"},
    {Fn::kShortest, 0, 0, 0.000123, ".000123"},
    {Fn::kShortest, 0, 0, 0.0000123, "1.23e-05"},
    {Fn::kShortest, 0, 0, -1234567.5, "-1234567.5"},
    {Fn::kShortest, 0, 0, 0.1 + 0.2, ".30000000000000004"},
    {Fn::kShortest, 0, 0, 1e23, "1e+23"},
    {Fn::kShortest, 0, 0, -DBL_MAX, "-1.7976931348623157e+308"},
    {Fn::kShortest, 0, 0, DBL_TRUE_MIN, "5e-324"},
    {Fn::kShortest, 0, 0, -2.2250738585072014e-308, "-2.2250738585072014e-308"},

    {Fn::kFixed, 32, 2, 2.675, "2.67"},
    {Fn::kFixed, 32, 3, 1.5, "1.500"},
    {Fn::kFixed, 32, 0, 0.4, "0"},
    {Fn::kFixed, 32, 2, -0.001, "-0.00"},
    {Fn::kFixed, 4, 2, 1.5, "(null)"},
    {Fn::kFixed, 5, 2, 1.5, "1.50"},
    {Fn::kFixed, 32, 0, 0.5, "0"},
    {Fn::kFixed, 32, 0, 1.5, "2"},
    {Fn::kFixed, 32, 0, 2.5, "2"},
    {Fn::kFixed, 32, 0, -0.4, "-0"},
    {Fn::kFixed, 32, 2, 0.125, "0.12"},
    {Fn::kFixed, 32, 2, 0.375, "0.38"},
    {Fn::kFixed, 32, 3, 0.0006, "0.001"},
    {Fn::kFixed, 32, 4, 1e22, "10000000000000000000000.0000"},
    {Fn::kFixed, 32, 1, 1e23, "99999999999999991611392.0"},
    {Fn::kFixed, 32, 2, -kInf, "-Infinity"},
    {Fn::kFixed, 9, 2, -kInf, "(null)"},
    {Fn::kFixed, 4, 2, kNaN, "NaN"},
    {Fn::kFixed, 3, 2, kNaN, "(null)"},
    {Fn::kFixed, 1, 0, 0.0, "(null)"},
    {Fn::kFixed, 2, 0, 7.0, "7"},
    // Negative places round to tens, hundreds, ...; exact ties go to the even neighbour.
    {Fn::kFixed, 32, -2, 1234.5, "1200"},
    {Fn::kFixed, 32, -2, 1250, "1200"},
    {Fn::kFixed, 32, -2, 1350, "1400"},
    {Fn::kFixed, 32, -2, 1250.001, "1300"},
    {Fn::kFixed, 32, -2, 149.5, "100"},
    {Fn::kFixed, 32, -2, 150, "200"},
    {Fn::kFixed, 32, -1, 999.6, "1000"},
    {Fn::kFixed, 32, -2, 51, "100"},
    {Fn::kFixed, 32, -2, 50, "0"},
    {Fn::kFixed, 32, -2, 49, "0"},
    {Fn::kFixed, 32, -2, -49, "-0"},
    {Fn::kFixed, 32, -3, 0.0, "0"},
    {Fn::kFixed, 32, INT_MIN, 1e300, "0"},
    {Fn::kFixed, 4, -3, 5001, "(null)"},
    {Fn::kFixed, 5, -3, 5001, "5000"},

    {Fn::kScientific, 32, 3, 1234.5, "1.23e+03"},
    {Fn::kScientific, 32, 1, 5.0, "5e+00"},
    {Fn::kScientific, 32, 1, 0.0, "0.e+00"},
    {Fn::kScientific, 32, 3, 0.0, "0.00e+00"},
    {Fn::kScientific, 32, 3, -0.0, "0.00e+00"},
    {Fn::kScientific, 32, 0, 0.0, "0.e+00"},
    {Fn::kScientific, 32, -5, 5.0, "5e+00"},
    {Fn::kScientific, 32, 4, 1.5, "1.500e+00"},
    {Fn::kScientific, 32, 1, 2.5, "2e+00"},
    {Fn::kScientific, 32, 2, 9.96, "1.0e+01"},
    {Fn::kScientific, 32, 3, -1.5e-300, "-1.50e-300"},
    {Fn::kScientific, 32, 17, DBL_MAX, "1.7976931348623157e+308"},
    {Fn::kScientific, 32, 3, kNaN, "NaN"},
    {Fn::kScientific, 32, 3, -kInf, "-Infinity"},
    {Fn::kScientific, 9, 3, 1234.5, "1.23e+03"},
    {Fn::kScientific, 8, 3, 1234.5, "(null)"},
    {Fn::kScientific, 9, 3, 0.0, "0.00e+00"},
    {Fn::kScientific, 8, 3, 0.0, "(null)"},
    {Fn::kScientific, 7, 1, 0.0, "0.e+00"},
    {Fn::kScientific, 6, 1, 0.0, "(null)"},
    {Fn::kScientific, 1, 1, 5.0, "(null)"},

    {Fn::kRound, 0, 0, 2.5, "2"},
    {Fn::kRound, 0, 0, 3.5, "4"},
    {Fn::kRound, 0, 0, -2.5, "-2"},
    {Fn::kRound, 0, 0, 0.5, "0"},
    {Fn::kRound, 0, 0, -0.5, "0"},
    {Fn::kRound, 0, 0, 2.5000000000000004, "3"},
    {Fn::kRound, 0, 0, 1e300, "9223372036854775807"},
    {Fn::kRound, 0, 0, -1e300, "-9223372036854775808"},
    {Fn::kRound, 0, 0, 9223372036854775808.0, "9223372036854775807"},
    {Fn::kRound, 0, 0, -9223372036854775808.0, "-9223372036854775808"},
    {Fn::kRound, 0, 0, 9223372036854774784.0, "9223372036854774784"},
    {Fn::kRound, 0, 0, kNaN, "-9223372036854775808"},
    {Fn::kRound, 0, 0, kInf, "9223372036854775807"},
};

std::string run(const Example& e) {
  switch (e.fn) {
    case Fn::kShortest:
      // With n digits and the decimal point after position p, 12300000 has n = 3 and p = 8 = n + 5
      // and is written plainly, while 123000000 has p = 9 and becomes "1.23e+08". A value below
      // one starts with the point, without a leading zero.
      return gFmt(e.x);
    case Fn::kFixed:
      // Rounding to nothing keeps the sign: -0.001 with two places is "-0.00", and -49 rounded to
      // hundreds is "-0".
      return fixed(e.size, e.count, e.x);
    case Fn::kScientific:
      // Here count is the number of significant digits, and values below 1 act like 1: 5.0 with
      // count -5 is "5e+00". Zero always shows a point and loses its sign, so one digit gives
      // "0.e+00".
      return scientific(e.size, e.count, e.x);
    case Fn::kRound:
      // The result is an integer, so -0.5 prints as "0". Values beyond the 64-bit range stop at
      // its ends, and NaN gives the lowest value.
      return std::to_string(vq_bankerRound(e.x));
  }
  // Reached only if fn holds a value outside the enumeration.
  return "";
}

TEST(NumText, Examples) {
  for (const Example& e : kExamples) {
    EXPECT_EQ(run(e), e.expected) << "function " << static_cast<int>(e.fn) << ", size " << e.size << ", count "
                                  << e.count << ", x " << e.x;
  }
}

// Finite doubles spread over the whole range, from a fixed seed.
std::vector<double> randomDoubles(size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    // Random bits instead of a random number in an interval: the exponent bits are spread evenly,
    // so tiny and huge values are as frequent as ordinary ones.
    uint64_t bits = random();
    double x;
    memcpy(&x, &bits, sizeof x);
    // Drops infinities and NaNs, which are the patterns with all exponent bits set, about one in
    // 2048.
    if (std::isfinite(x)) values.push_back(x);
  }
  return values;
}

TEST(NumText, ShortestTextReadsBackExactly) {
  for (double x : randomDoubles(100000, 20240611)) {
    std::string text = gFmt(x);
    char* end = nullptr;
    double back = vq_strtod(text.c_str(), &end);
    // Comparing bytes is stricter than ==, which would accept 0 for -0.
    ASSERT_EQ(memcmp(&back, &x, sizeof x), 0) << text;
    ASSERT_EQ(*end, '\0') << text;
  }
}

// Counts the significant digits of a text in either layout.
int significantDigits(const std::string& text) {
  // Without an exponent, find returns npos and substr takes the whole text.
  std::string mantissa = text.substr(0, text.find('e'));
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // Zeros at either end only place the decimal point. ".000123" and "12300000" both leave "123"
  // and count as three digits.
  digits.erase(0, digits.find_first_not_of('0'));
  digits.erase(digits.find_last_not_of('0') + 1);
  return static_cast<int>(digits.size());
}

TEST(NumText, ShortestTextHasNoDigitToSpare) {
  for (double x : randomDoubles(3000, 7)) {
    int fewest = 1;
    char probe[40];
    // Tries precisions from one digit upwards until the text reads back as x. It ends at 17 at the
    // latest, because 17 significant digits identify any double.
    for (;; ++fewest) {
      snprintf(probe, sizeof probe, "%.*g", fewest, x);
      if (strtod(probe, nullptr) == x) break;
    }
    EXPECT_EQ(significantDigits(gFmt(x)), fewest) << gFmt(x);
  }
}

TEST(NumText, ShortestTextStaysWithinItsBuffer) {
  // Chosen for length: the second value needs a sign, 17 digits, a point and "e-308", which makes
  // 24 characters and a terminator.
  const double widest[] = {-DBL_MAX, -2.2250738585072014e-308, -1.2345678901234567e-100, -kInf, -0.0012345678901234567};
  for (double x : widest) {
    // Eight guard bytes follow the documented size; any of them that no longer holds 'X' shows a
    // write past the buffer.
    char out[VQ_G_FMT_SIZE + 8];
    memset(out, 'X', sizeof out);
    vq_g_fmt(out, x);
    EXPECT_LE(strlen(out) + 1, static_cast<size_t>(VQ_G_FMT_SIZE));
    for (size_t i = VQ_G_FMT_SIZE; i < sizeof out; ++i) EXPECT_EQ(out[i], 'X');
  }
}

// The C library's printf rounds exactly, ties to even: the reference for both bounded forms.
TEST(NumText, BoundedFormsMatchExactRounding) {
  std::vector<double> values = randomDoubles(2000, 99);
  std::mt19937_64 random(5);
  for (int i = 0; i < 2000; ++i) {
    // Eighths are exact in binary, so 2.5 to no places or 1234.5 to four digits is a true tie and
    // tests the choice of the even neighbour.
    values.push_back(static_cast<double>(random() % 100000) / 8.0);    // exact ties
    // Thousandths such as 12.345 mostly have no exact binary form. To four digits the stored value
    // lies a little to one side of the tie, and rounding must follow that side.
    values.push_back(static_cast<double>(random() % 1000000) / 1000.0);  // near ties
  }
  // The longest text here is a sign, 309 digits, a point and 18 places, 330 bytes with the
  // terminator.
  char expected[512];
  for (double x : values) {
    if (x == 0) continue;  // zero has its own layout
    for (int n = 0; n <= 20; n += 3) {
      snprintf(expected, sizeof expected, "%.*f", n, x);
      ASSERT_EQ(fixed(sizeof expected, n, x), expected) << x << " places " << n;
      // printf counts the digits after the point, whereas the tested function counts all
      // significant digits, hence n + 1 in the call below.
      snprintf(expected, sizeof expected, "%.*e", n, x);
      ASSERT_EQ(scientific(sizeof expected, n + 1, x), expected)
          << x << " digits " << n + 1;
    }
  }
}

TEST(NumText, DigitCountsStopAtOneHundred) {
  // Asks for 150 places and gets 100. The digits go on beyond the precision of a double because
  // the stored binary value is written out exactly.
  std::string text = fixed(512, 150, 1.0 / 3);
  EXPECT_EQ(text.size() - text.find('.') - 1, 100u);
  EXPECT_EQ(text.substr(0, 20), "0.333333333333333314");
  text = scientific(512, 150, 1.0 / 3);
  EXPECT_EQ(text.find('e'), 101u);  // "d." then 99 digits
  EXPECT_EQ(text.substr(text.size() - 4), "e-01");
  // A sign, the 301 digits of 1e300, the point and 100 places: the limit applies to the places,
  // not to the whole length.
  EXPECT_EQ(fixed(512, 150, -1e300).size(), 1 + 301 + 1 + 100u);
}

// Whatever the size, a bounded form either fits with its terminator or is
// null, and it never writes a byte past size.
TEST(NumText, BoundedFormsNeverWritePastSize) {
  struct Case {
    bool scientific;
    int count;
    double x;
  } cases[] = {{false, 2, -1234.5678}, {false, -2, 98765}, {false, 3, kNaN}, {false, 1, -kInf}, {false, 0, 0.4},
               {true, 4, -1234.5678},  {true, 3, 0.0},     {true, 1, kNaN},   {true, 2, 1e-300}};
  for (const Case& c : cases) {
    // The reference text is made with ample room; its length then decides which sizes below must
    // fail.
    std::string full = c.scientific ? scientific(64, c.count, c.x) : fixed(64, c.count, c.x);
    // Runs from no room at all, through the exact fit at full.size() + 1, to one byte to spare.
    for (size_t size = 0; size <= full.size() + 2; ++size) {
      char out[80];
      memset(out, 'X', sizeof out);
      char* r = c.scientific ? vq_g_fmt_scientific(out, size, c.count, c.x) : vq_g_fmt_fixed(out, size, c.count, c.x);
      if (size < full.size() + 1) {
        EXPECT_EQ(r, nullptr) << full << " size " << size;
      } else {
        ASSERT_EQ(r, out);
        EXPECT_EQ(std::string(out), full);
      }
      // Checked after a null result as well, so a failed call may not have written beyond size
      // either.
      for (size_t i = size; i < sizeof out; ++i) ASSERT_EQ(out[i], 'X') << full << " size " << size;
    }
  }
}

// vq_strtod follows the C library's strtod in value, end and errno.
TEST(NumText, ReadsAsTheCLibraryDoes) {
  // 2^-1074 written out in full: subnormal yet exact.
  char exact[1200];
  // 2^-1074 has exactly 1074 decimal places, so 1100 places print it without rounding and end in
  // zeros.
  snprintf(exact, sizeof exact, "%.1100f", DBL_TRUE_MIN);
  std::string longExact = exact;
  // The trailing zeros go, so that back() below changes the last digit that matters.
  longExact.erase(longExact.find_last_not_of('0') + 1);
  std::string longInexact = longExact;
  longInexact.back() = '7';  // one unit in the last of 751 digits away
  // Slightly more than 100, with the deciding digit some 2000 places behind the first. A reader
  // has to get past all of them to find the exponent.
  std::string manyDigits = "1." + std::string(2000, '0') + "1e2";
  // Besides values at the overflow and underflow limits, many texts stop being a number partway.
  // "1e+x" ends after "1", "infinit" ends after "inf", and "0x" reads as 0 and ends before the x.
  // With no number at all, as in "- 1", the end stays at the start of the text.
  const std::string inputs[] = {
      "", "   ", "abc", "+", "-", ".", "+-1", "--1", "- 1", ".e3", "e3", "1", "-0", "+0", " \t\n\v\f\r42x",
      "  +1.5", "-1.5e-3", "1e", "1e+", "1e+x", "1.e3", ".5", "5.", "0012.50", "1E5", "1e-5", "123456789012345678901234567890",
      "0.1", "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324",
      "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-310", "-1e-310", "1e-400", "-1e-400", "1e400", "-1e400",
      "1e99999999999999999999", "1e-99999999999999999999", "0e99999", "1.7976931348623157e308",
      "1.7976931348623158e308", "1.7976931348623159e308", "0x1.8p3", "-0X1P-2", "0x", "0xg", "0x.", "0x.8", "0xp1",
      "0x1p", "0x1.fffffffffffffp1023", "0x1.fffffffffffff8p1023", "0x1p-1074", "0x1.8p-1070", "0x1p-1075",
      "0x1.0000000000001p-1075", "0x1p-2000", "0x1p99999999999", "0xABCdef.8", "inf", "-INF", "Infinity", "infinityx",
      "infinit", "in", "nan", "-NaN", "nan(abc_123)", "nan(", "nan(a b)", "nanx", longExact, longInexact, manyDigits,
      "1,5", "1e5.5", "00x1"};
  for (const std::string& input : inputs) {
    const char* text = input.c_str();
    char* expectedEnd = nullptr;
    char* end = nullptr;
    // A successful conversion leaves errno as it was, so it is cleared before each of the two
    // calls and the first outcome is saved in between.
    errno = 0;
    double expected = strtod(text, &expectedEnd);
    int expectedErrno = errno;
    errno = 0;
    double value = vq_strtod(text, &end);
    std::string shown = input.substr(0, 60);
    EXPECT_EQ(errno, expectedErrno) << shown;
    EXPECT_EQ(end - text, expectedEnd - text) << shown;
    // A NaN has many bit patterns, so only its kind and sign are compared; other values must match
    // bit for bit.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(value)) << shown;
      EXPECT_EQ(std::signbit(value), std::signbit(expected)) << shown;
    } else {
      EXPECT_EQ(memcmp(&value, &expected, sizeof value), 0) << shown << ": " << value << " != " << expected;
    }
  }
  EXPECT_EQ(vq_strtod(" 2.5", nullptr), 2.5);
  // Starts out as a pointer that isn't null, so the check below proves that the call itself stored
  // null.
  char* end = reinterpret_cast<char*>(&end);
  EXPECT_EQ(vq_strtod(nullptr, &end), 0.0);
  EXPECT_EQ(end, nullptr);
}

// A text just below the smallest normal double that rounds up to it reads as
// that normal value without ERANGE (the C library reports some of these).
TEST(NumText, RoundingUpToTheSmallestNormalIsNoUnderflow) {
  errno = 0;
  // The text lies above the midpoint between the largest subnormal and DBL_MIN, so the nearest
  // double is DBL_MIN.
  EXPECT_EQ(vq_strtod("2.2250738585072012e-308", nullptr), DBL_MIN);
  EXPECT_EQ(errno, 0);
}

TEST(NumText, ReadsPrintedDoublesAsTheCLibraryDoes) {
  char text[64];
  for (double x : randomDoubles(20000, 3)) {
    // The formats give full precision, a text that lost digits, hexadecimal and long digit runs.
    // With "%.3f" a large value exceeds the buffer and snprintf cuts it to 63 characters, which
    // still form a number.
    for (const char* format : {"%.17g", "%.9e", "%a", "%.3f"}) {
      snprintf(text, sizeof text, format, x);
      // The reference is the C library's reading of the text, not x, because some of these formats
      // don't preserve x.
      double expected = strtod(text, nullptr);
      double value = vq_strtod(text, nullptr);
      ASSERT_EQ(memcmp(&value, &expected, sizeof value), 0) << text;
    }
  }
}

// Texts from outside are any bytes: mutations of number texts (inserted
// characters and digit runs, cuts, replaced bytes) still read as the C
// library reads them, and nothing is read past the terminator (each text has
// a block of its own length, so a sanitizer build sees any overread). Left
// out are errno after a NaN (glibc sets ERANGE while reading "nan(digits)",
// which this reader leaves alone) and the documented round-up to DBL_MIN.
TEST(NumText, ReadsMutatedTextsAsTheCLibraryDoes) {
  const std::string seeds[] = {"1.5e10", "-0x1.8p-3", "2.2250738585072014e-308", "4.9e-324", "1e999999999",
                               "-0", "nan(12)", "Infinity", "  +.5", "0x", "1.7976931348623157e308"};
  static constexpr char kAlphabet[] = "0123456789+-.eEpPxXaAfFnNiI() \t";
  std::mt19937_64 random(20261217);
  for (int round = 0; round < 20000; ++round) {
    std::string input = seeds[random() % std::size(seeds)];
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
      // May equal the length, which allows inserting at the very end; replacing a byte therefore
      // checks the bound first.
      size_t at = random() % (input.size() + 1);
      // The size is reduced by one to leave out the alphabet's terminator.
      char c = kAlphabet[random() % (sizeof kAlphabet - 1)];
      switch (random() % 4) {
        case 0:
          input.insert(at, 1, c);
          break;
        case 1:
          // A run of up to 399 zeros or nines, which can lengthen the mantissa or the exponent far
          // beyond usual texts.
          input.insert(at, std::string(random() % 400, "09"[random() % 2]));
          break;
        case 2:
          input.resize(at);
          break;
        default:
          // Gives 1 to 255, never 0, since a zero byte would end the text early.
          if (at < input.size()) input[at] = static_cast<char>(1 + random() % 255);
          break;
      }
    }
    std::unique_ptr<char[]> text(new char[input.size() + 1]);
    memcpy(text.get(), input.c_str(), input.size() + 1);
    char* expectedEnd = nullptr;
    char* end = nullptr;
    errno = 0;
    double expected = strtod(text.get(), &expectedEnd);
    int expectedErrno = errno;
    errno = 0;
    double value = vq_strtod(text.get(), &end);
    std::string shown = input.substr(0, 60);
    ASSERT_EQ(end - text.get(), expectedEnd - text.get()) << shown;
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(value)) << shown;
      continue;
    }
    ASSERT_EQ(memcmp(&value, &expected, sizeof value), 0) << shown << ": " << value << " != " << expected;
    // Applies to both signs of DBL_MIN; the value itself has already been compared above.
    if (std::fabs(value) != DBL_MIN) {
      ASSERT_EQ(errno, expectedErrno) << shown;
    }
  }
}

// Every conversion keeps its state to itself: eight threads at once get the
// same texts and values as one thread alone.
TEST(NumText, ThreadsGetTheSameResults) {
  std::vector<double> values = randomDoubles(5000, 11);
  std::vector<std::string> texts;
  // Made before any thread starts, as the single-threaded reference.
  for (double x : values) texts.push_back(gFmt(x) + fixed(512, 7, x) + scientific(64, 12, x));

  constexpr int kThreads = 8;
  // Each thread counts in its own element, so no lock is needed, and the totals are read only
  // after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (const Example& e : kExamples) {
          if (run(e) != e.expected) ++failures[t];
        }
        for (size_t i = 0; i < values.size(); ++i) {
          std::string shortest = gFmt(values[i]);
          if (shortest + fixed(512, 7, values[i]) + scientific(64, 12, values[i]) != texts[i]) ++failures[t];
          if (vq_strtod(shortest.c_str(), nullptr) != values[i]) ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
