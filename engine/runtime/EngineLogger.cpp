#include "runtime/EngineLogger.h"

#include <cstdarg>

namespace com::veloq::zavuvivivu {

com::veloq::logging::LoggingService* logger = nullptr;

namespace engine_log_detail {

ThresholdCache thresholdCache;

namespace {

// The highest level service lets through; -1 when it lets none through.
// Levels run from 0 to TRACE, and a service that lets a level through lets
// every lower one through.
int probedLevel(com::veloq::logging::LoggingService* service) {
  int level = com::veloq::logging::LoggingService::TRACE;
  while (level >= 0 && !service->isEnabled(level)) --level;
  return level;
}

// Held by the one thread that writes the cache; a thread that finds it held
// answers from the service without caching.
std::atomic<bool> writing{false};

}  // namespace

int refreshThreshold(com::veloq::logging::LoggingService* service, std::uint64_t generation) {
  const int level = probedLevel(service);
  if (dynamic_cast<com::veloq::logging::AbstractLoggingService*>(service) == nullptr) return level;
  if (writing.exchange(true, std::memory_order_acquire)) return level;
  const std::uint32_t sequence = thresholdCache.sequence.load(std::memory_order_relaxed);
  // Release stores: a reader that sees any of the new fields sees the odd
  // sequence too, and reads again.
  thresholdCache.sequence.store(sequence + 1, std::memory_order_relaxed);
  thresholdCache.service.store(service, std::memory_order_release);
  thresholdCache.generation.store(generation, std::memory_order_release);
  thresholdCache.threshold.store(level, std::memory_order_release);
  thresholdCache.sequence.store(sequence + 2, std::memory_order_release);
  writing.store(false, std::memory_order_release);
  return level;
}

}  // namespace engine_log_detail

void engineLog(int level, const char* fmt, ...) {
  com::veloq::logging::LoggingService* service = installedLogger();
  if (service == nullptr || engine_log_detail::installedThreshold(service) < level) return;
  va_list args;
  va_start(args, fmt);
  service->logItemArgs(nullptr, level, fmt, args, nullptr);
  va_end(args);
}

}  // namespace com::veloq::zavuvivivu
