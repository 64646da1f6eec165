// FairMutex: a first-come-first-served mutex.
//
// Threads that find the mutex held acquire it strictly in the order in which
// they arrived: unlock() hands ownership directly to the oldest waiter, so no
// newcomer can overtake it. A waiter blocks on a semaphore on its own stack
// and needs no heap memory of its own; only the waiter list grows.
//
// The mutex is not recursive and unlock() does not check that the caller is
// the owner. Condition cannot wait on a FairMutex: the POSIX mutex of the Mutex
// base is never locked. tryLock() is not offered and always throws.
//
// Thread safety: lock() and unlock() may be called from any thread; all state
// changes happen under an internal lock, never while a waiter blocks.
#ifndef VQCLIENT_THREADS_FAIRMUTEX_H
#define VQCLIENT_THREADS_FAIRMUTEX_H

#include <vector>

#include "threads/Mutex.h"

namespace com::veloq {

class Semaphore;

class FairMutex : public Mutex {
 public:
  // The internal lock is labelled name + ":waitingThreadsLock".
  explicit FairMutex(const char* name);
  ~FairMutex() override;

  void lock() override;
  void unlock() override;
  // Always throws com::veloq::Exception "FairMutex::tryLock not implemented".
  bool tryLock() override;

 private:
  Mutex m_waitingThreadsLock;
  // Semaphores of the blocked threads, oldest first; guarded by
  // m_waitingThreadsLock.
  std::vector<Semaphore*> m_waiters;
  unsigned long m_owner = 0;  // guarded by m_waitingThreadsLock; informative only
  bool m_locked = false;      // guarded by m_waitingThreadsLock
};

}  // namespace com::veloq

#endif
