// SchedulableQueue::AutoThreadNonpreemptiveCaller: a scope on the stack of
// a job that calls out of its context (into a plug-in, a Java application, a
// connectivity chain) where the call may block the worker thread.
//
// maybeBlocking() declares the block once per scope: the job's deferred
// scheduling requests go to the scheduler at once, and the worker stops
// counting as an active worker (or the scheduler's helper thread adds a
// worker when few are active), so other queues keep running. The queue's
// mayBlock flag records it; the active slot comes back when the job ends
// (SchedulableQueue::postIfNeeded with job-ended set). The destructor does
// nothing.
//
//   SchedulableQueue::AutoThreadNonpreemptiveCaller caller(queue, false);
//   if (mightWait) caller.maybeBlocking();
//   plugin->call(...);
//
// Contracts: queue is the queue whose job runs on this thread (null: a
// thread that runs no queue; nothing is declared to the scheduler).
//
// Thread safety: belongs to the thread running the queue's job.
#ifndef VQENGINE_EXECUTION_AUTOTHREADNONPREEMPTIVECALLER_H
#define VQENGINE_EXECUTION_AUTOTHREADNONPREEMPTIVECALLER_H

#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue::AutoThreadNonpreemptiveCaller {
 public:
  // mayBlockNow declares the block at once (maybeBlocking()).
  AutoThreadNonpreemptiveCaller(SchedulableQueue* queue, bool mayBlockNow);
  ~AutoThreadNonpreemptiveCaller() = default;
  AutoThreadNonpreemptiveCaller(const AutoThreadNonpreemptiveCaller&) = delete;
  AutoThreadNonpreemptiveCaller& operator=(const AutoThreadNonpreemptiveCaller&) = delete;

  // Declares that the job may block now (see the file comment); later calls
  // do nothing.
  void maybeBlocking();
  // WARN "Plugin is in non-blocking state, and %s" (what) unless declared.
  void assertIsBlocking(const char* what);
  bool isDeclared() const { return declared_; }

 private:
  SchedulableQueue* queue_;
  bool declared_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
