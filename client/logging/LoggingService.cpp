// Level texts and the conversions from text to level.
#include "logging/LoggingService.h"

#include <cstring>

#include "vqcommon/vq_utf8.h"

namespace com::veloq::logging {

const char* const LoggingService_priorityNames[10] = {"OFF",  "#####", "CRIT",  "FATAL", "ERROR",
                                                      "WARN", "INFO",  "DEBUG", "TRACE", nullptr};

namespace {

// The configuration name of level 1, which prints as "#####".
constexpr const char* kForceName = "FORCE";

int findLevel(const char* text, int (*compare)(const char*, const char*)) {
  if (text == nullptr) return -1;
  for (int level = LoggingService::OFF; level <= LoggingService::TRACE; ++level) {
    if (compare(text, LoggingService_priorityNames[level]) == 0) return level;
  }
  return compare(text, kForceName) == 0 ? LoggingService::FORCE : -1;
}

}  // namespace

int LoggingService::stringToLogLevel(const char* text) { return findLevel(text, vq_UTF8CaseCmp); }

int LoggingService::upperStringToLogLevel(const char* text) { return findLevel(text, std::strcmp); }

}  // namespace com::veloq::logging
