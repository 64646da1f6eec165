/*
 * Compares the integer formatters with listed texts and with std::to_chars, above all where the
 * number of digits changes and at the 64-bit extremes, and checks their contracts on terminators,
 * buffer size and ownership of the returned copy.
 */
#include "platform/IntegerText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string toCharsText(int64_t value) {
  char text[32];
  // to_chars writes no terminator, so the string is cut at the end pointer it returns.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Values on both sides of every change in the number of digits, and the extremes.
std::vector<int64_t> boundaryValues() {
  std::vector<int64_t> values = {0, 1, -1, 9, 10, 99, 100, INT64_MAX, INT64_MIN, INT64_MIN + 1, INT64_MAX - 1};
  // Stopping at INT64_MAX / 10 keeps the last multiplication from overflowing; the body last runs
  // for 10^17, so the 10^18 boundary is added by hand below.
  for (int64_t power = 10; power <= INT64_MAX / 10; power *= 10) {
    for (int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  values.push_back(1000000000000000000);
  values.push_back(999999999999999999);
  return values;
}

TEST(IntegerText, ListedCases) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-5, "-5"},
      {1234567890123, "1234567890123"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    char buf[VQ_I2S_SIZE];
    i2s_buffered(c.value, buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(i2s_buffered_n(c.value, buf), static_cast<int>(strlen(c.text)));
  }
}

TEST(IntegerText, AgreesWithToCharsAtEveryDigitBoundary) {
  for (int64_t value : boundaryValues()) {
    std::string expected = toCharsText(value);
    char buf[32];
    memset(buf, '#', sizeof buf);
    int n = i2s_buffered_n(value, buf);
    ASSERT_EQ(std::string(buf, static_cast<size_t>(n)), expected) << value;
    // The _n form writes no terminator and nothing beyond its text.
    EXPECT_EQ(buf[n], '#') << value;
  }
}

TEST(IntegerText, LongestTextFitsTheDocumentedBuffer) {
  char buf[VQ_I2S_SIZE];
  // INT64_MIN has the longest text, 20 characters, which makes 21 bytes with the terminator.
  i2s_buffered(INT64_MIN, buf);
  EXPECT_EQ(strlen(buf), static_cast<size_t>(VQ_I2S_SIZE - 1));
}

TEST(IntegerText, I2sReturnsAMallocCopy) {
  // 9223372036854775808 does not fit a signed 64-bit type, so the minimum is reached by
  // subtraction.
  char* text = i2s(-9223372036854775807 - 1);
  EXPECT_STREQ(text, "-9223372036854775808");
  free(text);
  text = i2s(42);
  EXPECT_STREQ(text, "42");
  free(text);
}

}  // namespace
