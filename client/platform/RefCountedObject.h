// Intrusive reference counting for objects shared between threads.
//
// A RefCountedObject is born with a count of 0. Every holder takes a reference
// with incrRefCount and gives it back with decrRefCount; the decrRefCount that
// finds the count at 1 deletes the object through its virtual destructor, in
// the thread that drops it. An object that was never referenced is deleted by
// whoever made it. The label names the holder for the reader of the calling
// code (IntrusivePtr passes its own); it is neither stored nor compared.
//
// Objects must be allocated with new when references are going to be taken.
//
// Thread safety: references may be taken and dropped from any thread.
#ifndef VQCLIENT_PLATFORM_REFCOUNTEDOBJECT_H
#define VQCLIENT_PLATFORM_REFCOUNTEDOBJECT_H

#include <atomic>
#include <cstdint>

namespace com::veloq {

class RefCountedObject {
 public:
  RefCountedObject() = default;
  // A copy is a new object: it starts unreferenced, and assignment leaves the
  // count of the target alone, whatever the source's count.
  RefCountedObject(const RefCountedObject&) : refCount_(0) {}
  RefCountedObject& operator=(const RefCountedObject&) { return *this; }
  virtual ~RefCountedObject() = default;

  virtual void incrRefCount(const char* /*label*/) { refCount_.fetch_add(1, std::memory_order_relaxed); }

  // Deletes this object when it drops the last reference.
  virtual void decrRefCount(const char* /*label*/) {
    // acq_rel: the deleting thread must see every write made by the other
    // holders before they dropped their references.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) deleteLast(this);
  }

 private:
  // Never inlined: the last reference's delete is rare, and where a holder
  // inlines it the compiler guesses the class of the object deleted and warns
  // of mismatched or non-heap deletes on the paths of the classes it guessed
  // wrong, paths never taken.
  __attribute__((noinline)) static void deleteLast(RefCountedObject* object) { delete object; }

  std::atomic<int64_t> refCount_{0};
};

}  // namespace com::veloq

#endif
