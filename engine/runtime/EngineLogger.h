// The engine's main logging service, as every engine layer reaches it.
//
// `logger` is null until the engine core installs its service at start-up
// (and in tests that do not install one); every use tests it. The helpers
// below do that test, so a layer logs with one call:
//
//   engineLog(LoggingService::TRACE, "NamedParent::remove(%s) on NamedParent %p", name, this);
//
// Code that runs for every event puts its lines behind engineLogEnabled,
// which is inline: while neither the installed service nor any threshold
// changed since the level was last read, a check is a few loads and a
// compare, with no call. The level is read again after any threshold change
// (the process-wide count of AbstractLoggingService, which every service
// moves when its level changes) and whenever another service is installed,
// so a level set at run time takes effect at the next check.
//
// Thread safety: installing the service happens before other threads use
// it, or atomically (tests swap it while engine threads log); logging is as
// thread-safe as the installed service, and the level checks are safe from
// any thread.
#ifndef VQENGINE_RUNTIME_ENGINELOGGER_H
#define VQENGINE_RUNTIME_ENGINELOGGER_H

#include <atomic>
#include <cstdint>

#include "logging/AbstractLoggingService.h"
#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

extern com::veloq::logging::LoggingService* logger;

// The installed service (null: none). A test swaps it while engine threads
// log, so it is read atomically, here as everywhere.
inline com::veloq::logging::LoggingService* installedLogger() { return __atomic_load_n(&logger, __ATOMIC_ACQUIRE); }

namespace engine_log_detail {

// The installed service's level as last read (the highest level it lets
// through, -1 for none), with the service and the threshold count it was
// read under. Written only by refreshThreshold, one writer at a time, as a
// sequence lock: sequence is odd while a write is under way, and a reader
// that sees it change in between reads the service instead. Only a service
// that is an AbstractLoggingService is cached: the count follows its level.
struct ThresholdCache {
  std::atomic<std::uint32_t> sequence{0};
  std::atomic<com::veloq::logging::LoggingService*> service{nullptr};
  // Never a value the count takes before a first read (the count starts
  // at 0 and only grows).
  std::atomic<std::uint64_t> generation{~std::uint64_t{0}};
  std::atomic<int> threshold{0};
};

extern ThresholdCache thresholdCache;

// Asks service (not null) for its level and caches it under generation,
// read before the level.
int refreshThreshold(com::veloq::logging::LoggingService* service, std::uint64_t generation);

// The level of service, the installed service (not null).
inline int installedThreshold(com::veloq::logging::LoggingService* service) {
  const std::uint64_t generation = com::veloq::logging::AbstractLoggingService::thresholdGeneration();
  // Acquire loads keep the second read of the sequence after the fields
  // (plain loads on x86).
  const std::uint32_t before = thresholdCache.sequence.load(std::memory_order_acquire);
  const int threshold = thresholdCache.threshold.load(std::memory_order_acquire);
  const bool same = thresholdCache.service.load(std::memory_order_acquire) == service &&
                    thresholdCache.generation.load(std::memory_order_acquire) == generation;
  if (__builtin_expect(same && (before & 1) == 0 &&
                           thresholdCache.sequence.load(std::memory_order_relaxed) == before,
                       true)) {
    return threshold;
  }
  return refreshThreshold(service, generation);
}

}  // namespace engine_log_detail

// Whether a line of this level would be written.
inline bool engineLogEnabled(int level) {
  com::veloq::logging::LoggingService* service = installedLogger();
  return service != nullptr && engine_log_detail::installedThreshold(service) >= level;
}

// Writes a printf-style line at the level when a logger is installed and the
// level is enabled.
void engineLog(int level, const char* fmt, ...) VQ_LOG_PRINTF(2, 3);

}  // namespace com::veloq::zavuvivivu

#endif
