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
// signature types an expression, and a bound form drops the receiver. It
// is a placeholder as ZavuvivivuDummyType is, whose refusals it keeps, but
// an object type: its native form is an object reference, as the
// receiver's is.
//
// Thread safety: made once with the built-in types; it has no state.
#ifndef VQENGINE_TYPES_ZAVUVIVIVURECEIVERTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVURECEIVERTYPE_H

#include "types/ZavuvivivuDummyType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuReceiverType : public ZavuvivivuDummyType {
 public:
  // Made under the name-store root, active, an object type that may hold
  // references, neither comparable, parsable nor routable.
  ZavuvivivuReceiverType();

  llvm::Type* getLLVMType() override;
};

}  // namespace com::veloq::zavuvivivu

#endif
