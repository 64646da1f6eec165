#include "testsupport/EngineLogScope.h"

#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::testsupport {

EngineLogScope::EngineLogScope(int level) : previous_(logger) {
  log.tree.setThreshold(static_cast<logging::LoggingService::LogLevel>(level));
  logger = &log.tree;
}

EngineLogScope::~EngineLogScope() { logger = previous_; }

}  // namespace com::veloq::zavuvivivu::testsupport
