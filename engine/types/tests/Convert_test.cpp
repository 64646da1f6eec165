// The three connectivity visitors ConvertInteger, ConvertFloat and
// ConvertBoolean, called directly on data of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "platform/Decimal64.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ConvertBoolean.h"
#include "types/ConvertFloat.h"
#include "types/ConvertInteger.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using testsupport::Thrown;
using testsupport::thrownBy;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Parses the text to a decimal and wraps its raw bits in the decimal kind, so that a visitor meets
// a decimal rather than a string or a double.
data_t dec(const char* text) { return data_t(trw_underlying_decimal_t{decimal64::parse(text).bits()}); }

// Each visitor here is made without arguments, so the result depends on the datum alone. The
// return type is the visitor's own result_type, which lets one helper serve all three.
template <typename Visitor>
typename Visitor::result_type convert(const data_t& d) {
  return d.apply_visitor(Visitor());
}

// Runs convert only for the exception it throws and hands back that exception's type and message.
// The converted value is dropped.
template <typename Visitor>
Thrown refusal(const data_t& d) {
  return thrownBy([&] { convert<Visitor>(d); });
}

data_t listOfOne() {
  list_t items;
  items.push_back(data_t(int64_t{1}));
  return data_t(std::move(items));
}

TEST(ConvertInteger, DoublesTruncateAndSaturate) {
  struct Case {
    double x;
    int64_t result;
  };
  // The cases sit on both sides of the range's ends. 9223372036854775808.0 is 2^63, one more than
  // INT64_MAX, so it saturates; 9223372036854774784 is 2^63 - 1024, the largest double below it,
  // and must come through exactly. -2^63 is itself INT64_MIN.
  const Case cases[] = {{3.9, 3},
                        {-3.9, -3},
                        {1e19, INT64_MAX},
                        {9223372036854775808.0, INT64_MAX},
                        {kInf, INT64_MAX},
                        {-1e19, INT64_MIN},
                        {-kInf, INT64_MIN},
                        {-9223372036854775808.0, INT64_MIN},
                        {9223372036854774784.0, 9223372036854774784}};
  for (const Case& c : cases) EXPECT_EQ(c.result, convert<ConvertInteger>(data_t(c.x))) << c.x;
  // NaN lies at neither end of the range, so there is nothing to saturate to and it is refused.
  Thrown nan = refusal<ConvertInteger>(data_t(std::nan("")));
  EXPECT_EQ("Could not cast NaN to an integer", nan.message);
  EXPECT_EQ("ParseException", nan.type);
}

// A decimal beyond the 64-bit range saturates as a double does, instead of
// becoming the most negative integer.
TEST(ConvertInteger, DecimalsTruncateAndSaturate) {
  struct Case {
    const char* text;
    int64_t result;
  };
  // A 64-bit decimal keeps 16 significant digits, so the two 19-digit texts round to
  // 9223372036854776000 and its negative. Both then lie outside the range and reach INT64_MAX and
  // INT64_MIN by saturation. 123e2 checks that a positive exponent is multiplied out.
  const Case cases[] = {{"7.99", 7},
                        {"-7.99", -7},
                        {"0.5", 0},
                        {"123e2", 12300},
                        {"9223372036854775807", INT64_MAX},
                        {"-9223372036854775808", INT64_MIN},
                        {"1E+30", INT64_MAX},
                        {"-1E+30", INT64_MIN},
                        {"9.3e18", INT64_MAX},
                        {"Inf", INT64_MAX},
                        {"-Inf", INT64_MIN}};
  for (const Case& c : cases) EXPECT_EQ(c.result, convert<ConvertInteger>(dec(c.text))) << c.text;
  // The decimal message ends with a blank and the one for doubles does not; the comparison is
  // exact, so the two cannot be merged unnoticed.
  EXPECT_EQ("Could not cast NaN to an integer ", refusal<ConvertInteger>(dec("NaN")).message);
}

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number, so "  -12xyz" gives -12. Text wraps where numbers saturate: 18446744073709551615 is 2^64
// - 1 and becomes -1. Text with no number at its start, such as "x12", is refused.
TEST(ConvertInteger, StringsUseTheIntegerGrammarWithTrailingText) {
  EXPECT_EQ(-12, convert<ConvertInteger>(data_t("  -12xyz")));
  EXPECT_EQ(31, convert<ConvertInteger>(data_t("0x1f")));
  EXPECT_EQ(-1, convert<ConvertInteger>(data_t("18446744073709551615")));
  EXPECT_EQ(5, convert<ConvertInteger>(data_t::borrowed("5")));
  EXPECT_EQ("String : x12, could not be cast to an integer ", refusal<ConvertInteger>(data_t("x12")).message);
}

// An integer passes through unchanged. A boolean is not taken as 0 or 1, and an empty datum has a
// message of its own.
TEST(ConvertInteger, OtherKindsAreRefused) {
  EXPECT_EQ(42, convert<ConvertInteger>(data_t(int64_t{42})));
  EXPECT_EQ("Could not cast empty to integer", refusal<ConvertInteger>(data_t()).message);
  EXPECT_EQ("Invalid datatype, could not cast it to an integer ", refusal<ConvertInteger>(data_t(true)).message);
  Thrown list = refusal<ConvertInteger>(listOfOne());
  EXPECT_EQ("Invalid datatype, could not cast it to an integer ", list.message);
  EXPECT_EQ("ParseException", list.type);
}

TEST(ConvertFloat, NumbersBecomeTheNearestDouble) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles; the tie goes to the even one, 2^53.
  EXPECT_EQ(9007199254740992.0, convert<ConvertFloat>(data_t(int64_t{9007199254740993})));
  EXPECT_EQ(-0.0, convert<ConvertFloat>(data_t(-0.0)));
  // -0.0 compares equal to 0.0, so the line above would pass with the sign lost; signbit is what
  // checks it.
  EXPECT_TRUE(std::signbit(convert<ConvertFloat>(data_t(-0.0))));
  EXPECT_EQ(7.99, convert<ConvertFloat>(dec("7.99")));
  EXPECT_EQ(0.1, convert<ConvertFloat>(dec("0.1")));
  EXPECT_EQ(1e-300, convert<ConvertFloat>(dec("1e-300")));
  EXPECT_EQ(kInf, convert<ConvertFloat>(dec("Inf")));
  EXPECT_EQ(-kInf, convert<ConvertFloat>(dec("-Inf")));
  EXPECT_TRUE(std::isnan(convert<ConvertFloat>(dec("NaN"))));
}

// A trailing "d" and surrounding blanks are accepted. Hexadecimal is not read here: "0x10" gives
// 0, while ConvertInteger reads such text as hexadecimal.
TEST(ConvertFloat, StringsAndRefusals) {
  EXPECT_EQ(1.5, convert<ConvertFloat>(data_t("1.5d")));
  EXPECT_EQ(2.5, convert<ConvertFloat>(data_t(" 2.5 ")));
  EXPECT_EQ(0.0, convert<ConvertFloat>(data_t("0x10")));
  Thrown abc = refusal<ConvertFloat>(data_t("abc"));
  EXPECT_EQ("Invalid string: abc , could not cast to double value ", abc.message);
  EXPECT_EQ("ParseException", abc.type);
  EXPECT_EQ("Could not cast empty to float", refusal<ConvertFloat>(data_t()).message);
  EXPECT_EQ("Invalid datatype, could not cast to float ", refusal<ConvertFloat>(data_t(false)).message);
  EXPECT_EQ("Invalid datatype, could not cast to float ", refusal<ConvertFloat>(listOfOne()).message);
}

TEST(ConvertBoolean, OnlyBooleansAndTheExactWords) {
  EXPECT_TRUE(convert<ConvertBoolean>(data_t(true)));
  EXPECT_TRUE(convert<ConvertBoolean>(data_t("true")));
  EXPECT_FALSE(convert<ConvertBoolean>(data_t("false")));
  // Each text misses an exact word in one way: by case, by a leading blank, by being a digit, or
  // by extra characters at the end.
  for (const char* text : {"True", " true", "1", "truex"}) {
    Thrown bad = refusal<ConvertBoolean>(data_t(text));
    EXPECT_EQ(std::string("Invalid value for bool: ") + text, bad.message);
    // A wrong word is reported as std::exception, whereas a wrong kind of datum, checked below, is
    // a ParseException.
    EXPECT_EQ("std::exception", bad.type);
  }
  EXPECT_EQ("Could not cast empty to boolean", refusal<ConvertBoolean>(data_t()).message);
  auto refusedKind = [](const data_t& d) {
    Thrown kind = refusal<ConvertBoolean>(d);
    EXPECT_EQ("Invalid datatype, could not cast to boolean ", kind.message);
    EXPECT_EQ("ParseException", kind.type);
  };
  refusedKind(data_t(int64_t{1}));
  refusedKind(data_t(1.0));
  refusedKind(dec("1"));
  refusedKind(listOfOne());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
