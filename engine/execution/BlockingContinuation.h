// BlockingContinuation: reschedules a sender's queue that is blocked on
// another queue, once both conditions hold: the sender's current execution
// has finished (notifyExecutionFinished) and the queue it waits for has
// signalled room (wakeup). Whichever comes second puts the sender back on the
// scheduler; its context then resumes the continuation, which is done once it
// has been woken.
//
// Contracts: queue may be null (nothing is rescheduled then). The queue must
// outlive the continuation (the sender's queue holds it). resume() answers
// the continuation itself while it has not been woken, else done; the holder
// deletes it then (Continuation.h).
//
// Lock order: the continuation's mutex, then the sender queue's lock.
//
// Thread safety: wakeup() may come from any thread (the target's worker);
// notifyExecutionFinished() and resume() come from the sender's worker.
#ifndef VQENGINE_EXECUTION_BLOCKINGCONTINUATION_H
#define VQENGINE_EXECUTION_BLOCKINGCONTINUATION_H

#include "execution/MethodContinuationBlocked.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue;

class BlockingContinuation : public MethodContinuationBlocked {
 public:
  explicit BlockingContinuation(SchedulableQueue* queue) : queue_(queue) {}

  void notifyExecutionFinished(Context& context) override;
  Result resume(Context* context) override;

  // The target has room: reschedules the sender when its execution has
  // finished.
  void wakeup();
  // The sender resumes: a new execution starts (finished is cleared) and the
  // tail-run target of the sender's context is dropped. Done when woken,
  // else this continuation.
  Result onResume();

  SchedulableQueue* getQueue() const { return queue_; }
  bool isWoken();
  bool isFinished();

 private:
  // Under mutex_: both conditions hold, so the sender goes back on the
  // scheduler.
  void rescheduleLocked();

  SchedulableQueue* queue_;
  bool woken_ = false;
  bool finished_ = false;
  com::veloq::Mutex mutex_{"BlockingContinuation"};
};

}  // namespace com::veloq::zavuvivivu

#endif
