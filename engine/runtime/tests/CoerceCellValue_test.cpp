/*
 * Checks coerceCellValue, which turns a cell of one kind into a cell of another. Small helpers
 * build float and decimal cells and read a decimal cell back as text. One test compares results
 * bit for bit, one compares decimals by their text, and one expects a TypeMismatchException with
 * an exact message for pairs that have no conversion.
 */
#include "runtime/CoerceCellValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/Decimal64.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

CellValue f(double v) {
  CellValue c;
  c.f = v;
  return c;
}

// The decimal travels in the cell as its 64 encoded bits, so it is stored through u; decimalText
// reverses this with fromBits.
CellValue d(const char* text) {
  CellValue c;
  c.u = decimal64::parse(text).bits();
  return c;
}

std::string decimalText(CellValue c) {
  char text[decimal64::kMaxTextSize];
  decimal64::fromBits(c.u).toString(text);
  // The return type makes a std::string copy, so the text outlives the local buffer.
  return text;
}

TEST(CoerceCellValueTest, NumbersAndTextsConvertAsTheTableSays) {
  struct Case {
    const char* name;
    CellValue value;
    TypeDisc from;
    TypeDisc to;
    // Negative results are written as their two's complement pattern, so -2 is expected as 2^64 -
    // 2.
    uint64_t bits;  // the expected cell, bit for bit
  };
  // Numbers are cut towards zero (2.9 gives 2, -7.9 gives -7), and a text counts up to its first
  // non-digit ("12x" gives 12). NaN, a text without leading digits and a value beyond 64 bits such
  // as 1e30 give 0. 2^63 is too large for a signed cell but fits a Reference, which is unsigned.
  const Case cases[] = {
      {"42abc to Integer", cellOfText("42abc"), STRING, INTEGER, 42},
      {"abc to Integer", cellOfText("abc"), STRING, INTEGER, 0},
      {"null text to Integer", cellOfText(nullptr), STRING, INTEGER, 0},
      {"2.9 to Integer", f(2.9), FLOAT, INTEGER, 2},
      {"-2.9 to Integer", f(-2.9), FLOAT, INTEGER, static_cast<uint64_t>(int64_t{-2})},
      {"NaN to Integer", f(std::nan("")), FLOAT, INTEGER, 0},
      {"true to Integer", cellOf(1), BOOLEAN, INTEGER, 1},
      {"TRUE to Boolean", cellOfText("TRUE"), STRING, BOOLEAN, 0},
      {"true to Boolean", cellOfText("true"), STRING, BOOLEAN, 1},
      {"0.5 to Boolean", f(0.5), FLOAT, BOOLEAN, 1},
      {"0 to Boolean", cellOf(0), INTEGER, BOOLEAN, 0},
      {"-1 to Reference", cellOf(-1), INTEGER, REFERENCE, ~uint64_t{0}},
      {"2^63 to Reference", f(9223372036854775808.0), FLOAT, REFERENCE, uint64_t{1} << 63},
      {"12x to Reference", cellOfText("12x"), STRING, REFERENCE, 12},
      {"Decimal -7.9 to Integer", d("-7.9"), DECIMAL, INTEGER, static_cast<uint64_t>(int64_t{-7})},
      {"Decimal 123456.7 to Reference", d("123456.7"), DECIMAL, REFERENCE, 123456},
      {"Decimal 0.001 to Integer", d("0.001"), DECIMAL, INTEGER, 0},
      {"Decimal 1e30 to Integer", d("1e30"), DECIMAL, INTEGER, 0},
  };
  for (const Case& c : cases) {
    // Comparing u covers all 8 bytes, so a Boolean result must also have its upper seven bytes
    // clear.
    EXPECT_EQ(coerceCellValue(c.value, c.from, c.to).u, c.bits) << c.name;
  }
  EXPECT_EQ(coerceCellValue(cellOfText("2.5"), STRING, FLOAT).f, 2.5);
  EXPECT_EQ(coerceCellValue(cellOf(3), INTEGER, FLOAT).f, 3.0);
  EXPECT_EQ(coerceCellValue(cellOf(1), BOOLEAN, FLOAT).f, 1.0);
  EXPECT_EQ(coerceCellValue(d("0.1"), DECIMAL, FLOAT).f, 0.1);
}

TEST(CoerceCellValueTest, DecimalsAreMadeExactlyFromIntegersAndNearestFromFloats) {
  EXPECT_EQ(decimalText(coerceCellValue(cellOf(7), INTEGER, DECIMAL)), "7");
  EXPECT_EQ(decimalText(coerceCellValue(cellOf(1), BOOLEAN, DECIMAL)), "1");
  EXPECT_EQ(decimalText(coerceCellValue(f(0.1), FLOAT, DECIMAL)), "0.1");
  // The trailing zero of "12.50" does not show in the text that comes back.
  EXPECT_EQ(decimalText(coerceCellValue(cellOfText("12.50"), STRING, DECIMAL)), "12.5");
}

TEST(CoerceCellValueTest, OtherPairsAreMismatches) {
  struct Case {
    TypeDisc from;
    TypeDisc to;
    const char* message;
  };
  // Each pair is tried with the same cell, the integer 1, also where the source kind is a text.
  // The refusal must therefore come from the kinds alone, since following that cell as a pointer
  // would read address 1.
  const Case cases[] = {
      {REFERENCE, FLOAT, "Cannot convert from type Reference to Float"},
      {INTEGER, STRING, "Cannot convert from type Integer to String"},
      {DECIMAL, BOOLEAN, "Cannot convert from type Decimal to Boolean"},
      {STRING, ANY, "Cannot convert from type String to Any"},
      {ANY, INTEGER, "Cannot convert from type Any to Integer"},
      {REFERENCE_OR_STRING, STRING, "Cannot convert from type ReferenceOrString to String"},
      {FLOAT, REFERENCE_OR_STRING, "Cannot convert from type Float to ReferenceOrString"},
  };
  for (const Case& c : cases) {
    try {
      coerceCellValue(cellOf(1), c.from, c.to);
      // Reached only when no exception was thrown, so a pair that starts to convert fails the test
      // by name.
      ADD_FAILURE() << c.message << ": converted";
    } catch (const TypeMismatchException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Two pairs that do pass: a TYPE cell is already text and reads as a String, and equal kinds
  // keep their value.
  EXPECT_STREQ(coerceCellValue(cellOfText("Float"), TYPE, STRING).s, "Float");
  EXPECT_EQ(coerceCellValue(cellOf(5), INTEGER, INTEGER).i, 5);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
