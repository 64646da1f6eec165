// CMContextYieldContinuation: what context.yield() answers. The calling
// context suspends the action, and once its run has ended puts itself back
// on the scheduler (state RUNNABLE), so that other queues get the worker
// first; the next run resumes the continuation, which finishes at once with
// no value, and the action goes on after the call. Its text is empty.
//
// Thread safety: stateless; resumed and notified by the thread that runs
// its context.
#ifndef VQENGINE_TYPES_CMCONTEXTYIELDCONTINUATION_H
#define VQENGINE_TYPES_CMCONTEXTYIELDCONTINUATION_H

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class CMContextYieldContinuation : public Continuation<ZavuvivivuValue, void> {
 public:
  void toString(StringBuffer& out) override;
  // Under the context's queue mutex, hands the context to the scheduler
  // again (nothing when it is already runnable or running).
  void notifyExecutionFinished(Context& context) override;
  State getState() override { return RUNNABLE; }
  Result resume(Context* context) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
