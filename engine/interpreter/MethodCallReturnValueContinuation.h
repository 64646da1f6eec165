// MethodCallReturnValueContinuation: the continuation an interpreted METHOD
// call leaves pending when its built-in method could not finish at once.
// It resumes the method's continuation (the inner one) until it finishes (a
// replacement becomes the new inner one), then writes the method's value
// into the value-stack slot that waits for it, so that the invocation goes
// on with the value in place. Its text is
// "MethodCallReturnValueContinuation(" inner ")".
//
//   Continuation<ZavuvivivuValue>* pending = new MethodCallReturnValueContinuation(methodPending, resultSlot);
//
// Ownership follows Continuation.h (see ParentMethodContinuation.h).
//
// Thread safety: resumed by the thread that runs the invocation's context.
#ifndef VQENGINE_INTERPRETER_METHODCALLRETURNVALUECONTINUATION_H
#define VQENGINE_INTERPRETER_METHODCALLRETURNVALUECONTINUATION_H

#include "types/ParentMethodContinuation.h"

namespace com::veloq::zavuvivivu {

class MethodCallReturnValueContinuation : public ParentMethodContinuation {
 public:
  static constexpr const char* kLabel = "MethodCallReturnValueContinuation";

  // resultSlot receives the method's value when inner finishes.
  MethodCallReturnValueContinuation(ValueContinuation* inner, ZavuvivivuValue* resultSlot)
      : ParentMethodContinuation(inner, kLabel), resultSlot_(resultSlot) {}

 protected:
  // Delivers the value into the waiting slot.
  Result convert(InnerResult& done) override;

 private:
  ZavuvivivuValue* resultSlot_;
};

}  // namespace com::veloq::zavuvivivu

#endif
