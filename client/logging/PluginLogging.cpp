#include "connectivity/trw_log.h"

#include <cstdarg>
#include <cstdio>

#include "logging/ProcessLogger.h"
#include "platform/CBoundary.h"
#include "logging/TreeLoggingService.h"

using com::veloq::logging::LoggingService;
using com::veloq::logging::TreeLoggingService;

namespace {

constexpr trw_log_level_t kHighestPluginLevel = 6;
// Plug-in levels count from CRIT.
constexpr int kPluginLevelOffset = LoggingService::CRIT;
// What a null format is written as, as printf writes a null string.
constexpr const char* kNullFormat = "(null)";

int hostLevel(trw_log_level_t level) {
  return static_cast<uint32_t>(level) <= static_cast<uint32_t>(kHighestPluginLevel) ? level + kPluginLevelOffset
                                                                                     : LoggingService::FORCE;
}

}  // namespace

extern "C" void trw_log_at(const char* category, trw_log_level_t level, const char* format, ...) {
  int writtenLevel = hostLevel(level);
  va_list args;
  va_start(args, format);
  // A plug-in's null format would crash the formatting; the line says so instead.
  if (format == nullptr) format = kNullFormat;
  TreeLoggingService* tree = com::veloq::transport::logger;
  if (tree == nullptr) {
    // One stream lock over message and newline, so that plug-ins on other
    // threads cannot write between them.
    flockfile(stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    funlockfile(stderr);
  } else {
    com::veloq::atCBoundary(com::veloq::IgnoreFailure(), [&] {
      TreeLoggingService* node = tree->findLogger(category);
      if (node->isEnabled(writtenLevel)) node->logItemArgs(category, writtenLevel, format, args, nullptr);
    });
  }
  va_end(args);
}

extern "C" trw_log_level_t trw_get_log_level(const char* category) {
  TreeLoggingService* tree = com::veloq::transport::logger;
  if (tree == nullptr) return kHighestPluginLevel;
  return com::veloq::atCBoundary(trw_log_level_t{0}, com::veloq::IgnoreFailure(), [&]() -> trw_log_level_t {
    int threshold = tree->findLogger(category)->getThreshold();
    return threshold >= LoggingService::FATAL && threshold <= LoggingService::TRACE ? threshold - kPluginLevelOffset
                                                                                     : 0;
  });
}
