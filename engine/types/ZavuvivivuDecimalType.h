// ZavuvivivuDecimalType: the type object of ROZ's decimal, a 64-bit IEEE
// 754-2008 decimal (BID encoding) held in the slot itself as its bit
// pattern; the singleton ZavuvivivuType::decimalType, boxed as
// ZavuvivivuType::boxedDecimalType. The default value is the all-zero
// pattern (prints "0").
//
// Text form: decimal64::toString ("1.5", "1e6", "1e-5", "NaN", "-Infinity";
// no "d" suffix). Text grammar (parse): whatever the double reader takes as
// a number (white space, sign, digits, point, exponent, the words for
// infinity and NaN) is read by the decimal library, keeping its exponent
// (1.50 stays 150E-2) and rounding beyond 16 digits half-even; a lower-case
// "d" right after it is skipped. Connectivity data is read by
// ConvertDecimal.
//
// Equality is value equality (1.5 equals 1.50, 0 equals -0, a NaN equals
// nothing); the hash is decimal64::hash (equal values hash alike). Ordering
// and hashing a NaN raise MethodRuntimeError ("ArithmeticException",
// "Illegal use of NaN as all or part of an ordered key" / "... of a
// dictionary key"). Event templates match decimals by equality, order and
// ranges; a NaN template value is refused ("Instantiating event template
// with a NaN parameter", ArithmeticException), except in an equality on an
// inverted volume, which enters zero and answers true.
//
// Errors: "Unable to parse decimal: \"<rest of text>\"" and "Unable to parse
// decimal from the <kind> '<data>': <reason>" (ZavuvivivuException,
// "ParseException").
//
// Thread safety: the one type object is immutable after start-up; every
// operation is a pure function of its arguments.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDECIMALTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUDECIMALTYPE_H

#include "platform/Decimal64.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuDecimalType : public ZavuvivivuPrimitiveType {
 public:
  // "decimal" under the name-store root, active, with the primitive flags
  // and one index dimension of the decimal key kind.
  ZavuvivivuDecimalType();

  // Reads a slot's decimal for the generic sort.
  struct Getter {
    decimal64 operator()(ZavuvivivuValue v) const { return decimal64::fromBits(v.u); }
  };

  // Adds the constants E, PI, MIN, MAX, EPSILON, NAN and INFINITY, then the
  // built-in methods (CMDecimalMethods.h) in their order. Once, at start-up,
  // after the integer, string, float and boolean type objects exist.
  void initialiseMethods();

  llvm::Type* getLLVMType() override;
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  bool allowExactMatch() override;
  bool allowOrderingMatch() override;
  bool allowRangeMatch() override;
  // This to wildcardEventExpImpl: the listener volumes of its values
  // (events/ValueTypeVolumes.cpp).
  bool singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void lessThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void lessThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void greaterThanEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void greaterThanEqualEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void rangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue low, ZavuvivivuValue high,
                               bool lowInclusive, bool highInclusive) override;
  void lhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void rhsRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void lhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void rhsExclusiveRangedValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void wildcardEventExpImpl(HyperVolume& hv, unsigned field) override;
  bool hasNaNInIndex(ZavuvivivuValue v) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
