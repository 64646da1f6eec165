#include "runtime/EngineLogger.h"

#include <cstdarg>

namespace com::veloq::zavuvivivu {

com::veloq::logging::LoggingService* logger = nullptr;

// The service is read once per line, atomically: tests swap it while the
// engine's own threads (the clock, the workers) keep logging.
namespace {
com::veloq::logging::LoggingService* installedLogger() { return __atomic_load_n(&logger, __ATOMIC_ACQUIRE); }
}  // namespace

bool engineLogEnabled(int level) {
  com::veloq::logging::LoggingService* service = installedLogger();
  return service != nullptr && service->isEnabled(level);
}

void engineLog(int level, const char* fmt, ...) {
  com::veloq::logging::LoggingService* service = installedLogger();
  if (service == nullptr || !service->isEnabled(level)) return;
  va_list args;
  va_start(args, fmt);
  service->logItemArgs(nullptr, level, fmt, args, nullptr);
  va_end(args);
}

}  // namespace com::veloq::zavuvivivu
