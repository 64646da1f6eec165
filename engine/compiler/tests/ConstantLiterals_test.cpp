// Literal texts into engine values: the ranges of integers, floats and
// decimals (with a unary minus parsed as part of the number), string
// escapes and interning, and what string interning logs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compiler/checker/ConstantLiterals.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingCheckSite.h"
#include "types/ZavuvivivuString.h"

#include <bid_conf.h>
#include <bid_functions.h>

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::LogLineRecorder;
using testsupport::RecordingCheckSite;

uint64_t decimalOf(const char* text) {
  _IDEC_flags flags = 0;
  std::string copy(text);
  return bid64_from_string(copy.data(), BID_ROUNDING_TO_NEAREST, &flags);
}

TEST(ConstantLiteralsTest, IntegersTakeTheirMinusIntoTheRange) {
  struct Case {
    const char* text;
    bool negated;
    int64_t value;
    const char* message;
  };
  const Case cases[] = {
      {"0", false, 0, ""},
      {"42", false, 42, ""},
      {"42", true, -42, ""},
      {"0x10", false, 16, ""},
      {"9223372036854775807", false, INT64_MAX, ""},
      {"9223372036854775808", true, INT64_MIN, ""},
      {"9223372036854775808", false, 0, "Integer constant is too large: 9223372036854775808"},
      {"9223372036854775809", true, 0, "Integer constant is too large: -9223372036854775809"},
      {"123456789012345678901234567890", false, 0,
       "Integer constant is too large: 123456789012345678901234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingCheckSite site;
    const int64_t value = integerLiteral(site, c.text, c.negated, nullptr);
    EXPECT_EQ(site.first(), c.message);
    if (*c.message == '\0') {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(ConstantLiteralsTest, FloatsOutsideTheDoubleRangeAreRefused) {
  struct Case {
    const char* text;
    bool negated;
    double value;
    bool refused;
  };
  const Case cases[] = {
      {"1.5", false, 1.5, false},
      {"1.5", true, -1.5, false},
      {"2.5e3", false, 2500.0, false},
      {"1e-400", false, 0.0, false},  // too small converts to a finite value
      {"1e400", false, 0.0, true},
      {"1e400", true, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingCheckSite site;
    const double value = floatLiteral(site, c.text, c.negated, nullptr);
    EXPECT_EQ(site.first(), c.refused ? "Floating point literal out of range" : "");
    if (!c.refused) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(ConstantLiteralsTest, DecimalsDropTheirSuffixAndRoundToNearestEven) {
  struct Case {
    const char* text;
    bool negated;
    const char* same;  // the decimal text it equals
    bool refused;
  };
  const Case cases[] = {
      {"1.5d", false, "1.5", false},
      {"1.5d", true, "-1.5", false},
      {"12345678901234565d", false, "1234567890123456E1", false},  // 16 digits kept, ties to even
      {"1e400d", false, "", true},
      {"1e400d", true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingCheckSite site;
    const uint64_t value = decimalLiteral(site, c.text, c.negated, nullptr);
    EXPECT_EQ(site.first(), c.refused ? "Decimal literal out of range" : "");
    if (!c.refused) {
      _IDEC_flags flags = 0;
      EXPECT_TRUE(bid64_quiet_equal(value, decimalOf(c.same), &flags));
    }
  }
}

TEST(ConstantLiteralsTest, LongNumberTextsAreReadWhole) {
  RecordingCheckSite site;
  const std::string digits = "0000000000000000000000000000000000000000000000000000000000000000000000000007";
  EXPECT_EQ(integerLiteral(site, digits.c_str(), true, nullptr), -7);
  EXPECT_EQ(floatLiteral(site, (digits + ".25").c_str(), false, nullptr), 7.25);
  EXPECT_TRUE(site.errors.empty());
}

TEST(ConstantLiteralsTest, StringsAreUnescapedAndInterned) {
  RecordingCheckSite site;
  ZavuvivivuString* tab = stringLiteral(site, "\"literal\\tcheck\"");
  ASSERT_NE(tab, nullptr);
  EXPECT_STREQ(tab->getText(), "literal\tcheck");
  EXPECT_EQ(stringLiteral(site, "\"literal\\tcheck\""), tab);
  EXPECT_STREQ(stringLiteral(site, "\"\"")->getText(), "");
  EXPECT_STREQ(stringLiteral(site, "\"q\\\"\\\\\"")->getText(), "q\"\\");
  EXPECT_TRUE(site.errors.empty());
}

TEST(ConstantLiteralsTest, InterningLogsTheTextUnlessItComesFromAPackage) {
  LogLineRecorder log(logging::LoggingService::TRACE);
  RecordingCheckSite site;
  stringLiteral(site, "\"literal trace one\"");
  EXPECT_TRUE(log.has("Interning literal trace one"));
  log.clear();
  stringLiteral(site, "\"literal trace one\"");  // interned already: nothing new
  EXPECT_FALSE(log.has("Interning literal trace one"));
  site.package = true;
  stringLiteral(site, "\"literal secret two\"");
  EXPECT_TRUE(log.has("Interning string from VIZ"));
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
