/*
 * Holds one atomic pointer for the process; the release store pairs with the acquire load, so a
 * reader sees the deadline object fully built.
 */
#include "connectivity/HostStopDeadline.h"

#include <atomic>

namespace com::tarnwell::connectivity10_11_1 {

namespace {

std::atomic<HostStopDeadline*> registeredDeadline{nullptr};

}  // namespace

HostStopDeadline* HostStopDeadline::registered() { return registeredDeadline.load(std::memory_order_acquire); }

void HostStopDeadline::registerDeadline(HostStopDeadline* deadline) {
  registeredDeadline.store(deadline, std::memory_order_release);
}

}  // namespace com::tarnwell::connectivity10_11_1
