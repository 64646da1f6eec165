// The thread reaper: joins and releases threads started with auto-join.
//
// One background thread, "ThreadReaperThread", takes finished auto-join
// threads from a queue in arrival order, stops (joins) each and drops its
// reference, which normally deletes it. It is started on demand (the first
// auto-join start, the first ReaperInterest, or startThreadReaper()) and can
// be stopped only once nothing is left for it: no live ReaperInterest, no
// registered thread still running and nothing queued. After a stop, the next
// start creates a new reaper.
//
// Lock order: a thread's own mutex, then the module's reaperMutex, then the
// reaper's mutex; Thread's class-wide mutex before reaperMutex. reaperMutex is
// never held while a thread is started or joined.
//
// Thread safety: every operation here may be called from any thread other
// than the reaper itself.
#ifndef VQCLIENT_THREADS_THREADREAPER_H
#define VQCLIENT_THREADS_THREADREAPER_H

#include <cstdint>
#include <deque>

#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq {

// Starts the reaper unless one exists.
void startThreadReaper();

// Returns once every thread queued for reaping so far has been deleted and
// the reaper has left that thread's code. A library that is unloaded after
// its threads were reaped calls this first: a pool worker reports its end
// from its own destructor, which is code of the library that defined the
// worker. Returns at once without a reaper or on the reaper's own thread.
// The caller must hold no lock that deleting a queued thread takes.
void waitForQueuedThreadsReaped();

namespace thread_pool_details {
// Stops the reaper when nothing is left for it: waits until every queued
// thread is reaped, then, with wait true, up to 10 s at a time for registered
// threads to finish. Gives up (leaving the reaper running) when a wait ends
// without progress, or at once with wait false, while threads or interests
// remain. No effect without a reaper, or when called on the reaper's own
// thread.
void tryStopThreadReaper(bool wait);
// True while a reaper exists and is started.
bool threadReaperRunning();
}  // namespace thread_pool_details

class ThreadReaperThread : public Thread {
 public:
  ThreadReaperThread();
  // Drops the references of threads still queued without joining them. Runs
  // only once the reaper's own thread has ended (it holds a reference).
  ~ThreadReaperThread() override;

  // Queues a finished thread (null does nothing) and wakes the loop.
  void enqueue(IntrusivePtr<Thread> thread);
  // Called with reaperMutex held through held. Stops and joins the reaper
  // when nothing is left unreaped (waiting for that as described at
  // tryStopThreadReaper when wait is true). True when it stopped the reaper.
  // held is released while it waits and joins, and held again on return.
  bool tryStop(AutoMutex& held, bool wait);
  // Returns once every thread queued so far has been joined and released.
  // Must not run on the reaper's own thread.
  void waitUntilNothingPending();

  void* run() override;

 private:
  friend class Thread;
  friend class ReaperInterest;
  friend void thread_pool_details::tryStopThreadReaper(bool wait);

  // Lowers m_unreaped and wakes tryStop() waiting for it to reach 0.
  void dropUnreapedLocked();

  // Guards every field below (distinct from the inherited thread mutex).
  Mutex m_reaperMutex;
  // Cleared by tryStop(); run() then drains the queue and returns.
  bool m_reaping = true;
  std::deque<IntrusivePtr<Thread>> m_queue;
  Condition m_queueCondition;   // broadcast whenever a thread is queued
  Semaphore m_workSemaphore;    // one post per queued thread, one for shutdown
  Condition m_reapedCondition;  // broadcast after each reaped thread
  Semaphore m_exitSemaphore;    // posted when run() returns
  // Auto-join threads registered and not yet queued, plus one per live
  // ReaperInterest.
  int64_t m_unreaped = 0;
  int64_t m_queued = 0;   // queued, not yet taken by the loop
  int64_t m_pending = 0;  // queued, not yet joined and released
};

// While one exists, the reaper keeps running. Thread pools hold one for their
// lifetime; destroying the last one stops the reaper once it has reaped every
// thread.
class ReaperInterest {
 public:
  ReaperInterest();
  ~ReaperInterest();

  ReaperInterest(const ReaperInterest&) = delete;
  ReaperInterest& operator=(const ReaperInterest&) = delete;

  // Number of live ReaperInterest objects; guarded by the module's reaperMutex.
  static int32_t reaperInterestCount;
};

}  // namespace com::veloq

#endif
