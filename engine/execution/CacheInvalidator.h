// CacheInvalidator: the job that empties one context's caches on the
// context's own thread (Context::invalidateCaches) after subscriptions
// changed. One instance is shared by every context it is sent to
// (Context::invalidateAllCaches); each execution lowers its execution count
// and the last frees it. Never persisted: a recovered context starts with
// empty caches anyway.
#ifndef VQENGINE_EXECUTION_CACHEINVALIDATOR_H
#define VQENGINE_EXECUTION_CACHEINVALIDATOR_H

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

class CacheInvalidator : public NotPersistentDistExecutor {
 public:
  ExecResult execute(Context* context) override;
  // "CacheInvalidator".
  void toString(StringBuffer& out) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
