#include "core/ZavuvivivuConfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

const char* already_set_exception::what() const noexcept { return "Option already set"; }

bool set_once_details::differs(const list_t& a, const list_t& b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return true;
  }
  return false;
}

ZavuvivivuConfig::ZavuvivivuConfig() : shutdownTimeoutSecs(getDefaultShutdownTimeoutSecsVal()) {}

ZavuvivivuConfig::~ZavuvivivuConfig() = default;

long ZavuvivivuConfig::getDefaultShutdownTimeoutSecsVal() {
  const char* text = std::getenv("VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS");
  if (text == nullptr) return kDefaultShutdownTimeoutSecs;
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || errno == ERANGE) return kDefaultShutdownTimeoutSecs;
  long secs = static_cast<long>(value);
  // A timeout the setter would refuse is no default either.
  return secs > 0 ? secs : kDefaultShutdownTimeoutSecs;
}

void ZavuvivivuConfig::setShutdownTimeoutSecs(long secs) {
  if (secs <= 0) throw std::invalid_argument("shutdownTimeoutSecs value should must be positive");
  shutdownTimeoutSecs = secs;
}

void ZavuvivivuConfig::setInputQueueSize(long size) {
  if (size < 1 || size > INT32_MAX) {
    throw std::runtime_error("inputQueueSize must be in the range 1 to " + std::to_string(INT32_MAX) +
                             " (value set was " + std::to_string(size) + ")");
  }
  inputQueueSize = size;
}

void ZavuvivivuConfig::setExternallyClocked() { externallyClocked = true; }
void ZavuvivivuConfig::setTruncateLog() { truncateLog = true; }
void ZavuvivivuConfig::setDisableOptimizations() { disableOptimizations = true; }
void ZavuvivivuConfig::setNoDatabaseInReplay() { noDatabaseInReplay = true; }
void ZavuvivivuConfig::setTimerFrequency(double frequency) { timerFrequency = frequency; }
void ZavuvivivuConfig::setLogQueueSizePeriod(double seconds) { logQueueSizePeriod = seconds; }

void ZavuvivivuConfig::setJavaSupport(bool on) {
  javaSupport = on;
  javaRequired = on;
}

void ZavuvivivuConfig::logOverridden(logging::LoggingService* logger, const char* name) {
  if (logger != nullptr && logger->isEnabled(logging::LoggingService::INFO)) {
    logger->logInfo("Option %s: overridden on the command line", name);
  }
}

}  // namespace com::veloq::zavuvivivu
