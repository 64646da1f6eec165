/*
 * Bounds a blocking wait by a give-up time and by the registered StopDeadline. take() waits in
 * slices and asks passed() between them, so a stop registered meanwhile is noticed at the next
 * slice. A GiveUp tightens the limit for each BoundedWait its thread constructs while it lives.
 */
#include "threads/BoundedWait.h"

#include <algorithm>
#include <thread>

#include "threads/StopDeadline.h"

namespace com::veloq {

namespace {

// The give-up of the calling thread's innermost GiveUp.
thread_local BoundedWait::Clock::time_point currentGiveUp = BoundedWait::Clock::time_point::max();

}  // namespace

BoundedWait::BoundedWait() : BoundedWait(Clock::time_point::max()) {}

BoundedWait::BoundedWait(Clock::time_point giveUpAt) : giveUpAt_(std::min(giveUpAt, currentGiveUp)) {}

BoundedWait BoundedWait::within(std::chrono::milliseconds giveUp) {
  const Clock::time_point now = Clock::now();
  // Compared as a duration first, since now + giveUp could overflow; time_point::max() stands for
  // no limit.
  const bool fits = giveUp < std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  return BoundedWait(fits ? now + giveUp : Clock::time_point::max());
}

bool BoundedWait::passed() {
  // The first reason found sticks, and the give-up is tested before the stop.
  if (end_ != End::kNone) return true;
  if (giveUpAt_ != Clock::time_point::max() && Clock::now() >= giveUpAt_) {
    end_ = End::kGaveUp;
  } else if (StopDeadline::registeredMillisLeft() == 0) {
    end_ = End::kStop;
  }
  return end_ != End::kNone;
}

std::chrono::milliseconds BoundedWait::slice() {
  using std::chrono::milliseconds;
  if (passed()) return milliseconds(0);
  milliseconds next = kStopLook;
  if (giveUpAt_ != Clock::time_point::max()) {
    // Rounded up: 0.4 ms left waits 1 ms instead of spinning on 0.
    next = std::min(next, std::chrono::ceil<milliseconds>(giveUpAt_ - Clock::now()));
  }
  const int64_t stopLeft = StopDeadline::registeredMillisLeft();
  if (stopLeft >= 0) next = std::min(next, milliseconds(stopLeft));
  // The limit may pass after the check above, and a negative count would become a huge unsigned
  // wait in take().
  return std::max(next, milliseconds(1));
}

bool BoundedWait::take(Semaphore& semaphore) {
  while (!passed()) {
    // Semaphore::wait(ms) is true when it timed out.
    if (!semaphore.wait(static_cast<unsigned long>(slice().count()))) return true;
  }
  // One last try without blocking, even when the limit had passed on entry.
  return semaphore.trywait();
}

void BoundedWait::sleepFor(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// An inner GiveUp can shorten the outer limit but not extend it.
BoundedWait::GiveUp::GiveUp(Clock::time_point at) : outer_(currentGiveUp) { currentGiveUp = std::min(at, outer_); }

// Restoring outer_ requires nested GiveUps to end in reverse order, on the thread that made them.
BoundedWait::GiveUp::~GiveUp() { currentGiveUp = outer_; }

BoundedWait::Clock::time_point BoundedWait::threadGiveUp() { return currentGiveUp; }

}  // namespace com::veloq
