// Mutex: the lock every component of the library uses.
//
// A thin wrapper over one POSIX mutex: default (non-recursive), recursive, or
// one that spins briefly before it sleeps (kSpinFirst).
// lock(), unlock() and tryLock() are virtual so that FairMutex can replace
// the locking policy behind the same interface. The name given to a
// constructor documents the lock at its point of creation; it is not stored.
//
// Thread safety: lock(), unlock() and tryLock() may be called from any
// thread. Construction, init() and destruction must not race with any use.
#ifndef VQCLIENT_THREADS_MUTEX_H
#define VQCLIENT_THREADS_MUTEX_H

#include <pthread.h>

#include <cstddef>

namespace com::veloq {

class Condition;

class Mutex {
 public:
  // How a busy mutex is waited for. kSleep sleeps at once. kSpinFirst (the
  // adaptive POSIX kind) first retries for a bounded time, a few
  // microseconds: for locks held only for a few instructions, where a
  // waiter that sleeps costs its own switch and a second wake-up from the
  // holder, far more than the wait. Neither is recursive.
  enum Waiting { kSleep, kSpinFirst };

  // A default (non-recursive) mutex.
  explicit Mutex(const char* name);
  // A non-recursive mutex that waits as waiting says.
  Mutex(const char* name, Waiting waiting);
  // A recursive mutex when recursive is true, else a default one. Ends the
  // process through vq_outOfMemory() when the attributes cannot be created.
  Mutex(const char* name, bool recursive);
  virtual ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Initialises the held POSIX mutex again, default or recursive as for the
  // constructor. The mutex must be unlocked and unused while this runs.
  void init(const char* name, bool recursive);
  // Whether a busy lock() spins first (kSpinFirst).
  bool spinsFirst() const { return m_spinsFirst; }

  virtual void lock();
  virtual void unlock();
  // True when the mutex was taken; false when it is busy (or on error).
  virtual bool tryLock();

  // Diagnostic hooks; they have no effect and may be called freely.
  void checkLock() {}
  void checkLocked() {}
  void checkUnlocked() {}

  // Instances come from the process allocator (Platform::tracking).
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

 private:
  // Condition waits on the POSIX mutex itself.
  friend class Condition;

  // The POSIX mutex made as type (its attributes ended the process through
  // vq_outOfMemory() when they could not be created).
  void initOfType(int type);

  pthread_mutex_t m_mutex;
  bool m_spinsFirst = false;
};

}  // namespace com::veloq

#endif
