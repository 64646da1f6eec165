// MethodContinuationBlocked: the continuation of a built-in method call that
// waits for another queue (a send to a full context, a spawn, a blocking
// call into a plug-in), producing the call's ZavuvivivuValue once resumed.
//
// While one waits, the context that holds it is BLOCKED: it is not resumed
// until whatever it waits for reschedules the context.
//
// Thread safety: as for every continuation (Continuation.h).
#ifndef VQENGINE_EXECUTION_METHODCONTINUATIONBLOCKED_H
#define VQENGINE_EXECUTION_METHODCONTINUATIONBLOCKED_H

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class MethodContinuationBlocked : public Continuation<ZavuvivivuValue> {
 public:
  State getState() override { return BLOCKED; }
};

}  // namespace com::veloq::zavuvivivu

#endif
