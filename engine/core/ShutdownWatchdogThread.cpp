#include "core/ShutdownWatchdogThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The longest single wait: a deadline further off is waited for in turns.
constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(1);

}  // namespace

std::atomic<const char*> ShutdownWatchdogThread::stepNote_{nullptr};

ShutdownWatchdogThread::ShutdownWatchdogThread(int64_t timeoutSecs, LoggingService* logger)
    : ShutdownWatchdogThread(
          timeoutSecs, logger,
          ShutdownDeadlines::deadlineAfter(ShutdownDeadlines::process().now(), timeoutSecs)) {}

ShutdownWatchdogThread::ShutdownWatchdogThread(int64_t timeoutSecs, LoggingService* logger, TimePoint deadline)
    : ShutdownWatchdogThread(ShutdownDeadlines::process(), timeoutSecs, logger, deadline) {}

ShutdownWatchdogThread::ShutdownWatchdogThread(ShutdownDeadlines& deadlines, int64_t timeoutSecs,
                                               LoggingService* logger, TimePoint deadline)
    : ShutdownWatchdogThread(deadlines, timeoutSecs, logger, DeadlineLater{}) {
  countTo(deadline);
}

ShutdownWatchdogThread::ShutdownWatchdogThread(ShutdownDeadlines& deadlines, int64_t timeoutSecs,
                                               LoggingService* logger, DeadlineLater)
    : Thread("ShutdownWatchdogThread", false),
      deadlines_(deadlines),
      timeoutSecs_(timeoutSecs),
      logger_(logger),
      deadline_(TimePoint::max()) {}

void ShutdownWatchdogThread::countTo(TimePoint deadline) {
  deadline_ = deadline;
  countdown_ = std::make_unique<ShutdownDeadlines::Countdown>(deadlines_, deadline);
}

void* ShutdownWatchdogThread::run() {
  AutoMutex held(&m_threadMutex);
  while (m_running) {
    // Woken early (by stop, or spuriously): the flag decides, and the wait
    // goes on for what is left until the deadline.
    const TimePoint now = deadlines_.now();
    if (now < deadline_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
      m_threadCondition.timedwaitRelative(static_cast<unsigned long>(std::min(left, kLongestWait).count()));
      continue;
    }
    // Another watchdog of the same stop ends the process already.
    if (!deadlines_.claimFiring()) break;
    // The threads the stop waits for may hold the log's lock, blocked in a
    // write to a pipe nobody reads: these lines take neither the lock nor
    // a wait on the log, and the end flushes no stream.
    if (logger_ != nullptr && logger_->isEnabled(LoggingService::WARN)) {
      char line[96];
      std::snprintf(line, sizeof line, "Shutdown timeout(%lds) reached. Forcibly shutting down zavuvivivu.",
                    static_cast<long>(timeoutSecs_));
      logger_->logSignalSafe(LoggingService::WARN, line);
      if (const char* note = stepNote_.load()) logger_->logSignalSafe(LoggingService::WARN, note);
    }
    deadlines_.expire(1);
    deadlines_.firingOver();
    break;
  }
  // Stopped (or fired): the deadline no longer bounds what is left.
  countdown_.reset();
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
