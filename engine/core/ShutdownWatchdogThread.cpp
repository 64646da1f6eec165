#include "core/ShutdownWatchdogThread.h"

#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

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
