// RouserContinuation: the rest of a context's timer batch whose evaluation
// suspended (a fired listener's action waits), so that the batch, and then
// the timers still due at its time, finish when the context resumes it.
//
// Thread safety: on the thread running the owning context only.
#ifndef VQENGINE_EXECUTION_ROUSERCONTINUATION_H
#define VQENGINE_EXECUTION_ROUSERCONTINUATION_H

#include "execution/EventExpressionActivation.h"
#include "execution/EventExpressionActivationUtil.h"
#include "execution/Continuation.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class Executor;
class Rouser;

// The rest of a timer batch whose evaluation suspended: the suspended
// evaluation (inner, owned), the rouser, the due time, the batch's sorted
// activations (empty for a batch of one) and the position of the one that
// suspended. resume() waits for the inner continuation, evaluates the
// activations after the position, then fires the timers still due at the
// stored time.
class RouserContinuation : public Continuation<Executor*, void>::From<Continuation<void, void>> {
 public:
  using Base = Continuation<Executor*, void>::From<Continuation<void, void>>;

  RouserContinuation(Continuation<void, void>* inner, Rouser& rouser, double now,
                     const vqtl::Vector<EventExpressionActivation, EventExpressionActivationUtil>* activations,
                     unsigned long position);

  Result resume(Context* context) override;
  // "RouserContinuation(" the inner continuation's text ")".
  void toString(StringBuffer& out) override;

  double getTime() const { return now_; }
  unsigned long getPosition() const { return position_; }
  unsigned long activationCount() const { return activations_.count(); }

 private:
  Rouser& rouser_;
  double now_;
  vqtl::Vector<EventExpressionActivation, EventExpressionActivationUtil> activations_;
  unsigned long position_;
};

}  // namespace com::veloq::zavuvivivu

#endif
