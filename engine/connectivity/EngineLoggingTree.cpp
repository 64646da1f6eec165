/*
 * Picks the tree by a dynamic cast of the engine's logger: a null logger, or one of another kind,
 * yields the process logger instead.
 */
#include "connectivity/EngineLoggingTree.h"

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "runtime/EngineLogger.h"

namespace com::tarnwell::connectivity10_11_1::internal {

com::veloq::logging::TreeLoggingService* engineLoggingTree() {
  if (auto* tree = dynamic_cast<com::veloq::logging::TreeLoggingService*>(com::veloq::zavuvivivu::logger)) {
    return tree;
  }
  return com::veloq::transport::logger;
}

}  // namespace com::tarnwell::connectivity10_11_1::internal
