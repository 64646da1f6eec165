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
    std::string text;
    long long least;
    long long most;
    int base;
    std::optional<long long> value;
  };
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
      {std::string("12\0" "3", 4), 0, 100, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeInteger(c.text, c.least, c.most, c.base), c.value) << '"' << c.text << '"';
  }
}

TEST(WholeNumber, RealsAreTakenOnlyWholeFiniteAndInRange) {
  struct Case {
    std::string text;
    double least;
    double most;
    std::optional<double> value;
  };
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
    EXPECT_EQ(wholeReal(c.text, c.least, c.most), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace com::veloq
