#include "connectivity/trw_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "logging/PluginLineOrigin.h"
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

// The line of format and args, for a line that is to be extended.
std::string formatted(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  std::string line(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(line.data(), line.size(), format, args);
  line.resize(static_cast<size_t>(length));
  return line;
}

void logItem(TreeLoggingService* node, const char* category, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  node->logItemArgs(category, level, format, args, nullptr);
  va_end(args);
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
      if (!node->isEnabled(writtenLevel)) return;
      // A complaint of a plug-in being made ends with the entry it is made
      // from (PluginLineOrigin.h).
      const std::string* origin = level <= TRW_LOG_WARN ? com::veloq::logging::PluginLineOrigin::current() : nullptr;
      if (origin == nullptr) {
        node->logItemArgs(category, writtenLevel, format, args, nullptr);
      } else {
        logItem(node, category, writtenLevel, "%s (%s)", formatted(format, args).c_str(), origin->c_str());
      }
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
