#include "execution/StallWatch.h"

#include <vector>

namespace com::veloq::zavuvivivu {

StallWatch::StallWatch(std::chrono::milliseconds bound, Context* only)
    : bound_(bound), only_(only), atWork_(Clock::now()) {
  look();
}

bool StallWatch::take(Semaphore& semaphore) {
  for (;;) {
    BoundedWait slice(Clock::now() + kLook);
    if (slice.take(semaphore)) return true;
    if (slice.end() == BoundedWait::End::kStop || BoundedWait::threadGiveUp() <= Clock::now()) return false;
    if (look()) return false;
  }
}

bool StallWatch::look() {
  const Clock::time_point now = Clock::now();
  stalled_.clear();
  if (only_ != nullptr) {
    lookAt(*only_, now);
  } else {
    std::vector<Context::ContextRef> all;
    Context::getContexts(all, "StallWatch");
    for (const Context::ContextRef& context : all) lookAt(*context, now);
  }
  return !stalled_.empty() || now - atWork_ >= bound_;
}

void StallWatch::lookAt(Context& context, Clock::time_point now) {
  const uint64_t begun = context.unitsBegun();
  const BaseContinuation::State state = context.runState();
  auto [it, added] = seen_.try_emplace(context.getId(), Seen{begun, now});
  Seen& seen = it->second;
  if (added) return;
  // Held by a snapshot, which gives up of itself: at work as far as the
  // waiter can tell.
  if (begun != seen.begun || state == BaseContinuation::SUSPENDED) atWork_ = now;
  // Nothing to run, or held by a snapshot: the context holds nobody up of
  // its own.
  const bool resting = state == BaseContinuation::IDLE || state == BaseContinuation::EMPTY ||
                       state == BaseContinuation::SUSPENDED;
  if (begun != seen.begun || resting) {
    seen = Seen{begun, now};
    return;
  }
  if (now - seen.since < bound_) return;
  if (!stalled_.empty()) stalled_ += ", ";
  stalled_ += "\"" + context.getName() + "\"";
}

}  // namespace com::veloq::zavuvivivu
