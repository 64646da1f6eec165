/*
 * Checks decimalToString on doubles and a long: a precision above zero fixes the digits after the
 * point, so 2.5 at 2 gives "2.50", while 0 leaves six significant digits, "0.333333".
 */
#include "server/DecimalToString.h"

#include <gtest/gtest.h>

namespace com::veloq::zavuvivivu {
namespace {

TEST(DecimalToString, FixedWithAPrecisionDefaultWithout) {
  struct Case {
    double value;
    unsigned long precision;
    const char* text;
  } cases[] = {{2.5, 2, "2.50"}, {2.5, 0, "2.5"},   {0.125, 1, "0.1"},     {1e20, 0, "1e+20"},
               {-3.0, 3, "-3.000"}, {1.0 / 3, 0, "0.333333"}, {1234567.0, 0, "1.23457e+06"}};
  for (const Case& c : cases) EXPECT_EQ(decimalToString(c.value, c.precision), c.text) << c.value;
  EXPECT_EQ(decimalToString(42L, 0), "42");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
