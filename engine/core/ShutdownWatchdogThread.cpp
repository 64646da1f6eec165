#include "core/ShutdownWatchdogThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

using Clock = std::chrono::steady_clock;

// The ends of the watchdogs counting down, under countdownsMutex.
Mutex countdownsMutex("ShutdownWatchdogThread::countdowns");
std::multiset<Clock::time_point> countdowns;

}  // namespace

// Registers a watchdog's deadline for as long as the watchdog waits.
class ShutdownWatchdogThread::Countdown {
 public:
  explicit Countdown(TimePoint deadline) {
    // A deadline the clock cannot reach counts as having no end.
    if (deadline == TimePoint::max()) return;
    AutoMutex held(&countdownsMutex);
    end_ = countdowns.insert(deadline);
    counted_ = true;
  }
  ~Countdown() {
    if (!counted_) return;
    AutoMutex held(&countdownsMutex);
    countdowns.erase(end_);
  }
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

 private:
  std::multiset<Clock::time_point>::iterator end_;
  bool counted_ = false;
};

int64_t ShutdownWatchdogThread::millisLeft() {
  AutoMutex held(&countdownsMutex);
  if (countdowns.empty()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*countdowns.begin() - clock());
  return std::max<int64_t>(0, left.count());
}

void (*ShutdownWatchdogThread::expire)(int code) = &Platform::forcedExit;
std::atomic<const char*> ShutdownWatchdogThread::stepNote_{nullptr};
std::atomic<bool> ShutdownWatchdogThread::firing_{false};
ShutdownWatchdogThread::TimePoint (*ShutdownWatchdogThread::clock)() = &std::chrono::steady_clock::now;

namespace {

// The longest single wait: a deadline further off is waited for in turns.
constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(1);

}  // namespace

ShutdownWatchdogThread::ShutdownWatchdogThread(int64_t timeoutSecs, LoggingService* logger)
    : Thread("ShutdownWatchdogThread", false), timeoutSecs_(timeoutSecs), logger_(logger), hasDeadline_(false) {}

ShutdownWatchdogThread::ShutdownWatchdogThread(int64_t timeoutSecs, LoggingService* logger, TimePoint deadline)
    : Thread("ShutdownWatchdogThread", false),
      timeoutSecs_(timeoutSecs),
      logger_(logger),
      hasDeadline_(true),
      deadline_(deadline) {}

ShutdownWatchdogThread::TimePoint ShutdownWatchdogThread::deadlineAfter(TimePoint from, int64_t timeoutSecs) {
  const std::chrono::seconds room =
      std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - from) - std::chrono::seconds(1);
  if (timeoutSecs >= room.count()) return TimePoint::max();
  return from + std::chrono::seconds(std::max<int64_t>(timeoutSecs, 0));
}

void* ShutdownWatchdogThread::run() {
  AutoMutex held(&m_threadMutex);
  const TimePoint deadline = hasDeadline_ ? deadline_ : deadlineAfter(clock(), timeoutSecs_);
  const Countdown counting(deadline);
  while (m_running) {
    // Woken early (by stop, or spuriously): the flag decides, and the wait
    // goes on for what is left until the deadline.
    const TimePoint now = clock();
    if (now < deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      m_threadCondition.timedwaitRelative(static_cast<unsigned long>(std::min(left, kLongestWait).count()));
      continue;
    }
    // Another watchdog of the same stop ends the process already.
    if (firing_.exchange(true)) break;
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
    expire(1);
    firing_.store(false);
    break;
  }
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
