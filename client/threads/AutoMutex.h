// AutoMutex: a scoped holder of a Mutex, a plain VQ_Mutex, or both.
//
// The constructor takes the locks (the Mutex first) and the destructor
// releases them when still held. Operations whose names end in Locked receive
// the caller's AutoMutex by reference so that they can release the lock while
// they block and take it again before they return.
//
// Thread safety: an AutoMutex belongs to the thread that made it.
#ifndef VQCLIENT_THREADS_AUTOMUTEX_H
#define VQCLIENT_THREADS_AUTOMUTEX_H

#include "threads/Mutex.h"
#include "vqcommon/vq_thread.h"

namespace com::veloq {

class AutoMutex {
 public:
  // Either pointer may be null.
  explicit AutoMutex(Mutex* mutex, VQ_Mutex* plain = nullptr) : m_mutex(mutex), m_plain(plain) { reacquire(); }
  explicit AutoMutex(VQ_Mutex* plain) : AutoMutex(nullptr, plain) {}
  ~AutoMutex() { release(); }

  AutoMutex(const AutoMutex&) = delete;
  AutoMutex& operator=(const AutoMutex&) = delete;

  // Unlocks both, the Mutex first. No effect when not held.
  void release() {
    if (!m_held) return;
    if (m_mutex != nullptr) m_mutex->unlock();
    if (m_plain != nullptr) vq_Mutex_unlock(m_plain);
    m_held = false;
  }

  // Locks both, the Mutex first. No effect when already held.
  void reacquire() {
    if (m_held) return;
    if (m_mutex != nullptr) m_mutex->lock();
    if (m_plain != nullptr) vq_Mutex_lock(m_plain);
    m_held = true;
  }

  bool held() const { return m_held; }

 private:
  Mutex* m_mutex;
  VQ_Mutex* m_plain;
  bool m_held = false;
};

}  // namespace com::veloq

#endif
