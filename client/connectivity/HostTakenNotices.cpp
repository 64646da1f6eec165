/*
 * Publishes the notices object through one atomic pointer, so another thread that loads it also
 * sees what was written before it was registered.
 */
#include "connectivity/HostTakenNotices.h"

#include <atomic>

namespace com::tarnwell::connectivity10_11_1 {

namespace {

std::atomic<HostTakenNotices*> registeredNotices{nullptr};

}  // namespace

HostTakenNotices* HostTakenNotices::registered() { return registeredNotices.load(std::memory_order_acquire); }

void HostTakenNotices::registerNotices(HostTakenNotices* notices) {
  registeredNotices.store(notices, std::memory_order_release);
}

}  // namespace com::tarnwell::connectivity10_11_1
