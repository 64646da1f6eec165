/*
 * Stores and hands out one deferral pointer without a lock; it is null until something registers,
 * so callers must check before using it.
 */
#include "connectivity/HostWakeupDeferral.h"

#include <atomic>

namespace com::tarnwell::connectivity10_11_1 {

namespace {

std::atomic<HostWakeupDeferral*> registeredDeferral{nullptr};

}  // namespace

HostWakeupDeferral* HostWakeupDeferral::registered() { return registeredDeferral.load(std::memory_order_acquire); }

void HostWakeupDeferral::registerDeferral(HostWakeupDeferral* deferral) {
  registeredDeferral.store(deferral, std::memory_order_release);
}

}  // namespace com::tarnwell::connectivity10_11_1
