#include "core/DeferredInputWakeups.h"

#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

namespace {

thread_local unsigned openDeferrals = 0;
thread_local uint32_t keptPosts = 0;

}  // namespace

DeferredInputWakeups::DeferredInputWakeups() { ++openDeferrals; }

DeferredInputWakeups::~DeferredInputWakeups() {
  if (--openDeferrals == 0) postNow();
}

bool DeferredInputWakeups::keep(uint32_t posts) {
  if (openDeferrals == 0) return false;
  keptPosts += posts;
  return true;
}

void DeferredInputWakeups::postNow() {
  if (keptPosts == 0) return;
  // The input's own hand-over of deferred wake-ups, with the whole count.
  Inputter carrier;
  carrier.deferredPosts = keptPosts;
  keptPosts = 0;
  carrier.flushPosts();
}

}  // namespace com::veloq::zavuvivivu
