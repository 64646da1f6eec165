// ZavuvivivuDummyType: the placeholder type "::dummy::" of internal slots
// that never hold an ROZ value (the result of generated stream-query item
// actions; the stack walker hides variables of this type).
//
// Its values are the all-zero slot. Comparing or hashing them throws
// ZavuvivivuRuntimeException; writing or reading their text or data form
// throws ZavuvivivuException ("OtherInternalException"), parsing after
// setting the slot to 0.
//
// Thread safety: as ZavuvivivuType; it has no state of its own.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDUMMYTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUDUMMYTYPE_H

#include <string>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuDummyType : public ZavuvivivuType {
 public:
  // Made under the name-store root, active, with isPrimitive, isComparable,
  // isParsable and isRoutable set.
  explicit ZavuvivivuDummyType(const std::string& name);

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
};

}  // namespace com::veloq::zavuvivivu

#endif
