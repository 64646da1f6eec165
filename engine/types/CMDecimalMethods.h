// The built-in methods of ROZ's decimal, one class each, registered by
// ZavuvivivuDecimalType::initialiseMethods in this order (after the
// constants E, PI, MIN, MAX, EPSILON, NAN and INFINITY):
//   toString hash toFloat formatScientific formatFixed rand floor ceil exp
//   abs ln log10 pow sqrt sin cos asin acos sinh cosh tan atan tanh atan2
//   asinh acosh atanh erf gammal cbrt nextAfter ilogb scalbn fmod
//   integralPart fractionalPart exponent mantissa ::init:: parse canParse
//   round isNaN isInfinite isFinite bitEquals min max
// parse, canParse, min and max are static; the others take the receiver
// first. The numerical work is the decimal library's, always rounding to
// nearest with ties to even; its status flags are never read, so overflow,
// invalid operations and inexact results show only as infinities, NaNs and
// zeros.
//
// Decisions inside the methods:
// - floor, ceil, round and integralPart saturate: what does not fit 64 bits
//   (infinities included) gives the largest integer for a positive receiver
//   and the smallest otherwise; round is banker's rounding (2.5 -> 2,
//   3.5 -> 4).
// - formatFixed(places) / formatScientific(digits) read the low 32 bits of
//   their argument as a signed count (below 0 counts as 0 / below 1 as 1)
//   and clamp it at kMaxFormatCount: every finite decimal is exact within
//   398 places, so longer texts would only add zeros, and a count from
//   event data must not make a gigabyte buffer. The text is made in the
//   calling context's scratch buffer ("1.00", "1.00e1").
// - pow of 1 or -1 to a NaN or an infinity is NaN; acos(-1) is exactly PI;
//   scalbn leaves NaN and infinities alone and turns a power beyond the
//   exponent range into an infinity or a zero; min and max give NAN when
//   either side is a NaN and the second argument on a tie.
// - parse accepts the number grammar (no hexadecimal), then blanks and at
//   most one "d" that ends the text ("1.5", "1.5d", "1.5 d", " 1.5");
//   canParse never raises.
// - ::init:: hands its slot back unchanged and is declared to give a
//   decimal.
//
// Errors: MethodRuntimeError ("ArithmeticException") for a NaN where an
// integer or a hash is asked for ("Called round() on NaN", ...), for
// exponent/mantissa of an infinity and for rand of a NaN or an infinity;
// ("ParseException") "Unable to parse \"<s>\" as decimal".
//
// Thread safety: method objects are immutable and shared by every context;
// rand and the formatting methods use state of the calling context only.
#ifndef VQENGINE_TYPES_CMDECIMALMETHODS_H
#define VQENGINE_TYPES_CMDECIMALMETHODS_H

#include <cstdint>
#include <string>

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

// Registration shared by the decimal methods: owner the decimal type, the
// routine's three property sets all set unless noProperties, and a generic
// call form.
class CMDecimalMethod : public ZavuvivivuMethod {
 public:
  // The largest places / digits count the formatting methods honour.
  static constexpr int kMaxFormatCount = 400;

 protected:
  CMDecimalMethod(const char* name, unsigned paramCount, ZavuvivivuType* result, ZavuvivivuType* const* params,
                  bool isStatic, bool hasSideEffects, bool noProperties = false);

  // {decimal}, {decimal, decimal}, {decimal, integer} and {string}: the
  // parameter lists of the methods.
  static ZavuvivivuType* const* decimalOne();
  static ZavuvivivuType* const* decimalPair();
  static ZavuvivivuType* const* decimalInteger();
  static ZavuvivivuType* const* stringOne();
  // The integer type (this header does not include the type objects).
  static ZavuvivivuType* integerResult();
  // Throws MethodRuntimeError ("ArithmeticException") "Called <name>() on
  // <what>".
  [[noreturn]] static void calledOn(const std::string& name, const char* what);
};

// The library operations behind the methods, on 64-bit patterns. The
// conversions to integer saturate and take no NaN.
namespace decimalmath {
uint64_t exp(uint64_t x);
uint64_t abs(uint64_t x);
uint64_t ln(uint64_t x);
uint64_t log10(uint64_t x);
uint64_t pow(uint64_t x, uint64_t y);
uint64_t sqrt(uint64_t x);
uint64_t sin(uint64_t x);
uint64_t cos(uint64_t x);
uint64_t asin(uint64_t x);
uint64_t acos(uint64_t x);
uint64_t sinh(uint64_t x);
uint64_t cosh(uint64_t x);
uint64_t tan(uint64_t x);
uint64_t atan(uint64_t x);
uint64_t tanh(uint64_t x);
uint64_t atan2(uint64_t y, uint64_t x);
uint64_t asinh(uint64_t x);
uint64_t acosh(uint64_t x);
uint64_t atanh(uint64_t x);
uint64_t erf(uint64_t x);
uint64_t lgamma(uint64_t x);
uint64_t cbrt(uint64_t x);
uint64_t nextAfter(uint64_t x, uint64_t direction);
uint64_t fmod(uint64_t x, uint64_t divisor);
uint64_t fractionalPart(uint64_t x);
int64_t floor(uint64_t x);
int64_t ceil(uint64_t x);
int64_t round(uint64_t x);
int64_t integralPart(uint64_t x);
int64_t ilogb(uint64_t x);
// Bits 62-58 all set: a NaN of either sign, quiet or signalling.
inline bool isNaN(uint64_t x) { return (x & 0x7C00000000000000) == 0x7C00000000000000; }
}  // namespace decimalmath

// decimal -> decimal through F.
template <uint64_t (*F)(uint64_t)>
class CMDecimalUnary : public CMDecimalMethod {
 public:
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    ZavuvivivuValue r;
    r.u = F(args[0].u);
    return {nullptr, r};
  }

 protected:
  CMDecimalUnary(const char* name, bool hasSideEffects)
      : CMDecimalMethod(name, 1, decimalOne()[0], decimalOne(), false, hasSideEffects) {}
};

// (decimal, decimal) -> decimal through F.
template <uint64_t (*F)(uint64_t, uint64_t)>
class CMDecimalBinary : public CMDecimalMethod {
 public:
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    ZavuvivivuValue r;
    r.u = F(args[0].u, args[1].u);
    return {nullptr, r};
  }

 protected:
  explicit CMDecimalBinary(const char* name) : CMDecimalMethod(name, 2, decimalPair()[0], decimalPair(), false, true) {}
};

// decimal -> integer through F after refusing NaN ("Called <name>() on NaN").
template <int64_t (*F)(uint64_t)>
class CMDecimalToInteger : public CMDecimalMethod {
 public:
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    if (decimalmath::isNaN(args[0].u)) calledOn(getName(), "NaN");
    return {nullptr, ZavuvivivuValue::fromInt(F(args[0].u))};
  }

 protected:
  explicit CMDecimalToInteger(const char* name)
      : CMDecimalMethod(name, 1, integerResult(), decimalOne(), false, false) {}
};

class CMDecimalToString : public CMDecimalMethod {
 public:
  CMDecimalToString();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalHash : public CMDecimalMethod {
 public:
  CMDecimalHash();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalToFloat : public CMDecimalMethod {
 public:
  CMDecimalToFloat();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalFormatScientific : public CMDecimalMethod {
 public:
  CMDecimalFormatScientific();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalFormatFixed : public CMDecimalMethod {
 public:
  CMDecimalFormatFixed();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalRand : public CMDecimalMethod {
 public:
  CMDecimalRand();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalFloor : public CMDecimalToInteger<decimalmath::floor> {
 public:
  CMDecimalFloor() : CMDecimalToInteger("floor") {}
};
class CMDecimalCeil : public CMDecimalToInteger<decimalmath::ceil> {
 public:
  CMDecimalCeil() : CMDecimalToInteger("ceil") {}
};

#define VQ_CM_DECIMAL_UNARY(Class, name, function, sideEffects)     \
  class Class : public CMDecimalUnary<function> {                   \
   public:                                                          \
    Class() : CMDecimalUnary(name, sideEffects) {}                  \
  };
#define VQ_CM_DECIMAL_BINARY(Class, name, function) \
  class Class : public CMDecimalBinary<function> {  \
   public:                                          \
    Class() : CMDecimalBinary(name) {}              \
  };

VQ_CM_DECIMAL_UNARY(CMDecimalExp, "exp", decimalmath::exp, false)
VQ_CM_DECIMAL_UNARY(CMDecimalAbs, "abs", decimalmath::abs, false)
VQ_CM_DECIMAL_UNARY(CMDecimalLn, "ln", decimalmath::ln, true)
VQ_CM_DECIMAL_UNARY(CMDecimalLog10, "log10", decimalmath::log10, true)
VQ_CM_DECIMAL_BINARY(CMDecimalPow, "pow", decimalmath::pow)
VQ_CM_DECIMAL_UNARY(CMDecimalSqrt, "sqrt", decimalmath::sqrt, true)
VQ_CM_DECIMAL_UNARY(CMDecimalSin, "sin", decimalmath::sin, true)
VQ_CM_DECIMAL_UNARY(CMDecimalCos, "cos", decimalmath::cos, true)
VQ_CM_DECIMAL_UNARY(CMDecimalAsin, "asin", decimalmath::asin, true)
VQ_CM_DECIMAL_UNARY(CMDecimalAcos, "acos", decimalmath::acos, true)
VQ_CM_DECIMAL_UNARY(CMDecimalSinh, "sinh", decimalmath::sinh, true)
VQ_CM_DECIMAL_UNARY(CMDecimalCosh, "cosh", decimalmath::cosh, true)
VQ_CM_DECIMAL_UNARY(CMDecimalTan, "tan", decimalmath::tan, true)
VQ_CM_DECIMAL_UNARY(CMDecimalAtan, "atan", decimalmath::atan, true)
VQ_CM_DECIMAL_UNARY(CMDecimalTanh, "tanh", decimalmath::tanh, true)
VQ_CM_DECIMAL_BINARY(CMDecimalAtan2, "atan2", decimalmath::atan2)
VQ_CM_DECIMAL_UNARY(CMDecimalAsinh, "asinh", decimalmath::asinh, true)
VQ_CM_DECIMAL_UNARY(CMDecimalAcosh, "acosh", decimalmath::acosh, true)
VQ_CM_DECIMAL_UNARY(CMDecimalAtanh, "atanh", decimalmath::atanh, true)
VQ_CM_DECIMAL_UNARY(CMDecimalErf, "erf", decimalmath::erf, true)
VQ_CM_DECIMAL_UNARY(CMDecimalGammal, "gammal", decimalmath::lgamma, true)
VQ_CM_DECIMAL_UNARY(CMDecimalCbrt, "cbrt", decimalmath::cbrt, true)
VQ_CM_DECIMAL_BINARY(CMDecimalNextAfter, "nextAfter", decimalmath::nextAfter)
VQ_CM_DECIMAL_BINARY(CMDecimalFmod, "fmod", decimalmath::fmod)
VQ_CM_DECIMAL_UNARY(CMDecimalFrac, "fractionalPart", decimalmath::fractionalPart, true)

#undef VQ_CM_DECIMAL_UNARY
#undef VQ_CM_DECIMAL_BINARY

class CMDecimalIlogb : public CMDecimalToInteger<decimalmath::ilogb> {
 public:
  CMDecimalIlogb() : CMDecimalToInteger("ilogb") {}
};

class CMDecimalScalbn : public CMDecimalMethod {
 public:
  CMDecimalScalbn();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalInt : public CMDecimalToInteger<decimalmath::integralPart> {
 public:
  CMDecimalInt() : CMDecimalToInteger("integralPart") {}
};

class CMDecimalExponent : public CMDecimalMethod {
 public:
  CMDecimalExponent();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalMantissa : public CMDecimalMethod {
 public:
  CMDecimalMantissa();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalConstructor : public CMDecimalMethod {
 public:
  CMDecimalConstructor();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalParse : public CMDecimalMethod {
 public:
  CMDecimalParse();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The number grammar, then blanks and at most one "d" ending the text;
  // *bits gets the number's value when the text is accepted.
  static bool parseWhole(const char* text, uint64_t* bits);
};

class CMDecimalCanParse : public CMDecimalMethod {
 public:
  CMDecimalCanParse();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalRound : public CMDecimalToInteger<decimalmath::round> {
 public:
  CMDecimalRound() : CMDecimalToInteger("round") {}
};

class CMDecimalIsNaN : public CMDecimalMethod {
 public:
  CMDecimalIsNaN();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalIsInfinite : public CMDecimalMethod {
 public:
  CMDecimalIsInfinite();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalIsFinite : public CMDecimalMethod {
 public:
  CMDecimalIsFinite();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalBitEquals : public CMDecimalMethod {
 public:
  CMDecimalBitEquals();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalMin : public CMDecimalMethod {
 public:
  CMDecimalMin();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMDecimalMax : public CMDecimalMethod {
 public:
  CMDecimalMax();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
