// Thresholds from the environment and the reports of slow operations.
#include "logging/LogIfTooLongConfig.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/EnvironmentNumber.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"

namespace com::veloq::logging {

namespace {

constexpr double kMicrosToSeconds = 1e-6;

// Sets micros from the variable when it reads whole; another value is said
// once and leaves micros as it was.
void readMicros(const char* variable, long* micros) {
  // Zero and negative thresholds both read as "off", matching the constructor, which enables only
  // a value above 0.
  const std::string kept = *micros > 0 ? std::to_string(*micros) : "off";
  if (const std::optional<long long> value = integerFromEnvironment(variable, LONG_MIN, LONG_MAX, kept)) {
    *micros = static_cast<long>(*value);
  }
}

}  // namespace

LogIfTooLongConfig::LogIfTooLongConfig(const char* name, long defaultMicros, const char* suffix) : name_(name) {
  long micros = defaultMicros;
  // The general variable goes first so that the suffixed one, read into the same micros, wins.
  // With 500000 in the general one and 0 in the suffixed one, micros ends at 0 and the
  // configuration is disabled; an unreadable suffixed value leaves 500000.
  readMicros("VQ_LOGIFTOOLONG", &micros);
  if (suffix != nullptr) readMicros((std::string("VQ_LOGIFTOOLONG_") + suffix).c_str(), &micros);
  threshold_ = static_cast<double>(micros) * kMicrosToSeconds;
  enabled_ = threshold_ > 0;
}

bool LogIfTooLongConfig::logIfTooLong(double elapsed, double now, const char* detail, LoggingService* logger) {
  // An invocation exactly at the threshold is not reported. Testing this before the throttle keeps
  // fast invocations from ever reaching it.
  if (!enabled_ || elapsed <= threshold_) return false;
  // Of several threads finishing slow invocations together, one reports.
  if (!reports_.admit(now)) return false;
  if (logger != nullptr) {
    if (detail != nullptr) {
      logger->logWarn("Took %fs for an invocation of %s (%s)", elapsed, name_, detail);
    } else {
      logger->logWarn("Took %fs for an invocation of %s", elapsed, name_);
    }
  } else if (detail != nullptr) {
    fprintf(stderr, "Took %fs for an invocation of %s (%s)\n", elapsed, name_, detail);
  } else {
    fprintf(stderr, "Took %fs for an invocation of %s\n", elapsed, name_);
  }
  return true;
}

// Only the pointers to detail and logger are kept, and the destructor uses them, so both must
// outlive the timer.
LogIfTooLongConfig::Impl::Impl(LogIfTooLongConfig& config, const char* detail, LoggingService* logger)
    : armed_(config.enabled()), config_(config), detail_(detail), logger_(logger) {
  // When disabled, start_ stays 0; a direct logDuration() call is still harmless because
  // logIfTooLong checks enabled_ first.
  if (armed_) start_ = Platform::relativeHighResTimeFloat();
}

void LogIfTooLongConfig::Impl::logDuration() {
  double now = Platform::relativeHighResTimeFloat();
  config_.logIfTooLong(now - start_, now, detail_, logger_);
}

}  // namespace com::veloq::logging
