// ThreadLifetimeManager: ties a thread's life to its owner's: it holds a
// counted reference to the thread and, when destroyed (or reset), stops the
// thread (Thread::stop(), which joins it) and drops the reference.
//
// A thread that cannot be stopped leaves the process in a state nobody can
// reason about, so an exception from stop() ends the process
// (vq_outOfMemory).
//
// Thread safety: one owner; not to be used from the managed thread itself.
#ifndef VQCLIENT_THREADS_THREADLIFETIMEMANAGER_H
#define VQCLIENT_THREADS_THREADLIFETIMEMANAGER_H

#include "platform/IntrusivePtr.h"
#include "threads/Thread.h"

namespace com::veloq {

class ThreadLifetimeManager {
 public:
  explicit ThreadLifetimeManager(Thread* thread = nullptr) : m_thread(thread, "ThreadLifetimeManager") {}
  ~ThreadLifetimeManager() { reset(); }
  ThreadLifetimeManager(const ThreadLifetimeManager&) = delete;
  ThreadLifetimeManager& operator=(const ThreadLifetimeManager&) = delete;

  Thread* get() const { return m_thread.get(); }
  // Stops the managed thread, if any, and drops the reference.
  void reset();

 private:
  IntrusivePtr<Thread> m_thread;
};

}  // namespace com::veloq

#endif
