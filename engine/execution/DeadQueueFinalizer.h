// SchedulableQueue::DeadQueueFinalizer: a background thread that releases
// the executors of dead or shut-down queues, off the producers' and
// workers' threads (releasing a shared executor may free engine objects).
// Two exist: SchedulableQueue::deadQueueContexts for the queues of contexts,
// which releases each executor under a read lock of Context::mrsw (so no
// stop-the-world writer runs meanwhile), and
// SchedulableQueue::deadQueueEventReceivers for output receivers, which
// takes no lock.
//
// Releasing an executor: a DistributableExecutor drops one execution
// reference, any other executor is deleted. add() queues the executor while
// the thread runs; before start() and after stop() it releases the executor
// at once on the caller's thread. stop() lets the thread release everything
// queued before it (in batches of at most 1000), then joins it.
//
// Thread safety: add() from any thread; start() and stop() from the
// owner's.
#ifndef VQENGINE_EXECUTION_DEADQUEUEFINALIZER_H
#define VQENGINE_EXECUTION_DEADQUEUEFINALIZER_H

#include "execution/SchedulableQueue.h"
#include "threads/Thread.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue::DeadQueueFinalizer : public com::veloq::Thread {
 public:
  static constexpr unsigned long kStackSize = 262144;
  static constexpr unsigned long kBatch = 1000;

  // Named "DeadQueueFinalizer"; forContexts selects the Context::mrsw read
  // lock around each release.
  explicit DeadQueueFinalizer(bool forContexts);

  void start() override;
  // Refuses further entries, queues the stop marker, joins the thread.
  void* stop() override;
  void* run() override;

  // Hands over executor (never null) to be released.
  void add(Executor* executor);
  // Releases executor at once on the calling thread.
  static void handle(Executor* executor);

  bool isForContexts() const { return forContexts_; }
  // Entries not yet taken by the thread.
  unsigned long pending() const { return queue_.size(); }

 private:
  vqtl::QueueOpt<Executor*> queue_;
  bool forContexts_;
  // Under queue_'s lock: the thread takes entries.
  bool accepting_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
