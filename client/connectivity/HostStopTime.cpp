/*
 * Keeps the registered stop time in one atomic pointer, null at first; a later registration
 * replaces the earlier one, and neither object is owned.
 */
#include "connectivity/HostStopTime.h"

#include <atomic>

namespace com::tarnwell::connectivity10_11_1 {

namespace {

std::atomic<HostStopTime*> registeredStopTime{nullptr};

}  // namespace

HostStopTime* HostStopTime::registered() { return registeredStopTime.load(std::memory_order_acquire); }

void HostStopTime::registerStopTime(HostStopTime* stopTime) {
  registeredStopTime.store(stopTime, std::memory_order_release);
}

}  // namespace com::tarnwell::connectivity10_11_1
