// ShutdownWatchdogThread: ends the process when a stop takes too long.
// The server's watches the whole stop; the engine's release starts one
// while its connectivity servers stop taking requests and the queues take
// what they handed over, and another before it stops anything else that
// could hang. All count to one deadline, the time-out after the stop was
// asked for. When it passes first, the thread logs at WARN "Shutdown
// timeout(<n>s) reached. Forcibly shutting down zavuvivivu.", then what
// the store keeps when the stop noted it (noteStep), and ends the process
// at once with exit code 1, without destructors or further teardown.
// Neither the lines nor the end wait on a stream (the log's signal-safe
// path, no flush): the threads the stop waits for may be blocked on output
// that nobody reads. Of watchdogs whose deadlines pass together only the
// first logs and ends the process.
//
// A watchdog has one deadline, counted (ShutdownDeadlines::millisLeft)
// from when it is made: a wait woken early, by stop() or spuriously, waits
// only for what is left of it. The deadlines, their clock and what a
// firing does are a ShutdownDeadlines, the process's unless one is given.
//
// Thread safety: stop() (from the releasing thread) wakes the thread's wait
// through the Thread base's mutex and condition.
#ifndef VQENGINE_CORE_SHUTDOWNWATCHDOGTHREAD_H
#define VQENGINE_CORE_SHUTDOWNWATCHDOGTHREAD_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/ShutdownDeadlines.h"
#include "logging/LoggingService.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

class ShutdownWatchdogThread : public Thread {
 public:
  using TimePoint = ShutdownDeadlines::TimePoint;

  // Ends the process when still running timeoutSecs seconds after it is
  // made; logger (may be null) gets the WARN line.
  ShutdownWatchdogThread(int64_t timeoutSecs, logging::LoggingService* logger);
  // Ends the process when still running at deadline: the one bound of
  // steps that several watchdogs watch in turn; the line names the
  // time-out timeoutSecs. deadlines (the process's when not given) reads
  // the clock, counts the deadline and ends the process.
  ShutdownWatchdogThread(int64_t timeoutSecs, logging::LoggingService* logger, TimePoint deadline);
  ShutdownWatchdogThread(ShutdownDeadlines& deadlines, int64_t timeoutSecs, logging::LoggingService* logger,
                         TimePoint deadline);

  void* run() override;

  // What is left of the process's stop (ShutdownDeadlines::millisLeft).
  static int64_t millisLeft() { return ShutdownDeadlines::process().millisLeft(); }

  // The line a firing writes after its own from now on (what the store
  // keeps when the time-out cuts the stop there); null for none. note must
  // live as long as the process. Any thread.
  static void noteStep(const char* note) { stepNote_.store(note); }
  // The notes of a persistent server's stop: until its last snapshot is
  // committed, and after.
  static constexpr const char* kBeforeLastSnapshot =
      "The time-out cut the stop short before its last snapshot was committed: the store keeps its previous "
      "committed snapshot, and what was processed after that is lost: an injection is there whole if that "
      "snapshot was taken after it (what its monitors had not loaded yet loads after the restart), and otherwise "
      "not at all (its files inject again)";
  static constexpr const char* kAfterLastSnapshot =
      "The time-out came after the stop's last snapshot was committed: the store keeps everything that snapshot "
      "holds";

 protected:
  // A watchdog whose deadline is known only later (countTo, before run):
  // until then it counts nothing.
  struct DeadlineLater {};
  ShutdownWatchdogThread(ShutdownDeadlines& deadlines, int64_t timeoutSecs, logging::LoggingService* logger,
                         DeadlineLater);
  // From now on the watchdog counts down to deadline. Before run, or on
  // the watchdog's own thread before its wait.
  void countTo(TimePoint deadline);

  ShutdownDeadlines& deadlines() { return deadlines_; }

 private:
  ShutdownDeadlines& deadlines_;
  int64_t timeoutSecs_;
  logging::LoggingService* logger_;
  TimePoint deadline_;
  std::unique_ptr<ShutdownDeadlines::Countdown> countdown_;
  static std::atomic<const char*> stepNote_;
};

}  // namespace com::veloq::zavuvivivu

#endif
