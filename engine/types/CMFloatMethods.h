// The built-in methods of ROZ's float, one class each, registered by
// ZavuvivivuFloatType::initialiseMethods in this order (after the constants
// E, PI, MIN, MAX, EPSILON, NAN and INFINITY):
//   toString hash formatScientific formatFixed rand floor ceil exp abs ln
//   log10 pow sqrt sin cos asin acos sinh cosh tan atan tanh atan2 asinh
//   acosh atanh erf gammal cbrt nextAfter ilogb scalbn fmod integralPart
//   fractionalPart exponent mantissa vq_toDateString ::init:: parse canParse
//   round isNaN isInfinite isFinite bitEquals min max toDecimal
// parse, canParse, min and max are static; the others take the receiver
// first. The mathematical methods are the common library's fdlibm wrappers
// (vq_sin, ...); their domain and range errors show only as NaN or infinity.
//
// Decisions inside the methods:
// - floor, ceil, integralPart and round saturate (floatToInt): beyond 2^63
//   the largest integer, below -2^63 the smallest; round is banker's
//   rounding (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2).
// - formatFixed(places) / formatScientific(digits) read the low 32 bits of
//   their argument, clamp to 0..100 / 1..100 and format in the calling
//   context's scratch buffer ("3.14", "1.23e+05", "0.e+00").
// - parse accepts the float grammar, then blanks and at most one "d" that
//   ends the text ("1.5", "1.5d", "1.5 d"); canParse never raises.
// - scalbn passes n to the library clamped to the 32-bit range only, so
//   scalbn(2^1000, -1030) is 2^-30; NaN and infinities come back unchanged.
// - min and max give NaN when either side is NaN and the second argument on
//   a tie (min(0.0, -0.0) is -0.0).
// - exp, abs, ln, log10, sqrt, sin, cos, asin, acos, tan, atan, atan2 and
//   bitEquals have a native form (inlineForm): the builder's maths operation
//   of the same name (abs as fabs), or, for bitEquals, a compare of the two
//   values' bits.
//
// Errors: MethodRuntimeError ("ArithmeticException") for NaN where an
// integer or a hash is asked for ("Called floor() on NaN", ...), for
// exponent/mantissa of an infinity and for rand of NaN or an infinity;
// ("ParseException") "Unable to parse \"<s>\" as float".
//
// Thread safety: method objects are immutable and shared by every context;
// rand and the formatting methods use state of the calling context only.
#ifndef VQENGINE_TYPES_CMFLOATMETHODS_H
#define VQENGINE_TYPES_CMFLOATMETHODS_H

#include <cstdint>
#include <string>
#include <vector>

#include "types/ZavuvivivuMethod.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

// x truncated towards zero; above 2^63 (and 2^63 itself) the largest and
// below -2^63 the smallest integer. x is not NaN.
int64_t floatToInt(double x);

// Registration shared by the float methods: owner the float type, the
// routine's three property sets all set unless noProperties, and a generic
// call form.
class CMFloatMethod : public ZavuvivivuMethod {
 protected:
  CMFloatMethod(const char* name, unsigned paramCount, ZavuvivivuType* result, ZavuvivivuType* const* params,
                bool isStatic, bool hasSideEffects, bool noProperties = false);

  // {float, float}, the list of the two-float methods.
  static ZavuvivivuType* const* floatPair();
  // The integer type (this header does not include the type objects).
  static ZavuvivivuType* integerResult();
  // Throws MethodRuntimeError ("ArithmeticException") "Called <name>() on
  // <what>".
  [[noreturn]] static void calledOn(const std::string& name, const char* what);
};

// float -> float through F.
template <double (*F)(double)>
class CMFloatUnary : public CMFloatMethod {
 public:
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    return {nullptr, ZavuvivivuValue::fromFloat(F(args[0].f))};
  }

 protected:
  CMFloatUnary(const char* name, ZavuvivivuType* const* receiver, bool hasSideEffects)
      : CMFloatMethod(name, 1, receiver[0], receiver, false, hasSideEffects) {}
};

// (float, float) -> float through F.
template <double (*F)(double, double)>
class CMFloatBinary : public CMFloatMethod {
 public:
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    return {nullptr, ZavuvivivuValue::fromFloat(F(args[0].f, args[1].f))};
  }

 protected:
  explicit CMFloatBinary(const char* name) : CMFloatMethod(name, 2, floatPair()[0], floatPair(), false, true) {}
};

// float -> integer through F after refusing NaN ("Called <name>() on NaN").
template <int64_t (*F)(double)>
class CMFloatToInteger : public CMFloatMethod {
 public:
  CallResult methodImplementation(MThread*, ZavuvivivuValue* args) override {
    if (args[0].f != args[0].f) calledOn(getName(), "NaN");
    return {nullptr, ZavuvivivuValue::fromInt(F(args[0].f))};
  }

 protected:
  CMFloatToInteger(const char* name, ZavuvivivuType* const* receiver)
      : CMFloatMethod(name, 1, integerResult(), receiver, false, false) {}
};

namespace floatmath {
// The functions behind the methods that have no library function of
// exactly their meaning.
double abs(double x);
double sqrt(double x);
double fractionalPart(double x);
int64_t floor(double x);
int64_t ceil(double x);
int64_t round(double x);
int64_t integralPart(double x);
int64_t ilogb(double x);
}  // namespace floatmath

class CMFloatToString : public CMFloatMethod {
 public:
  explicit CMFloatToString(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatHash : public CMFloatMethod {
 public:
  explicit CMFloatHash(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatFormatScientific : public CMFloatMethod {
 public:
  CMFloatFormatScientific();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatFormatFixed : public CMFloatMethod {
 public:
  CMFloatFormatFixed();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatRand : public CMFloatMethod {
 public:
  explicit CMFloatRand(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

// Usable on their own without a monitor instance.
class CMFloatFloor : public CMFloatToInteger<floatmath::floor> {
 public:
  explicit CMFloatFloor(ZavuvivivuType* const* receiver) : CMFloatToInteger("floor", receiver) {}
};
class CMFloatCeil : public CMFloatToInteger<floatmath::ceil> {
 public:
  explicit CMFloatCeil(ZavuvivivuType* const* receiver) : CMFloatToInteger("ceil", receiver) {}
};

#define VQ_CM_FLOAT_UNARY(Class, name, function, sideEffects, native)                           \
  class Class : public CMFloatUnary<function> {                                                \
   public:                                                                                      \
    explicit Class(ZavuvivivuType* const* receiver) : CMFloatUnary(name, receiver, sideEffects) {} \
    VQ_CM_FLOAT_NATIVE_##native                                                                 \
  };
#define VQ_CM_FLOAT_BINARY(Class, name, function, native)  \
  class Class : public CMFloatBinary<function> {           \
   public:                                                 \
    Class() : CMFloatBinary(name) {}                       \
    VQ_CM_FLOAT_NATIVE_##native                            \
  };
// The methods with a native form name it (CMFloatMethods.cpp).
#define VQ_CM_FLOAT_NATIVE_true InlineForm inlineForm() override;
#define VQ_CM_FLOAT_NATIVE_false

VQ_CM_FLOAT_UNARY(CMFloatExp, "exp", vq_exp, false, true)
VQ_CM_FLOAT_UNARY(CMFloatAbs, "abs", floatmath::abs, false, true)
VQ_CM_FLOAT_UNARY(CMFloatLn, "ln", vq_log, true, true)
VQ_CM_FLOAT_UNARY(CMFloatLog10, "log10", vq_log10, true, true)
VQ_CM_FLOAT_BINARY(CMFloatPow, "pow", vq_pow, false)
VQ_CM_FLOAT_UNARY(CMFloatSqrt, "sqrt", floatmath::sqrt, true, true)
VQ_CM_FLOAT_UNARY(CMFloatSin, "sin", vq_sin, true, true)
VQ_CM_FLOAT_UNARY(CMFloatCos, "cos", vq_cos, true, true)
VQ_CM_FLOAT_UNARY(CMFloatAsin, "asin", vq_asin, true, true)
VQ_CM_FLOAT_UNARY(CMFloatAcos, "acos", vq_acos, true, true)
VQ_CM_FLOAT_UNARY(CMFloatSinh, "sinh", vq_sinh, true, false)
VQ_CM_FLOAT_UNARY(CMFloatCosh, "cosh", vq_cosh, true, false)
VQ_CM_FLOAT_UNARY(CMFloatTan, "tan", vq_tan, true, true)
VQ_CM_FLOAT_UNARY(CMFloatAtan, "atan", vq_atan, true, true)
VQ_CM_FLOAT_UNARY(CMFloatTanh, "tanh", vq_tanh, true, false)
VQ_CM_FLOAT_BINARY(CMFloatAtan2, "atan2", vq_atan2, true)
VQ_CM_FLOAT_UNARY(CMFloatAsinh, "asinh", vq_asinh, true, false)
VQ_CM_FLOAT_UNARY(CMFloatAcosh, "acosh", vq_acosh, true, false)
VQ_CM_FLOAT_UNARY(CMFloatAtanh, "atanh", vq_atanh, true, false)
VQ_CM_FLOAT_UNARY(CMFloatErf, "erf", vq_erf, true, false)
VQ_CM_FLOAT_UNARY(CMFloatGammal, "gammal", vq_gammal, true, false)
VQ_CM_FLOAT_UNARY(CMFloatCbrt, "cbrt", vq_cbrt, true, false)
VQ_CM_FLOAT_BINARY(CMFloatNextAfter, "nextAfter", vq_nextafter, false)
VQ_CM_FLOAT_BINARY(CMFloatFmod, "fmod", vq_fmod, false)
VQ_CM_FLOAT_UNARY(CMFloatFrac, "fractionalPart", floatmath::fractionalPart, true, false)

#undef VQ_CM_FLOAT_UNARY
#undef VQ_CM_FLOAT_BINARY
#undef VQ_CM_FLOAT_NATIVE_true
#undef VQ_CM_FLOAT_NATIVE_false

class CMFloatIlogb : public CMFloatToInteger<floatmath::ilogb> {
 public:
  explicit CMFloatIlogb(ZavuvivivuType* const* receiver) : CMFloatToInteger("ilogb", receiver) {}
};

class CMFloatScalbn : public CMFloatMethod {
 public:
  CMFloatScalbn();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatInt : public CMFloatToInteger<floatmath::integralPart> {
 public:
  explicit CMFloatInt(ZavuvivivuType* const* receiver) : CMFloatToInteger("integralPart", receiver) {}
};

class CMFloatExponent : public CMFloatMethod {
 public:
  explicit CMFloatExponent(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatMantissa : public CMFloatMethod {
 public:
  explicit CMFloatMantissa(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatToDateString : public CMFloatMethod {
 public:
  explicit CMFloatToDateString(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatConstructor : public CMFloatMethod {
 public:
  explicit CMFloatConstructor(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatParse : public CMFloatMethod {
 public:
  CMFloatParse();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The float grammar, then blanks and at most one "d" ending the text.
  static bool parseWhole(const char* text, double* value);
};

class CMFloatCanParse : public CMFloatMethod {
 public:
  CMFloatCanParse();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatRound : public CMFloatToInteger<floatmath::round> {
 public:
  explicit CMFloatRound(ZavuvivivuType* const* receiver) : CMFloatToInteger("round", receiver) {}
};

class CMFloatIsNaN : public CMFloatMethod {
 public:
  explicit CMFloatIsNaN(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatIsInfinite : public CMFloatMethod {
 public:
  explicit CMFloatIsInfinite(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatIsFinite : public CMFloatMethod {
 public:
  explicit CMFloatIsFinite(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatBitEquals : public CMFloatMethod {
 public:
  CMFloatBitEquals();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  InlineForm inlineForm() override;
};

class CMFloatMin : public CMFloatMethod {
 public:
  CMFloatMin();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatMax : public CMFloatMethod {
 public:
  CMFloatMax();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMFloatToDecimal : public CMFloatMethod {
 public:
  explicit CMFloatToDecimal(ZavuvivivuType* const* receiver);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
