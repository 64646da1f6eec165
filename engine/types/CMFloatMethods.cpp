/*
 * Implements the built-in methods of the float type. Constructors register name, parameter list
 * and result type through CMFloatMethod, reading the static type pointers of ZavuvivivuType, which
 * must therefore be set before any method is built. A call takes its operands from args, computes
 * on the double or its raw bits, and wraps the answer with one of the small result helpers. floor,
 * ceil and integralPart share the saturating floatToInt, and parse and canParse share parseWhole.
 * Generator and formatting buffer come from the calling context. Some methods also name an inline
 * form for native code.
 */
#include "types/CMFloatMethods.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "execution/CallingContext.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/MethodRuntimeError.h"
#include "types/DateText.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_numtext.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace {

// 2^63 is exact as a double, while the largest 64-bit integer is not, so range checks compare
// against this power.
constexpr double kTwoTo63 = 9223372036854775808.0;
// The NaN of the constant NAN: quiet, sign bit clear.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

ZavuvivivuMethod::CallResult floatResult(double v) { return {nullptr, ZavuvivivuValue::fromFloat(v)}; }
ZavuvivivuMethod::CallResult intResult(int64_t v) { return {nullptr, ZavuvivivuValue::fromInt(v)}; }
ZavuvivivuMethod::CallResult boolResult(bool v) { return {nullptr, ZavuvivivuValue::fromBool(v)}; }
// Callers pass stack buffers and temporaries, so text is valid only for the duration of this call.
ZavuvivivuMethod::CallResult stringResult(MThread* instance, const char* text) {
  return {nullptr, ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, MThread::getCorrObjConsArgs(instance), false))};
}

const char* textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->v_getText(); }

// The low 32 bits of an integer argument, read as a signed number, clamped.
int countArgument(ZavuvivivuValue v, int low, int high) {
  // The upper half is dropped before the clamp: 2^32 + 5 counts as 5, and 4294967295 becomes -1
  // and so gives low.
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v.u));
  return n < low ? low : (n > high ? high : n);
}

// Used as a temporary in constructor initialisers: the array lives until the base constructor
// returns, and the type pointers are read at that moment rather than at program start.
struct FloatInteger {
  FloatInteger() : types{ZavuvivivuType::floatType, ZavuvivivuType::integerType} {}
  ZavuvivivuType* types[2];
};
struct StringParam {
  StringParam() : types{ZavuvivivuType::stringType} {}
  ZavuvivivuType* types[1];
};

}  // namespace

// Truncates toward zero and saturates: -2.7 gives -2, 1e19 the largest integer, minus infinity the
// smallest. x must not be a NaN, since both comparisons are false for it and the final cast would
// be undefined.
int64_t floatToInt(double x) {
  // x >= 2^63 also catches 2^63 itself, whose conversion would overflow.
  if (x >= kTwoTo63) return Platform::maxInt64;
  // Strictly less, because -2^63 itself is representable and converts exactly.
  if (x < -kTwoTo63) return Platform::minInt64;
  return static_cast<int64_t>(std::trunc(x));
}

namespace floatmath {
double abs(double x) { return std::fabs(x); }
double sqrt(double x) { return std::sqrt(x); }
// An infinity has no fractional part and yields NaN; a NaN receiver comes back as the plain kNaN,
// without its own sign or payload.
double fractionalPart(double x) { return std::isfinite(x) ? vq_frac(x) : kNaN; }
// Rounding comes before the conversion, which alone would truncate: -2.5 becomes -3.0 and then -3,
// whereas ceil gives -2.
int64_t floor(double x) { return floatToInt(std::floor(x)); }
int64_t ceil(double x) { return floatToInt(std::ceil(x)); }
int64_t round(double x) { return vq_bankerRound(x); }
int64_t integralPart(double x) { return floatToInt(x); }
// Negative zero compares equal to 0.0 and takes the same early return.
int64_t ilogb(double x) {
  // fdlibm's value for zero; the C library's own differs by one.
  if (x == 0.0) return -2147483647;
  return vq_ilogb(x);
}
}  // namespace floatmath

// noProperties passes null for all three property sets instead of noEscapes, as isNaN, isInfinite,
// isFinite and bitEquals ask for.
CMFloatMethod::CMFloatMethod(const char* name, unsigned paramCount, ZavuvivivuType* result,
                             ZavuvivivuType* const* params, bool isStatic, bool hasSideEffects, bool noProperties)
    : ZavuvivivuMethod(ZavuvivivuType::floatType, name, paramCount, result, params, isStatic, hasSideEffects,
                       noProperties ? nullptr : noEscapes, noProperties ? nullptr : noEscapes,
                       noProperties ? nullptr : noEscapes, false) {}

// The array is static so the returned pointer outlives the call; it is refilled each time from the
// current floatType, which keeps it right even if an earlier call came before that pointer was
// set.
ZavuvivivuType* const* CMFloatMethod::floatPair() {
  static ZavuvivivuType* pair[2];
  pair[0] = pair[1] = ZavuvivivuType::floatType;
  return pair;
}

ZavuvivivuType* CMFloatMethod::integerResult() { return ZavuvivivuType::integerType; }

// Always throws, so callers need no return after it; exponent() on a NaN reports "Called
// exponent() on NaN".
void CMFloatMethod::calledOn(const std::string& name, const char* what) {
  throw MethodRuntimeError("Called " + name + "() on " + what, "ArithmeticException");
}

CMFloatToString::CMFloatToString(ZavuvivivuType* const* receiver)
    : CMFloatMethod("toString", 1, ZavuvivivuType::stringType, receiver, false, false) {}

ZavuvivivuMethod::CallResult CMFloatToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // The zeros are shared static strings: no allocation.
  if (args[0].f == 0.0) {
    // Both zeros pass the comparison above, so only the sign bit can tell -0.0 from 0.0.
    ZavuvivivuStringStatic* zero = std::signbit(args[0].f) ? ZavuvivivuStringStatic::minusZero : ZavuvivivuStringStatic::zero;
    return {nullptr, ZavuvivivuValue::fromObject(zero)};
  }
  char buf[32];
  return stringResult(instance, Platform::float64ToChar8(buf, args[0].f));
}

CMFloatHash::CMFloatHash(ZavuvivivuType* const* receiver)
    : CMFloatMethod("hash", 1, ZavuvivivuType::integerType, receiver, false, false) {}

ZavuvivivuMethod::CallResult CMFloatHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  auto* type = ZavuvivivuType::floatType;
  // The unsigned hash is reinterpreted as signed, so large values appear negative. A hash of 0 is
  // replaced by -1, which means the result is never 0 and that such values share -1 with any real
  // hash of all one bits.
  uint64_t h = type->hasReferences ? type->hashCheckImpl(args[0]) : type->hashImpl(args[0]);
  // Every zero hashes to 0, which is kept free for "no hash".
  return intResult(h == 0 ? -1 : static_cast<int64_t>(h));
}

CMFloatFormatScientific::CMFloatFormatScientific()
    : CMFloatMethod("formatScientific", 2, ZavuvivivuType::stringType, FloatInteger().types, false, false) {}

ZavuvivivuMethod::CallResult CMFloatFormatScientific::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  double x = args[0].f;
  // At least one digit is needed, so zero and negative counts act as 1.
  int digits = countArgument(args[1], 1, 100);
  return stringResult(instance, CallingContext::format(instance, [&](char* buf, size_t len) {
                        return Platform::float64ToChar8Scientific(buf, len, x, digits);
                      }));
}

CMFloatFormatFixed::CMFloatFormatFixed()
    : CMFloatMethod("formatFixed", 2, ZavuvivivuType::stringType, FloatInteger().types, false, false) {}

ZavuvivivuMethod::CallResult CMFloatFormatFixed::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  double x = args[0].f;
  int places = countArgument(args[1], 0, 100);
  // The text goes to the context's buffer because it can be long: 1e308 with 100 places takes 309
  // digits, a point and 100 more, 410 characters.
  return stringResult(instance, CallingContext::format(instance, [&](char* buf, size_t len) {
                        return Platform::float64ToChar8Fixed(buf, len, x, places);
                      }));
}

CMFloatRand::CMFloatRand(ZavuvivivuType* const* receiver)
    : CMFloatMethod("rand", 1, receiver[0], receiver, false, true) {}

ZavuvivivuMethod::CallResult CMFloatRand::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  double x = args[0].f;
  // Refused before the generator is touched, so a failed call uses up no draw. An infinity times a
  // draw could only be an infinity or a NaN.
  if (!std::isfinite(x)) {
    char buf[32];
    throw MethodRuntimeError(std::string("rand called on float with illegal value: ") + Platform::float64ToChar8(buf, x),
                             "ArithmeticException");
  }
  return floatResult(x * CallingContext::random(instance).nextFloat64());
}

CMFloatScalbn::CMFloatScalbn()
    : CMFloatMethod("scalbn", 2, ZavuvivivuType::floatType, FloatInteger().types, false, true) {}

ZavuvivivuMethod::CallResult CMFloatScalbn::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double x = args[0].f;
  if (!std::isfinite(x)) return floatResult(x);
  // Only the library's argument range limits n: a tighter clamp would turn
  // representable results such as scalbn(2^1000, -1030) into 0.
  int64_t n = args[1].i;
  // Clamping must precede the narrowing: 2^32 cast directly to int would become 0 and return x
  // unchanged, while the clamped power overflows a nonzero x to infinity.
  int k = n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : static_cast<int>(n));
  return floatResult(vq_scalbn(x, k));
}

CMFloatExponent::CMFloatExponent(ZavuvivivuType* const* receiver)
    : CMFloatMethod("exponent", 1, ZavuvivivuType::integerType, receiver, false, false) {}

ZavuvivivuMethod::CallResult CMFloatExponent::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double x = args[0].f;
  if (std::isnan(x)) calledOn(getName(), "NaN");
  // Either sign of infinity is reported as "Infinity".
  if (std::isinf(x)) calledOn(getName(), "Infinity");
  return intResult(vq_exponent(x));
}

CMFloatMantissa::CMFloatMantissa(ZavuvivivuType* const* receiver)
    : CMFloatMethod("mantissa", 1, ZavuvivivuType::floatType, receiver, false, true) {}

ZavuvivivuMethod::CallResult CMFloatMantissa::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double x = args[0].f;
  if (std::isnan(x)) calledOn(getName(), "NaN");
  if (std::isinf(x)) calledOn(getName(), "Infinity");
  return floatResult(vq_mantissa(x));
}

CMFloatToDateString::CMFloatToDateString(ZavuvivivuType* const* receiver)
    : CMFloatMethod("vq_toDateString", 1, ZavuvivivuType::stringType, receiver, false, true) {}

ZavuvivivuMethod::CallResult CMFloatToDateString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // The conversion stays in one expression so that a temporary string from dateText lives until
  // stringResult has returned.
  return stringResult(instance, dateText(args[0].f).c_str());
}

// No parameters at all (not even the receiver) and a boolean result, as the
// compiler expects of a primitive type's ::init::.
CMFloatConstructor::CMFloatConstructor(ZavuvivivuType* const* receiver)
    : CMFloatMethod("::init::", 0, ZavuvivivuType::boolType, receiver, false, true) {}

// Reads args[0] although no parameter is declared, so the caller must still supply that slot; the
// whole value is handed back untouched.
ZavuvivivuMethod::CallResult CMFloatConstructor::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, args[0]};
}

CMFloatParse::CMFloatParse()
    : CMFloatMethod("parse", 1, ZavuvivivuType::floatType, StringParam().types, true, true) {}

// *value is written even when the text is rejected, so it is meaningful only after a true result.
bool CMFloatParse::parseWhole(const char* text, double* value) {
  const char* end = text;
  *value = ZavuvivivuFloatType::readNumber(text, &end);
  // Without this check a bare "d" would pass as a number, since the suffix test below accepts it.
  if (end == text) return false;
  const char* rest = vq_skipSpacesUTF8(end);
  // "1.5 d" passes, but "1.5dd" and "1.5d " fail because the "d" must be last. rest[1] is read
  // only after a "d", so the test never runs past the terminator.
  return rest[0] == '\0' || (rest[0] == 'd' && rest[1] == '\0');
}

ZavuvivivuMethod::CallResult CMFloatParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  double value = 0;
  if (!parseWhole(text, &value)) {
    throw MethodRuntimeError(std::string("Unable to parse \"") + text + "\" as float", "ParseException");
  }
  return floatResult(value);
}

CMFloatCanParse::CMFloatCanParse()
    : CMFloatMethod("canParse", 1, ZavuvivivuType::boolType, StringParam().types, true, true) {}

ZavuvivivuMethod::CallResult CMFloatCanParse::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double value = 0;
  // Sharing parseWhole keeps the answer in step with parse; the parsed number is discarded.
  return boolResult(CMFloatParse::parseWhole(textOf(args[0]), &value));
}

CMFloatIsNaN::CMFloatIsNaN(ZavuvivivuType* const* receiver)
    : CMFloatMethod("isNaN", 1, ZavuvivivuType::boolType, receiver, false, false, true) {}

ZavuvivivuMethod::CallResult CMFloatIsNaN::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return boolResult(std::isnan(args[0].f));
}

CMFloatIsInfinite::CMFloatIsInfinite(ZavuvivivuType* const* receiver)
    : CMFloatMethod("isInfinite", 1, ZavuvivivuType::boolType, receiver, false, false, true) {}

ZavuvivivuMethod::CallResult CMFloatIsInfinite::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return boolResult(std::isinf(args[0].f));
}

CMFloatIsFinite::CMFloatIsFinite(ZavuvivivuType* const* receiver)
    : CMFloatMethod("isFinite", 1, ZavuvivivuType::boolType, receiver, false, false, true) {}

ZavuvivivuMethod::CallResult CMFloatIsFinite::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Not the opposite of isInfinite: a NaN gives false for both.
  return boolResult(std::isfinite(args[0].f));
}

CMFloatBitEquals::CMFloatBitEquals()
    : CMFloatMethod("bitEquals", 2, ZavuvivivuType::boolType, floatPair(), false, false, true) {}

ZavuvivivuMethod::CallResult CMFloatBitEquals::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Compares bit patterns, not numbers: a NaN equals an identical NaN, while 0.0 and -0.0 differ.
  return boolResult(args[0].u == args[1].u);
}

ZavuvivivuMethod::InlineForm CMFloatBitEquals::inlineForm() { return InlineForm::floatBitEquals; }

// The native forms of the mathematical methods: the builder's operation of
// the same meaning over the receiver (and atan2's second argument).
#define VQ_CM_FLOAT_EMIT(Class, operation) \
  ZavuvivivuMethod::InlineForm Class::inlineForm() { return InlineForm::operation; }
// Each line only defines the member, so a further entry also needs the override declared in its
// class and an InlineForm value of that name.
VQ_CM_FLOAT_EMIT(CMFloatExp, exp)
VQ_CM_FLOAT_EMIT(CMFloatAbs, fabs)
VQ_CM_FLOAT_EMIT(CMFloatLn, ln)
VQ_CM_FLOAT_EMIT(CMFloatLog10, log10)
VQ_CM_FLOAT_EMIT(CMFloatSqrt, sqrt)
VQ_CM_FLOAT_EMIT(CMFloatSin, sin)
VQ_CM_FLOAT_EMIT(CMFloatCos, cos)
VQ_CM_FLOAT_EMIT(CMFloatAsin, asin)
VQ_CM_FLOAT_EMIT(CMFloatAcos, acos)
VQ_CM_FLOAT_EMIT(CMFloatTan, tan)
VQ_CM_FLOAT_EMIT(CMFloatAtan, atan)
VQ_CM_FLOAT_EMIT(CMFloatAtan2, atan2)
#undef VQ_CM_FLOAT_EMIT

CMFloatMin::CMFloatMin() : CMFloatMethod("min", 2, ZavuvivivuType::floatType, floatPair(), true, true) {}

ZavuvivivuMethod::CallResult CMFloatMin::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double a = args[0].f;
  double b = args[1].f;
  // Needed because comparisons with a NaN are false: min(NaN, 1) would give 1 but min(1, NaN) a
  // NaN.
  if (std::isnan(a) || std::isnan(b)) return floatResult(kNaN);
  // A tie returns the second argument, which shows with zeros: min(-0.0, 0.0) is 0.0 and min(0.0,
  // -0.0) is -0.0.
  return {nullptr, a < b ? args[0] : args[1]};
}

CMFloatMax::CMFloatMax() : CMFloatMethod("max", 2, ZavuvivivuType::floatType, floatPair(), true, true) {}

ZavuvivivuMethod::CallResult CMFloatMax::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double a = args[0].f;
  double b = args[1].f;
  if (std::isnan(a) || std::isnan(b)) return floatResult(kNaN);
  // Ties go to the second argument here too, so max(0.0, -0.0) is -0.0.
  return {nullptr, a > b ? args[0] : args[1]};
}

CMFloatToDecimal::CMFloatToDecimal(ZavuvivivuType* const* receiver)
    : CMFloatMethod("toDecimal", 1, ZavuvivivuType::decimalType, receiver, false, false) {}

ZavuvivivuMethod::CallResult CMFloatToDecimal::methodImplementation(MThread*, ZavuvivivuValue* args) {
  double x = args[0].f;
  decimal64 d;
  if (std::isnan(x)) {
    d = decimal64::DECIMAL64_NAN;
  } else if (std::isinf(x)) {
    // Setting bit 63, the sign bit, turns the library's infinity into the negative one.
    d = x > 0 ? decimal64::DECIMAL64_INFINITY : decimal64::fromBits(decimal64::DECIMAL64_INFINITY.bits() | (1ULL << 63));
  } else {
    // The C library rounds the exact binary value to 16 significant digits,
    // ties to even; the decimal library then reads those digits exactly.
    char buf[40];
    // One digit before the point and 15 after make 16, the precision of a decimal64: the double
    // nearest 0.1 prints as 1.000000000000000e-01 and becomes exactly 0.1. The longest text, with
    // sign and three-digit exponent, has 23 characters and fits buf.
    std::snprintf(buf, sizeof buf, "%.15e", x);
    d = decimal64::parse(buf);
  }
  // intResult merely carries the 64-bit pattern; the declared result type is decimal, and no
  // numeric conversion takes place.
  return intResult(static_cast<int64_t>(d.bits()));
}

}  // namespace com::veloq::zavuvivivu
