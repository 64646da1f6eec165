// ParentMethodContinuation: the base of the continuations that wrap the
// continuation of a built-in method (the inner one, owned) and finish some
// interpreter-side work once it completes: the method-call value delivery
// (MethodCallReturnValueContinuation) and the creation of a context.
//
// It shows itself as its label, "(", the inner continuation's text and ")";
// notifyExecutionFinished, takeReadLock and getState forward to the inner
// continuation. A subclass overrides convert() to turn the inner
// continuation's final value into its own result.
//
// Ownership follows Continuation.h: the holder deletes it once resume
// answers done or throws; deleting it deletes the inner continuation still
// held.
//
// Thread safety: resumed by the thread that runs the owning context.
#ifndef VQENGINE_TYPES_PARENTMETHODCONTINUATION_H
#define VQENGINE_TYPES_PARENTMETHODCONTINUATION_H

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"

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

}  // namespace com::veloq::zavuvivivu

#endif
