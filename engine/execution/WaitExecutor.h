// WaitExecutor: a marker that releases a waiter once every queue it was put
// on has reached it (flushAllQueues, drainQueue, flushDeadQueue). Shared by
// as many queues as hold it: each run drops one execution reference, and
// its destruction (the last reference, or a deletion when no queue took it)
// posts the semaphore exactly once.
//
// It may run on the producer's thread when its queue is empty and idle, is
// never skipped by an idle context and always finds room in a full queue.
//
// The marker shares its semaphore with the waiter, so a waiter that gives
// up (a BoundedWait) may leave while the marker still sits in a queue.
//
// Thread safety: as for every DistributableExecutor.
#ifndef VQENGINE_EXECUTION_WAITEXECUTOR_H
#define VQENGINE_EXECUTION_WAITEXECUTOR_H

#include <memory>
#include <utility>

#include "execution/Executor.h"

namespace com::veloq {
class Semaphore;
}

namespace com::veloq::zavuvivivu {

class WaitExecutor : public NotPersistentDistExecutor {
 public:
  explicit WaitExecutor(std::shared_ptr<com::veloq::Semaphore> semaphore) : semaphore_(std::move(semaphore)) {}
  // Posts the semaphore.
  ~WaitExecutor() override;

  ExecResult execute(Context* context) override;
  // "Synchronization object".
  void toString(StringBuffer& out) override;
  bool canIgnoreIdle() override { return true; }
  bool alwaysPushesOntoQueues() override { return true; }
  bool canAvoidThreadHop() override { return true; }

 private:
  const std::shared_ptr<com::veloq::Semaphore> semaphore_;
};

}  // namespace com::veloq::zavuvivivu

#endif
