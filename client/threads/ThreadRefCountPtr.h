// ThreadRefCountPtr: a pointer slot that many threads read while one thread
// may replace or withdraw the object behind it. A reader holds the object
// for a scope through an AutoThreadRefCountPtr; reset() withdraws the object
// and waits until every holder has let go, so the caller may then stop or
// delete it; a reader arriving while set() installs a replacement waits for
// the new object rather than seeing none.
//
//   ThreadRefCountPtr<Receiver> slot(receiver);
//   { AutoThreadRefCountPtr<Receiver> r(slot); if (r.get()) r->deliver(m); }
//   delete slot.reset();   // waits for the scope above
//
// The slot never deletes its object. A slot set to null hands out a held
// null; a withdrawn slot an unheld null.
//
// Thread safety: every operation may be called from any thread. A holder
// must not call set() or reset() on the slot it holds: it would wait for
// itself. The destructor neither waits nor touches the object.
#ifndef VQCLIENT_THREADS_THREADREFCOUNTPTR_H
#define VQCLIENT_THREADS_THREADREFCOUNTPTR_H

#include <cstdint>

#include "threads/Mutex.h"
#include "threads/Semaphore.h"

namespace com::veloq {

template <typename T>
class AutoThreadRefCountPtr;

template <typename T>
class ThreadRefCountPtr : public Mutex {
 public:
  // An empty, withdrawn slot.
  ThreadRefCountPtr() : Mutex("ThreadRefCountPtr"), cleared(true) {}
  // A slot holding object (null allowed: then a held null).
  explicit ThreadRefCountPtr(T* object) : Mutex("ThreadRefCountPtr"), pointer(object), cleared(false) {}

  // Withdraws the current object (waiting for its holders), then installs
  // object and wakes the readers that waited for it.
  void set(T* object) {
    lock();
    changing = true;
    if (!cleared) {
      unlock();
      reset();
      lock();
    }
    pointer = object;
    changing = false;
    for (; waiters > 0; --waiters) woken.post();
    cleared = false;
    unlock();
  }

  // Withdraws the current object, waits until no reader holds it, and
  // returns it; null when already withdrawn.
  T* reset() {
    lock();
    T* result = pointer;
    if (!cleared) {
      cleared = true;
      pointer = nullptr;
      while (holders > 0) {
        unlock();
        drained.wait();
        lock();
      }
    }
    unlock();
    return result;
  }

 private:
  friend class AutoThreadRefCountPtr<T>;

  // The object and whether it is held: see AutoThreadRefCountPtr.
  T* obtain(bool& held) {
    lock();
    for (;;) {
      if (!cleared) {
        ++holders;
        held = true;
        T* object = pointer;
        unlock();
        return object;
      }
      if (!changing) break;
      ++waiters;
      unlock();
      woken.wait();
      lock();
    }
    unlock();
    held = false;
    return nullptr;
  }

  void release() {
    lock();
    if (--holders == 0 && cleared) drained.post();
    unlock();
  }

  T* pointer = nullptr;
  int32_t holders = 0;
  int32_t waiters = 0;
  bool changing = false;
  bool cleared;
  Semaphore drained{0};
  Semaphore woken{0};
};

// Holds the object of a ThreadRefCountPtr for its scope; get() may be null.
template <typename T>
class AutoThreadRefCountPtr {
 public:
  explicit AutoThreadRefCountPtr(const ThreadRefCountPtr<T>& slot)
      : slot(const_cast<ThreadRefCountPtr<T>&>(slot)), object(this->slot.obtain(held)) {}
  ~AutoThreadRefCountPtr() {
    if (held) slot.release();
  }
  AutoThreadRefCountPtr(const AutoThreadRefCountPtr&) = delete;
  AutoThreadRefCountPtr& operator=(const AutoThreadRefCountPtr&) = delete;

  T* get() const { return object; }
  T* operator->() const { return object; }

 private:
  ThreadRefCountPtr<T>& slot;
  bool held = false;
  T* object;
};

}  // namespace com::veloq

#endif
