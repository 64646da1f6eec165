// ZavuvivivuGenericMethodCall: the generic call form of a built-in method:
// it takes the method's arguments as one sequence of `any` values (after the
// receiver, for an instance method), checks and unboxes them, calls the
// method and returns its result boxed as an `any`.
//
// It is an internal routine named "::generic-" and the method's name,
// returning `any`; the method that it calls owns it. Argument errors raise
// ZavuvivivuException ("IllegalArgumentException"): "Too many arguments",
// "Too few arguments", "null argument not allowed", and "incorrect type -
// expecting <type>, found <type>".
//
// Thread safety: as ZavuvivivuMethod.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUGENERICMETHODCALL_H
#define VQENGINE_TYPES_ZAVUVIVIVUGENERICMETHODCALL_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuGenericMethodCall : public ZavuvivivuMethod {
 public:
  // paramTypes: the receiver's type then a sequence of `any` (instance
  // target), or the sequence alone (static target).
  ZavuvivivuGenericMethodCall(ZavuvivivuMethod* target, ZavuvivivuType** paramTypes);
  // Of the action type given, made and kept alive elsewhere; registers
  // nothing, so it may be made while code runs.
  ZavuvivivuGenericMethodCall(ZavuvivivuMethod* target, ZavuvivivuDynamicCallableType* type);

  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;

  ZavuvivivuMethod* getTarget() const { return target_; }

 private:
  ZavuvivivuMethod* target_;
};

}  // namespace com::veloq::zavuvivivu

#endif
