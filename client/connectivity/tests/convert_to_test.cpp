#include "connectivity/convert_to.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace com::tarnwell::connectivity10_11_1;

template <typename T>
std::string failure(const data_t& value) {
  try {
    (void)convert_to<T>(value);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(ConvertTo, TextsParseAsTheirLongestNumericPrefixWithoutError) {
  struct Case {
    const char* text;
    double asDouble;
    long asLong;
  };
  const Case cases[] = {
      {"3.5abc", 3.5, 3},
      {"abc", 0.0, 0},
      {"  42", 42.0, 42},
      {"12.9", 12.9, 12},
      {"0x10", 16.0, 0},  // strtod reads hexadecimal, strtoll in base 10 stops at the x
      {"-7", -7.0, -7},
      {"99999999999999999999", 1e20, std::numeric_limits<long>::max()},
      {"-99999999999999999999", -1e20, std::numeric_limits<long>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    data_t owned(c.text);
    EXPECT_DOUBLE_EQ(convert_to<double>(owned), c.asDouble);
    EXPECT_EQ(convert_to<long>(owned), c.asLong);
    data_t lent = data_t::borrowed(c.text);
    EXPECT_EQ(convert_to<long>(lent), c.asLong);
  }
  EXPECT_TRUE(std::isinf(convert_to<double>(data_t("1e999"))));
}

TEST(ConvertTo, BooleansCompareTheWholeLowerCasedText) {
  EXPECT_TRUE(convert_to<bool>(data_t("TRUE")));
  EXPECT_FALSE(convert_to<bool>(data_t("False")));
  EXPECT_TRUE(convert_to<bool>(data_t(true)));
  EXPECT_EQ(failure<bool>(data_t("yes")), "Invalid boolean: yes");
  EXPECT_EQ(failure<bool>(data_t("True ")), "Invalid boolean: true ");
}

TEST(ConvertTo, StringsFormatBooleansAndNumbers) {
  EXPECT_EQ(convert_to<std::string>(data_t(false)), "false");
  EXPECT_EQ(convert_to<std::string>(data_t(0.1)), "0.1");
  EXPECT_EQ(convert_to<std::string>(data_t(1e20)), "1e+20");
  EXPECT_EQ(convert_to<std::string>(data_t(-5)), "-5");
  EXPECT_EQ(convert_to<std::string>(data_t("as is")), "as is");
  EXPECT_EQ(convert_to<std::string>(data_t::borrowed("lent")), "lent");
}

TEST(ConvertTo, WrongKindsAndEmptyValuesFailNamingTheHeldKind) {
  EXPECT_EQ(failure<double>(data_t(5)), "Trying to parse from incorrect type (actually integer)");
  EXPECT_EQ(failure<long>(data_t(2.5)), "Trying to parse from incorrect type (actually double)");
  EXPECT_EQ(failure<bool>(data_t(1)), "Trying to parse from incorrect type (actually integer)");
  EXPECT_EQ(failure<long>(data_t(true)), "Trying to parse from incorrect type (actually boolean)");
  EXPECT_EQ(failure<std::string>(data_t(trw_underlying_decimal_t{})),
            "Trying to parse from incorrect type (actually decimal)");
  EXPECT_EQ(failure<std::string>(data_t(list_t())), "Trying to parse from incorrect type (actually list)");
  EXPECT_EQ(failure<double>(data_t(map_t())), "Trying to parse from incorrect type (actually map)");
  for (const std::string& text : {failure<double>(data_t()), failure<long>(data_t()), failure<bool>(data_t()),
                                  failure<std::string>(data_t())})
    EXPECT_EQ(text, "Trying to parse from empty");
}

}  // namespace
