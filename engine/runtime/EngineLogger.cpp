#include "runtime/EngineLogger.h"

#include <cstdarg>

namespace com::veloq::zavuvivivu {

com::veloq::logging::LoggingService* logger = nullptr;

bool engineLogEnabled(int level) {
  return logger != nullptr && logger->isEnabled(level);
}

void engineLog(int level, const char* fmt, ...) {
  if (!engineLogEnabled(level)) return;
  va_list args;
  va_start(args, fmt);
  logger->logItemArgs(nullptr, level, fmt, args, nullptr);
  va_end(args);
}

}  // namespace com::veloq::zavuvivivu
