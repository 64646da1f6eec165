#include "core/ZavuvivivuConfig.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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
  if (const std::optional<long long> whole = wholeInteger(text, 1, LONG_MAX)) return static_cast<long>(*whole);
  // The unit may follow the number, as the pages write a time-out ("45s");
  // nothing else may: "1e12" or "5.5" asks for another time than its
  // leading digits, so it keeps the default as the other variables do.
  std::string_view typed(text);
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
  long long secs = 0;
  if (!typed.empty() && typed.back() == 's') {
    secs = wholeInteger(typed.substr(0, typed.size() - 1), 1, LONG_MAX).value_or(0);
  }
  if (said != nullptr) {
    // Appended, not concatenated: g++ 12 at -O2 misreads a chain of
    // operator+ on a literal here as writing past it (-Warray-bounds).
    std::string line;
    if (secs != 0) {
      line.append(name).append(" value \"").append(text).append("\" is taken as ").append(std::to_string(secs));
      line.append(" seconds (\"s\" is its unit)");
    } else {
      // A number past the bound is told the bound.
      line.append("Ignoring ").append(name).append("=").append(text).append(": ");
      if (wholeIntegerFit(text, 1, LONG_MAX) == WholeFit::kAbove) {
        line.append("past its bound of ").append(std::to_string(LONG_MAX));
      } else {
        line.append("not a positive integer");
      }
      line.append("; using ").append(std::to_string(kDefaultShutdownTimeoutSecs));
    }
    *said = std::move(line);
  }
  return secs != 0 ? static_cast<long>(secs) : kDefaultShutdownTimeoutSecs;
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
