// Condition: a condition variable bound to one Mutex.
//
// Waits release the bound Mutex's POSIX mutex while blocked and hold it again
// on return, so it serves plain Mutex objects (and classes derived from Mutex
// that lock that mutex), not a FairMutex. Wake-ups without a signal are
// possible: callers loop on their own predicate.
//
// Thread safety: wait(), timedwait() and timedwaitRelative() require the
// bound mutex to be held by the caller; signal() and broadcast() may be called
// from any thread, with or without it. The Mutex must outlive the Condition.
#ifndef VQCLIENT_THREADS_CONDITION_H
#define VQCLIENT_THREADS_CONDITION_H

#include <pthread.h>

namespace com::veloq {

class Mutex;

class Condition {
 public:
  // Binds to mutex, which is not owned.
  explicit Condition(Mutex& mutex);
  ~Condition();

  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void wait();
  // Waits until deadlineMs, an absolute wall-clock time in milliseconds since
  // the epoch (as Platform::sysTime()). True when woken before it; false on
  // time-out or any error. A deadline already past returns false at once.
  bool timedwait(unsigned long deadlineMs);
  // As timedwait() with the deadline Platform::sysTime() + ms (see
  // deadlineAfter() for time-outs too long for that sum).
  bool timedwaitRelative(unsigned long ms);

  // Wakes one waiter.
  void signal();
  // Wakes all waiters.
  void broadcast();

 private:
  Mutex* m_mutex;
  pthread_cond_t m_cond;
};

}  // namespace com::veloq

#endif
