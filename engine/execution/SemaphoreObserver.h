// SemaphoreObserver: lets a thread that runs no context sleep until a full
// queue has room again.
//
// A producer that finds a queue full registers an observer on the queue's
// Observable while it holds the queue's lock, releases the lock and waits on
// the observer's semaphore; the queue's next removal notifies every
// registered observer once, which posts the semaphore.
//
//   AutoMutex held(&queue);              // queue is a vqtl::QueueOpt
//   ... no room ...
//   SemaphoreObserver observer(queue);   // registered under the lock
//   held.release();
//   observer.wait();
//   held.reacquire();
//   observer.clear();                    // under the lock, or let the destructor take it
//
// Contracts: the Observable and its lock must outlive the observer. The
// constructor is called with the observable's lock held. clear() takes the
// lock itself unless told that the caller holds it; when a notification took
// the registration and nobody waited for it yet, clear() takes the posted
// count so that the semaphore is back at zero. The destructor calls clear() (without
// the lock held by the caller).
//
// Thread safety: one waiting thread per observer; notify() runs on the thread
// that removed from the queue.
#ifndef VQENGINE_EXECUTION_SEMAPHOREOBSERVER_H
#define VQENGINE_EXECUTION_SEMAPHOREOBSERVER_H

#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "vqtl/Observable.h"

namespace com::veloq {

class SemaphoreObserver : public Observable::Observer {
 public:
  // Registers with observable, whose owner's mutex is lock (held by the
  // caller).
  SemaphoreObserver(Observable& observable, Mutex& lock);
  // For owners that are both the Observable and its Mutex (vqtl::QueueOpt).
  template <typename Owner>
  explicit SemaphoreObserver(Owner& owner) : SemaphoreObserver(static_cast<Observable&>(owner), static_cast<Mutex&>(owner)) {}
  ~SemaphoreObserver() override;

  SemaphoreObserver(const SemaphoreObserver&) = delete;
  SemaphoreObserver& operator=(const SemaphoreObserver&) = delete;

  // Posts the semaphore (the observable has already dropped the
  // registration).
  void notify() override;
  // Withdraws the registration (see the file comment); lockHeld tells that
  // the caller holds the observable's lock.
  void clear(bool lockHeld = false);
  // Waits for the notification; the registration is then spent, so a later
  // clear() has nothing to withdraw or consume.
  void wait();
  // Waits at most ms milliseconds; true when it timed out (still
  // registered).
  bool wait(unsigned long ms);
  bool isRegistered() const { return registered_; }

 private:
  Observable& observable_;
  Mutex& lock_;
  Semaphore semaphore_{0};
  bool registered_ = false;
};

}  // namespace com::veloq

#endif
