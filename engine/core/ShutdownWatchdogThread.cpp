#include "core/ShutdownWatchdogThread.h"

#include <algorithm>
#include <chrono>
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

// Registers the end of a watchdog's wait for as long as the watchdog waits.
class ShutdownWatchdogThread::Countdown {
 public:
  explicit Countdown(uint64_t waitMs) {
    // A wait too long for the clock counts as having no end.
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - Clock::now());
    if (waitMs >= static_cast<uint64_t>(room.count())) return;
    AutoMutex held(&countdownsMutex);
    end_ = countdowns.insert(Clock::now() + std::chrono::milliseconds(waitMs));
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
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*countdowns.begin() - Clock::now());
  return std::max<int64_t>(0, left.count());
}

void (*ShutdownWatchdogThread::expire)(int code) = &Platform::immediateExit;
std::atomic<const char*> ShutdownWatchdogThread::stepNote_{nullptr};
std::atomic<bool> ShutdownWatchdogThread::firing_{false};

ShutdownWatchdogThread::ShutdownWatchdogThread(int64_t timeoutSecs, LoggingService* logger, int64_t leftSecs)
    : Thread("ShutdownWatchdogThread", false),
      timeoutSecs_(timeoutSecs),
      logger_(logger),
      waitSecs_(leftSecs < 0 ? timeoutSecs : leftSecs) {}

void* ShutdownWatchdogThread::run() {
  AutoMutex held(&m_threadMutex);
  // A time-out too large for the wait's milliseconds waits as long as it can.
  const uint64_t limitSecs = UINT64_MAX / 1000;
  const uint64_t secs = waitSecs_ <= 0 ? 0 : static_cast<uint64_t>(waitSecs_);
  const unsigned long waitMs = static_cast<unsigned long>((secs > limitSecs ? limitSecs : secs) * 1000);
  const Countdown counting(waitMs);
  while (m_running) {
    // Woken early (by stop, or spuriously): the flag decides, and a new
    // wait has the whole time-out again.
    if (m_threadCondition.timedwaitRelative(waitMs)) continue;
    if (!m_running) break;
    // Another watchdog of the same stop ends the process already.
    if (firing_.exchange(true)) break;
    if (logger_ != nullptr && logger_->isEnabled(LoggingService::WARN)) {
      logger_->logWarn("Shutdown timeout(%lds) reached. Forcibly shutting down zavuvivivu.",
                   static_cast<long>(timeoutSecs_));
      if (const char* note = stepNote_.load()) logger_->logWarn("%s", note);
    }
    expire(1);
    firing_.store(false);
    break;
  }
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
