// ParentMethodContinuation and MethodCallReturnValueContinuation: the
// continuations with which a suspended interpreted invocation waits for a
// built-in method that could not finish at once.
//
// ParentMethodContinuation wraps the method's own continuation (the inner
// one, owned) and shows itself as its label, "(", the inner continuation's
// text and ")". MethodCallReturnValueContinuation (label
// "MethodCallReturnValueContinuation") is the one an interpreted METHOD
// call leaves pending: it resumes the inner continuation until it finishes
// (a replacement becomes the new inner one), then writes the method's value
// into the value-stack slot that waits for it, so that the invocation goes
// on with the value in place.
//
//   Continuation<ZavuvivivuValue>* pending = new MethodCallReturnValueContinuation(methodPending, resultSlot);
//
// Ownership follows Continuation.h: the holder (the interpreter state)
// deletes it once resume answers done or throws; deleting it deletes the
// inner continuation still held.
//
// Thread safety: resumed by the thread that runs the invocation's context.
#ifndef VQENGINE_INTERPRETER_METHODCALLRETURNVALUECONTINUATION_H
#define VQENGINE_INTERPRETER_METHODCALLRETURNVALUECONTINUATION_H

#include "execution/Continuation.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ParentMethodContinuation
    : public Continuation<ZavuvivivuValue, void>::From<Continuation<ZavuvivivuValue, void>> {
 public:
  using ValueContinuation = Continuation<ZavuvivivuValue, void>;

  // label is a constant text that outlives the continuation.
  ParentMethodContinuation(ValueContinuation* inner, const char* label) : From(inner), label_(label) {}

  // label "(" inner ")".
  void toString(StringBuffer& out) override;

 private:
  const char* label_;
};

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
