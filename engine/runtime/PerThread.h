// EngineState::PerThread: the calling thread's engine record, the context
// it runs and its object-pool cache list, both null on a new thread. The
// scheduler marks the context a worker runs; the engine core installs one
// record as the object pools' PTCacheGetter at start.
//
// Thread safety: every operation reads or writes the calling thread's own
// record only, and needs no lock.
#ifndef VQENGINE_RUNTIME_PERTHREAD_H
#define VQENGINE_RUNTIME_PERTHREAD_H

#include "platform/ObjectPool.h"
#include "runtime/EngineState.h"

namespace com::veloq::zavuvivivu {

class Context;

class EngineState::PerThread : public PTCacheGetter {
 public:
  PTCacheList* getPTCache() override { return getPTCache_static(); }
  void setPTCache(PTCacheList* cache) override { setPTCache_static(cache); }

  // Records the context the calling thread runs now (null: none).
  static void setContext(Context* context);
  // The context the calling thread runs, or null.
  static Context* getContext();
  static PTCacheList* getPTCache_static();
  static void setPTCache_static(PTCacheList* cache);
};

}  // namespace com::veloq::zavuvivivu

#endif
