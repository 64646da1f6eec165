#include "testsupport/EngineLogScope.h"

#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::testsupport {

// The engine's threads read the logger atomically while a test swaps it, so
// the swap is an atomic store too.
EngineLogScope::EngineLogScope(int level) : previous_(__atomic_load_n(&logger, __ATOMIC_ACQUIRE)) {
  log.tree.setThreshold(static_cast<logging::LoggingService::LogLevel>(level));
  __atomic_store_n(&logger, &log.tree, __ATOMIC_RELEASE);
}

EngineLogScope::~EngineLogScope() { __atomic_store_n(&logger, previous_, __ATOMIC_RELEASE); }

}  // namespace com::veloq::zavuvivivu::testsupport
