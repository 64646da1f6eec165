// Mutex: the lock every component of the library uses.
//
// A thin wrapper over one POSIX mutex, default (non-recursive) or recursive.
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
  // A default (non-recursive) mutex.
  explicit Mutex(const char* name);
  // A recursive mutex when recursive is true, else a default one. Ends the
  // process through vq_outOfMemory() when the attributes cannot be created.
  Mutex(const char* name, bool recursive);
  virtual ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Initialises the held POSIX mutex again, default or recursive as for the
  // constructor. The mutex must be unlocked and unused while this runs.
  void init(const char* name, bool recursive);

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

  pthread_mutex_t m_mutex;
};

}  // namespace com::veloq

#endif
