// ExtraWorkerHelperThread: the scheduler's helper thread
// "SchedulerExtraWorkerHelperThread", which adds workers beyond the
// scheduler's target while running jobs declare that they may block.
//
// A worker whose job may block gives up its active slot (the scheduler's
// release step); when too few workers would stay active it asks this thread
// for a new worker instead: it counts a request and, on the first one, posts
// the owner's semaphore. The thread then runs the owner's extraWorkerCheck
// once per request until the count it takes back reaches zero, so requests
// made while it works are served by the same wake-up.
//
// stop() clears the running flag, posts the semaphore and joins the thread;
// a check in progress ends the loop at once afterwards.
//
// Thread safety: start() and stop() from the owner; requests from any thread.
#ifndef VQENGINE_EXECUTION_EXTRAWORKERHELPERTHREAD_H
#define VQENGINE_EXECUTION_EXTRAWORKERHELPERTHREAD_H

#include <atomic>

#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq {

class ExtraWorkerHelperThread : public Thread {
 public:
  // What the thread works for: the scheduler.
  class Owner {
   public:
    // Adds a worker when the active count allows, then gives the slot of
    // the request back (the release step).
    virtual void extraWorkerCheck() = 0;
    // Posted on the first request.
    virtual Semaphore& extraWorkerSemaphore() = 0;
    // Takes one request back; true when it was the last one outstanding.
    virtual bool extraRequestServed() = 0;

   protected:
    ~Owner() = default;
  };

  static constexpr const char* kName = "SchedulerExtraWorkerHelperThread";
  static constexpr unsigned long kStackSize = 262144;

  explicit ExtraWorkerHelperThread(Owner& owner);

  void* stop() override;
  void* run() override;
  bool running() const { return m_run.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> m_run{true};
  Owner& m_owner;
};

}  // namespace com::veloq

#endif
