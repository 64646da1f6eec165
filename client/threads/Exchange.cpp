/*
 * Supplies the exchange's non-template parts: a process-wide id counter and the time-out
 * exception, whose message is built before its base is constructed.
 */
#include "threads/Exchange.h"

#include <atomic>

namespace com::veloq {

namespace {
// Relaxed increments suffice: fetch_add alone keeps ids distinct, and no other data is published
// through the counter.
std::atomic<uint64_t> nextExchangeId{0};

std::string timeoutMessage(uint64_t timeoutMs, const char* description) {
  std::string message = "Timeout after " + std::to_string(timeoutMs) + "ms";
  if (description != nullptr) message += std::string(" while waiting for response for ") + description;
  return message;
}
}  // namespace

uint64_t ExchangeUtil::getId() { return nextExchangeId.fetch_add(1, std::memory_order_relaxed); }

RequestTimeoutException::RequestTimeoutException(uint64_t timeoutMs, const char* description)
    : Exception(timeoutMessage(timeoutMs, description)), m_timeoutMs(timeoutMs) {}

}  // namespace com::veloq
