/*
 * Checks the built-in decimal type from text and connectivity data through comparison and hashing
 * to the event index. Small helpers build a value from decimal bits, print it, or parse it and
 * return either the printed result or "!" with the error text. Most checks can therefore compare
 * plain strings. Equality, order and hashing work on the numeric value and not on the bits, and
 * NaN gets its own treatment in each place. The index tests narrow one dimension of a volume and
 * ask whether points lie inside it.
 */
#include "types/ZavuvivivuDecimalType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;

ZavuvivivuType* decimal() { return ZavuvivivuType::decimalType; }

// Stores the bits exactly as parsed, including trailing zeros, so 1.5 and 1.50 give different bits
// for the same number. The equality and hash tests depend on this.
ZavuvivivuValue D(const char* text) {
  ZavuvivivuValue v;
  v.u = decimal64::parse(text).bits();
  return v;
}

std::string print(ZavuvivivuValue v) {
  StringBuffer out;
  decimal()->toString(v, out, false, nullptr);
  // The result is built from a plain character pointer, so the buffer needs its terminating zero
  // first.
  out.terminate();
  return out.data;
}

// Parses text; returns the printed value and the rest, or "!" and the error.
std::string parse(const char* text, std::string* rest = nullptr, ZavuvivivuValue* value = nullptr) {
  const char* cursor = text;
  // The parser receives the address of the cursor and moves it forward. Afterwards the cursor
  // points at the first unread character, which is what rest reports.
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuValue v;
  try {
    decimal()->parse(v, args);
  } catch (const ZavuvivivuException& e) {
    // A failed parse returns from this handler, so rest and value keep whatever they held before
    // the call.
    EXPECT_STREQ(e.getType(), "ParseException");
    return std::string("! ") + e.what();
  }
  if (rest != nullptr) *rest = cursor;
  if (value != nullptr) *value = v;
  return print(v);
}

std::string fromData(const data_t& datum, bool emptyIsDefault = false) {
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, emptyIsDefault);
  ZavuvivivuValue v;
  try {
    decimal()->parse(v, args);
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "ParseException");
    return std::string("! ") + e.what();
  }
  return print(v);
}

TEST(ZavuvivivuDecimalTypeTest, TextForms) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Trailing zeros after the point go, but the sign of zero stays. 100000 and 0.0001 print in
  // full, while 1000000 and 0.00001 switch to an exponent. The last input has 17 digits and
  // decimal64 holds 16, so ...4567 is rounded to ...4570.
  const Case cases[] = {{"0.000", "0"}, {"-0", "-0"},         {"1.50", "1.5"},         {"1E+6", "1e6"},
                        {"100000", "100000"}, {"0.0001", "0.0001"}, {"0.00001", "1e-5"}, {"1000000", "1e6"},
                        {"NaN", "NaN"},   {"Infinity", "Infinity"}, {"12345678901234567", "12345678901234570"}};
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.out) << c.in;
  ZavuvivivuValue zero;
  decimal()->initialise(zero, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(zero.u, 0u);
  EXPECT_EQ(print(zero), "0");
}

TEST(ZavuvivivuDecimalTypeTest, LowerCaseSuffixOnly) {
  std::string rest;
  EXPECT_EQ(parse("12.5d,x", &rest), "12.5");
  // The lower-case d is consumed as part of the number. An upper-case D ends the number without an
  // error and is left for the caller.
  EXPECT_EQ(rest, ",x");
  EXPECT_EQ(parse("12.5D", &rest), "12.5");
  EXPECT_EQ(rest, "D");
  EXPECT_EQ(parse("abc, 1"), "! Unable to parse decimal: \"abc, 1\"");
}

TEST(ZavuvivivuDecimalTypeTest, ValueEqualityHashAndOrder) {
  EXPECT_NE(D("1.5").u, D("1.50").u);
  EXPECT_TRUE(decimal()->equalImpl(D("1.5"), D("1.50")));
  // Neither the sign nor the exponent of a zero counts for equality.
  EXPECT_TRUE(decimal()->equalImpl(D("0"), D("-0E+3")));
  // Equal values must hash alike or a dictionary would lose keys, so the hash cannot be taken from
  // the raw bits, which differ here.
  EXPECT_EQ(decimal()->hashImpl(D("1.5")), decimal()->hashImpl(D("1.50")));
  EXPECT_EQ(decimal()->hashImpl(D("1")), 0x47F9AF630B2E90D9ULL);
  EXPECT_FALSE(decimal()->equalImpl(D("NaN"), D("NaN")));
  EXPECT_EQ(decimal()->compareImpl(D("1.5"), D("1.50")), 0);
  EXPECT_EQ(decimal()->compareImpl(D("-2"), D("1")), -1);
  // 1E-398 is the smallest positive decimal64 and far below the range of a double. A comparison
  // that went through double would see zero and return 0.
  EXPECT_EQ(decimal()->compareImpl(D("1E-398"), D("0")), 1);
  try {
    // NaN has no place in an order, so comparing throws where equality simply returns false.
    // Hashing NaN throws too, with its own message.
    decimal()->compareImpl(D("NaN"), D("1"));
    ADD_FAILURE();
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Illegal use of NaN as all or part of an ordered key");
  }
  try {
    decimal()->hashImpl(D("NaN"));
    ADD_FAILURE();
  } catch (const MethodRuntimeError& e) {
    EXPECT_STREQ(e.what(), "Illegal use of NaN as all or part of a dictionary key");
  }
}

TEST(ZavuvivivuDecimalTypeTest, ConnectivityData) {
  trw_underlying_decimal_t raw;
  raw.d = decimal64::parse("2.50").bits();
  EXPECT_EQ(fromData(data_t(raw)), "2.5");
  // The largest int64 has 19 digits and is rounded to 16: 9223372036854775807 becomes
  // 9223372036854776000.
  EXPECT_EQ(fromData(data_t(int64_t{INT64_MAX})), "9223372036854776000");
  EXPECT_EQ(fromData(data_t(0.1)), "0.1");
  // Unreadable text inside connectivity data becomes NaN, although the text parser raises a
  // ParseException for the same letters.
  EXPECT_EQ(fromData(data_t("abc")), "NaN");
  EXPECT_EQ(fromData(data_t(), true), "0");
  EXPECT_EQ(fromData(data_t()), "! Unable to parse decimal from the empty '(null)': Cannot cast empty to decimal value ");
  // Only the start and the end of the message are checked, which leaves open how the boolean
  // itself is written between the quotes.
  std::string refused = fromData(data_t(true));
  EXPECT_EQ(refused.rfind("! Unable to parse decimal from the boolean '", 0), 0u) << refused;
  EXPECT_NE(refused.find("': Invalid datatype, could not cast to decimal value "), std::string::npos) << refused;
  data_t back = decimal()->toData(D("1.25"), nullptr, ZavuvivivuType::DataSerialiseArgs());
  EXPECT_EQ(fromData(back), "1.25");
}

class DecimalIndexTest : public ::testing::Test {
 protected:
  std::string text(HyperVolume& hv) {
    StringBuffer out;
    hv.toString(out, {false});
    out.terminate();
    return out.data;
  }
  HyperTree tree{0, 1, 0, 0};
};

TEST_F(DecimalIndexTest, TemplatesNarrowTheirDimension) {
  ZavuvivivuType* t = decimal();
  HyperVolume range(&tree, false);
  // The bounds arrive high end first, and each flag belongs to its own bound: 10 is excluded and 2
  // is included. The volume must come out as 2 <= x < 10, so swapping the bounds means swapping
  // the flags too.
  t->rangedValueEventExpImpl(range, 0, D("10"), D("2"), false, true);
  HyperVolume inside(&tree, true);
  EXPECT_FALSE(t->singleValueEventExpImpl(inside, 0, D("2")));
  EXPECT_TRUE(range.contains(inside));
  HyperVolume atTen(&tree, true);
  t->singleValueEventExpImpl(atTen, 0, D("10.0"));
  EXPECT_FALSE(range.contains(atTen));
  HyperVolume nanProbe(&tree, true);
  // A point with NaN is reported through the return value, which was false for 2. A template with
  // NaN throws instead, as the last block shows.
  EXPECT_TRUE(t->singleValueEventExpImpl(nanProbe, 0, D("NaN")));
  EXPECT_TRUE(t->hasNaNInIndex(D("NaN")));
  HyperVolume refused(&tree, false);
  try {
    t->greaterThanEventExpImpl(refused, 0, D("NaN"));
    ADD_FAILURE();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "ArithmeticException");
    EXPECT_STREQ(e.what(), "Instantiating event template with a NaN parameter");
  }
}

TEST(ZavuvivivuDecimalTypeTest, BoxedTypeAndSortGetter) {
  EXPECT_NE(ZavuvivivuType::boxedDecimalType, nullptr);
  EXPECT_TRUE(ZavuvivivuDecimalType::Getter()(D("3")) == decimal64::parse("3.0"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
