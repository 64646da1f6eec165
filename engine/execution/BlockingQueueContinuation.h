// SchedulableQueue::BlockingQueueContinuation: the BlockingContinuation of
// a sender blocked on a full target queue. It observes the target's
// Observable, so the target's next removal wakes it (BlockingContinuation::
// wakeup), and it withdraws from the target when destroyed.
//
// Contracts: constructed with the target's queue lock held (it registers on
// the target's Observable). The target must outlive it (the
// InjectContinuation that owns it holds a counted reference to the target).
// The destructor takes the target's lock to withdraw the observer and waits
// for a notification of it that is still under way, so the continuation may
// be destroyed on any thread once it is no longer resumed.
//
// Thread safety: as BlockingContinuation; notify() runs on the thread that
// removed from the target.
#ifndef VQENGINE_EXECUTION_BLOCKINGQUEUECONTINUATION_H
#define VQENGINE_EXECUTION_BLOCKINGQUEUECONTINUATION_H

#include "execution/BlockingContinuation.h"
#include "execution/SchedulableQueue.h"
#include "vqtl/Observable.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue::BlockingQueueContinuation : public BlockingContinuation,
                                                    public com::veloq::Observable::Observer {
 public:
  // sender (may be null) is the blocked queue, target the full one whose lock
  // the caller holds.
  BlockingQueueContinuation(SchedulableQueue* sender, SchedulableQueue* target);
  ~BlockingQueueContinuation() override;

  // "BlockingQueueContinuation(<sender name or NULL>)".
  void toString(StringBuffer& out) override;
  // The target removed an executor.
  void notify() override { wakeup(); }

 private:
  SchedulableQueue* target_;
};

}  // namespace com::veloq::zavuvivivu

#endif
