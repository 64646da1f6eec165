/*
 * Sends the pools' log lines to the process logger, looked up afresh on each call, and defines
 * their shared thread-local slot.
 */
#include "threads/ThreadPoolBase.h"

#include <cstdarg>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::thread_pool_details {

ThreadLocal<void> ThreadPoolStatic::threadLocalInfo;

logging::TreeLoggingService* logger() { return transport::logger; }

bool isLogEnabled(int level) {
  logging::TreeLoggingService* tree = transport::logger;
  return tree != nullptr && tree->isEnabled(level);
}

void log(int level, const char* fmt, ...) {
  // Read once, so the null test, the level test and the write use the same logger.
  logging::TreeLoggingService* tree = transport::logger;
  if (tree == nullptr || !tree->isEnabled(level)) return;
  va_list args;
  va_start(args, fmt);
  tree->logItemArgs(nullptr, level, fmt, args, nullptr);
  va_end(args);
}

}  // namespace com::veloq::thread_pool_details
