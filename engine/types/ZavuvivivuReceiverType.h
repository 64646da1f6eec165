// ZavuvivivuReceiverType: the stand-in "::receiver::" for the receiver in
// the signatures of the built-in methods every event type has and that
// name the type only as their receiver (toString, getTime, isExternal,
// getFieldValues, setTimeDeep). With it, those methods of all event types
// share one action type per signature instead of each type making five of
// its own; the routine's own signature, with its owner in the stand-in's
// place, is given by ZavuvivivuRoutine::ownSig and is what the checker,
// the persisted ":routines" rows and every listing show.
//
// No value ever has this type: the checker substitutes the owner before a
// signature types an expression, and a bound form drops the receiver. Its
// native form is an object reference, as the receiver's is; every value
// operation raises ZavuvivivuException ("OtherInternalException").
//
// Thread safety: made once with the built-in types; it has no state.
#ifndef VQENGINE_TYPES_ZAVUVIVIVURECEIVERTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVURECEIVERTYPE_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuReceiverType : public ZavuvivivuType {
 public:
  // Made under the name-store root, active, an object type.
  ZavuvivivuReceiverType();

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
