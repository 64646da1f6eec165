// ThreadLocal: one pointer to T per thread.
//
// Wraps one POSIX thread-specific key created without a destructor callback:
// each thread's pointer starts null and is not freed when the thread ends;
// whoever sets a value owns it.
//
// Thread safety: get() and set() touch only the calling thread's pointer and
// may be called from any thread while the ThreadLocal exists.
#ifndef VQCLIENT_THREADS_THREADLOCAL_H
#define VQCLIENT_THREADS_THREADLOCAL_H

#include <pthread.h>

#include "threads/ThreadException.h"

namespace com::veloq {

template <typename T>
class ThreadLocal {
 public:
  // Throws ThreadException when no key can be created.
  ThreadLocal() {
    if (pthread_key_create(&m_key, nullptr) != 0)
      throw ThreadException("ThreadLocal ctor: pthread_key_create() failed");
  }
  ~ThreadLocal() { pthread_key_delete(m_key); }

  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  // The calling thread's pointer; null when never set.
  T* get() const { return static_cast<T*>(pthread_getspecific(m_key)); }
  void set(T* value) { pthread_setspecific(m_key, value); }

 private:
  pthread_key_t m_key;
};

}  // namespace com::veloq

#endif
