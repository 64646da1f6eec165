// Reports operations that took too long.
//
// One static LogIfTooLongConfig per timed operation holds its threshold, read
// once from the environment when it is constructed, in microseconds:
// VQ_LOGIFTOOLONG_<suffix> if set, else VQ_LOGIFTOOLONG if set, else the
// default. A value is a whole number (integerFromEnvironment); one that is
// not is said once and ignored; a threshold of 0 or below disables the
// configuration. The timed code
// puts a LogIfTooLongConfig::Impl on its stack:
//
//   static LogIfTooLongConfig timing("Writing log line", 1000000, "LOGGER");
//   { LogIfTooLongConfig::Impl timer(timing, nullptr, logger); ...timed code... }
//
// When the scope took longer than the threshold, it reports
// "Took %fs for an invocation of %s" (with " (%s)" and the detail when given)
// through the logger's logWarn, or on stderr without a logger; at most one
// report per configuration every 10 seconds, slow invocations in between are
// dropped. A disabled configuration does not read the clock.
//
// Thread safety: a configuration may be used by any number of threads at
// once. An Impl belongs to the thread whose scope it times.
#ifndef VQCLIENT_LOGGING_LOGIFTOOLONGCONFIG_H
#define VQCLIENT_LOGGING_LOGIFTOOLONGCONFIG_H

#include "logging/LogThrottle.h"

namespace com::veloq::logging {

class LoggingService;

class LogIfTooLongConfig {
 public:
  // name is printed in reports and must live as long as the configuration (a
  // literal). suffix may be null: then only VQ_LOGIFTOOLONG is consulted.
  LogIfTooLongConfig(const char* name, long defaultMicros, const char* suffix);

  LogIfTooLongConfig(const LogIfTooLongConfig&) = delete;
  LogIfTooLongConfig& operator=(const LogIfTooLongConfig&) = delete;

  bool enabled() const { return enabled_; }
  const char* name() const { return name_; }
  // Seconds.
  double threshold() const { return threshold_; }

  // Reports an invocation that ended at clock value now after elapsed seconds,
  // when the configuration is enabled, elapsed is above the threshold and there was no
  // report yet or the last one is more than 10 seconds before now. detail and logger may be null. Returns whether it
  // reported. Used by Impl; callers that time themselves may call it directly.
  bool logIfTooLong(double elapsed, double now, const char* detail, LoggingService* logger);

  // Times one invocation: from construction to destruction.
  class Impl {
   public:
    Impl(LogIfTooLongConfig& config, const char* detail, LoggingService* logger);
    ~Impl() {
      if (armed_) logDuration();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Reports the time since construction when it is too long (see logIfTooLong).
    void logDuration();

   private:
    bool armed_;
    LogIfTooLongConfig& config_;
    const char* detail_;
    LoggingService* logger_;
    double start_ = 0;
  };

 private:
  bool enabled_ = false;
  const char* name_;
  double threshold_;
  // At most one report per configuration in 10 seconds.
  LogThrottle reports_{10.0};
};

}  // namespace com::veloq::logging

#endif
