// ZavuvivivuIntegerType: the type object of ROZ's integer, a signed 64-bit
// two's-complement value held in the slot itself.
//
// Text form: an optional "-" and the decimal digits ("0", "-9223372036854775808").
// Text grammar (parse): blanks and tabs, one sign, "0x" hexadecimal, "0b"
// binary or decimal digits, accumulated modulo 2^64 (so 9223372036854775808
// reads as -2^63); whatever follows the digits is left to the caller.
// Connectivity data is read by ConvertInteger. Order is signed order; the
// hash is the primitive types' 64-bit mix. A template field may be matched
// by equality, comparisons and ranges.
//
// Errors: a text without digits, or data that does not convert, raise
// ZavuvivivuException ("ParseException"); nothing traps on overflow.
//
// Thread safety: the one type object is immutable after start-up; every
// operation is a pure function of its arguments.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUINTEGERTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUINTEGERTYPE_H

#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuIntegerType : public ZavuvivivuPrimitiveType {
 public:
  // "integer" under the name-store root, active, with the primitive flags
  // and one index dimension of the integer key kind.
  ZavuvivivuIntegerType();

  // Adds the constants MAX and MIN, then the built-in methods
  // (CMIntegerMethods.h) in their order. Once, at start-up, after the
  // string, float, boolean and decimal type objects exist.
  void initialiseMethods();

  // Reads a slot's integer for the generic sort.
  struct Getter {
    int64_t operator()(ZavuvivivuValue v) const { return v.i; }
  };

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
};

}  // namespace com::veloq::zavuvivivu

#endif
