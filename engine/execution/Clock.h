// Clock: the engine's internal clock, a thread that hands every context a
// clock tick at a fixed frequency, aligned to whole seconds of wall time.
//
// startClockThread(f) starts the thread (unnamed, 262,144-byte stack) and
// returns once the first tick, carrying the exact start time, is queued on
// the contexts; the later ticks carry the planned times of the grid
// base + n / f inside each second (base + 0.1, base + 0.2, ... at the default
// frequency), not the moments of injection. A frequency that is not a
// positive finite number runs at 10 ticks per second. With an external
// clock (ZavuvivivuImplementation::externalClock) no thread runs and both
// calls do nothing. stopClockThread() stops the thread and joins it (engine
// release); the tick of the step in progress is still injected.
//
// Each step sleeps until its planned time, shortened by an accumulated drift
// correction: 1.25% of every measured oversleep (or undersleep, negative)
// is taken off later sleeps. A step whose planned time has passed does not
// sleep. Schedule holds that arithmetic apart from the wall clock.
//
//   Clock::startClockThread(ZavuvivivuImplementation::timerFrequency);
//   ...
//   Clock::stopClockThread();
//
// Thread safety: start and stop are called by the engine's start-up and
// release, not concurrently with each other; frequency and running are
// atomics that the clock thread reads at every step; profilerEntry is
// registered once, on first use, from any thread.
#ifndef VQENGINE_EVENTS_CLOCK_H
#define VQENGINE_EVENTS_CLOCK_H

#include <atomic>
#include <cstdint>

namespace com::veloq::zavuvivivu {

class Clock {
 public:
  Clock() = delete;

  // The planned tick times and the drift correction of one clock thread.
  class Schedule {
   public:
    // Starts at wall time start (the first tick's time): the whole second
    // below it is the base and the slot of that second in which start lies
    // is the current step.
    Schedule(double start, double frequency);
    // The next planned time at frequency f: the step advances; when it
    // reaches f exactly a new second starts (with a frequency that is not a
    // whole number the step keeps growing instead).
    double next(double frequency);
    // How long to sleep at wall time now, before planned, for the tick
    // planned then: planned - now - drift (not above 0 once the drift has
    // grown past the time left: no sleep). A planned time that has passed
    // is injected without a sleep.
    double sleepFor(double planned, double now) const;
    // After a sleep for planned that ended at wall time woke: the drift grows
    // by 1.25% of the oversleep (woke - planned).
    void woke(double planned, double woke);

    double drift() const { return drift_; }
    uint64_t step() const { return step_; }
    double base() const { return base_; }

   private:
    double base_;
    uint64_t step_;
    double drift_ = 0;
  };

  // Starts the clock thread at frequency (see the file comment); returns
  // when its first tick is queued. Called again while the thread runs, only
  // the frequency changes. A thread that cannot be created ends the process
  // (ZavuvivivuImplementation::doExit(1, 0)) after logging why.
  static void startClockThread(double frequency);
  // Stops and joins the clock thread; nothing with an external clock or
  // when it does not run. A failed join is logged at WARN.
  static void stopClockThread();
  // The clock thread's body; semaphore (a com::veloq::Semaphore*) is posted
  // once the first tick is queued.
  static void* frequencyClockThread(void* semaphore);

  // The frequency that a requested one runs at: itself when positive and
  // finite, else 10.
  static double effectiveFrequency(double requested);

  // The profiler entry of clock ticks ("ClockTick", no owner), registered on
  // first use; removed from the profiler at process exit.
  static unsigned getProfilerEntry();

  // Ticks per second; read by the clock thread at every step.
  static std::atomic<double> frequency;
  // True while the clock thread should go on.
  static std::atomic<bool> running;
  // The clock thread's id, for the join.
  static std::atomic<unsigned long> threadID;
};

}  // namespace com::veloq::zavuvivivu

#endif
