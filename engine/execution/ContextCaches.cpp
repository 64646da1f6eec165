// The per-context caches that lookups fill without locks (channel
// subscribers for sends and emits, the interned-string snapshot) and the
// way they are emptied: a CacheInvalidator run by each context itself.
#include "execution/CacheInvalidator.h"
#include "execution/Context.h"
#include "logging/MultiReaderSingleWriter.h"
#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu {

Executor::ExecResult CacheInvalidator::execute(Context* context) {
  context->invalidateCaches();
  decrExecRefCount();
  return {};
}

void CacheInvalidator::toString(StringBuffer& out) { out << "CacheInvalidator"; }

void Context::invalidateCaches() {
  emitCache_.invalidate();
  sendCache_.invalidate();
  cache_.clear();
}

void Context::invalidateAllCaches() {
  mrsw.readLock(false, false);
  com::veloq::AutoReaderWriter reading(mrsw, com::veloq::AutoReaderWriter::kRead);
  injectToAll(new CacheInvalidator(), true, false, false);
}

}  // namespace com::veloq::zavuvivivu
