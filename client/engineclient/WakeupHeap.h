// WakeupHeap: threads that wait until a counter (an acknowledged sequence
// number) reaches their value. notify raises the counter and wakes every
// waiter whose value it reached, smallest first; stop wakes everyone for good
// and makes every later wait fail at once.
//
// Waiting entries live on the waiting thread's stack for the length of its
// wait; each has its own semaphore, so a notify wakes only the threads it
// concerns.
//
// Thread safety: every operation may be called from any thread; the mutex is
// never held while a thread waits.
#ifndef VQCLIENT_ENGINECLIENT_WAKEUPHEAP_H
#define VQCLIENT_ENGINECLIENT_WAKEUPHEAP_H

#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "vqtl/Heap.h"

namespace com::veloq::zavuvivivu::corba {

template <typename T>
class WakeupHeap {
 public:
  WakeupHeap() = default;
  virtual ~WakeupHeap() = default;
  WakeupHeap(const WakeupHeap&) = delete;
  WakeupHeap& operator=(const WakeupHeap&) = delete;

  // Returns once the counter is not below value (true) or the heap is
  // stopped (false).
  bool blockUntil(T value) {
    Semaphore semaphore(0);
    {
      AutoMutex held(&m_mutex);
      if (m_stopped) return false;
      if (!(m_lastNotified < value)) return true;
      m_waiting.add(Entry{value, &semaphore});
    }
    semaphore.wait();
    AutoMutex held(&m_mutex);
    return !m_stopped;
  }

  // As blockUntil, for at most ms: true once the counter is not below
  // value, false when the heap is stopped or ms passed first (timedOut
  // then set).
  bool blockUntil(T value, unsigned long ms, bool& timedOut) {
    timedOut = false;
    Semaphore semaphore(0);
    void* node = nullptr;
    {
      AutoMutex held(&m_mutex);
      if (m_stopped) return false;
      if (!(m_lastNotified < value)) return true;
      node = m_waiting.add(Entry{value, &semaphore});
    }
    const bool expired = semaphore.wait(ms);
    AutoMutex held(&m_mutex);
    // A notify or stop takes the entry out and posts under the mutex: an
    // entry not posted by now is still in the heap.
    if (expired && !semaphore.trywait()) {
      m_waiting.remove(node);
      timedOut = true;
      return false;
    }
    return !m_stopped;
  }

  // Raises the counter to value (it never falls) and wakes the waiters it
  // reached.
  void notify(T value) {
    AutoMutex held(&m_mutex);
    if (m_lastNotified < value) m_lastNotified = value;
    while (m_waiting.count() != 0 && !(value < m_waiting.first().value)) {
      Semaphore* semaphore = m_waiting.first().semaphore;
      m_waiting.removeFirst();
      semaphore->post();
    }
  }

  // Wakes every waiter; every later wait fails.
  void stop() {
    AutoMutex held(&m_mutex);
    m_stopped = true;
    while (m_waiting.count() != 0) {
      Semaphore* semaphore = m_waiting.first().semaphore;
      m_waiting.removeFirst();
      semaphore->post();
    }
  }

  T lastNotified() {
    AutoMutex held(&m_mutex);
    return m_lastNotified;
  }

 private:
  struct Entry {
    T value;
    Semaphore* semaphore;
  };
  struct EntryUtil {
    static bool less(const Entry& a, const Entry& b) { return a.value < b.value; }
  };

  Mutex m_mutex{"WakeupHeap::mutex"};
  bool m_stopped = false;
  vqtl::Heap<Entry, EntryUtil> m_waiting;
  T m_lastNotified{};
};

}  // namespace com::veloq::zavuvivivu::corba

#endif
