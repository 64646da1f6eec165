// ZavuvivivuBoolType: the type object of ROZ's boolean, held in the lowest
// bit of the slot's first byte (the other bits are not significant).
//
// Text form "true" / "false". Text grammar (parse): white space (Unicode
// spaces included) is skipped, then the text must begin with "false" or
// "true", case-sensitive; what follows is left to the caller. Connectivity
// data is read by ConvertBoolean. false orders before true; the hash is the
// integer hash of 1 or 0. A template field is matched by equality only.
//
// Errors: ZavuvivivuException ("ParseException") for unreadable text or
// data; the ordering and range index operations are not supported
// (ZavuvivivuRuntimeException).
//
// Thread safety: the one type object and its methods are immutable after
// start-up; every operation is a pure function of its arguments.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUBOOLTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUBOOLTYPE_H

#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuBoolType : public ZavuvivivuPrimitiveType {
 public:
  // "boolean" under the name-store root, active, with the primitive flags
  // and one index dimension of the integer key kind.
  ZavuvivivuBoolType();

  // Adds hash, toString, ::init::, parse and canParse, in this order. Once,
  // at start-up, after the string type exists.
  void initialiseMethods();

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
  // This to wildcardEventExpImpl: the listener volumes of its values
  // (events/ValueTypeVolumes.cpp).
  bool singleValueEventExpImpl(HyperVolume& hv, unsigned field, ZavuvivivuValue v) override;
  void wildcardEventExpImpl(HyperVolume& hv, unsigned field) override;

  // The text's boolean when it begins with "false" or "true" (nothing
  // skipped), with *length the length of that word; null when neither.
  static const bool* prefixValue(const char* text, size_t* length);
};

}  // namespace com::veloq::zavuvivivu

#endif
