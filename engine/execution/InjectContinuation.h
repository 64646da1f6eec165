// InjectContinuation: a send, enqueue or spawn from one queue into another
// that found the target full; the sender resumes it to try again.
//
// injectFrom returns one when the executor could not be queued. Resuming it
// first waits for its blocking continuation (when the sender is blocked: the
// sender's context is rescheduled once its execution has finished and the
// target has had a removal), then drops the sender's wait registration and
// offers the executor to the target again: the result is done, or a new
// InjectContinuation that replaces this one (the holder deletes this one,
// Continuation.h).
//
// While it holds the executor, the target may have its slot recorded as a
// waiting send (injectFrom records it); resuming and destruction have the
// target forget it before the executor leaves.
//
// Contracts: it owns the executor until a retry hands it on, the blocking
// continuation and the wait registration, and holds a counted reference to
// the target. Destroyed without having been resumed to its end (its sender
// died), it finishes the registration, releases the executor as a dead
// queue would (a shared one through the target's finalizer, any other
// deleted) and deletes the blocking continuation.
//
// Thread safety: resumed and destroyed by one thread at a time (the
// sender's worker, or the blocked thread of a sender outside ROZ).
#ifndef VQENGINE_EXECUTION_INJECTCONTINUATION_H
#define VQENGINE_EXECUTION_INJECTCONTINUATION_H

#include <cstdint>

#include "execution/MethodContinuationBlocked.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

class BlockingContinuation;
class Executor;

class InjectContinuation : public MethodContinuationBlocked {
 public:
  // from (may be null) is the sender; blocking (owned, may be null) waits
  // for room; waitEntry is the sender's registration (SafeWait::end_i() when
  // none).
  InjectContinuation(SchedulableQueue* from, SchedulableQueue::QueueRef target, Executor* executor,
                     const SchedulableQueue::Position& where, bool deferSchedule, bool isSpawn, uint64_t spawnId,
                     BlockingContinuation* blocking, SchedulableQueue::WaitEntry waitEntry);
  ~InjectContinuation() override;

  // "InjectContinuation(from:<sender or NULL>, <spawn-to|enqueue-to>,
  // to:<target> [<target id>])".
  void toString(StringBuffer& out) override;
  // Forwarded to the blocking continuation.
  void notifyExecutionFinished(Context& context) override;
  Result resume(Context* context) override;

  SchedulableQueue* getFrom() const { return from_; }
  SchedulableQueue* getTarget() const { return target_.get(); }
  Executor* getExecutor() const { return executor_; }
  // Where the executor waits: the target records it (addWaitingSendLocked)
  // so that a snapshot writes what it holds; a snapshot may replace the
  // executor there by its persistent copy.
  Executor** executorSlot() { return &executor_; }
  const SchedulableQueue::Position& getWhere() const { return where_; }
  bool isSpawn() const { return isSpawn_; }
  uint64_t getSpawnId() const { return spawnId_; }
  BlockingContinuation* getBlocking() const { return blocking_; }
  bool hasWaitEntry() const;

 private:
  SchedulableQueue* from_;
  SchedulableQueue::QueueRef target_;
  Executor* executor_;
  SchedulableQueue::Position where_;
  bool deferSchedule_;
  bool isSpawn_;
  uint64_t spawnId_;
  BlockingContinuation* blocking_;
  SchedulableQueue::WaitEntry waitEntry_;
};

}  // namespace com::veloq::zavuvivivu

#endif
