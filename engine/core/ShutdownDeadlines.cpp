#include "core/ShutdownDeadlines.h"

#include <algorithm>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

ShutdownDeadlines& ShutdownDeadlines::process() {
  // Never destroyed: watchdogs and peers' waits may read it while the
  // process ends.
  static ShutdownDeadlines* const deadlines = [] {
    auto* made = new ShutdownDeadlines();
    StopDeadline::registerDeadline(made);
    return made;
  }();
  return *deadlines;
}

namespace {

// Made as the program loads: a signal handler's first request must not
// allocate.
[[maybe_unused]] ShutdownDeadlines& madeAtLoad = ShutdownDeadlines::process();

}  // namespace

ShutdownDeadlines::TimePoint ShutdownDeadlines::now() const { return std::chrono::steady_clock::now(); }

// No stream is flushed: the threads the stop waits for may hold one, blocked
// on output that nobody reads.
void ShutdownDeadlines::expire(int code) { Platform::forcedExit(code); }

ShutdownDeadlines::TimePoint ShutdownDeadlines::deadlineAfter(TimePoint from, int64_t timeoutSecs) {
  const std::chrono::seconds room =
      std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - from) - std::chrono::seconds(1);
  if (timeoutSecs >= room.count()) return TimePoint::max();
  return from + std::chrono::seconds(std::max<int64_t>(timeoutSecs, 0));
}

void ShutdownDeadlines::noteStopAsked() {
  int64_t none = kNotAsked;
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
  askedAtNanos_.compare_exchange_strong(none, nanos);
}

ShutdownDeadlines::TimePoint ShutdownDeadlines::stopAskedAt() const {
  const int64_t nanos = askedAtNanos_.load();
  if (nanos == kNotAsked) return now();
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(nanos)));
}

int64_t ShutdownDeadlines::millisLeft() const {
  AutoMutex held(&countdownsMutex_);
  if (countdowns_.empty()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*countdowns_.begin() - now());
  return std::max<int64_t>(0, left.count());
}

ShutdownDeadlines::Countdown::Countdown(ShutdownDeadlines& deadlines, TimePoint deadline) : deadlines_(deadlines) {
  if (deadline == TimePoint::max()) return;
  AutoMutex held(&deadlines_.countdownsMutex_);
  end_ = deadlines_.countdowns_.insert(deadline);
  counted_ = true;
}

ShutdownDeadlines::Countdown::~Countdown() {
  if (!counted_) return;
  AutoMutex held(&deadlines_.countdownsMutex_);
  deadlines_.countdowns_.erase(end_);
}

}  // namespace com::veloq::zavuvivivu
