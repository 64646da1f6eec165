// MThreadYield: the continuation of work that gives up its context's thread
// so that other queues may run, and goes on at once when resumed.
//
// Its state is RUNNABLE (the context is scheduled again straight away), it
// completes on its first resume and reads "yield". A run that must yield
// chains its real work after one: Result<void>(new MThreadYield).then(...).
//
// Thread safety: stateless; resumed by the thread running its context.
#ifndef VQENGINE_EXECUTION_MTHREADYIELD_H
#define VQENGINE_EXECUTION_MTHREADYIELD_H

#include "execution/Continuation.h"

namespace com::veloq::zavuvivivu {

class MThreadYield : public Continuation<void> {
 public:
  void toString(StringBuffer& out) override;
  State getState() override { return RUNNABLE; }
  Result resume(Context* context) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
