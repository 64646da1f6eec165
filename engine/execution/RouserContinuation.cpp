/*
 * Finishes a suspended timer batch in stages, and each stage may suspend again, so resume returns
 * early at whichever one is not done.
 */
#include "execution/RouserContinuation.h"

#include "execution/Rouser.h"

namespace com::veloq::zavuvivivu {

RouserContinuation::RouserContinuation(
    Continuation<void, void>* inner, Rouser& rouser, double now,
    const vqtl::Vector<EventExpressionActivation, EventExpressionActivationUtil>* activations, unsigned long position)
    : Base(inner), rouser_(rouser), now_(now), activations_(true), position_(position) {
  // The activations are copied element by element, so the caller's vector need not outlive the
  // suspension.
  if (activations == nullptr) return;
  activations_.setCount(activations->count());
  for (unsigned long i = 0; i < activations->count(); ++i) activations_[i] = (*activations)[i];
}

RouserContinuation::Result RouserContinuation::resume(Context* context) {
  if (!resumeInner(context).isDone()) return this;
  // With position 2 of 5, evaluation goes on at 3; a new suspension replaces this one.
  Result rest = rouser_.evaluateFrom(activations_, position_ + 1, now_);
  if (!rest.isDone()) return rest;
  return rouser_.processTimers(now_);
}

void RouserContinuation::toString(StringBuffer& out) {
  out << "RouserContinuation(";
  Base::toString(out);
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
