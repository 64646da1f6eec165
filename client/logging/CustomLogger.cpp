/*
 * Sends formatted messages to the tree node found at construction, or to standard error when there
 * is no tree.
 */
#include "logging/CustomLogger.h"

#include <cstdio>

namespace com::veloq::logging {

// The node is held as a plain pointer, so it must outlive this logger.
CustomLogger::CustomLogger(const std::string& category, TreeLoggingService* tree, const std::string& prefix)
    : category_(category), prefix_(prefix), node_(tree != nullptr ? tree->findLogger(category) : nullptr) {}

bool CustomLogger::callLoggerV(LoggingService::LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool written = true;
  if (node_ != nullptr) {
    written = node_->logItemArgs(nullptr, level, format, args, nullptr);
  } else {
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
  }
  va_end(args);
  return written;
}

}  // namespace com::veloq::logging
