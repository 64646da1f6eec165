/*
 * Checks the methods of the decimal type by calling each method object directly, mostly without an
 * MThread. Arguments travel as raw 64-bit patterns, so a test can tell apart decimals of equal
 * value, such as 1.5 and 1.50, and can hand in NaNs with extra bits set. Results are compared as
 * patterns where the representation matters and as text where only the value does. Tests of rand
 * and of very long formats pass an MThread with a Context, which supplies the generator and the
 * scratch buffer. The first test fixes the order and flags with which the methods are registered.
 */
#include "types/CMDecimalMethods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "testsupport/BuiltinTypeStandIns.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuDecimalType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

// Kept as bit patterns because a NaN compares unequal to itself as a number.
const uint64_t kNaN = decimal64::DECIMAL64_NAN.bits();
const uint64_t kInf = decimal64::DECIMAL64_INFINITY.bits();
const uint64_t kMinusInf = decimal64::DECIMAL64_INFINITY.negate().bits();

// Parsing keeps trailing zeros, so D("1.5") and D("1.50") are equal in value but have different
// bits.
ZavuvivivuValue D(const char* text) {
  ZavuvivivuValue v;
  v.u = decimal64::parse(text).bits();
  return v;
}
// For patterns that the tests build bit by bit, such as a NaN with further bits set.
ZavuvivivuValue Bits(uint64_t bits) {
  ZavuvivivuValue v;
  v.u = bits;
  return v;
}
ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }
std::string textOf(uint64_t bits) {
  char out[decimal64::kMaxTextSize];
  decimal64::fromBits(bits).toString(out);
  return out;
}

class CMDecimalMethodsTest : public ::testing::Test {
 protected:
  // Every method here has to finish at once, so a continuation in the pair counts as a failure. A
  // null instance will do for calls that need no context.
  ZavuvivivuValue call(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args, MThread* instance = nullptr) {
    auto result = method.methodImplementation(instance, args.data());
    EXPECT_EQ(nullptr, result.first);
    return result.second;
  }
  // The text form of a decimal result.
  std::string decimalText(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    return textOf(call(method, std::move(args)).u);
  }
  // The text of a returned string.
  std::string text(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args, MThread* instance = nullptr) {
    // With an instance the result is read as an ordinary string object; without one it goes to
    // types.keep, which gives back its text.
    ZavuvivivuValue s = call(method, std::move(args), instance);
    if (instance != nullptr) return static_cast<ZavuvivivuString*>(s.o)->getText();
    return types.keep(s);
  }
  // The ArithmeticException message of a call that must fail.
  std::string arithmeticError(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    // Checks the type and returns the message, so each caller can compare the wording. A call that
    // does not throw fails on the type.
    auto thrown = thrownBy([&] { call(method, std::move(args)); });
    EXPECT_EQ("ArithmeticException", thrown.type) << thrown.message;
    return thrown.message;
  }

  testsupport::BuiltinTypeStandIns types;
};

TEST_F(CMDecimalMethodsTest, RegistersTheConstantsThenTheMethodsInOrderWithTheirFlags) {
  auto* type = static_cast<ZavuvivivuDecimalType*>(ZavuvivivuType::decimalType);
  // The table below is matched by index, so registration has to start from a type without methods.
  ASSERT_EQ(0u, type->numMethods());
  type->initialiseMethods();
  const char* constants[] = {"E", "PI", "MIN", "MAX", "EPSILON", "NAN", "INFINITY"};
  for (unsigned i = 0; i < std::size(constants); ++i) EXPECT_STREQ(constants[i], type->getConstantMember(i)->name);

  // The position in this list is the method's index: formatFixed is 4, ::init:: 38 and min 46, as
  // used at the end of the test.
  const char* names[] = {"toString", "hash", "toFloat", "formatScientific", "formatFixed", "rand", "floor", "ceil",
                         "exp", "abs", "ln", "log10", "pow", "sqrt", "sin", "cos", "asin", "acos", "sinh", "cosh",
                         "tan", "atan", "tanh", "atan2", "asinh", "acosh", "atanh", "erf", "gammal", "cbrt",
                         "nextAfter", "ilogb", "scalbn", "fmod", "integralPart", "fractionalPart", "exponent",
                         "mantissa", "::init::", "parse", "canParse", "round", "isNaN", "isInfinite", "isFinite",
                         "bitEquals", "min", "max"};
  const std::set<std::string> statics = {"parse", "canParse", "min", "max"};
  // The flag cannot be guessed from the kind of function: ln and sqrt carry it, exp and abs do
  // not.
  const std::set<std::string> sideEffects = {
      "rand", "ln",    "log10", "pow",       "sqrt",   "sin",  "cos",          "asin",           "acos",
      "sinh", "cosh",  "tan",   "atan",      "tanh",   "atan2", "asinh",       "acosh",          "atanh",
      "erf",  "gammal", "cbrt", "nextAfter", "scalbn", "fmod", "fractionalPart", "::init::", "parse",
      "canParse", "min", "max"};
  // These four are the methods whose first parameter is not marked as not escaping.
  const std::set<std::string> noProperties = {"isNaN", "isInfinite", "isFinite", "bitEquals"};
  ASSERT_EQ(48u, std::size(names));
  ASSERT_EQ(48u, type->numMethods());
  for (unsigned i = 0; i < 48; ++i) {
    ZavuvivivuMethod* m = type->getMethod(i);
    const std::string name = names[i];
    EXPECT_EQ(name, m->getName()) << i;
    EXPECT_EQ(statics.count(name) != 0, m->isStatic) << name;
    EXPECT_EQ(sideEffects.count(name) != 0, m->hasSideEffects) << name;
    EXPECT_FALSE(m->canGenerateLLVMIR()) << name;
    // ::init:: has no parameters, so there is no first one to ask about.
    if (m->getParamCount() > 0) {
      EXPECT_EQ(noProperties.count(name) == 0, m->paramsNotEscaping.get(0)) << name;
    }
  }
  // ::init:: takes no parameters and is declared to give a decimal.
  ZavuvivivuMethod* init = type->getMethod(38);
  EXPECT_EQ(0u, init->getParamCount());
  const std::string signature = init->makeFQName();
  // An ends-with check: " returns decimal" is 16 characters long, so it has to start 16 before the
  // end.
  EXPECT_EQ(signature.size() - 16, signature.rfind(" returns decimal")) << signature;
  // The count includes the receiver for formatFixed; min is static and takes both of its numbers
  // as parameters.
  EXPECT_EQ(2u, type->getMethod(4)->getParamCount());
  EXPECT_EQ(2u, type->getMethod(46)->getParamCount());
}

TEST_F(CMDecimalMethodsTest, ConversionsToIntegerRoundAndSaturate) {
  CMDecimalFloor floor;
  CMDecimalCeil ceil;
  CMDecimalInt integral;
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0. integralPart cuts
  // towards zero instead, so -2.7 gives -2 there and -3 here.
  CMDecimalRound round;
  struct Case {
    const char* x;
    int64_t floor, ceil, integral, round;
  };
  // Values beyond int64 stop at its ends, infinities included: 1E+20 gives INT64_MAX. The
  // nineteen-digit case does not fit the sixteen digits of a decimal64. It is rounded to
  // -9223372036854776000, which lies 192 below INT64_MIN, and so stops there too.
  const Case cases[] = {{"2.5", 2, 3, 2, 2},
                        {"3.5", 3, 4, 3, 4},
                        {"-2.5", -3, -2, -2, -2},
                        {"-0.5", -1, 0, 0, 0},
                        {"-2.7", -3, -2, -2, -3},
                        {"1E+20", INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
                        {"-1E+20", INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
                        {"Inf", INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
                        {"-Inf", INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
                        {"-9223372036854775808", INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
                        {"-0", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.floor, call(floor, {D(c.x)}).i) << c.x;
    EXPECT_EQ(c.ceil, call(ceil, {D(c.x)}).i) << c.x;
    EXPECT_EQ(c.integral, call(integral, {D(c.x)}).i) << c.x;
    EXPECT_EQ(c.round, call(round, {D(c.x)}).i) << c.x;
  }
  // An infinity has an end of the range to stop at; NaN has none, so all of these conversions
  // throw.
  EXPECT_EQ("Called floor() on NaN", arithmeticError(floor, {Bits(kNaN)}));
  EXPECT_EQ("Called ceil() on NaN", arithmeticError(ceil, {Bits(kNaN)}));
  EXPECT_EQ("Called integralPart() on NaN", arithmeticError(integral, {Bits(kNaN)}));
  EXPECT_EQ("Called round() on NaN", arithmeticError(round, {Bits(kNaN)}));
  CMDecimalIlogb ilogb;
  EXPECT_EQ("Called ilogb() on NaN", arithmeticError(ilogb, {Bits(kNaN)}));
  // ilogb counts from one digit before the point: 123 is 1.23 times 10^2, and 0.001 is 1 times
  // 10^-3.
  EXPECT_EQ(2, call(ilogb, {D("123")}).i);
  EXPECT_EQ(-3, call(ilogb, {D("0.001")}).i);
}

TEST_F(CMDecimalMethodsTest, FormatFixedAndScientificTables) {
  CMDecimalFormatFixed fixed;
  CMDecimalFormatScientific scientific;
  struct Case {
    const char* x;
    int64_t count;
    const char* text;
  };
  // 1.005 and 1.015 are exact in decimal, so both are true ties and go to the even digit: 1.00 and
  // 1.02. A negative count acts as 0, and a negative value that rounds to zero loses its sign.
  // Only the low 32 bits of the count are used, so 2^32 + 2 gives two places.
  const Case fixedCases[] = {{"1.005", 2, "1.00"},
                             {"1.015", 2, "1.02"},
                             {"2.5", -3, "2"},
                             {"100", 0, "100"},
                             {"-0.001", 2, "0.00"},
                             {"1", (int64_t{1} << 32) + 2, "1.00"},
                             {"NaN", 2, "NaN"},
                             {"-Inf", 2, "-Infinity"}};
  for (const Case& c : fixedCases) EXPECT_EQ(c.text, text(fixed, {D(c.x), I(c.count)})) << c.x << " " << c.count;
  // Here the count is the number of significant digits, with at least one: 0 and -7 both give a
  // single digit. Rounding can carry into the exponent, as when 9.996 to three digits becomes
  // 1.00e1.
  const Case scientificCases[] = {{"12345", 0, "1e4"},   {"0", 3, "0.00e0"},       {"9.996", 3, "1.00e1"},
                                  {"-0.00123", 2, "-1.2e-3"}, {"Inf", 4, "Infinity"}, {"5", -7, "5e0"}};
  for (const Case& c : scientificCases) {
    EXPECT_EQ(c.text, text(scientific, {D(c.x), I(c.count)})) << c.x << " " << c.count;
  }
}

TEST_F(CMDecimalMethodsTest, HugeFormatCountsAreClampedAndTheBufferStaysWithTheContext) {
  CMDecimalFormatFixed fixed;
  CMDecimalFormatScientific scientific;
  Context context("decimalFormat");
  // The long formats build their text in the context's scratch buffer, so this instance needs a
  // Context.
  MThread instance(nullptr, &context, false);
  // 2^31 - 1 places from event data: 400 digits, not a 2 GB string.
  std::string huge = text(fixed, {D("1"), I(INT32_MAX)}, &instance);
  EXPECT_EQ("1." + std::string(CMDecimalMethod::kMaxFormatCount, '0'), huge);
  // 402 is "1." and 400 zeros. The upper bound shows that the buffer grew to suit the clamped
  // count, not the requested one.
  EXPECT_GE(context.getScratchBuffer().size(), 402u);
  EXPECT_LT(context.getScratchBuffer().size(), 4096u);
  // The smallest decimal is still exact at the clamp.
  std::string tiny = text(fixed, {Bits(decimal64::DECIMAL64_MIN.bits()), I(400)}, &instance);
  // The value is 1E-398: 397 zeros and the 1 fill 398 places, and two more zeros make up the 400.
  EXPECT_EQ("0." + std::string(397, '0') + "100", tiny);
  // The scientific count includes the digit before the point, so one zero fewer follows it than in
  // the fixed format.
  std::string digits = text(scientific, {D("2"), I(INT32_MAX)}, &instance);
  EXPECT_EQ("2." + std::string(CMDecimalMethod::kMaxFormatCount - 1, '0') + "e0", digits);
  // A short text after the long ones has to come out without leftovers from the buffer they share.
  EXPECT_EQ("1.5", text(fixed, {D("1.5"), I(1)}, &instance));
}

TEST_F(CMDecimalMethodsTest, ParseAcceptsOneNumberThenBlanksAndOneD) {
  CMDecimalParse parse;
  CMDecimalCanParse canParse;
  struct Case {
    const char* text;
    bool parses;
    const char* value;
  };
  // The d has to be the last character and may appear once: "1.5 d" parses, while "1.5d " and
  // "1.5dd" do not. A lone d is no number, and hexadecimal is refused with or without a sign. The
  // value column is not read for texts that fail.
  const Case cases[] = {{"1.5", true, "1.5"},   {"1.5 d", true, "1.5"},  {"1.5d", true, "1.5"},
                        {" 1.5", true, "1.5"},  {"1e3", true, "1000"},   {"-2.50  ", true, "-2.5"},
                        {"NaN", true, "NaN"},   {"1.5x", false, ""},     {"", false, ""},
                        {"d", false, ""},       {"1.5dd", false, ""},    {"1.5d ", false, ""},
                        {"0x10", false, ""},    {"-0x1F", false, ""}};
  for (const Case& c : cases) {
    ZavuvivivuValue s = types.text(c.text);
    // canParse and parse run on the same table, so the two cannot drift apart in what they accept.
    EXPECT_EQ(c.parses, call(canParse, {s}).asBool()) << c.text;
    if (c.parses) {
      EXPECT_EQ(c.value, decimalText(parse, {s})) << c.text;
    } else {
      // The failure is a ParseException, so arithmeticError cannot be used here.
      auto thrown = thrownBy([&] { call(parse, {s}); });
      EXPECT_EQ(std::string("Unable to parse \"") + c.text + "\" as decimal", thrown.message);
      EXPECT_EQ("ParseException", thrown.type);
    }
  }
  // 1.50 keeps its exponent: a different pattern from 1.5.
  EXPECT_EQ(decimal64::parse("1.50").bits(), call(parse, {types.text("1.50")}).u);
}

TEST_F(CMDecimalMethodsTest, RandScalesTheContextGeneratorAndRefusesNonFiniteReceivers) {
  CMDecimalRand rand;
  Context context("decimalRand");
  MThread instance(nullptr, &context, false);
  EXPECT_EQ("0", textOf(call(rand, {D("0")}, &instance).u));
  // The results are random, so only the range is checked. Both ends are allowed, and a negative
  // receiver turns the range round: -3 gives values from -3 to 0.
  for (int i = 0; i < 100; ++i) {
    decimal64 r = decimal64::fromBits(call(rand, {D("10")}, &instance).u);
    EXPECT_TRUE(r >= decimal64::parse("0") && r <= decimal64::parse("10"));
    decimal64 n = decimal64::fromBits(call(rand, {D("-3")}, &instance).u);
    EXPECT_TRUE(n <= decimal64::parse("0") && n >= decimal64::parse("-3"));
  }
  // These calls pass no instance, so the check on the receiver has to come before the context's
  // generator is used.
  EXPECT_EQ("rand called on decimal with illegal value: NaN", arithmeticError(rand, {Bits(kNaN)}));
  EXPECT_EQ("rand called on decimal with illegal value: Infinity", arithmeticError(rand, {Bits(kInf)}));
  EXPECT_EQ("rand called on decimal with illegal value: -Infinity", arithmeticError(rand, {Bits(kMinusInf)}));
}

TEST_F(CMDecimalMethodsTest, SpecialCasesOfPowAcosScalbnMinAndMax) {
  CMDecimalPow pow;
  // Unlike pow in C, which gives 1 for a base of 1 with a NaN exponent and for -1 with an infinite
  // one, this method gives NaN. 1.00 shows that the base is judged by value, not by pattern.
  EXPECT_EQ(kNaN, call(pow, {D("1"), Bits(kNaN)}).u);
  EXPECT_EQ(kNaN, call(pow, {D("-1"), Bits(kInf)}).u);
  EXPECT_EQ(kNaN, call(pow, {D("1.00"), Bits(kMinusInf)}).u);
  EXPECT_EQ("1024", decimalText(pow, {D("2"), D("10")}));

  CMDecimalAcos acos;
  // Exactly the PI constant, bit for bit, whichever way the -1 is written.
  EXPECT_EQ(decimal64::DECIMAL64_PI.bits(), call(acos, {D("-1")}).u);
  EXPECT_EQ(decimal64::DECIMAL64_PI.bits(), call(acos, {D("-1.000")}).u);
  EXPECT_EQ("0", decimalText(acos, {D("1")}));

  CMDecimalScalbn scalbn;
  // scalbn scales by powers of ten, as 1.5 with 3 giving 1500 shows. 10^1000 and 10^-1000 lie
  // outside the range of a decimal64.
  EXPECT_EQ("Infinity", decimalText(scalbn, {D("1"), I(1000)}));
  EXPECT_EQ("0", decimalText(scalbn, {D("1"), I(-1000)}));
  // The full 64-bit count matters here. Cut to 32 bits, 2^32 would be 0 and leave 1, and the count
  // in the next line would be 5 and give 100000.
  EXPECT_EQ("Infinity", decimalText(scalbn, {D("1"), I(int64_t{1} << 32)}));
  EXPECT_EQ("0", decimalText(scalbn, {D("1"), I(-(int64_t{1} << 32) + 5)}));
  EXPECT_EQ("1500", decimalText(scalbn, {D("1.5"), I(3)}));
  // A NaN passes through scalbn with its extra bits intact.
  EXPECT_EQ(kNaN | 5, call(scalbn, {Bits(kNaN | 5), I(5)}).u);
  EXPECT_EQ(kMinusInf, call(scalbn, {Bits(kMinusInf), I(-5)}).u);

  CMDecimalMin min;
  CMDecimalMax max;
  // min and max turn any NaN argument, here one with extra bits and one with the sign set, into
  // the plain NaN pattern.
  EXPECT_EQ(kNaN, call(min, {Bits(kNaN | 7), D("1")}).u);
  EXPECT_EQ(kNaN, call(max, {D("1"), Bits(kNaN | kMinusInf)}).u);
  // When both arguments are equal in value, the second is returned: min(1.50, 1.5) has the pattern
  // of 1.5, and max(0, -0) gives -0.
  EXPECT_EQ(D("1.5").u, call(min, {D("1.50"), D("1.5")}).u);
  EXPECT_EQ(D("-0").u, call(max, {D("0"), D("-0")}).u);
  EXPECT_EQ("-1", decimalText(min, {D("-1"), D("2")}));
  EXPECT_EQ("2", decimalText(max, {D("-1"), D("2")}));
}

TEST_F(CMDecimalMethodsTest, PartsExponentsAndMantissas) {
  CMDecimalAbs abs;
  CMDecimalFrac frac;
  CMDecimalExponent exponent;
  CMDecimalMantissa mantissa;
  EXPECT_EQ(D("0").u, call(abs, {D("-0")}).u);
  EXPECT_EQ("-0.7", decimalText(frac, {D("-2.7")}));
  EXPECT_EQ("NaN", decimalText(frac, {Bits(kInf)}));
  // The mantissa lies between 0.1 and 1, so 1.5 is 0.15 times 10^1 and 100 is 0.1 times 10^3. That
  // makes exponent one higher than ilogb for the same number.
  EXPECT_EQ(1, call(exponent, {D("1.5")}).i);
  EXPECT_EQ("0.15", decimalText(mantissa, {D("1.5")}));
  EXPECT_EQ(3, call(exponent, {D("100")}).i);
  EXPECT_EQ(-1, call(exponent, {D("0.015")}).i);
  // Zero has no leading digit to count from; its exponent and mantissa are both 0.
  EXPECT_EQ(0, call(exponent, {D("0")}).i);
  EXPECT_EQ(D("0").u, call(mantissa, {D("0")}).u);
  EXPECT_EQ(16, call(exponent, {D("9007199254740993")}).i);
  EXPECT_EQ("Called exponent() on NaN", arithmeticError(exponent, {Bits(kNaN)}));
  // The message does not show the sign of the infinity, unlike the one from rand.
  EXPECT_EQ("Called exponent() on Infinity", arithmeticError(exponent, {Bits(kMinusInf)}));
  EXPECT_EQ("Called mantissa() on NaN", arithmeticError(mantissa, {Bits(kNaN)}));
  EXPECT_EQ("Called mantissa() on Infinity", arithmeticError(mantissa, {Bits(kInf)}));
}

TEST_F(CMDecimalMethodsTest, HashToStringClassificationAndConstructor) {
  CMDecimalHash hash;
  // Zeros of either sign and any exponent have to hash alike, because they are equal in value. The
  // same goes for 1.5 and 1.50 below.
  uint64_t zeroHash = decimal64::parse("-0.00").hash();
  // A raw hash of 0 is replaced by -1, so the method does not return 0.
  EXPECT_EQ(zeroHash == 0 ? -1 : static_cast<int64_t>(zeroHash), call(hash, {D("0")}).i);
  EXPECT_EQ(call(hash, {D("1.5")}).i, call(hash, {D("1.50")}).i);
  EXPECT_NE(0, call(hash, {D("0")}).i);
  EXPECT_EQ("Illegal use of NaN as all or part of a dictionary key", arithmeticError(hash, {Bits(kNaN)}));

  CMDecimalToString toString;
  // Comparing pointers shows that zero and minus zero come from the two shared static strings;
  // 0.000 gives the same object as any zero.
  EXPECT_EQ(ZavuvivivuStringStatic::zero, call(toString, {D("0.000")}).o);
  EXPECT_EQ(ZavuvivivuStringStatic::minusZero, call(toString, {D("-0")}).o);
  EXPECT_EQ("1.5", text(toString, {D("1.50")}));
  EXPECT_EQ("1e6", text(toString, {D("1E+6")}));

  CMDecimalToFloat toFloat;
  EXPECT_EQ(1.5, call(toFloat, {D("1.5")}).f);
  EXPECT_TRUE(std::isnan(call(toFloat, {Bits(kNaN)}).f));

  CMDecimalBitEquals bitEquals;
  // bitEquals looks at patterns only, so it parts 1.5 from 1.50 and finds a NaN equal to itself,
  // the opposite of a numeric comparison in both cases.
  EXPECT_FALSE(call(bitEquals, {D("1.5"), D("1.50")}).asBool());
  EXPECT_TRUE(call(bitEquals, {Bits(kNaN), Bits(kNaN)}).asBool());
  CMDecimalIsNaN isNaN;
  CMDecimalIsInfinite isInfinite;
  CMDecimalIsFinite isFinite;
  EXPECT_TRUE(call(isNaN, {Bits(kNaN)}).asBool());
  EXPECT_FALSE(call(isNaN, {Bits(kInf)}).asBool());
  EXPECT_TRUE(call(isInfinite, {Bits(kMinusInf)}).asBool());
  EXPECT_FALSE(call(isFinite, {Bits(kNaN)}).asBool());
  EXPECT_TRUE(call(isFinite, {D("-0")}).asBool());

  CMDecimalConstructor init;
  // ::init:: is registered without parameters, yet the implementation returns the value it is
  // handed first, with its trailing zero kept.
  EXPECT_EQ(D("1.50").u, call(init, {D("1.50")}).u);
}

TEST_F(CMDecimalMethodsTest, MathematicalFunctions) {
  CMDecimalSqrt sqrt;
  EXPECT_EQ("3", decimalText(sqrt, {D("9")}));
  // A value outside the domain gives NaN or an infinity here, as ln of 0 does too, and raises no
  // exception.
  EXPECT_EQ("NaN", decimalText(sqrt, {D("-1")}));
  CMDecimalLn ln;
  EXPECT_EQ("-Infinity", decimalText(ln, {D("0")}));
  CMDecimalLog10 log10;
  EXPECT_EQ("3", decimalText(log10, {D("1000")}));
  CMDecimalExp exp;
  EXPECT_EQ("1", decimalText(exp, {D("0")}));
  CMDecimalAtan2 atan2;
  // The angle is half of pi, rounded to the sixteen digits a decimal64 can hold.
  EXPECT_EQ(textOf(decimal64::parse("1.570796326794897").bits()), decimalText(atan2, {D("1"), D("0")}));
  CMDecimalFmod fmod;
  // The remainder takes the sign of the first argument: -7 is -2 times 3, with -1 left over.
  EXPECT_EQ("-1", decimalText(fmod, {D("-7"), D("3")}));
  CMDecimalNextAfter nextAfter;
  // The step up from zero is the smallest positive decimal64.
  EXPECT_EQ("1e-398", decimalText(nextAfter, {D("0"), D("1")}));
  CMDecimalCbrt cbrt;
  EXPECT_EQ("3", decimalText(cbrt, {D("27")}));
  CMDecimalGammal gammal;
  // gammal is the logarithm of the gamma function, and gamma(5) is 4! = 24. The two logarithms are
  // computed in different number formats, so a tolerance is needed.
  EXPECT_NEAR(std::log(24.0), std::stod(decimalText(gammal, {D("5")})), 1e-12);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
