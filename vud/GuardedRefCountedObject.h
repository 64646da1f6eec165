// GuardedRefCountedObject: a reference-counted object that ignores counts
// taken and dropped while it is being destroyed. The adapter's connections
// close themselves in their destructors, and the messaging layer's
// disconnection callbacks then look them up through the remote proxy and
// take a count on them; without the guard that count would reach zero again
// and delete the object a second time.
//
// Thread safety: as RefCountedObject. The derived destructor calls
// beginDestruction() first; no other thread may still hold a count then.
#ifndef VQIAF_GUARDEDREFCOUNTEDOBJECT_H
#define VQIAF_GUARDEDREFCOUNTEDOBJECT_H

#include <atomic>

#include "platform/RefCountedObject.h"

class GuardedRefCountedObject : public com::veloq::RefCountedObject {
 public:
  void incrRefCount(const char* label) override {
    if (!destroying_.load(std::memory_order_acquire)) RefCountedObject::incrRefCount(label);
  }
  void decrRefCount(const char* label) override {
    if (!destroying_.load(std::memory_order_acquire)) RefCountedObject::decrRefCount(label);
  }

 protected:
  void beginDestruction() { destroying_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> destroying_{false};
};

#endif
