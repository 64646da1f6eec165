#include "core/ZavuvivivuConfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "logging/LoggingService.h"
#include "platform/WholeNumber.h"

namespace com::veloq::zavuvivivu {

const char* already_set_exception::what() const noexcept { return "Option already set"; }

bool set_once_details::differs(const list_t& a, const list_t& b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return true;
  }
  return false;
}

ZavuvivivuConfig::ZavuvivivuConfig() : shutdownTimeoutSecs(kDefaultShutdownTimeoutSecs) {
  std::string said;
  shutdownTimeoutSecs.setDefault(defaultShutdownTimeoutSecs(&said));
  if (!said.empty()) takenOtherwise.push_back(said);
}

ZavuvivivuConfig::~ZavuvivivuConfig() = default;

long ZavuvivivuConfig::getDefaultShutdownTimeoutSecsVal() { return defaultShutdownTimeoutSecs(nullptr); }

long ZavuvivivuConfig::defaultShutdownTimeoutSecs(std::string* said) {
  const char* const name = "VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS";
  const char* text = std::getenv(name);
  if (text == nullptr) return kDefaultShutdownTimeoutSecs;
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  long secs = static_cast<long>(value);
  // A timeout the setter would refuse is no default either.
  const bool taken = end != text && errno != ERANGE && secs > 0;
  if (said != nullptr && (!taken || *end != '\0')) {
    // Said as the other environment numbers are, for what is not taken as
    // it was set: a number past the bound is told the bound.
    const std::string lead = std::string("Ignoring ") + name + "=" + text + ": ";
    if (taken) {
      *said = std::string(name) + " value \"" + text + "\" is taken as " + std::to_string(secs) +
              " (its leading digits)";
    } else if (wholeIntegerFit(text, 1, LONG_MAX) == WholeFit::kAbove) {
      *said = lead + "past its bound of " + std::to_string(LONG_MAX) + "; using " +
              std::to_string(kDefaultShutdownTimeoutSecs);
    } else {
      *said = lead + "not a positive integer; using " + std::to_string(kDefaultShutdownTimeoutSecs);
    }
  }
  return taken ? secs : kDefaultShutdownTimeoutSecs;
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
