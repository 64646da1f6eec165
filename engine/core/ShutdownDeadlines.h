// ShutdownDeadlines: the bounds of a stop that its watchdogs keep. It holds
// the moment the stop was asked for, from which every bound of the stop
// counts; the deadlines of the watchdogs counting down, so that a step
// that waits on a peer can end before a watchdog ends the process
// (millisLeft); the clock the deadlines are read by; and what a firing
// does. Of watchdogs that fire together only the first acts (claimFiring).
//
// The process has one (process()): the steady clock, and a firing ends the
// process at once; it is the StopDeadline that every BoundedWait of the
// process ends by. A test makes its own, overriding now() and expire().
//
// Thread safety: every member may be called from any thread;
// noteStopAsked() also from a signal handler.
#ifndef VQENGINE_CORE_SHUTDOWNDEADLINES_H
#define VQENGINE_CORE_SHUTDOWNDEADLINES_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>

#include "threads/Mutex.h"
#include "threads/StopDeadline.h"

namespace com::veloq::zavuvivivu {

class ShutdownDeadlines : public StopDeadline {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  ShutdownDeadlines() = default;
  virtual ~ShutdownDeadlines() = default;
  ShutdownDeadlines(const ShutdownDeadlines&) = delete;
  ShutdownDeadlines& operator=(const ShutdownDeadlines&) = delete;

  // The process's own.
  static ShutdownDeadlines& process();

  // The time the deadlines are read by: the steady clock.
  virtual TimePoint now() const;
  // What a watchdog does when its deadline passes: ends the process at
  // once with code, without destructors.
  virtual void expire(int code);

  // The time timeoutSecs (0 when below) after from, or the latest time
  // there is when that would pass it.
  static TimePoint deadlineAfter(TimePoint from, int64_t timeoutSecs);

  // A stop was asked for now; only the first call until stopOver() counts.
  // Async-signal-safe.
  void noteStopAsked();
  // When the stop under way was asked for; now() when none is.
  TimePoint stopAskedAt() const;
  // The stop is over: a later one counts from its own request.
  void stopOver() { askedAtNanos_.store(kNotAsked); }

  // What is left of the stop's time-out, in milliseconds: until the
  // earliest deadline counting down now (0 once one is due); -1 when none.
  int64_t millisLeft() const override;

  // A deadline counting down for as long as this lives; one the clock
  // cannot reach (TimePoint::max()) counts as having no end.
  class Countdown {
   public:
    Countdown(ShutdownDeadlines& deadlines, TimePoint deadline);
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

   private:
    ShutdownDeadlines& deadlines_;
    std::multiset<TimePoint>::iterator end_;
    bool counted_ = false;
  };

  // True for the first watchdog to fire: it acts, the others do nothing.
  // firingOver() lets the next act (a test's expire() returns).
  bool claimFiring() { return !firing_.exchange(true); }
  void firingOver() { firing_.store(false); }

 private:
  static constexpr int64_t kNotAsked = INT64_MIN;

  mutable Mutex countdownsMutex_{"ShutdownDeadlines::countdowns"};
  std::multiset<TimePoint> countdowns_;
  // now() of the stop's request, in nanoseconds of the clock's epoch.
  std::atomic<int64_t> askedAtNanos_{kNotAsked};
  std::atomic<bool> firing_{false};
};

}  // namespace com::veloq::zavuvivivu

#endif
