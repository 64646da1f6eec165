// The continuations a context's run leaves behind when it stops in the
// middle of a batch (internal to the run loop: ContextRunning.cpp,
// ContextContinuations.cpp).
//
// ContextContinuation is the rest of an interrupted batch: the suspended
// step (inner, owned), the executor whose postexecute is still due, and a
// copy of the batch with the index to go on at. It becomes the context's
// current continuation; the next runOneJob takes the read lock of
// Context::mrsw through it (takeReadLock) and resumes it: the inner work
// finishes, then the rest of its unit of work (routed events, postexecute,
// the end of the unit), then the batch loop goes on with the next executor.
// Made by runExecutor without a batch, it finishes just the one unit.
// Executors of the batch that never run (the context dies first) are
// released with it. A unit that gave way to the time slice keeps its read
// share in the continuation until it is resumed (keepReadLock): a writer
// waits for the unit's end rather than see it half run. Otherwise, while a
// writer is about, takeReadLock does not wait for it on the worker: the
// context waits SUSPENDED (as for SuspendedContinuation) and the writer's
// release puts it back on the scheduler, so that the worker stays free for
// the contexts the writer waits for. The share may be given back on
// another thread than the one that took it (the lock counts shares).
//
// SuspendedContinuation is the wait for a stop-the-world writer of
// Context::mrsw. It observes SchedulableQueue::suspensionNotifier, which the
// writer notifies when it releases or retries, and puts the context back on
// the scheduler once both the notification and the end of the suspending
// run have happened, whichever comes second, so no wake-up is lost. The read
// lock of the suspending run passes to it and is released when that run has
// ended (notifyExecutionFinished); takeReadLock takes a read lock again
// without waiting, or re-registers and keeps the context SUSPENDED.
//
// Thread safety: both are resumed by the thread running their context;
// SuspendedContinuation's notify may come from any thread. Lock order: the
// notifier's mutex, the continuation's mutex, the context's queue mutex.
#ifndef VQENGINE_EXECUTION_CONTEXTCONTINUATIONS_H
#define VQENGINE_EXECUTION_CONTEXTCONTINUATIONS_H

#include <cstdint>
#include <memory>

#include "execution/Context.h"
#include "threads/Mutex.h"
#include "vqtl/Observable.h"

namespace com::veloq::zavuvivivu {

class Context::ContextContinuation : public Continuation<Executor*, void>::From<Continuation<Executor*, void>> {
 public:
  using Base = Continuation<Executor*, void>::From<Continuation<Executor*, void>>;

  // batch[0..count) is copied (null with count 0: one unit of work outside
  // a batch); the batch goes on at next once inner and the rest of its unit
  // (pending's postexecute when set) are done. forWriter: inner is the
  // SuspendedContinuation that takes the read lock itself.
  ContextContinuation(Context& context, Executor* const* batch, unsigned long count, unsigned long next,
                      Continuation<Executor*, void>* inner, Executor* pending, bool forWriter);
  // Releases the executors of the batch that did not run.
  ~ContextContinuation() override;

  // Takes a read lock of Context::mrsw for the batch: through the
  // SuspendedContinuation when waiting for a writer (which may refuse),
  // otherwise at once when no writer is about, or the one it kept; false
  // (the context SUSPENDED until the writer's release reschedules it) when
  // a writer is about.
  bool takeReadLock() override;
  // The suspending run's read share passes to this continuation.
  void keepReadLock() { holdsReadLock_ = true; }
  Result resume(Context* context) override;
  // "ContextContinuation(" the inner continuation's text ")".
  void toString(StringBuffer& out) override;

  unsigned long getNext() const { return next_; }
  unsigned long getCount() const { return count_; }
  // --- queue persistence (ContextPersistence.cpp) ---
  // Slot i of the batch, which persisting the queue may refill with the
  // executor's persistent form.
  Executor** batchSlot(unsigned long i) { return &batch_[i]; }

 private:
  // Gives back the read lock taken by takeReadLock (still waiting).
  void releaseReadLock();
  // Its run suspends again: its read share is given back unless the unit
  // gave way to the time slice.
  void suspendAgain(Context& context);

  Context& context_;
  std::unique_ptr<Executor*[]> batch_;
  unsigned long count_;
  unsigned long next_;
  Executor* pending_;
  bool forWriter_;
  bool holdsReadLock_ = false;
  // Waits for a writer that was about when takeReadLock was called.
  std::unique_ptr<SuspendedContinuation> writerGate_;
};

class Context::SuspendedContinuation : public Continuation<Executor*, void>, public com::veloq::Observable::Observer {
 public:
  // The caller holds the suspension notifier's mutex: registers with it.
  // holdsReadLock: the suspending run's read lock passes to this.
  SuspendedContinuation(Context& context, bool holdsReadLock);
  // Withdraws from the notifier when still registered.
  ~SuspendedContinuation() override;

  void toString(StringBuffer& out) override;
  void notifyExecutionFinished(Context& context) override;
  bool takeReadLock() override;
  State getState() override { return BaseContinuation::SUSPENDED; }
  // Done at once: the writer has gone.
  Result resume(Context* context) override;
  // The writer released or retried.
  void notify() override;

 private:
  // Puts the context back on the scheduler.
  void reschedule();

  Context& context_;
  bool woken_ = false;
  bool executionFinished_ = false;
  com::veloq::Mutex mutex_{"BlockingContinuation"};
  bool holdsReadLock_;
  bool registered_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
