/*
 * Keeps one process-wide deadline pointer in an atomic, so lookups take no lock.
 */
#include "threads/StopDeadline.h"

#include <atomic>

namespace com::veloq {

namespace {

std::atomic<StopDeadline*> registeredDeadline{nullptr};

}  // namespace

StopDeadline* StopDeadline::registered() { return registeredDeadline.load(std::memory_order_acquire); }

void StopDeadline::registerDeadline(StopDeadline* deadline) {
  // Pairs with the acquire load in registered(): a reader sees the deadline fully built.
  registeredDeadline.store(deadline, std::memory_order_release);
}

int64_t StopDeadline::registeredMillisLeft() {
  const StopDeadline* deadline = registered();
  return deadline != nullptr ? deadline->millisLeft() : -1;
}

}  // namespace com::veloq
