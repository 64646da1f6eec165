// The members of the built-in value types (integer, boolean, float, decimal,
// string) through which a template field of their type narrows its
// dimension of the template's match volume, or an incoming event's field
// gives its point: kept with the match volumes (HyperVolume) they write.
#include <cmath>
#include <cstdint>
#include <limits>

#include "events/HyperVolume.h"
#include "events/IndexBounds.h"
#include "platform/Platform.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuBoolType.h"
#include "types/ZavuvivivuDecimalType.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuIntegerType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringType.h"

namespace com::veloq::zavuvivivu {

namespace {

// An integer dimension, shared with the boolean type (false 0, true 1).
const IndexBounds<int64_t> kIntegerBounds{Platform::minInt64, Platform::maxInt64};

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The ends are the infinities rather than the largest finite doubles, so an infinite field value
// still lies within the dimension.
const IndexBounds<double> kFloatBounds{-kInfinity, kInfinity};

// As for floats, the infinities close the dimension; the lower one is made by negating the upper.
const IndexBounds<decimal64> kDecimalBounds{decimal64::DECIMAL64_INFINITY.negate(), decimal64::DECIMAL64_INFINITY};

// A float template parameter must be a number; refused before the volume
// changes.
double floatTemplateValue(ZavuvivivuValue v) {
  // NaN is unordered against every number, so it can serve neither as a point nor as an end of an
  // interval.
  if (std::isnan(v.f)) {
    throw ZavuvivivuException("Instantiating event template with a NaN parameter", "ArithmeticException");
  }
  return v.f;
}

// The decimal template value, refused when it is a NaN.
decimal64 decimalTemplateValue(ZavuvivivuValue v) {
  // The value carries the decimal as raw bits in its unsigned member; fromBits reinterprets them
  // and does no numeric conversion.
  decimal64 d = decimal64::fromBits(v.u);
  if (d.isNaN()) {
    throw ZavuvivivuException("Instantiating event template with a NaN parameter", "ArithmeticException");
  }
  return d;
}

// The text of a string value ("" for null).
const char* templateText(ZavuvivivuValue v) {
  // Null and the empty string therefore give the same bound and cannot be told apart in a string
  // dimension.
  return v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->getText();
}

}  // namespace

// --- integer ---

bool ZavuvivivuIntegerType::singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // The result tells the caller whether the point is only a placeholder. Every integer is an
  // ordinary point, so the answer is false; compare the float version, which can answer true.
  kIntegerBounds.single(hv, field, v.i);
  return false;
}
void ZavuvivivuIntegerType::lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.lessThan(hv, field, v.i);
}
void ZavuvivivuIntegerType::lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.lessThanEqual(hv, field, v.i);
}
void ZavuvivivuIntegerType::greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.greaterThan(hv, field, v.i);
}
void ZavuvivivuIntegerType::greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.greaterThanEqual(hv, field, v.i);
}
void ZavuvivivuIntegerType::rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low,
                                                    ZavuvivivuValue high, bool lowInclusive, bool highInclusive) {
  // The two values and their flags are handed on as given, without being ordered here.
  kIntegerBounds.range(hv, field, low.i, high.i, lowInclusive, highInclusive);
}
void ZavuvivivuIntegerType::lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // The last argument of lhs and rhs says whether the bound is exclusive: false here, true in the
  // two Exclusive variants below. Each call supplies one end of a range, the other end coming from
  // its counterpart.
  kIntegerBounds.lhs(hv, field, v.i, false);
}
void ZavuvivivuIntegerType::rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.rhs(hv, field, v.i, false);
}
void ZavuvivivuIntegerType::lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.lhs(hv, field, v.i, true);
}
void ZavuvivivuIntegerType::rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kIntegerBounds.rhs(hv, field, v.i, true);
}
void ZavuvivivuIntegerType::wildcardEventExpImpl(HyperVolume& hv, unsigned field) { kIntegerBounds.wildcard(hv, field); }

// --- boolean ---

bool ZavuvivivuBoolType::singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // Normalised to exactly 1 or 0, so that a template and an event holding the same truth value
  // land on the same point of the integer dimension.
  kIntegerBounds.single(hv, field, v.asBool() ? 1 : 0);
  return false;
}

void ZavuvivivuBoolType::wildcardEventExpImpl(HyperVolume& hv, unsigned field) {
  kIntegerBounds.wildcard(hv, field);
}

// --- float ---

bool ZavuvivivuFloatType::singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // Both conditions matter. An event field holding NaN becomes the point 0.0 with the answer true,
  // while a NaN in a template, where the volume is not inverted, falls through to
  // floatTemplateValue and throws.
  if (hv.isInverted() && std::isnan(v.f)) {
    // An incoming event's NaN: a placeholder that the caller discards with
    // every match that constrains this field.
    kFloatBounds.single(hv, field, 0.0);
    return true;
  }
  kFloatBounds.single(hv, field, floatTemplateValue(v));
  return false;
}
void ZavuvivivuFloatType::lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // This and the other one-sided float bounds check for NaN while the argument is evaluated, so a
  // refused value throws before the volume is touched.
  kFloatBounds.lessThan(hv, field, floatTemplateValue(v));
}
void ZavuvivivuFloatType::lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.lessThanEqual(hv, field, floatTemplateValue(v));
}
void ZavuvivivuFloatType::greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.greaterThan(hv, field, floatTemplateValue(v));
}
void ZavuvivivuFloatType::greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.greaterThanEqual(hv, field, floatTemplateValue(v));
}
void ZavuvivivuFloatType::rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low,
                                                  ZavuvivivuValue high, bool lowInclusive, bool highInclusive) {
  // Both ends are checked before range is called. With low 1.0 and high NaN the second line
  // throws, and the dimension has not been narrowed by the 1.0.
  double a = floatTemplateValue(low);
  double b = floatTemplateValue(high);
  kFloatBounds.range(hv, field, a, b, lowInclusive, highInclusive);
}
void ZavuvivivuFloatType::lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.lhs(hv, field, floatTemplateValue(v), false);
}
void ZavuvivivuFloatType::rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.rhs(hv, field, floatTemplateValue(v), false);
}
void ZavuvivivuFloatType::lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.lhs(hv, field, floatTemplateValue(v), true);
}
void ZavuvivivuFloatType::rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kFloatBounds.rhs(hv, field, floatTemplateValue(v), true);
}
void ZavuvivivuFloatType::wildcardEventExpImpl(HyperVolume& hv, unsigned field) { kFloatBounds.wildcard(hv, field); }

// --- decimal ---

bool ZavuvivivuDecimalType::singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // Same split as for floats: a NaN in an inverted volume gives a placeholder point and true, any
  // other NaN is refused by decimalTemplateValue. The placeholder's zero bits encode a decimal
  // zero, so the point itself is an ordinary number.
  if (decimal64::fromBits(v.u).isNaN() && hv.isInverted()) {
    kDecimalBounds.single(hv, field, decimal64::fromBits(0));
    return true;
  }
  kDecimalBounds.single(hv, field, decimalTemplateValue(v));
  return false;
}
void ZavuvivivuDecimalType::lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.lessThan(hv, field, decimalTemplateValue(v));
}
void ZavuvivivuDecimalType::lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.lessThanEqual(hv, field, decimalTemplateValue(v));
}
void ZavuvivivuDecimalType::greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.greaterThan(hv, field, decimalTemplateValue(v));
}
void ZavuvivivuDecimalType::greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.greaterThanEqual(hv, field, decimalTemplateValue(v));
}
void ZavuvivivuDecimalType::rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low,
                                                    ZavuvivivuValue high, bool lowInclusive, bool highInclusive) {
  // Converted and checked in full first, so a NaN at either end leaves the volume as it was.
  decimal64 a = decimalTemplateValue(low);
  decimal64 b = decimalTemplateValue(high);
  kDecimalBounds.range(hv, field, a, b, lowInclusive, highInclusive);
}
void ZavuvivivuDecimalType::lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.lhs(hv, field, decimalTemplateValue(v), false);
}
void ZavuvivivuDecimalType::rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.rhs(hv, field, decimalTemplateValue(v), false);
}
void ZavuvivivuDecimalType::lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.lhs(hv, field, decimalTemplateValue(v), true);
}
void ZavuvivivuDecimalType::rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  kDecimalBounds.rhs(hv, field, decimalTemplateValue(v), true);
}
void ZavuvivivuDecimalType::wildcardEventExpImpl(HyperVolume& hv, unsigned field) { kDecimalBounds.wildcard(hv, field); }

// --- string ---

bool ZavuvivivuStringType::singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // Equality is an interval whose two ends are the same text. Neither end is marked exclusive, as
  // that would shut out the one text meant to match. Strings have no NaN counterpart, so the
  // answer is false and the inverted case needs no branch.
  hv.setMin(templateText(v), field);
  hv.setMax(templateText(v), field);
  return false;
}

// Only the upper end is written. The exclusive mark is needed because strings have no nearest
// smaller neighbour: for values below "m" there is no largest string that could serve as an
// inclusive end, so the bound is "m" itself, marked as not included.
void ZavuvivivuStringType::lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMax(templateText(v), field);
  hv.setMaxBoundaryExclusive(field);
}

void ZavuvivivuStringType::lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  // The boundary mark is left untouched, which is the whole difference from lessThanEventExpImpl.
  hv.setMax(templateText(v), field);
}

// Mirror of lessThanEventExpImpl: the lower end is the value itself, marked as not included, and
// the upper end keeps what the volume already holds.
void ZavuvivivuStringType::greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMin(templateText(v), field);
  hv.setMinBoundaryExclusive(field);
}

void ZavuvivivuStringType::greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMin(templateText(v), field);
}

// Each bound stays exclusive or inclusive by the flag of its own value,
// whichever order the two values come in.
void ZavuvivivuStringType::rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low,
                                                   ZavuvivivuValue high, bool lowInclusive, bool highInclusive) {
  const char* a = templateText(low);
  const char* b = templateText(high);
  // Ordered here because the volume takes a minimum and a maximum. Equal texts count as not
  // ascending, which changes neither bound, only which flag goes with which end.
  bool ascending = Platform::compareChar8(a, b) < 0;
  hv.setMin(ascending ? a : b, field);
  hv.setMax(ascending ? b : a, field);
  // The flags travel with their values. For low "pear" inclusive and high "apple" exclusive,
  // ascending is false, so the minimum is "apple" and takes highInclusive, false, and is marked
  // exclusive; the maximum is "pear" and takes lowInclusive, true, and stays unmarked. The result
  // is above "apple", up to and including "pear".
  if (!(ascending ? lowInclusive : highInclusive)) hv.setMinBoundaryExclusive(field);
  if (!(ascending ? highInclusive : lowInclusive)) hv.setMaxBoundaryExclusive(field);
}

// Writes the lower end of a range whose upper end comes through the rhs members. Unlike
// rangedValueEventExpImpl, which sees both values, it does not compare or swap them.
void ZavuvivivuStringType::lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMin(templateText(v), field);
}

void ZavuvivivuStringType::rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMax(templateText(v), field);
}

void ZavuvivivuStringType::lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMin(templateText(v), field);
  // The mark belongs to this end alone, so an exclusive lower end can be paired with an inclusive
  // upper one.
  hv.setMinBoundaryExclusive(field);
}

// Upper-end counterpart of the exclusive lhs member; it leaves the minimum and its mark alone.
void ZavuvivivuStringType::rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) {
  hv.setMax(templateText(v), field);
  hv.setMaxBoundaryExclusive(field);
}

// Writes nothing, so the field keeps the bounds the volume already has. The numeric types write
// their widest interval instead, but strings have no greatest value that could be stored as an
// upper end.
void ZavuvivivuStringType::wildcardEventExpImpl(HyperVolume&, unsigned) {}

}  // namespace com::veloq::zavuvivivu
