// Level checks, category caches and the variadic entry points of every service.
#include "logging/AbstractLoggingService.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::logging {

namespace {

// Builds the table at compile time. Both cases of a letter get an entry: 'W' is index 87 and 'w'
// is 87 - 65 + 97 = 119, and both hold WARN. FORCE has no letter, so no text can name it.
constexpr std::array<int, 256> makeCharToLevelMap() {
  std::array<int, 256> table{};
  // The marker for "no level"; getLevel and getThreshold both compare against it, so no real level
  // may be -1.
  for (int& entry : table) entry = -1;
  constexpr struct {
    char letter;
    int level;
  } kLetters[] = {{'C', LoggingService::CRIT},  {'D', LoggingService::DEBUG}, {'E', LoggingService::ERROR},
                  {'F', LoggingService::FATAL}, {'I', LoggingService::INFO},  {'O', LoggingService::OFF},
                  {'T', LoggingService::TRACE}, {'W', LoggingService::WARN}};
  for (const auto& l : kLetters) {
    table[static_cast<unsigned char>(l.letter)] = l.level;
    table[static_cast<unsigned char>(l.letter - 'A' + 'a')] = l.level;
  }
  return table;
}

}  // namespace

// Constant-initialised, so it is complete before any load-time code can log.
constinit const std::array<int, 256> charToLevelMap = makeCharToLevelMap();

LogConfiguration::LogConfiguration(std::string levelText, std::string fileText)
    : level(std::move(levelText)), file(std::move(fileText)) {}

int AbstractLoggingService::defaultLogLevel = LoggingService::INFO;
bool AbstractLoggingService::setDefaultLogLevel = false;
std::map<std::string, LogConfiguration> AbstractLoggingService::configuredLogLevels;

// Only the first byte decides: "warn", "W" and "wide" all give WARN, while "x" or an empty text
// throws. The cast to unsigned char matters because toupper is undefined for negative values other
// than EOF.
int AbstractLoggingService::getLevel(const std::string& text) {
  // An empty std::string still has its terminator at [0], which maps to -1.
  int level = charToLevelMap[static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[0])))];
  if (level == -1) {
    throw std::runtime_error(
        "Configuration error: zavuvivivuLogging levels must be TRACE, DEBUG, INFO, WARN, ERROR, FATAL, CRIT or OFF "
        "not " +
        text);
  }
  return level;
}

// The check goes through the virtual isEnabled, so a derived service's override decides here too.
// The null arguments stand for no category and no name.
bool AbstractLoggingService::logAtLevel(int level, const char* fmt, va_list args) {
  if (!isEnabled(level)) return false;
  return logItemArgs(nullptr, level, fmt, args, nullptr);
}

// The check also resolves the call site: on first use it fills *cache through getThreshold, even
// when the message is then dropped.
bool AbstractLoggingService::logAtCategoryLevel(const char* category, int** cache, int level, const char* fmt,
                                                va_list args) {
  if (!isEnabled(category, level, cache)) return false;
  return logItemArgs(category, level, fmt, args, nullptr);
}

// The variadic entry points differ only in their level; each forwards its
// arguments to logAtLevel.
#define VQ_DEFINE_LEVEL_ENTRY(function, level)                  \
  bool AbstractLoggingService::function(const char* fmt, ...) { \
    va_list args;                                               \
    va_start(args, fmt);                                        \
    bool written = logAtLevel(level, fmt, args);                \
    va_end(args);                                               \
    return written;                                             \
  }
// Forced messages take the same isEnabled check as the other levels, so a threshold below FORCE
// drops them.
VQ_DEFINE_LEVEL_ENTRY(logForce, FORCE)
VQ_DEFINE_LEVEL_ENTRY(logCrit, CRIT)
VQ_DEFINE_LEVEL_ENTRY(logFatal, FATAL)
VQ_DEFINE_LEVEL_ENTRY(logError, ERROR)
VQ_DEFINE_LEVEL_ENTRY(logWarn, WARN)
VQ_DEFINE_LEVEL_ENTRY(logInfo, INFO)
VQ_DEFINE_LEVEL_ENTRY(logDebug, DEBUG)
VQ_DEFINE_LEVEL_ENTRY(logTrace, TRACE)
#undef VQ_DEFINE_LEVEL_ENTRY

#define VQ_DEFINE_CATEGORY_ENTRY(function, level)                                                           \
  bool AbstractLoggingService::function(const char* category, int** cache, const char* fmt, va_list args) { \
    return logAtCategoryLevel(category, cache, level, fmt, args);                                           \
  }
VQ_DEFINE_CATEGORY_ENTRY(logForce_cat, FORCE)
VQ_DEFINE_CATEGORY_ENTRY(logCrit_cat, CRIT)
VQ_DEFINE_CATEGORY_ENTRY(logFatal_cat, FATAL)
VQ_DEFINE_CATEGORY_ENTRY(logError_cat, ERROR)
VQ_DEFINE_CATEGORY_ENTRY(logWarn_cat, WARN)
VQ_DEFINE_CATEGORY_ENTRY(logInfo_cat, INFO)
VQ_DEFINE_CATEGORY_ENTRY(logDebug_cat, DEBUG)
VQ_DEFINE_CATEGORY_ENTRY(logTrace_cat, TRACE)
#undef VQ_DEFINE_CATEGORY_ENTRY

bool AbstractLoggingService::logItem(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool written = logAtLevel(level, fmt, args);
  va_end(args);
  return written;
}

// The one entry point here that passes a name on to logItemArgs; the others pass null.
bool AbstractLoggingService::logItemNamed(int level, const char* name, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool written = logItemArgs(nullptr, level, fmt, args, name);
  va_end(args);
  return written;
}

bool AbstractLoggingService::logItem_cat(const char* category, int** cache, int level, const char* fmt, va_list args) {
  return logAtCategoryLevel(category, cache, level, fmt, args);
}

// Same check as logFatal, but the message goes to logItemArgsLocked instead of logItemArgs. The
// level is tested before va_start, so the early return owes no va_end.
bool AbstractLoggingService::logFatalNoLocking(const char* fmt, ...) {
  if (!isEnabled(FATAL)) return false;
  va_list args;
  va_start(args, fmt);
  bool written = logItemArgsLocked(nullptr, FATAL, fmt, args, nullptr);
  va_end(args);
  return written;
}

bool AbstractLoggingService::logMultilineItem(int level, const char* fmt, ...) {
  if (!isEnabled(level)) return false;
  va_list args;
  va_start(args, fmt);
  bool written = logMultilineItemArgs(level, fmt, args);
  va_end(args);
  return written;
}

bool AbstractLoggingService::logStackTrace(int level, const char* fmt, ...) {
  if (!isEnabled(level)) return false;
  va_list args;
  va_start(args, fmt);
  bool written = logStackTraceArgs(level, fmt, args);
  va_end(args);
  return written;
}

// Checks the level itself because it can be called directly as well as through logStackTrace. The
// prefix holds no percent sign, so args still match fmt: "lost %s" becomes "Stacktrace: lost %s".
bool AbstractLoggingService::logStackTraceArgs(int level, const char* fmt, va_list args) {
  if (!isEnabled(level)) return false;
  if (!vq_canStackTrace()) {
    std::string format = std::string("Stacktrace (not available on this platform): ") + fmt;
    return logItemArgs(nullptr, level, format.c_str(), args, nullptr);
  }
  std::string format = std::string("Stacktrace: ") + fmt;
  bool written = logItemArgs(nullptr, level, format.c_str(), args, nullptr);
  // Descriptor 0 means the service has no file of its own; a negative one is closed.
  int fd = getFD();
  // The stack goes straight to the descriptor, after the message and outside logItemArgs. The
  // return value reports the message alone.
  if (fd > 0) vq_stackTrace(fd);
  return written;
}

// Constant-initialised, so services constructed during static initialisation can already count
// their thresholds.
std::atomic<std::uint64_t> AbstractLoggingService::thresholdGeneration_{0};

// A message passes when its level is at most the threshold, so larger level numbers are the more
// verbose ones.
bool AbstractLoggingService::isEnabled(const char* category, int level, int** cache) {
  return getThreshold(category, cache) >= level;
}

// The cache belongs to the call site and holds a pointer to a level, not the level itself. The
// first call picks the target, either this service's threshold_ or an entry of charToLevelMap;
// later calls cost two atomic loads and no environment lookup.
int AbstractLoggingService::getThreshold(const char* category, int** cache) {
  // Without a cache the call site is resolved afresh each time.
  int* uncached = nullptr;
  if (cache == nullptr) cache = &uncached;
  // Acquire pairs with the release store below, so a thread that sees the pointer also sees what
  // was written before it was published.
  int* slot = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (slot == nullptr) {
    // The default target. The address stays in the caller's cache, so the service must live as
    // long as that cache is used.
    slot = &threshold_;
    const char* value = category != nullptr ? std::getenv(category) : nullptr;
    if (value != nullptr) {
      // No toupper is needed, as the table holds both cases: "debug" and "D" both pick DEBUG. An
      // empty value reads its terminator, finds -1 and keeps threshold_, as does any other unknown
      // first byte.
      const int& fixed = charToLevelMap[static_cast<unsigned char>(value[0])];
      // The cache is read only; the table entry is never written through it.
      if (fixed != -1) slot = const_cast<int*>(&fixed);
    }
    // Racing first callers store the same pointer.
    __atomic_store_n(cache, slot, __ATOMIC_RELEASE);
  }
  // Atomic because the slot may be threshold_, which storeThreshold can change from another thread
  // at any time.
  return __atomic_load_n(slot, __ATOMIC_RELAXED);
}

}  // namespace com::veloq::logging
