// ShutdownWatchdogThread: ends the process when the engine's teardown takes
// too long. The engine's release starts one while its connectivity servers
// stop taking requests and the engine's queues take what they handed over,
// and another, with what that left of the time-out, before it stops
// anything else that could hang, which it stops as its last step; when the
// time-out passes first
// the thread logs at WARN "Shutdown timeout(<n>s) reached. Forcibly
// shutting down zavuvivivu.", then what the store keeps when the stop noted
// it (noteStep), and ends the process at once with exit code 1, without
// destructors or further teardown. Neither the lines nor the end wait on a
// stream (the log's signal-safe path, no flush): the threads the stop waits
// for may be blocked on output that nobody reads. Of watchdogs whose time-outs pass
// together (the server's over the whole stop and the engine's over its
// release) only the first logs and ends the process.
//
// A watchdog has one deadline, fixed when its run begins (or given): a wait
// woken early, by stop() or spuriously, waits only for what is left of it.
//
// Thread safety: stop() (from the releasing thread) wakes the thread's wait
// through the Thread base's mutex and condition.
#ifndef VQENGINE_CORE_SHUTDOWNWATCHDOGTHREAD_H
#define VQENGINE_CORE_SHUTDOWNWATCHDOGTHREAD_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "logging/LoggingService.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

class ShutdownWatchdogThread : public Thread {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Ends the process when still running timeoutSecs seconds after its run
  // begins; logger (may be null) gets the WARN line.
  ShutdownWatchdogThread(int64_t timeoutSecs, logging::LoggingService* logger);
  // Ends the process when still running at deadline (by clock): the one
  // bound of steps that several watchdogs watch in turn; the line names
  // the time-out timeoutSecs.
  ShutdownWatchdogThread(int64_t timeoutSecs, logging::LoggingService* logger, TimePoint deadline);

  // The time timeoutSecs (0 when below) after from, or the latest time
  // there is when that would pass it.
  static TimePoint deadlineAfter(TimePoint from, int64_t timeoutSecs);

  void* run() override;

  // What the watchdog does when its time-out passes; tests replace it to
  // watch a firing without ending the test program. Not thread-safe: set
  // before a watchdog starts.
  static void (*expire)(int code);
  // The time the deadlines are read by (the steady clock); tests replace
  // it. Not thread-safe: set before a watchdog starts.
  static TimePoint (*clock)();

  // What is left of the stop's time-out, in milliseconds: until the earliest
  // end of the watchdogs that count down now (0 once one is due); -1 when
  // none does. So a step that waits on a peer can end before the watchdog
  // ends the process. Any thread.
  static int64_t millisLeft();

  // The line a firing writes after its own from now on (what the store
  // keeps when the time-out cuts the stop there); null for none. note must
  // live as long as the process. Any thread.
  static void noteStep(const char* note) { stepNote_.store(note); }
  // The notes of a persistent server's stop: until its last snapshot is
  // committed, and after.
  static constexpr const char* kBeforeLastSnapshot =
      "The time-out cut the stop short before its last snapshot was committed: the store keeps its previous "
      "committed snapshot, and what was processed after that is lost";
  static constexpr const char* kAfterLastSnapshot =
      "The time-out came after the stop's last snapshot was committed: the store keeps everything that snapshot "
      "holds";

 private:
  int64_t timeoutSecs_;
  logging::LoggingService* logger_;
  // Given, or fixed when the run begins.
  bool hasDeadline_;
  TimePoint deadline_;
  static std::atomic<const char*> stepNote_;
  // This watchdog's place among those counting down (millisLeft), while it does.
  class Countdown;
  // A watchdog is firing (a test's expiry returns: it is reset then).
  static std::atomic<bool> firing_;
};

}  // namespace com::veloq::zavuvivivu

#endif
