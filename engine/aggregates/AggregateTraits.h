// esq::traits: the value types the built-in aggregates are instantiated
// over (IntegerTraits, FloatTraits, DecimalTraits, BooleanTraits,
// StringTraits, LocationTraits), and DictionaryTraits, the shared
// dictionary types that the counting aggregates keep their tallies in.
//
//   using T = traits::FloatTraits;
//   ZavuvivivuType* type = T::type();          // the ROZ float type
//   double x = T::read(args[0]);                // the slot's value
//   bool skip = T::isNaN(x);
//
// Each traits class names the ROZ type and its persistence column kind;
// the number traits (FloatTraits, DecimalTraits) also carry the arithmetic
// the numeric aggregates share: NaN and infinity tests, the four
// operations, the square root and the conversion of a count, each rounded
// by itself to nearest with ties to even (the decimal library's status
// flags are dropped), comparison by value and a hash word that is equal for
// equal values (+0.0 and -0.0; every encoding of one decimal). IntegerTraits
// also serves the counters of an instance's state.
//
// Thread safety: stateless, except the dictionary types, made once at
// start-up under the name store's change locks and read-only afterwards.
#ifndef VQENGINE_AGGREGATES_AGGREGATETRAITS_H
#define VQENGINE_AGGREGATES_AGGREGATETRAITS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/Decimal64.h"
#include "runtime/TypeDisc.h"
#include "types/ZavuvivivuPrimitiveType.h"
#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::esq::traits {

struct IntegerTraits {
  using Value = int64_t;
  static ZavuvivivuType* type() { return ZavuvivivuType::integerType; }
  static constexpr persistence::TypeDisc kColumn = persistence::INTEGER;

  // As a counter field of an instance (AggregateState.h): its bits, exact
  // equality, signed order, hashed by its value.
  static uint64_t bits(Value x) { return static_cast<uint64_t>(x); }
  static Value fromBits(uint64_t w) { return static_cast<Value>(w); }
  static bool equal(Value a, Value b) { return a == b; }
  static int compare(Value a, Value b) { return a < b ? -1 : (a > b ? 1 : 0); }
  static uint64_t hashWord(Value x) { return ZavuvivivuPrimitiveType::mixHash(bits(x)); }
};

struct BooleanTraits {
  static ZavuvivivuType* type() { return ZavuvivivuType::boolType; }
  static constexpr persistence::TypeDisc kColumn = persistence::BOOLEAN;
};

struct StringTraits {
  static ZavuvivivuType* type() { return ZavuvivivuType::stringType; }
  static constexpr persistence::TypeDisc kColumn = persistence::STRING;
};

struct LocationTraits {
  static ZavuvivivuType* type() { return ZavuvivivuType::locationType; }
  static constexpr persistence::TypeDisc kColumn = persistence::REFERENCE;
};

struct FloatTraits {
  using Value = double;
  static ZavuvivivuType* type() { return ZavuvivivuType::floatType; }
  static constexpr persistence::TypeDisc kColumn = persistence::FLOAT;

  static Value read(ZavuvivivuValue v) { return v.f; }
  static ZavuvivivuValue write(Value x) { return ZavuvivivuValue::fromFloat(x); }
  static uint64_t bits(Value x) {
    uint64_t w;
    std::memcpy(&w, &x, sizeof w);
    return w;
  }
  static Value fromBits(uint64_t w) {
    Value x;
    std::memcpy(&x, &w, sizeof x);
    return x;
  }

  // Plain comparisons: no library call on the float path.
  static bool isNaN(Value x) { return x != x; }
  static bool isPosInf(Value x) { return x >= std::numeric_limits<Value>::infinity(); }
  static bool isNegInf(Value x) { return x <= -std::numeric_limits<Value>::infinity(); }
  static Value add(Value a, Value b) { return a + b; }
  static Value sub(Value a, Value b) { return a - b; }
  static Value mul(Value a, Value b) { return a * b; }
  static Value div(Value a, Value b) { return a / b; }
  static Value sqrt(Value x) { return std::sqrt(x); }
  // A count as a number.
  static Value fromCount(int64_t n) { return static_cast<Value>(n); }
  // Ordered: false when either side is a NaN.
  static bool lessOrEqual(Value a, Value b) { return a <= b; }
  static bool equal(Value a, Value b) { return a == b; }
  // -1, 0 or 1; 0 when the two are unordered (a NaN).
  static int compare(Value a, Value b) { return a < b ? -1 : (a > b ? 1 : 0); }
  // Zero of either sign hashes as 0; every other value by its bits.
  static uint64_t hashWord(Value x) { return x == 0.0 ? 0 : ZavuvivivuPrimitiveType::mixHash(bits(x)); }

  static Value nan() { return fromBits(0x7FF8000000000000ULL); }
  static Value posInf() { return std::numeric_limits<Value>::infinity(); }
  static Value negInf() { return -std::numeric_limits<Value>::infinity(); }
};

struct DecimalTraits {
  using Value = decimal64;
  static ZavuvivivuType* type() { return ZavuvivivuType::decimalType; }
  static constexpr persistence::TypeDisc kColumn = persistence::DECIMAL;

  static Value read(ZavuvivivuValue v) { return decimal64::fromBits(v.u); }
  static ZavuvivivuValue write(Value x) {
    ZavuvivivuValue v;
    v.u = x.bits();
    return v;
  }
  static uint64_t bits(Value x) { return x.bits(); }
  static Value fromBits(uint64_t w) { return decimal64::fromBits(w); }

  static bool isNaN(Value x) { return x.isNaN(); }
  static bool isPosInf(Value x) { return x == decimal64::DECIMAL64_INFINITY; }
  static bool isNegInf(Value x) { return x == decimal64::DECIMAL64_INFINITY.negate(); }
  static Value add(Value a, Value b) { return a + b; }
  static Value sub(Value a, Value b) { return a - b; }
  static Value mul(Value a, Value b) { return a * b; }
  static Value div(Value a, Value b) { return a / b; }
  static Value sqrt(Value x);
  static Value fromCount(int64_t n) { return decimal64::fromInt64(n); }
  static bool lessOrEqual(Value a, Value b) { return a <= b; }
  // By value: other encodings of an equal value are equal.
  static bool equal(Value a, Value b) { return !(a != b); }
  static int compare(Value a, Value b) { return a < b ? -1 : (a > b ? 1 : 0); }
  // The hash of the canonical encoding (decimal64::hash), so that values
  // equal by `equal` hash alike whatever their encodings.
  static uint64_t hashWord(Value x) { return x.hash(); }

  static Value nan() { return decimal64::DECIMAL64_NAN; }
  static Value posInf() { return decimal64::DECIMAL64_INFINITY; }
  static Value negInf() { return decimal64::DECIMAL64_INFINITY.negate(); }
};

// The dictionary<K, V> types the counting aggregates share: made once by
// makeBuiltinTypes (no owner), null before.
template <class K, class V>
struct DictionaryTraits;

template <>
struct DictionaryTraits<StringTraits, IntegerTraits> {
  static ZavuvivivuType* stringIntegerType;
};
template <>
struct DictionaryTraits<FloatTraits, IntegerTraits> {
  static ZavuvivivuType* floatIntegerType;
};
template <>
struct DictionaryTraits<DecimalTraits, IntegerTraits> {
  static ZavuvivivuType* decimalIntegerType;
};

}  // namespace com::veloq::zavuvivivu::esq::traits

#endif
