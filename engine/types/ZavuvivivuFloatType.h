// ZavuvivivuFloatType: the type object of ROZ's float, an IEEE 754 binary64
// held in the slot as its bit pattern (every pattern legal; NaNs are never
// normalised).
//
// Text form (Platform::float64ToChar8Len): the shortest round-trip digits
// laid out as ".5", "1.5", "100000", "1e+06", "1.5e-07", "-0", "NaN",
// "Infinity", "-Infinity". Text grammar (parse): Platform::char8ToFloat64,
// then a "d" directly after the number is consumed with it. Connectivity
// data is read by ConvertFloat.
//
// NaN may be stored, printed, parsed and sent, but not hashed, ordered or
// used as an event-template parameter; +0.0 and -0.0 are equal and hash to
// 0. An incoming event's NaN field is entered into its probe volume as 0.0
// and reported, so that only templates leaving the field open match it.
//
// Errors: ZavuvivivuException ("ParseException") for unreadable text or
// data, ("ArithmeticException") for a NaN template parameter;
// MethodRuntimeError ("ArithmeticException") for hashing or ordering NaN.
//
// Thread safety: the one type object is immutable after start-up; every
// operation is a pure function of its arguments.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUFLOATTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUFLOATTYPE_H

#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuFloatType : public ZavuvivivuPrimitiveType {
 public:
  // "float" under the name-store root, active, with the primitive flags and
  // one index dimension of the float key kind.
  ZavuvivivuFloatType();

  // Adds the constants E, PI, MIN (smallest positive normal), MAX, EPSILON,
  // NAN and INFINITY, then the built-in methods (CMFloatMethods.h) in their
  // order. Once, at start-up, after the integer, string, boolean and
  // decimal type objects exist.
  void initialiseMethods();

  // Reads a slot's float for the generic sort (which orders by less-than
  // and refuses NaN through checkOrderable).
  struct Getter {
    double operator()(ZavuvivivuValue v) const;
  };

  // Throws MethodRuntimeError ("ArithmeticException") when v is NaN.
  static void checkOrderable(double v);

  // The float text grammar (Platform::char8ToFloat64) without hexadecimal
  // numbers: "0x10" reads as 0 and stops at the "x". *end as strtod sets it.
  static double readNumber(const char* text, const char** end);

  // No native back end is linked: there is no IR type to give.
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
