// esq::details::MinMaxElement<Traits>: what the min and max aggregates need
// of their element type (traits::IntegerTraits, FloatTraits or
// DecimalTraits) beyond the traits themselves, in one place for the
// bounded value store (MinImpl.h) and the unbounded instances
// (UnboundedMinInstance.h).
//
//   using E = MinMaxElement<traits::FloatTraits>;
//   double x = E::read(args[1]);
//   if (E::isNaN(x)) return ZavuvivivuValue();   // dropped
//   bool smaller = E::less(x, best);
//
//   read, write   the element in and out of a value slot
//   isNaN         float and decimal NaN; never for integers
//   less          the order of the window's values: signed for integers,
//                 IEEE less-than for floats (-0.0 and 0.0 equal), the
//                 decimal quiet less-than (1.0 and 1.00 equal)
//   empty         the result of an empty aggregate: 0, the quiet NaN
//                 0x7FF8000000000000, decimal64::DECIMAL64_NAN
//   hashWord      the word an element adds to an instance hash: the mixed
//                 integer; a float zero (either sign) 0, any other float
//                 its mixed bits; a decimal its mixed encoding as it
//                 stands (1.0 and 1.00 differ)
//   canonical     the one encoding under which a value is stored as a row
//                 key, so that equal values never hold two rows: integers
//                 as they are, either float zero as +0.0, a decimal's
//                 coefficient without trailing zeros (every zero as the
//                 all-clear word); infinities as they are
//
// Thread safety: stateless.
#ifndef VQENGINE_AGGREGATES_MINMAXELEMENT_H
#define VQENGINE_AGGREGATES_MINMAXELEMENT_H

#include <cstdint>

#include "aggregates/AggregateTraits.h"
#include "platform/Decimal64.h"
#include "types/ZavuvivivuPrimitiveType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::esq::details {

// The decimal's canonical encoding (see the file comment); a NaN is
// answered as it is.
uint64_t canonicalDecimalBits(uint64_t bits);

template <class Traits>
struct MinMaxElement;

template <>
struct MinMaxElement<traits::IntegerTraits> {
  using Traits = traits::IntegerTraits;
  using Value = int64_t;
  static Value read(ZavuvivivuValue v) { return v.i; }
  static ZavuvivivuValue write(Value x) { return ZavuvivivuValue::fromInt(x); }
  static constexpr bool isNaN(Value) { return false; }
  static bool less(Value a, Value b) { return a < b; }
  static Value empty() { return 0; }
  static uint64_t hashWord(Value x) { return ZavuvivivuPrimitiveType::mixHash(static_cast<uint64_t>(x)); }
  static Value canonical(Value x) { return x; }
};

template <>
struct MinMaxElement<traits::FloatTraits> {
  using Traits = traits::FloatTraits;
  using Value = double;
  static Value read(ZavuvivivuValue v) { return v.f; }
  static ZavuvivivuValue write(Value x) { return ZavuvivivuValue::fromFloat(x); }
  static bool isNaN(Value x) { return Traits::isNaN(x); }
  static bool less(Value a, Value b) { return a < b; }
  static Value empty() { return Traits::nan(); }
  static uint64_t hashWord(Value x) { return Traits::hashWord(x); }
  static Value canonical(Value x) { return x == 0.0 ? 0.0 : x; }
};

template <>
struct MinMaxElement<traits::DecimalTraits> {
  using Traits = traits::DecimalTraits;
  using Value = decimal64;
  static Value read(ZavuvivivuValue v) { return Traits::read(v); }
  static ZavuvivivuValue write(Value x) { return Traits::write(x); }
  static bool isNaN(Value x) { return x.isNaN(); }
  static bool less(Value a, Value b) { return a < b; }
  static Value empty() { return decimal64::DECIMAL64_NAN; }
  static uint64_t hashWord(Value x) { return ZavuvivivuPrimitiveType::mixHash(x.bits()); }
  static Value canonical(Value x) { return decimal64::fromBits(canonicalDecimalBits(x.bits())); }
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
