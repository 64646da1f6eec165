// ZavuvivivuClosure: an action value made of a routine with its first
// parameter (usually the receiver) bound to a value, of the action type of
// the routine's signature without that parameter.
//
// Calling it: prepareDynamicCall asks the routine how to run and puts the
// bound value in front of the arguments, in the slot just before `args`
// that every dynamic caller leaves free (args is moved back by one).
// Collection marks the routine (which writes nothing) and the bound value.
//
// Thread safety: as other object values; used by its owner's thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCLOSURE_H
#define VQENGINE_TYPES_ZAVUVIVIVUCLOSURE_H

#include "types/ZavuvivivuDynamicCallable.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuClosure : public ZavuvivivuDynamicCallable {
 public:
  // recovering: an empty closure whose persistence part fills it in later.
  ZavuvivivuClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, ZavuvivivuDynamicCallable* routine,
                    ZavuvivivuValue bound, bool recovering);

  ZavuvivivuDynamicCallable* getRoutine() const { return routine_; }
  ZavuvivivuValue getBound() const { return bound_; }

  void prepareDynamicCall(ZavuvivivuValue*& args, const ZavuvivivuValue* bound, ZavuvivivuMethod*& method,
                          ZavuvivivuAction*& action) override;
  void markContents(GCState& state) override;
  // The routine's text form.
  void toString(StringBuffer& out, bool full, bool qualified, unsigned* backRefCounter) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyForCC(GCState& state) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;

 protected:
  // A copy of source for the owner in args (see ObjectCC).
  ZavuvivivuClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args);
  void fill(ZavuvivivuType* boundType, ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound) {
    boundType_ = boundType;
    routine_ = routine;
    bound_ = bound;
  }

 private:
  // The bound object's new place in a collection (null stays null).
  static ZavuvivivuObjectBase* markBound(ZavuvivivuType* type, ZavuvivivuValue value, GCState& state);

  ZavuvivivuType* boundType_ = nullptr;
  ZavuvivivuDynamicCallable* routine_ = nullptr;
  ZavuvivivuValue bound_;
};

}  // namespace com::veloq::zavuvivivu

#endif
