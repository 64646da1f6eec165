// LogThrottle: keeps a line that can repeat without end (one per request,
// one per message) from flooding a log. A line is let through at most once
// per interval; the ones in between are dropped.
//
//   static LogThrottle noReason(10.0);
//   if (noReason.admit(Platform::relativeHighResTimeFloat())) log("...");
//
// Times are seconds of one monotonic clock, chosen by the caller.
//
// Thread safety: any number of threads may call admit at once; of several
// that arrive together after an interval, exactly one is let through.
#ifndef VQCLIENT_LOGGING_LOGTHROTTLE_H
#define VQCLIENT_LOGGING_LOGTHROTTLE_H

#include <atomic>
#include <limits>

namespace com::veloq::logging {

class LogThrottle {
 public:
  explicit LogThrottle(double intervalSeconds) : interval_(intervalSeconds) {}
  LogThrottle(const LogThrottle&) = delete;
  LogThrottle& operator=(const LogThrottle&) = delete;

  // True for the first call and then for the first call more than the
  // interval after the last one let through; false (the line is dropped)
  // otherwise.
  bool admit(double now) {
    double last = last_.load(std::memory_order_relaxed);
    if (now <= last + interval_ || !last_.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
      return false;
    }
    return true;
  }

 private:
  const double interval_;
  // The time of the last line let through; before the first, so long ago
  // that any time is past the interval.
  std::atomic<double> last_{-std::numeric_limits<double>::infinity()};
};

}  // namespace com::veloq::logging

#endif
