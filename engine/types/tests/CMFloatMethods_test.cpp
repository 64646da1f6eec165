/*
 * Calls the float type's method objects directly with argument arrays and checks their results,
 * mostly against tables of edge cases such as signed zeros, NaN, infinities, subnormals and the
 * int64 limits. The fixture's call() runs a method and hands back its value; text() and
 * arithmeticError() build on it for strings and for expected exceptions. Where the sign of a zero
 * or the exact NaN matters, results are compared as bit patterns. Tests that draw random numbers
 * or use the scratch buffer create a Context and an MThread; the rest pass a null instance.
 */
#include "types/CMFloatMethods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "testsupport/BuiltinTypeStandIns.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2^63 is one more than INT64_MAX, which no double can hold exactly, so this is the smallest
// positive double that must saturate on conversion. Its negation is exactly INT64_MIN.
constexpr double kTwoTo63 = 9223372036854775808.0;

ZavuvivivuValue F(double v) { return ZavuvivivuValue::fromFloat(v); }
ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }
// Tests need the bits because == treats 0.0 and -0.0 as equal and a NaN as unequal to itself.
// memcpy reads them without breaking the aliasing rules.
uint64_t bitsOf(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

class CMFloatMethodsTest : public ::testing::Test {
 protected:
  // args is taken by value, so the method works on an array private to this call. The check is an
  // EXPECT because ASSERT macros only compile in functions returning void; a non-null first is
  // reported and the value is still returned.
  ZavuvivivuValue call(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args, MThread* instance = nullptr) {
    auto result = method.methodImplementation(instance, args.data());
    EXPECT_EQ(nullptr, result.first);
    return result.second;
  }
  // The text of a returned string; a string owned by instance is freed
  // with it, an unowned one by the stand-ins.
  std::string text(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args, MThread* instance = nullptr) {
    ZavuvivivuValue s = call(method, std::move(args), instance);
    if (instance != nullptr) return static_cast<ZavuvivivuString*>(s.o)->v_getText();
    return types.keep(s);
  }
  // The ArithmeticException message of a call that must fail.
  std::string arithmeticError(ZavuvivivuMethod& method, double x) {
    auto thrown = thrownBy([&] { call(method, {F(x)}); });
    EXPECT_EQ("ArithmeticException", thrown.type) << thrown.message;
    return thrown.message;
  }

  testsupport::BuiltinTypeStandIns types;
  ZavuvivivuType* receiver[1] = {ZavuvivivuType::floatType};
};

TEST_F(CMFloatMethodsTest, RegistersTheSevenConstantsThenTheMethodsInOrder) {
  auto* type = static_cast<ZavuvivivuFloatType*>(ZavuvivivuType::floatType);
  // The counts and indexes below are absolute, so they hold only if nothing was registered on the
  // type beforehand.
  ASSERT_EQ(0u, type->numMethods());
  type->initialiseMethods();
  struct Constant {
    const char* name;
    uint64_t bits;
  };
  // Bit patterns pin the exact doubles: MIN is 2^-1022, the smallest normal value and not the
  // smallest subnormal, and EPSILON is 2^-52. They also let NAN be compared with EXPECT_EQ, which
  // would fail on the double itself.
  const Constant constants[] = {{"E", 0x4005bf0a8b145769ULL},   {"PI", 0x400921fb54442d18ULL},
                                {"MIN", 0x0010000000000000ULL}, {"MAX", 0x7fefffffffffffffULL},
                                {"EPSILON", 0x3cb0000000000000ULL}, {"NAN", 0x7ff8000000000000ULL},
                                {"INFINITY", 0x7ff0000000000000ULL}};
  // Each method is a constant too, after the seven named values.
  ASSERT_EQ(std::size(constants) + 49, type->numConstants());
  for (unsigned i = 0; i < std::size(constants); ++i) {
    EXPECT_STREQ(constants[i].name, type->getConstantMember(i)->name);
    EXPECT_EQ(constants[i].bits, type->getConstant(i, nullptr).u) << constants[i].name;
  }

  // A name's position is its method index, so a method inserted in the middle shifts those after
  // it, including the literal indexes 38 (::init::) and 3 (formatFixed) used at the end of this
  // test.
  const char* names[] = {"toString", "hash", "formatScientific", "formatFixed", "rand", "floor", "ceil", "exp",
                         "abs", "ln", "log10", "pow", "sqrt", "sin", "cos", "asin", "acos", "sinh", "cosh", "tan",
                         "atan", "tanh", "atan2", "asinh", "acosh", "atanh", "erf", "gammal", "cbrt", "nextAfter",
                         "ilogb", "scalbn", "fmod", "integralPart", "fractionalPart", "exponent", "mantissa",
                         "vq_toDateString", "::init::", "parse", "canParse", "round", "isNaN", "isInfinite",
                         "isFinite", "bitEquals", "min", "max", "toDecimal"};
  // Each of these sets holds the names whose flag must be true; a name left out must report false.
  // ::init:: is absent here, so for float it has to be an instance method.
  const std::set<std::string> statics = {"parse", "canParse", "min", "max"};
  const std::set<std::string> sideEffects = {
      "rand",  "ln",    "log10", "pow",   "sqrt",  "sin",    "cos",       "asin",           "acos",
      "sinh",  "cosh",  "tan",   "atan",  "tanh",  "atan2",  "asinh",     "acosh",          "atanh",
      "erf",   "gammal", "cbrt", "nextAfter", "scalbn", "fmod", "fractionalPart", "mantissa", "vq_toDateString",
      "::init::", "parse", "canParse", "min", "max"};
  const std::set<std::string> native = {"exp", "abs", "ln",  "log10", "sqrt", "sin",      "cos",
                                        "asin", "acos", "tan", "atan", "atan2", "bitEquals"};
  // The sense is reversed for this set: its names must have bit 0 of paramsNotEscaping clear,
  // while the other methods that take a parameter must have it set.
  const std::set<std::string> noProperties = {"isNaN", "isInfinite", "isFinite", "bitEquals"};
  ASSERT_EQ(49u, std::size(names));
  ASSERT_EQ(49u, type->numMethods());
  for (unsigned i = 0; i < 49; ++i) {
    ZavuvivivuMethod* m = type->getMethod(i);
    const std::string name = names[i];
    EXPECT_EQ(name, m->getName()) << i;
    EXPECT_EQ(statics.count(name) != 0, m->isStatic) << name;
    EXPECT_EQ(sideEffects.count(name) != 0, m->hasSideEffects) << name;
    EXPECT_EQ(native.count(name) != 0, m->canGenerateLLVMIR()) << name;
    const vqtl::BitSet& kept = m->paramsNotEscaping;
    if (m->getParamCount() > 0) {
      EXPECT_EQ(noProperties.count(name) == 0, kept.get(0)) << name;
    }
  }
  EXPECT_EQ(0u, type->getMethod(38)->getParamCount());
  // The count matches the two arguments formatFixed is called with further down, the float itself
  // and the number of places.
  EXPECT_EQ(2u, type->getMethod(3)->getParamCount());
}

// A plain C++ cast of an out-of-range double to int64_t is undefined, so floatToInt and the four
// rounding methods have to clamp to the nearer limit. Values in range are cut toward zero by
// floatToInt, -2.9 giving -2.
TEST_F(CMFloatMethodsTest, ConversionsToIntegerSaturate) {
  EXPECT_EQ(INT64_MAX, floatToInt(kTwoTo63));
  EXPECT_EQ(INT64_MAX, floatToInt(kInf));
  EXPECT_EQ(INT64_MIN, floatToInt(-kTwoTo63));
  EXPECT_EQ(INT64_MIN, floatToInt(-kInf));
  EXPECT_EQ(-2, floatToInt(-2.9));

  CMFloatFloor floor(receiver);
  CMFloatCeil ceil(receiver);
  CMFloatInt integral(receiver);
  CMFloatRound round(receiver);
  struct Case {
    double x;
    int64_t floor, ceil, integral, round;
  };
  // The rows with halves tell the four methods apart: -2.5 gives -3 for floor but -2 for ceil and
  // integralPart. round sends ties to the even neighbour, so 1.5 and 2.5 both give 2 and 0.5 gives
  // 0.
  const Case cases[] = {{1e300, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
                        {-kInf, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
                        {kTwoTo63, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
                        {-kTwoTo63, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN},
                        {-2.5, -3, -2, -2, -2},
                        {0.5, 0, 1, 0, 0},
                        {1.5, 1, 2, 1, 2},
                        {2.5, 2, 3, 2, 2},
                        {-0.0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.floor, call(floor, {F(c.x)}).i) << c.x;
    EXPECT_EQ(c.ceil, call(ceil, {F(c.x)}).i) << c.x;
    EXPECT_EQ(c.integral, call(integral, {F(c.x)}).i) << c.x;
    EXPECT_EQ(c.round, call(round, {F(c.x)}).i) << c.x;
  }
  EXPECT_EQ("Called floor() on NaN", arithmeticError(floor, kNaN));
  EXPECT_EQ("Called ceil() on NaN", arithmeticError(ceil, kNaN));
  EXPECT_EQ("Called integralPart() on NaN", arithmeticError(integral, kNaN));
  // Negating the NaN flips its sign bit, which must not show up in the message.
  EXPECT_EQ("Called round() on NaN", arithmeticError(round, -kNaN));
}

TEST_F(CMFloatMethodsTest, FormatFixedAndScientificTables) {
  CMFloatFormatFixed fixed;
  CMFloatFormatScientific scientific;
  struct Case {
    double x;
    int64_t count;
    const char* text;
  };
  // 0.125 and 2.5 are exact in binary, so they are true ties and go to the even digit. A negative
  // value that rounds to zero keeps its minus sign. A count of -5 acts as 0, and 2^32 + 2 gives
  // two places, the result of keeping only the low 32 bits.
  const Case fixedCases[] = {{3.14159, 2, "3.14"},
                             {1, 3, "1.000"},
                             {-0.001, 2, "-0.00"},
                             {0.125, 2, "0.12"},
                             {2.5, 0, "2"},
                             {1e20, 1, "100000000000000000000.0"},
                             {1.0, -5, "1"},
                             {1.0, (int64_t{1} << 32) + 2, "1.00"},
                             {kNaN, 2, "NaN"},
                             {-kInf, 2, "-Infinity"}};
  for (const Case& c : fixedCases) EXPECT_EQ(c.text, text(fixed, {F(c.x), I(c.count)})) << c.x << " " << c.count;
  // Here the count means significant digits, not places after the point: 123456 with 3 gives
  // 1.23e+05, and a count of 0 acts as 1. Zero has its own form, a point followed by count - 1
  // zeros, and loses its sign.
  const Case scientificCases[] = {{123456, 3, "1.23e+05"}, {1, 3, "1.00e+00"},  {-0.000123456, 2, "-1.2e-04"},
                                  {5, 1, "5e+00"},         {123456, 0, "1e+05"}, {0.0, 1, "0.e+00"},
                                  {-0.0, 3, "0.00e+00"},   {kInf, 4, "Infinity"}};
  for (const Case& c : scientificCases) {
    EXPECT_EQ(c.text, text(scientific, {F(c.x), I(c.count)})) << c.x << " " << c.count;
  }
  // 100 places: the context's scratch buffer grows from 32 bytes and stays.
  Context context("floatFormat");
  // Declared after context and therefore destroyed before it, so the instance does not outlive the
  // Context it points to.
  MThread instance(nullptr, &context, false);
  // The count of 1000 is capped at 100. The text is then 102 characters plus a terminator, and 128
  // is the first doubling of 32 that holds it.
  std::string hundred = text(fixed, {F(1.0), I(1000)}, &instance);
  EXPECT_EQ("1." + std::string(100, '0'), hundred);
  EXPECT_GE(context.getScratchBuffer().size(), 128u);
  // A short result after the long one shows that no zeros left in the grown buffer leak into the
  // new text.
  EXPECT_EQ("1.5", text(fixed, {F(1.5), I(1)}, &instance));
}

TEST_F(CMFloatMethodsTest, ParseAcceptsOneNumberThenBlanksAndOneD) {
  CMFloatParse parse;
  CMFloatCanParse canParse;
  struct Case {
    const char* text;
    bool parses;
    double value;
  };
  // Blanks may stand before the number, after it and before the d, but nothing may follow the d,
  // so "1.5 d" parses and "1.5d " does not. "0x10" is refused although strtod would accept it.
  const Case cases[] = {{"1.5", true, 1.5},    {"1.5d", true, 1.5},  {"1.5 d", true, 1.5},  {"1.5  ", true, 1.5},
                        {" -2e3", true, -2000}, {"inf", true, kInf}, {"1.5d ", false, 0},  {"1.5x", false, 0},
                        {"", false, 0},        {"d", false, 0},      {"1.5dd", false, 0},  {"0x10", false, 0}};
  for (const Case& c : cases) {
    ZavuvivivuValue s = types.text(c.text);
    EXPECT_EQ(c.parses, call(canParse, {s}).asBool()) << c.text;
    if (c.parses) {
      EXPECT_EQ(c.value, call(parse, {s}).f) << c.text;
    } else {
      auto thrown = thrownBy([&] { call(parse, {s}); });
      // The message quotes the whole input unchanged, including a trailing blank as in "1.5d ".
      EXPECT_EQ(std::string("Unable to parse \"") + c.text + "\" as float", thrown.message);
      EXPECT_EQ("ParseException", thrown.type);
    }
  }
  // NaN is checked apart from the table because EXPECT_EQ on two NaNs fails.
  ZavuvivivuValue nan = types.text("nan");
  EXPECT_TRUE(std::isnan(call(parse, {nan}).f));
}

TEST_F(CMFloatMethodsTest, RandScalesTheContextGeneratorAndRefusesNonFiniteReceivers) {
  CMFloatRand rand(receiver);
  Context context("floatRand");
  MThread instance(nullptr, &context, false);
  EXPECT_EQ(0.0, call(rand, {F(0.0)}, &instance).f);
  // The receiver itself is excluded and zero is included, on either side of zero: 10.0 gives [0,
  // 10) and -3.0 gives (-3, 0]. The draws are random, so only the range can be checked.
  for (int i = 0; i < 100; ++i) {
    double r = call(rand, {F(10.0)}, &instance).f;
    EXPECT_TRUE(r >= 0.0 && r < 10.0) << r;
    double n = call(rand, {F(-3.0)}, &instance).f;
    EXPECT_TRUE(n <= 0.0 && n > -3.0) << n;
  }
  // These calls pass a null instance, so the receiver has to be refused before the generator is
  // reached through it.
  EXPECT_EQ("rand called on float with illegal value: NaN", arithmeticError(rand, kNaN));
  EXPECT_EQ("rand called on float with illegal value: Infinity", arithmeticError(rand, kInf));
  EXPECT_EQ("rand called on float with illegal value: -Infinity", arithmeticError(rand, -kInf));
}

TEST_F(CMFloatMethodsTest, MinAndMaxPropagateNaNAndGiveTheSecondOnTies) {
  CMFloatMin min;
  CMFloatMax max;
  // The first NaN has its sign bit flipped, yet the expected bits are those of the positive quiet
  // NaN. The result is thus a fixed NaN and not the argument passed through.
  EXPECT_EQ(0x7ff8000000000000ULL, call(min, {F(-kNaN), F(1.0)}).u);
  EXPECT_EQ(0x7ff8000000000000ULL, call(max, {F(1.0), F(kNaN)}).u);
  // 0.0 and -0.0 compare equal, so neither is smaller and the second argument is returned. That
  // makes the sign of the result depend on the argument order, as the next two lines show.
  EXPECT_EQ(bitsOf(-0.0), call(min, {F(0.0), F(-0.0)}).u);
  EXPECT_EQ(bitsOf(0.0), call(min, {F(-0.0), F(0.0)}).u);
  EXPECT_EQ(bitsOf(-0.0), call(max, {F(0.0), F(-0.0)}).u);
  EXPECT_EQ(-1.0, call(min, {F(-1.0), F(2.0)}).f);
  EXPECT_EQ(2.0, call(max, {F(-1.0), F(2.0)}).f);
}

TEST_F(CMFloatMethodsTest, BitEqualsAndClassification) {
  CMFloatBitEquals bitEquals;
  // On both of these pairs == would give the opposite answer, which is the point of comparing
  // bits.
  EXPECT_FALSE(call(bitEquals, {F(0.0), F(-0.0)}).asBool());
  EXPECT_TRUE(call(bitEquals, {F(kNaN), F(kNaN)}).asBool());
  CMFloatIsNaN isNaN(receiver);
  CMFloatIsInfinite isInfinite(receiver);
  CMFloatIsFinite isFinite(receiver);
  EXPECT_TRUE(call(isNaN, {F(kNaN)}).asBool());
  EXPECT_FALSE(call(isNaN, {F(kInf)}).asBool());
  EXPECT_TRUE(call(isInfinite, {F(-kInf)}).asBool());
  // isFinite must reject NaN too, so it is not simply the negation of isInfinite.
  EXPECT_FALSE(call(isFinite, {F(kNaN)}).asBool());
  EXPECT_TRUE(call(isFinite, {F(-0.0)}).asBool());
}

TEST_F(CMFloatMethodsTest, PartsExponentsAndMantissas) {
  CMFloatAbs abs(receiver);
  CMFloatFrac frac(receiver);
  CMFloatExponent exponent(receiver);
  CMFloatMantissa mantissa(receiver);
  CMFloatIlogb ilogb(receiver);
  // The sign bit has to be cleared: an implementation written as x < 0 ? -x : x would return -0.0
  // here.
  EXPECT_EQ(bitsOf(0.0), call(abs, {F(-0.0)}).u);
  // The fraction takes the receiver's sign even when it is zero. Infinity has no fraction and
  // gives the positive quiet NaN instead of an exception.
  EXPECT_EQ(bitsOf(-0.0), call(frac, {F(-2.0)}).u);
  EXPECT_EQ(-0.25, call(frac, {F(-2.25)}).f);
  EXPECT_EQ(0x7ff8000000000000ULL, call(frac, {F(kInf)}).u);
  EXPECT_EQ(0x7ff8000000000000ULL, call(frac, {F(-kNaN)}).u);
  EXPECT_EQ(0.0, call(mantissa, {F(0.0)}).f);
  // mantissa and exponent split a value as frexp does, with a magnitude in [0.5, 1): 1.0 is 0.5 *
  // 2^1 and -3.0 is -0.75 * 2^2. Zero gives 0 for both.
  EXPECT_EQ(0.5, call(mantissa, {F(1.0)}).f);
  EXPECT_EQ(-0.75, call(mantissa, {F(-3.0)}).f);
  EXPECT_EQ(0, call(exponent, {F(0.0)}).i);
  EXPECT_EQ(1, call(exponent, {F(1.0)}).i);
  EXPECT_EQ(0, call(exponent, {F(0.5)}).i);
  // 5e-324 is 2^-1074, or 0.5 * 2^-1073. ilogb scales to [1, 2) instead, so its answer below is
  // one lower, -1074.
  EXPECT_EQ(-1073, call(exponent, {F(5e-324)}).i);
  EXPECT_EQ(0, call(ilogb, {F(1.0)}).i);
  // The C standard lets ilogb(0) be either INT_MIN or -INT_MAX depending on the platform; this
  // pins the second, so that scripts see one value everywhere.
  EXPECT_EQ(-2147483647, call(ilogb, {F(0.0)}).i);
  EXPECT_EQ(2147483647, call(ilogb, {F(kInf)}).i);
  EXPECT_EQ(-1074, call(ilogb, {F(5e-324)}).i);
  EXPECT_EQ("Called ilogb() on NaN", arithmeticError(ilogb, kNaN));
  EXPECT_EQ("Called exponent() on NaN", arithmeticError(exponent, kNaN));
  // The sign is dropped from this message, unlike in the one from rand.
  EXPECT_EQ("Called exponent() on Infinity", arithmeticError(exponent, -kInf));
  EXPECT_EQ("Called mantissa() on NaN", arithmeticError(mantissa, kNaN));
  EXPECT_EQ("Called mantissa() on Infinity", arithmeticError(mantissa, kInf));
}

TEST_F(CMFloatMethodsTest, ScalbnReachesEveryRepresentableResult) {
  CMFloatScalbn scalbn;
  struct Case {
    double x;
    int64_t n;
    double result;
  };
  // The exponent may lie outside the double range while the result is inside it: 2^-1000 scaled by
  // 1050 is 2^50, though 2^1050 alone would overflow. 2^-1075 is halfway between 0 and 5e-324 and
  // rounds to the even 0. The low 32 bits of 2^40 are zero, so narrowing the count to int would
  // return x unscaled. INT64_MIN also cannot be negated.
  const Case cases[] = {{1.0, 1023, std::ldexp(1.0, 1023)},
                        {1.0, 1024, kInf},
                        {std::ldexp(1.0, 1000), -1030, std::ldexp(1.0, -30)},
                        {std::ldexp(1.0, -1000), 1050, std::ldexp(1.0, 50)},
                        {1.0, -1074, 5e-324},
                        {1.0, -1075, 0.0},
                        {-1.0, int64_t{1} << 40, -kInf},
                        {1.0, -(int64_t{1} << 40), 0.0},
                        {1.0, INT64_MIN, 0.0},
                        {kInf, -5000, kInf},
                        {0.0, 5000, 0.0}};
  for (const Case& c : cases) EXPECT_EQ(c.result, call(scalbn, {F(c.x), I(c.n)}).f) << c.x << " " << c.n;
  EXPECT_TRUE(std::isnan(call(scalbn, {F(kNaN), I(3)}).f));
}

TEST_F(CMFloatMethodsTest, HashToStringAndToDecimal) {
  CMFloatHash hash(receiver);
  // Both zeros compare equal, so as dictionary keys they need the same hash although their bits
  // differ.
  EXPECT_EQ(-1, call(hash, {F(0.0)}).i);
  EXPECT_EQ(-1, call(hash, {F(-0.0)}).i);
  EXPECT_EQ(static_cast<int64_t>(ZavuvivivuType::floatType->hashImpl(F(1.5))), call(hash, {F(1.5)}).i);
  // A NaN does not equal itself, so a lookup could not find such a key again; hashing it is
  // refused.
  auto thrown = thrownBy([&] { call(hash, {F(kNaN)}); });
  EXPECT_EQ("Illegal use of NaN as all or part of a dictionary key", thrown.message);
  EXPECT_EQ("ArithmeticException", thrown.type);

  CMFloatToString toString(receiver);
  EXPECT_EQ("0", text(toString, {F(0.0)}));
  EXPECT_EQ("-0", text(toString, {F(-0.0)}));
  EXPECT_EQ(".5", text(toString, {F(0.5)}));
  // Compares pointers: both zeros must return the shared static strings and not new ones with the
  // same text.
  EXPECT_EQ(ZavuvivivuStringStatic::zero, call(toString, {F(0.0)}).o);
  EXPECT_EQ(ZavuvivivuStringStatic::minusZero, call(toString, {F(-0.0)}).o);
  EXPECT_EQ("1e+06", text(toString, {F(1e6)}));

  CMFloatToDecimal toDecimal(receiver);
  struct Case {
    double x;
    const char* text;
  };
  // decimal64 holds 16 significant digits, so 0.1 + 0.2, which is 0.30000000000000004 to 17
  // digits, becomes 0.3. The double nearest to 2/3 lies just below it, so its sixteenth digit
  // stays 6 and is not rounded to 7.
  const Case cases[] = {{0.1, "0.1"},           {1.5, "1.5"},     {-2.25, "-2.25"},    {1e300, "1e300"},
                        {0.1 + 0.2, "0.3"},     {kNaN, "NaN"},    {kInf, "Infinity"}, {-kInf, "-Infinity"},
                        {2.0 / 3.0, "0.6666666666666666"}, {0.0, "0"}};
  for (const Case& c : cases) {
    char out[decimal64::kMaxTextSize];
    decimal64::fromBits(call(toDecimal, {F(c.x)}).u).toString(out);
    EXPECT_STREQ(c.text, out) << c.x;
  }
}

TEST_F(CMFloatMethodsTest, MathematicalFunctions) {
  CMFloatGammal gammal(receiver);
  // gammal gives the logarithm of the gamma function: gamma(5) is 4! = 24.
  EXPECT_NEAR(std::log(24.0), call(gammal, {F(5.0)}).f, 1e-12);
  CMFloatSqrt sqrt(receiver);
  EXPECT_TRUE(std::isnan(call(sqrt, {F(-1.0)}).f));
  EXPECT_EQ(3.0, call(sqrt, {F(9.0)}).f);
  CMFloatPow pow;
  EXPECT_EQ(1024.0, call(pow, {F(2.0), F(10.0)}).f);
  CMFloatAtan2 atan2;
  EXPECT_DOUBLE_EQ(M_PI / 4, call(atan2, {F(1.0), F(1.0)}).f);
  // The first argument is y and the second x, so a zero x gives a right angle and no division by
  // zero.
  EXPECT_DOUBLE_EQ(M_PI / 2, call(atan2, {F(1.0), F(0.0)}).f);
  CMFloatFmod fmod;
  // The remainder takes the sign of the dividend: -7 is -2 * 3 - 1.
  EXPECT_EQ(-1.0, call(fmod, {F(-7.0), F(3.0)}).f);
  CMFloatNextAfter nextAfter;
  EXPECT_EQ(5e-324, call(nextAfter, {F(0.0), F(1.0)}).f);
  CMFloatLn ln(receiver);
  EXPECT_EQ(-kInf, call(ln, {F(0.0)}).f);
  CMFloatConstructor init(receiver);
  EXPECT_EQ(bitsOf(-0.0), call(init, {F(-0.0)}).u);
}

TEST_F(CMFloatMethodsTest, ToDateStringUsesTheDatePattern) {
  CMFloatToDateString toDate(receiver);
  // 365 days and 12 hours after the epoch is noon UTC on 1 January 1971. The pattern leaves day
  // and hour open, and the year holds in any time zone, as none is more than 12 hours behind UTC.
  std::string date = text(toDate, {F(86400.0 * 365 + 43200)});
  EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d 1971")))
      << date;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
