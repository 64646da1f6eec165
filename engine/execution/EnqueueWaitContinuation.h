// EnqueueWaitContinuation: lets an executor that sends into another queue
// suspend on the send's continuation (SchedulableQueue::injectFrom answers a
// Continuation<ZavuvivivuValue>) while the executor itself answers a
// Continuation<Executor*> to its context.
//
//   auto r = target->injectFrom(context, job, where, true, true, false, 0);
//   if (!r.isDone()) return ExecResult(new EnqueueWaitContinuation(r.continuation()));
//
// The send's continuation (owned) is resumed until it is done; the executor
// then has nothing left to run (the result carries no executor).
// notifyExecutionFinished, takeReadLock, getState and toString are the
// send's, so the context is BLOCKED while the send waits.
//
// Thread safety: as every continuation (Continuation.h).
#ifndef VQENGINE_EXECUTION_ENQUEUEWAITCONTINUATION_H
#define VQENGINE_EXECUTION_ENQUEUEWAITCONTINUATION_H

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class Executor;

class EnqueueWaitContinuation : public Continuation<Executor*> {
 public:
  using Send = Continuation<ZavuvivivuValue>;

  explicit EnqueueWaitContinuation(Send* send) : send_(send) {}
  ~EnqueueWaitContinuation() override { delete send_; }

  void toString(StringBuffer& out) override { send_->toString(out); }
  void notifyExecutionFinished(Context& context) override { send_->notifyExecutionFinished(context); }
  bool takeReadLock() override { return send_->takeReadLock(); }
  State getState() override { return send_->getState(); }

  Result resume(Context* context) override {
    Send::Result r = send_->resume(context);
    if (r.continuation() == send_) return this;
    // Replaced by a further wait (the target was full again), or done.
    delete send_;
    send_ = r.continuation();
    if (send_ != nullptr) return this;
    return Result();
  }

 private:
  Send* send_;  // null once the send is done
};

}  // namespace com::veloq::zavuvivivu

#endif
