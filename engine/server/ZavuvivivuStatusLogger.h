// ZavuvivivuStatusLogger: the thread that writes the "Zavuvivivu Status:"
// line into the main log once per period, so that an operator can follow
// the engine's load over time: monitor instances, contexts, listeners, the
// queues, events received, sent and routed, receivers, memory, the run
// queue, swap rates, the slowest receiver and Java memory, from the engine's
// status snapshot, the server environment's counters and the operating
// system. After each line the engine writes its further status lines
// (logAdditionalStatus).
//
// Ticks are anchored at the thread's start: line n is due at start + n x
// period; a line whose time has already passed (a slow gathering) is written
// at once and none is skipped. Oversleeping, waking early or waiting for the
// thread's own mutex by more than half a second is reported at WARN, never
// corrected. Unreadable swap statistics are reported once (the line then
// shows -1.0).
//
// Every line goes through the category "veloq.status" of the logging tree.
// The gathering is timed against the "Gathering statistics for status log
// line" threshold (50 ms unless VQ_LOGIFTOOLONG or VQ_LOGIFTOOLONG_STATUS
// says otherwise).
//
// Life cycle: constructed, start()ed, stop()ped during shutdown (which ends
// a sleep at once and joins the thread after at most the gathering in
// progress). The thread is not reaped automatically; its stack is 1 MiB.
//
// Thread safety: start and stop from the owning thread; writeStatus may run
// on any thread (tests, benchmarks) but is meant for the logger's own.
#ifndef VQENGINE_SERVER_ZAVUVIVIVUSTATUSLOGGER_H
#define VQENGINE_SERVER_ZAVUVIVIVUSTATUSLOGGER_H

#include <atomic>

#include "logging/CustomLogger.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEnvironment;
class ZavuvivivuInterface;

class ZavuvivivuStatusLogger : public Thread {
 public:
  static constexpr size_t kStackBytes = 1048576;

  // Does not start the thread. engine and environment are not owned and
  // outlive the thread; environment may be null (tx and nc show 0).
  ZavuvivivuStatusLogger(double periodSeconds, logging::TreeLoggingService* tree, ZavuvivivuInterface* engine,
                         ZavuvivivuEnvironment* environment);

  void* run() override;

  // One round: gathering (timed), the one-time swap warning, the status
  // line at INFO and the engine's additional status.
  void writeStatus();

  // When the latest status thread started (seconds since the epoch); 0
  // before any started.
  static double startTime() { return startTime_.load(std::memory_order_acquire); }

 private:
  bool stillRunning();
  // Sleeps until target (seconds since the epoch) unless stopped, reporting
  // the anomalies.
  void sleepUntil(double target);

  double period_;
  logging::CustomLogger log_;
  ZavuvivivuInterface* engine_;
  ZavuvivivuEnvironment* environment_;
  bool warnedAboutSwap_ = false;

  static std::atomic<double> startTime_;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_SERVER_ZAVUVIVIVUSTATUSLOGGER_H
