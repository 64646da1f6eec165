// The status thread's loop and the status line.
#include "server/ZavuvivivuStatusLogger.h"

#include <exception>

#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuStatus.h"
#include "logging/LogIfTooLongConfig.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Anomalies of the sleep smaller than this are normal scheduling noise.
constexpr double kToleranceSeconds = 0.5;

// The 50000 is in microseconds, the 50 ms limit above which the gathering is reported.
logging::LogIfTooLongConfig gatheringStatsCfg("Gathering statistics for status log line", 50000, "STATUS");

}  // namespace

// Shared by all instances, so a later status thread overwrites the time of an earlier one.
std::atomic<double> ZavuvivivuStatusLogger::startTime_{0};

ZavuvivivuStatusLogger::ZavuvivivuStatusLogger(double periodSeconds, logging::TreeLoggingService* tree,
                                               ZavuvivivuInterface* engine, ZavuvivivuEnvironment* environment)
    : Thread("ZavuvivivuStatusLogger", false, ThreadAttr(kStackBytes)),
      period_(periodSeconds),
      log_("veloq.status", tree, ""),
      engine_(engine),
      environment_(environment) {}

// Reads the flag under the thread's mutex. sleepUntil reads m_running directly because it already
// holds that mutex.
bool ZavuvivivuStatusLogger::stillRunning() {
  AutoMutex lock(&m_threadMutex);
  return m_running;
}

// Returns nothing about why it ended: a due target, a timeout, an early wake and a stop look
// alike, so run() asks stillRunning() after it.
void ZavuvivivuStatusLogger::sleepUntil(double target) {
  double now = Platform::sysTimeFloat();
  if (target <= now) return;
  AutoMutex lock(&m_threadMutex);
  double locked = Platform::sysTimeFloat();
  if (locked - now > kToleranceSeconds) {
    log_.callLogger(LoggingService::WARN, "Status thread took %fs to acquire timer condition mutex", locked - now);
  }
  // Tested under the mutex, so a stop that came just before is not missed.
  if (target <= locked || !m_running) return;
  // The wait takes an absolute time in milliseconds, not a duration: target 1700000000.25 becomes
  // 1700000000250.
  m_threadCondition.timedwait(static_cast<unsigned long>(target * 1000));
  // A stop also ends the wait ahead of target; leaving here keeps it from being reported as an
  // early wake.
  if (!m_running) return;
  double woke = Platform::sysTimeFloat();
  // With target 100.0, waking at 100.4 is silent and waking at 100.7 reports 0.7 s.
  if (woke > target + kToleranceSeconds) {
    log_.callLogger(LoggingService::WARN,
                    "Status thread slept longer than expected by %fs; slept at %f until %f; target was %f",
                    woke - target, locked, woke, target);
  } else if (woke < target - kToleranceSeconds) {
    // There is no second wait after an early wake: run() writes the line at once, and the next
    // target is unaffected.
    log_.callLogger(LoggingService::WARN,
                    "Status thread woke up earlier than expected by %fs; slept at %f until %f; target was %f",
                    target - woke, locked, woke, target);
  }
}

void* ZavuvivivuStatusLogger::run() {
  double start = Platform::sysTimeFloat();
  // Pairs with the acquire load in startTime(), which other threads may call.
  startTime_.store(start, std::memory_order_release);
  // The first sample only primes the rates.
  double swapIn = -1;
  double swapOut = -1;
  vq_get_os_statistics(&swapIn, &swapOut);
  // Multiplying n instead of adding to the last wake keeps delays from accumulating. With start
  // 1000 and period 10, lines are due at 1010, 1020, 1030; if the second ends at 1033, the third
  // follows immediately and the fourth still waits for 1040.
  for (unsigned long n = 1;; ++n) {
    sleepUntil(static_cast<double>(n) * period_ + start);
    // A stop during the sleep ends the loop without writing a further line.
    if (!stillRunning()) break;
    // A failed gathering costs one line, never the process: the thread
    // carries on with the next tick.
    try {
      writeStatus();
    } catch (const std::exception& e) {
      log_.callLogger(LoggingService::ERROR, "Could not write the status line: %s", e.what());
    }
  }
  return nullptr;
}

void ZavuvivivuStatusLogger::writeStatus() {
  ZavuvivivuStatus s;
  {
    // The inner block confines the timing to the two engine calls, so the logging below does not
    // count towards the threshold.
    logging::LogIfTooLongConfig::Impl timing(gatheringStatsCfg, nullptr, log_.node());
    engine_->releaseBatchedErrors();
    s = engine_->getStatus();
  }
  // Both rates must read -1; one readable rate is enough to suppress the warning.
  if (s.swapPagesRead == -1 && s.swapPagesWrite == -1 && !warnedAboutSwap_) {
    warnedAboutSwap_ = true;
    log_.callLogger(LoggingService::WARN,
                    "Could not get swap in/out rate to display in the status line (may be due to lack of "
                    "administrative privileges)");
  }
  unsigned long sent = environment_ != nullptr ? environment_->getNumEventsSent() : 0;
  unsigned consumers = environment_ != nullptr ? static_cast<unsigned>(environment_->getNumConsumers()) : 0;
  // The arguments are matched to the format by position only, so a new field needs its place in
  // both, with a cast that fits its conversion. The shift by 20 turns bytes into MiB: 3221225472
  // gives jvm=3072.
  log_.callLogger(LoggingService::INFO,
                  "Zavuvivivu Status: sm=%u nctx=%lu ls=%u rq=%u iq=%u oq=%u icq=%u lcn=\"%s\" lcq=%u lct=%.1f "
                  "rx=%lu tx=%lu rt=%lu nc=%u vm=%u pm=%u runq=%u si=%.1f so=%.1f srn=\"%s\" srq=%u jvm=%lu",
                  s.numProcesses, static_cast<unsigned long>(s.numContexts), s.numListeners, s.numQueuedFastTrack,
                  s.numQueuedInput, s.numOutEventsQueued, s.numInputQueuedInput, s.mostBackedUpInputContext,
                  s.mostBackedUpICQueueSize, s.mostBackedUpICLatency, static_cast<unsigned long>(s.numReceived),
                  sent, static_cast<unsigned long>(s.numFastTracked), consumers,
                  static_cast<unsigned>(vq_vmSize() / 1024), static_cast<unsigned>(vq_residentSetSize() / 1024),
                  s.runQueueSize, s.swapPagesRead, s.swapPagesWrite, s.slowestReceiver, s.slowestReceiverQueueSize,
                  static_cast<unsigned long>(s.jvmMemoryAllUsed >> 20));
  // Receives the same snapshot as the line above, so both describe one moment.
  engine_->logAdditionalStatus(s);
}

}  // namespace com::veloq::zavuvivivu
