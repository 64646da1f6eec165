/*
 * Fills the three process-wide pointers from a static object's constructor; their null
 * initialisers are constants, applied before it runs, so they cannot wipe its work.
 */
#include "logging/ProcessLogger.h"

#include "logging/CustomLogger.h"
#include "logging/TreeLoggingService.h"
#include "threads/Thread.h"

namespace com::veloq::transport {

logging::TreeLoggingService* logger = nullptr;
logging::TreeLoggingService* defaultLogger = nullptr;
logging::CustomLogger* msgliblogger = nullptr;

namespace {

// Runs while the library loads.
struct LoadTimeLogger {
  LoadTimeLogger() {
    defaultLogger = new logging::TreeLoggingService();
    logger = defaultLogger;
    // Needs logger set first, since it is built over that tree.
    msgliblogger = new logging::CustomLogger("veloq.messaging", logger, "");
    Thread::setLogger(logger);
  }
} loadTimeLogger;

}  // namespace

}  // namespace com::veloq::transport
