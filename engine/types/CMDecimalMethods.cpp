/*
 * Implements the decimal type's built-in methods and the decimalmath functions over the Intel
 * decimal library. Decimals travel as raw 64-bit patterns in the u slot of a value and are wrapped
 * in decimal64 only where text, exponent or mantissa is needed. Each library call gets its own
 * status word, which is then dropped, so numeric trouble shows up as NaN, an infinity or a
 * saturated integer. Errors are raised only by explicit tests: in rand, exponent, mantissa and
 * parse.
 */
#include "types/CMDecimalMethods.h"

#include <cstdint>
#include <string>

#include "execution/CallingContext.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_utf8.h"

// The library's default configuration (arguments by value, the rounding
// mode and a status word per call), as libvqclient uses it.
#include <bid_conf.h>
#include <bid_functions.h>

namespace com::veloq::zavuvivivu {

namespace {

// Used for every rounded operation here: a result halfway between two decimals goes to the one
// whose last digit is even.
constexpr _IDEC_round kHalfEven = BID_ROUNDING_TO_NEAREST;
constexpr uint64_t kSignBit = uint64_t{1} << 63;

// Sets the bits directly, without any numeric conversion, so a negative zero or a particular NaN
// pattern comes through unchanged.
ZavuvivivuMethod::CallResult decimalResult(uint64_t bits) {
  ZavuvivivuValue r;
  r.u = bits;
  return {nullptr, r};
}
ZavuvivivuMethod::CallResult intResult(int64_t v) { return {nullptr, ZavuvivivuValue::fromInt(v)}; }
ZavuvivivuMethod::CallResult boolResult(bool v) { return {nullptr, ZavuvivivuValue::fromBool(v)}; }
ZavuvivivuMethod::CallResult stringResult(MThread* instance, const char* text) {
  return {nullptr,
          ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, MThread::getCorrObjConsArgs(instance), false))};
}

// The low 32 bits of an integer argument read as a signed count, raised to
// low and cut at the largest count the formatting methods honour.
int countArgument(ZavuvivivuValue v, int low) {
  // Only the low 32 bits count: 2^32 + 3 is read as 3, and 4294967295 as -1, which is then raised
  // to low.
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v.u));
  if (n < low) return low;
  return n > CMDecimalMethod::kMaxFormatCount ? CMDecimalMethod::kMaxFormatCount : n;
}

// Compares by value and not by bits: 1.0 equals 1.00, and 0 equals -0. NaN equals nothing, itself
// included.
bool quietEqual(uint64_t a, uint64_t b) {
  _IDEC_flags flags = 0;
  return bid64_quiet_equal(a, b, &flags) != 0;
}

// Large integers may be rounded, as a decimal64 holds 16 digits; the values used in this
// namespace, -1, 0 and 1, are exact.
uint64_t fromInt(int64_t v) {
  _IDEC_flags flags = 0;
  return bid64_from_int64(v, kHalfEven, &flags);
}

// A library conversion's -2^63 stands for "does not fit": it becomes the
// largest integer for a positive receiver.
int64_t saturate(int64_t converted, uint64_t x) {
  // Any other result is already right and passes through. For floor, 1E19 does not fit and becomes
  // INT64_MAX, while -1E19 stays INT64_MIN. NaN is not greater than 0, so it gives INT64_MIN too.
  if (converted != INT64_MIN) return converted;
  _IDEC_flags flags = 0;
  return bid64_quiet_greater(x, fromInt(0), &flags) != 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

namespace decimalmath {

// Defines one-argument functions that differ only in the library routine called. Input outside a
// function's domain does not raise: sqrt of -1 gives NaN, and the status that records it is
// dropped. Only routines taking a rounding mode and a status word fit, so abs is written out by
// hand.
#define VQ_DECIMAL_ROUNDED(function, library) \
  uint64_t function(uint64_t x) {             \
    _IDEC_flags flags = 0;                    \
    return library(x, kHalfEven, &flags);     \
  }
VQ_DECIMAL_ROUNDED(exp, bid64_exp)
VQ_DECIMAL_ROUNDED(ln, bid64_log)
VQ_DECIMAL_ROUNDED(log10, bid64_log10)
VQ_DECIMAL_ROUNDED(sqrt, bid64_sqrt)
VQ_DECIMAL_ROUNDED(sin, bid64_sin)
VQ_DECIMAL_ROUNDED(cos, bid64_cos)
VQ_DECIMAL_ROUNDED(asin, bid64_asin)
VQ_DECIMAL_ROUNDED(sinh, bid64_sinh)
VQ_DECIMAL_ROUNDED(cosh, bid64_cosh)
VQ_DECIMAL_ROUNDED(tan, bid64_tan)
VQ_DECIMAL_ROUNDED(atan, bid64_atan)
VQ_DECIMAL_ROUNDED(tanh, bid64_tanh)
VQ_DECIMAL_ROUNDED(asinh, bid64_asinh)
VQ_DECIMAL_ROUNDED(acosh, bid64_acosh)
VQ_DECIMAL_ROUNDED(atanh, bid64_atanh)
VQ_DECIMAL_ROUNDED(erf, bid64_erf)
VQ_DECIMAL_ROUNDED(lgamma, bid64_lgamma)
VQ_DECIMAL_ROUNDED(cbrt, bid64_cbrt)
#undef VQ_DECIMAL_ROUNDED

uint64_t abs(uint64_t x) { return bid64_abs(x); }

uint64_t acos(uint64_t x) {
  // acos(-1) is exactly the constant PI, whatever the library's last digit.
  if (quietEqual(x, fromInt(-1))) return decimal64::DECIMAL64_PI.bits();
  _IDEC_flags flags = 0;
  return bid64_acos(x, kHalfEven, &flags);
}

uint64_t pow(uint64_t x, uint64_t y) {
  _IDEC_flags flags = 0;
  // Departs from the library for a base of 1 or -1 with a NaN or infinite exponent: the usual rule
  // makes pow(1, NaN) equal 1, but here it is NaN. The test must come before bid64_pow, whose
  // answer would otherwise be used.
  if ((bid64_isNaN(y) || bid64_isInf(y)) && (quietEqual(x, fromInt(1)) || quietEqual(x, fromInt(-1)))) {
    return decimal64::DECIMAL64_NAN.bits();
  }
  return bid64_pow(x, y, kHalfEven, &flags);
}

// The ordinate comes first, as in the C function, and the signs of both arguments pick the
// quadrant; swapping them changes the angle.
uint64_t atan2(uint64_t y, uint64_t x) {
  _IDEC_flags flags = 0;
  return bid64_atan2(y, x, kHalfEven, &flags);
}

uint64_t nextAfter(uint64_t x, uint64_t direction) {
  _IDEC_flags flags = 0;
  return bid64_nextafter(x, direction, &flags);
}

// The result takes the sign of x, not of the divisor: fmod(-7, 3) is -1.
uint64_t fmod(uint64_t x, uint64_t divisor) {
  _IDEC_flags flags = 0;
  return bid64_fmod(x, divisor, &flags);
}

// Subtracts the part cut towards zero, so the sign of x is kept: -2.7 gives -2.7 - (-2) = -0.7. An
// infinity gives NaN, being an infinity minus itself.
uint64_t fractionalPart(uint64_t x) {
  _IDEC_flags flags = 0;
  return bid64_sub(x, bid64_round_integral_zero(x, &flags), kHalfEven, &flags);
}

// Rounds towards minus infinity, so -2.1 gives -3, where ceil gives -2 and integralPart also gives
// -2.
int64_t floor(uint64_t x) {
  _IDEC_flags flags = 0;
  return saturate(bid64_to_int64_floor(x, &flags), x);
}

int64_t ceil(uint64_t x) {
  _IDEC_flags flags = 0;
  return saturate(bid64_to_int64_ceil(x, &flags), x);
}

int64_t round(uint64_t x) {
  _IDEC_flags flags = 0;
  // Rounds in decimal first and converts afterwards; the second step then has nothing left to cut
  // off. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return saturate(bid64_to_int64_int(bid64_round_integral_nearest_even(x, &flags), &flags), x);
}

int64_t integralPart(uint64_t x) {
  _IDEC_flags flags = 0;
  // Cuts towards zero, matching fractionalPart: -2.7 splits into -2 and -0.7.
  return saturate(bid64_to_int64_int(bid64_round_integral_zero(x, &flags), &flags), x);
}

// Gives the decimal exponent of the leading digit: 1234 is 1.234 times 10^3, so the result is 3.
// The library's int is only widened.
int64_t ilogb(uint64_t x) {
  _IDEC_flags flags = 0;
  return static_cast<int64_t>(bid64_ilogb(x, &flags));
}

}  // namespace decimalmath

// Common base of the decimal methods, with the decimal type as the fixed owner. With noProperties
// set, all three escape arguments are null instead of noEscapes; isNaN, isInfinite, isFinite and
// bitEquals ask for that.
CMDecimalMethod::CMDecimalMethod(const char* name, unsigned paramCount, ZavuvivivuType* result,
                                 ZavuvivivuType* const* params, bool isStatic, bool hasSideEffects, bool noProperties)
    : ZavuvivivuMethod(ZavuvivivuType::decimalType, name, paramCount, result, params, isStatic, hasSideEffects,
                       noProperties ? nullptr : noEscapes, noProperties ? nullptr : noEscapes,
                       noProperties ? nullptr : noEscapes, false) {}

// The lists are filled on each call: the type objects are made during
// static initialisation, after these functions may first be reached.
ZavuvivivuType* const* CMDecimalMethod::decimalOne() {
  // Static, so the pointer handed out stays valid after the return. All methods with this
  // signature share the one array, and no caller may change it.
  static ZavuvivivuType* list[1];
  list[0] = ZavuvivivuType::decimalType;
  return list;
}

ZavuvivivuType* const* CMDecimalMethod::decimalPair() {
  static ZavuvivivuType* list[2];
  list[0] = list[1] = ZavuvivivuType::decimalType;
  return list;
}

ZavuvivivuType* const* CMDecimalMethod::decimalInteger() {
  static ZavuvivivuType* list[2];
  list[0] = ZavuvivivuType::decimalType;
  list[1] = ZavuvivivuType::integerType;
  return list;
}

ZavuvivivuType* const* CMDecimalMethod::stringOne() {
  static ZavuvivivuType* list[1];
  list[0] = ZavuvivivuType::stringType;
  return list;
}

ZavuvivivuType* CMDecimalMethod::integerResult() { return ZavuvivivuType::integerType; }

// Always throws, so callers need no else or return after it. The text names the method, for
// example "Called mantissa() on NaN".
void CMDecimalMethod::calledOn(const std::string& name, const char* what) {
  throw MethodRuntimeError("Called " + name + "() on " + what, "ArithmeticException");
}

CMDecimalToString::CMDecimalToString()
    : CMDecimalMethod("toString", 1, ZavuvivivuType::stringType, decimalOne(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  decimal64 d = decimal64::fromBits(args[0].u);
  // The zeros are shared static strings: no allocation.
  if (d == decimal64()) {
    // Both zeros compare equal to decimal64(), so the sign has to be read from the bits: without
    // this test -0 would print like 0.
    ZavuvivivuStringStatic* zero =
        (args[0].u & kSignBit) != 0 ? ZavuvivivuStringStatic::minusZero : ZavuvivivuStringStatic::zero;
    return {nullptr, ZavuvivivuValue::fromObject(zero)};
  }
  // A stack buffer of the largest text size is enough here, unlike the format methods, whose
  // length depends on an argument.
  char text[decimal64::kMaxTextSize];
  d.toString(text);
  return stringResult(instance, text);
}

CMDecimalHash::CMDecimalHash() : CMDecimalMethod("hash", 1, integerResult(), decimalOne(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* type = ZavuvivivuType::decimalType;
  // Types with references take the checking hash, as in the boolean method.
  uint64_t h = type->hasReferences ? type->hashCheckImpl(args[0]) : type->hashImpl(args[0]);
  // 0 is kept free for "no hash".
  return intResult(h == 0 ? -1 : static_cast<int64_t>(h));
}

CMDecimalToFloat::CMDecimalToFloat()
    : CMDecimalMethod("toFloat", 1, ZavuvivivuType::floatType, decimalOne(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalToFloat::methodImplementation(MThread*, ZavuvivivuValue* args) {
  _IDEC_flags flags = 0;
  // Most decimal fractions have no exact binary form, so the result is the nearest double, with
  // ties going to even.
  return {nullptr, ZavuvivivuValue::fromFloat(bid64_to_binary64(args[0].u, kHalfEven, &flags))};
}

CMDecimalFormatScientific::CMDecimalFormatScientific()
    : CMDecimalMethod("formatScientific", 2, ZavuvivivuType::stringType, decimalInteger(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalFormatScientific::methodImplementation(MThread* instance,
                                                                             ZavuvivivuValue* args) {
  decimal64 d = decimal64::fromBits(args[0].u);
  // At least one digit is kept, so a count of 0 or -5 is treated as 1.
  int digits = countArgument(args[1], 1);
  return stringResult(instance, CallingContext::format(instance, [&](char* buf, size_t len) {
                        return d.toStringScientific(buf, len, digits);
                      }));
}

CMDecimalFormatFixed::CMDecimalFormatFixed()
    : CMDecimalMethod("formatFixed", 2, ZavuvivivuType::stringType, decimalInteger(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalFormatFixed::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  decimal64 d = decimal64::fromBits(args[0].u);
  // Here 0 is a valid count and means no decimal places; only negative counts are raised, to 0.
  int places = countArgument(args[1], 0);
  return stringResult(instance, CallingContext::format(instance, [&](char* buf, size_t len) {
                        return d.toStringFixed(buf, len, places);
                      }));
}

CMDecimalRand::CMDecimalRand() : CMDecimalMethod("rand", 1, decimalOne()[0], decimalOne(), false, true) {}

ZavuvivivuMethod::CallResult CMDecimalRand::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  uint64_t x = args[0].u;
  // NaN and the infinities are refused before a random number is drawn, so a failing call does not
  // advance the generator. Zero and negative values are accepted.
  if (!bid64_isFinite(x)) {
    char text[decimal64::kMaxTextSize];
    decimal64::fromBits(x).toString(text);
    throw MethodRuntimeError(std::string("rand called on decimal with illegal value: ") + text,
                             "ArithmeticException");
  }
  _IDEC_flags flags = 0;
  // Scales the generator's next decimal by x, so a negative x flips the sign of what was drawn.
  return decimalResult(bid64_mul(CallingContext::random(instance).nextDecimal64().bits(), x, kHalfEven, &flags));
}

CMDecimalScalbn::CMDecimalScalbn()
    : CMDecimalMethod("scalbn", 2, decimalOne()[0], decimalInteger(), false, true) {}

ZavuvivivuMethod::CallResult CMDecimalScalbn::methodImplementation(MThread*, ZavuvivivuValue* args) {
  uint64_t x = args[0].u;
  // NaN and the infinities cannot be scaled and come back with their bits unchanged, whatever the
  // power is.
  if (!bid64_isFinite(x)) return decimalResult(x);
  // Beyond the exponent range every result is an infinity or a zero; a
  // power cut to 32 bits could land back inside it.
  int64_t n = args[1].i;
  int k = n > decimal64::DECIMAL64_MAX_EXP10   ? INT32_MAX
          : n < decimal64::DECIMAL64_MIN_EXP10 ? INT32_MIN
                                               : static_cast<int>(n);
  _IDEC_flags flags = 0;
  return decimalResult(bid64_scalbn(x, k, kHalfEven, &flags));
}

CMDecimalExponent::CMDecimalExponent()
    : CMDecimalMethod("exponent", 1, integerResult(), decimalOne(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalExponent::methodImplementation(MThread*, ZavuvivivuValue* args) {
  decimal64 d = decimal64::fromBits(args[0].u);
  // Neither NaN nor an infinity has an exponent, so both are rejected before d.exponent() is
  // asked; mantissa makes the same two tests.
  if (d.isNaN()) calledOn(getName(), "NaN");
  if (d.isInf()) calledOn(getName(), "Infinity");
  return intResult(d.exponent());
}

CMDecimalMantissa::CMDecimalMantissa()
    : CMDecimalMethod("mantissa", 1, decimalOne()[0], decimalOne(), false, false) {}

ZavuvivivuMethod::CallResult CMDecimalMantissa::methodImplementation(MThread*, ZavuvivivuValue* args) {
  decimal64 d = decimal64::fromBits(args[0].u);
  if (d.isNaN()) calledOn(getName(), "NaN");
  if (d.isInf()) calledOn(getName(), "Infinity");
  return decimalResult(d.mantissa().bits());
}

// No parameters (its list names the decimal type) and a decimal result: the
// slot it gives back is the decimal it was handed.
CMDecimalConstructor::CMDecimalConstructor()
    : CMDecimalMethod("::init::", 0, decimalOne()[0], decimalOne(), false, true) {}

// args[0] must be supplied even though the registered parameter count is 0.
ZavuvivivuMethod::CallResult CMDecimalConstructor::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, args[0]};
}

CMDecimalParse::CMDecimalParse()
    : CMDecimalMethod("parse", 1, ZavuvivivuType::decimalType, stringOne(), true, true) {}

// Shared by parse and canParse, so the two cannot disagree. On failure it returns false and leaves
// *bits as it was; only a full match writes it.
bool CMDecimalParse::parseWhole(const char* text, uint64_t* bits) {
  // The float grammar without hexadecimal numbers, which the decimal
  // library cannot read (it would give a NaN for "0x10").
  const char* end = text;
  ZavuvivivuFloatType::readNumber(text, &end);
  // readNumber leaves end at the start when it finds no number, so an empty text fails here.
  if (end == text) return false;
  const char* rest = vq_skipSpacesUTF8(end);
  // After the number and optional spaces, the text must end or hold a single 'd' as its last
  // character: with the number 1.5 read, a rest of "d" passes, while "dx" or "d " fails.
  if (!(rest[0] == '\0' || (rest[0] == 'd' && rest[1] == '\0'))) return false;
  // The library reads the number's characters only (it stops at nothing).
  std::string number(text, static_cast<size_t>(end - text));
  _IDEC_flags flags = 0;
  *bits = bid64_from_string(number.data(), kHalfEven, &flags);
  return true;
}

ZavuvivivuMethod::CallResult CMDecimalParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = static_cast<ZavuvivivuString*>(args[0].o)->getText();
  uint64_t bits = 0;
  // The text is tested before bits is used, so the initial 0 is never returned for bad input.
  if (!parseWhole(text, &bits)) {
    throw MethodRuntimeError(std::string("Unable to parse \"") + text + "\" as decimal", "ParseException");
  }
  return decimalResult(bits);
}

CMDecimalCanParse::CMDecimalCanParse()
    : CMDecimalMethod("canParse", 1, ZavuvivivuType::boolType, stringOne(), true, true) {}

ZavuvivivuMethod::CallResult CMDecimalCanParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  uint64_t bits = 0;
  return boolResult(CMDecimalParse::parseWhole(static_cast<ZavuvivivuString*>(args[0].o)->getText(), &bits));
}

CMDecimalIsNaN::CMDecimalIsNaN()
    : CMDecimalMethod("isNaN", 1, ZavuvivivuType::boolType, decimalOne(), false, false, true) {}

ZavuvivivuMethod::CallResult CMDecimalIsNaN::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return boolResult(bid64_isNaN(args[0].u) != 0);
}

CMDecimalIsInfinite::CMDecimalIsInfinite()
    : CMDecimalMethod("isInfinite", 1, ZavuvivivuType::boolType, decimalOne(), false, false, true) {}

ZavuvivivuMethod::CallResult CMDecimalIsInfinite::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return boolResult(bid64_isInf(args[0].u) != 0);
}

CMDecimalIsFinite::CMDecimalIsFinite()
    : CMDecimalMethod("isFinite", 1, ZavuvivivuType::boolType, decimalOne(), false, false, true) {}

ZavuvivivuMethod::CallResult CMDecimalIsFinite::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return boolResult(bid64_isFinite(args[0].u) != 0);
}

CMDecimalBitEquals::CMDecimalBitEquals()
    : CMDecimalMethod("bitEquals", 2, ZavuvivivuType::boolType, decimalPair(), false, false, true) {}

ZavuvivivuMethod::CallResult CMDecimalBitEquals::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Compares patterns and not values, unlike quietEqual: a NaN equals itself when the bits match,
  // while 1.0 and 1.00 differ because they store different exponents.
  return boolResult(args[0].u == args[1].u);
}

CMDecimalMin::CMDecimalMin() : CMDecimalMethod("min", 2, decimalPair()[0], decimalPair(), true, true) {}

ZavuvivivuMethod::CallResult CMDecimalMin::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // NaN in either argument wins and is answered as the one standard NaN, so the argument's own NaN
  // bits do not come through. Without the test, a comparison with NaN would be false and the
  // second argument returned.
  if (bid64_isNaN(args[0].u) || bid64_isNaN(args[1].u)) return decimalResult(decimal64::DECIMAL64_NAN.bits());
  _IDEC_flags flags = 0;
  // On a tie the second argument is returned with its bits intact: min(0, -0) gives -0, and
  // min(-0, 0) gives 0.
  return {nullptr, bid64_quiet_less(args[0].u, args[1].u, &flags) ? args[0] : args[1]};
}

CMDecimalMax::CMDecimalMax() : CMDecimalMethod("max", 2, decimalPair()[0], decimalPair(), true, true) {}

ZavuvivivuMethod::CallResult CMDecimalMax::methodImplementation(MThread*, ZavuvivivuValue* args) {
  if (bid64_isNaN(args[0].u) || bid64_isNaN(args[1].u)) return decimalResult(decimal64::DECIMAL64_NAN.bits());
  _IDEC_flags flags = 0;
  // Ties again go to the second argument, so max(1.0, 1.00) gives back 1.00 with its own exponent.
  return {nullptr, bid64_quiet_greater(args[0].u, args[1].u, &flags) ? args[0] : args[1]};
}

}  // namespace com::veloq::zavuvivivu
