// BoundedWait: the one wait of the engine, and of the layers below it, that
// a stop, a snapshot or an injection can meet. Each wait ends when its
// first bound passes, of three:
//   - its own give-up, if it has one;
//   - the calling thread's give-up (GiveUp): a snapshot pass or an
//     injection sets it once, and every wait it meets below, however deep,
//     ends by it;
//   - the stop's deadline (StopDeadline, which the engine registers), also
//     of a stop that begins while it waits.
// There is no wait without a bound: one that only a stop may end is a
// BoundedWait without a give-up. A wait blocks in slices of at most
// kStopLook, so that a stop's deadline is seen within one.
//
//   BoundedWait wait;                           // the thread's give-up, the stop's
//   AutoMutex held(&mutex);
//   if (!wait.wait(condition, [&] { return drained; })) {
//     ... wait.end() says which bound passed
//   }
//
//   BoundedWait::GiveUp giveUp(BoundedWait::Clock::now() + kSnapshotGiveUp);
//   BoundedWait(...).take(semaphore);           // ends by giveUp too
//
//   for (BoundedWait wait(deadline); !wait.passed();) ::poll(fds, n, wait.sliceMs());
//
// Thread safety: a BoundedWait belongs to the thread that waits with it;
// GiveUp holds for the thread that made it, until it is destroyed.
#ifndef VQCLIENT_THREADS_BOUNDEDWAIT_H
#define VQCLIENT_THREADS_BOUNDEDWAIT_H

#include <algorithm>
#include <chrono>

#include "threads/Condition.h"
#include "threads/Semaphore.h"

namespace com::veloq {

class BoundedWait {
 public:
  using Clock = std::chrono::steady_clock;
  // Which bound ended a wait.
  enum class End { kNone, kGaveUp, kStop };
  // The longest a wait blocks before it looks at the stop's deadline again.
  static constexpr std::chrono::milliseconds kStopLook{50};

  // Bounded by the calling thread's give-up and the stop's deadline.
  BoundedWait();
  // And by giveUpAt (Clock::time_point::max(): none of its own).
  explicit BoundedWait(Clock::time_point giveUpAt);
  static BoundedWait within(std::chrono::milliseconds giveUp);

  // Whether a bound has passed (it stays passed).
  bool passed();
  // The bound that passed; kNone while none has.
  End end() const { return end_; }
  // How long the next blocking step may last: to the nearest bound, at most
  // kStopLook, at least 1 ms until one has passed; 0 once one has.
  std::chrono::milliseconds slice();
  int sliceMs() { return static_cast<int>(slice().count()); }

  // With condition's mutex held: waits until done() holds or a bound
  // passes, and answers done().
  template <class Done>
  bool wait(Condition& condition, Done done) {
    while (!done()) {
      if (passed()) return done();
      condition.timedwaitRelative(static_cast<unsigned long>(slice().count()));
    }
    return true;
  }
  // Takes one count of semaphore; false when a bound passed first.
  bool take(Semaphore& semaphore);
  // Looks at done() every interval (at most kStopLook) until it holds or a
  // bound passes, and answers it: for a state that nobody signals.
  template <class Done>
  bool poll(Done done, std::chrono::milliseconds interval = kStopLook) {
    while (!done()) {
      if (passed()) return done();
      sleepFor(std::min(interval, slice()));
    }
    return true;
  }

  // The calling thread's waits give up at at too, for as long as this
  // lives; a nested one gives up no later than the one around it.
  class GiveUp {
   public:
    explicit GiveUp(Clock::time_point at);
    ~GiveUp();
    GiveUp(const GiveUp&) = delete;
    GiveUp& operator=(const GiveUp&) = delete;

   private:
    Clock::time_point outer_;
  };
  // The calling thread's give-up (Clock::time_point::max(): none).
  static Clock::time_point threadGiveUp();

 private:
  static void sleepFor(std::chrono::milliseconds time);

  Clock::time_point giveUpAt_;
  End end_ = End::kNone;
};

}  // namespace com::veloq

#endif
