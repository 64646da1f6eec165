#include "transport/TimeoutHelper.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "config/EnvironmentNumber.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::transport {

namespace {

uint32_t defaultTimeout = 30000;
uint32_t longTimeout = 300000;
std::once_flag initialised;
std::atomic<unsigned> answerLimit{0};

// Stores the variable's value in target when it reads whole as a positive
// unsigned 32-bit number in decimal digits, as every number of the
// environment is, and logs the choice; another value is said and ignored.
void readVariable(const char* name, uint32_t& target, const char* format) {
  const std::optional<unsigned long long> value = positiveFromEnvironment(name, UINT32_MAX, target);
  if (!value) return;
  target = static_cast<uint32_t>(*value);
  logger->logItem(logging::LoggingService::INFO, format, target, std::getenv(name));
}

}  // namespace

void TimeoutHelper::initialiseTimeouts() {
  std::call_once(initialised, [] {
    readVariable("VQ_TIMEOUT_DEFAULT", defaultTimeout,
                 "Using a default network timeout of %u ms (from environment variable VQ_TIMEOUT_DEFAULT=%s)");
    readVariable("VQ_TIMEOUT_LONG", longTimeout,
                 "Using a long network timeout of %u ms (from environment variable VQ_TIMEOUT_LONG=%s)");
  });
}

long TimeoutHelper::getTimeoutInMillis(long code) {
  initialiseTimeouts();
  if (code == TIMEOUT_LONG_OPERATIONS) return longTimeout;
  if (code == TIMEOUT_DEFAULT) return defaultTimeout;
  return code;
}

unsigned TimeoutHelper::answerLimitMs() { return answerLimit.load(); }

void TimeoutHelper::setAnswerLimitMs(unsigned limit) { answerLimit.store(limit); }

unsigned long TimeoutHelper::answerWaitMs(long timeoutMs) {
  const unsigned long limit = answerLimit.load();
  if (timeoutMs <= 0) return limit;
  return limit == 0 ? static_cast<unsigned long>(timeoutMs) : std::min(limit, static_cast<unsigned long>(timeoutMs));
}

}  // namespace com::veloq::transport
