// The base of the concrete logging services: level checks, the per-category
// threshold cache and every variadic entry point, built on the primitives
// logItemArgs, logItemArgsLocked and logMultilineItemArgs that a concrete
// service supplies. Also holds the process-wide level settings that the
// logging configuration writes.
//
// Every call between these operations goes through the virtual slots, so a
// service that overrides isEnabled or getThreshold changes every entry point.
// A derived class that overrides one overload of isEnabled or getThreshold
// should bring the other into scope with a using-declaration.
//
// Thread safety: the base class has no lock. The threshold is one int, read
// and written as a relaxed atomic. The class-wide settings are written while the
// configuration is read, before several threads log.
#ifndef VQCLIENT_LOGGING_ABSTRACTLOGGINGSERVICE_H
#define VQCLIENT_LOGGING_ABSTRACTLOGGINGSERVICE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "logging/LoggingService.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::logging {

// The level by first letter of its text, indexed by the unsigned byte: -1
// except for C, D, E, F, I, O, T and W in either case. Never changes, and its
// entries keep their addresses, since category caches may point at them.
extern const std::array<int, 256> charToLevelMap;

// A category's configuration as written: its level text and its log file
// (empty when the category has none).
struct LogConfiguration {
  LogConfiguration(std::string levelText, std::string fileText);
  std::string level;
  std::string file;
};

class AbstractLoggingService : public LoggingService {
 public:
  // The level of the root category; INFO until configured.
  static int defaultLogLevel;
  // Whether a default level was given explicitly.
  static bool setDefaultLogLevel;
  // The categories configured with a level of their own, by category.
  static std::map<std::string, LogConfiguration> configuredLogLevels;

  // The level named by the first byte of text alone (either case). Throws
  // std::runtime_error naming text when that byte names no level.
  static int getLevel(const std::string& text);

  // The logging configuration of a process whose logging is one
  // DefaultLoggingService. Both forms record the categories they configure
  // in configuredLogLevels and export each category's level text as the
  // environment variable VQ_LOG_<category>, which category call sites
  // consult; they cannot give a category a file. Both return defaultLogLevel,
  // the level for the logger the caller creates. Errors are
  // std::runtime_error, raised at the first bad entry; the entries before it
  // keep their effect. For start-up, before several threads log.
  //
  // The "zavuvivivuLogging" section of config: a map from category (".root"
  // for the default level) to a level text, or to a map holding "level".
  // Categories already recorded (from the command line) are left alone, and
  // ".root" is ignored once the command line set it; every level text is
  // checked all the same. On success the section is removed from config; on
  // an error config is unchanged.
  static int configure(tarnwell::connectivity10_11_1::map_t& config);
  // Command-line settings: "category=level" (split at the first "=";
  // ".root" sets the default level and makes it win over the section's), or
  // a bare level, which sets the default level only.
  static int configure(const std::vector<std::string>& settings);

  // A new service may take the place (and the address) of one whose level a
  // check has cached: its threshold counts as a change.
  explicit AbstractLoggingService(int threshold) : threshold_(threshold) { thresholdsChanged(); }

  void registerThread(const char* /*name*/) override {}
  void deregisterThread() override {}

  bool logItem(int level, const char* fmt, ...) override VQ_LOG_PRINTF(3, 4);
  bool logItemNamed(int level, const char* name, const char* fmt, ...) override VQ_LOG_PRINTF(4, 5);
  bool logItem_cat(const char* category, int** cache, int level, const char* fmt, va_list args) override;
  bool logMultilineItem(int level, const char* fmt, ...) override VQ_LOG_PRINTF(3, 4);
  bool logStackTrace(int level, const char* fmt, ...) override VQ_LOG_PRINTF(3, 4);
  // Writes the stack to getFD() unless that is 0.
  bool logStackTraceArgs(int level, const char* fmt, va_list args) override;

  bool isEnabled(int level) override { return loadThreshold() >= level; }
  bool isEnabled(const char* category, int level, int** cache) override;

  bool logForce(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logCrit(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logFatal(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logFatalNoLocking(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logError(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logWarn(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logInfo(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logDebug(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  bool logTrace(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);

  bool logForce_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logCrit_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logFatal_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logError_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logWarn_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logInfo_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logDebug_cat(const char* category, int** cache, const char* fmt, va_list args) override;
  bool logTrace_cat(const char* category, int** cache, const char* fmt, va_list args) override;

  int getThreshold() override { return loadThreshold(); }
  // The threshold for a call site. On the first call (*cache null) the cache
  // is pointed at this service's threshold, so later setThreshold calls are
  // seen; but when an environment variable named exactly like the category
  // starts with a level letter, it is pointed at that level instead, fixing
  // the call site's level for the life of the process. Later calls only read
  // through the cache.
  int getThreshold(const char* category, int** cache) override;

  void setMutex(VQ_Mutex* /*mutex*/) override {}

  // A process-wide count of threshold changes: it moves after every change
  // of any service's threshold and whenever a logging tree points a node at
  // another threshold. A level read after the count was read stays current
  // for as long as the count has not moved, so level checks may cache it.
  static std::uint64_t thresholdGeneration() { return thresholdGeneration_.load(std::memory_order_acquire); }
  // Moves the count on; called after the change is stored.
  static void thresholdsChanged() { thresholdGeneration_.fetch_add(1, std::memory_order_acq_rel); }

 protected:
  // For setThreshold of derived services: readers on other threads see the
  // new value without a lock, and cached levels are dropped.
  void storeThreshold(int level) {
    __atomic_store_n(&threshold_, level, __ATOMIC_RELEASE);
    thresholdsChanged();
  }

 private:
  // The common path of the per-level and per-category entry points.
  bool logAtLevel(int level, const char* fmt, va_list args);
  bool logAtCategoryLevel(const char* category, int** cache, int level, const char* fmt, va_list args);
  int loadThreshold() const { return __atomic_load_n(&threshold_, __ATOMIC_RELAXED); }

  // A plain int, because category caches point at it.
  int threshold_;
  static std::atomic<std::uint64_t> thresholdGeneration_;
};

}  // namespace com::veloq::logging

#endif
