#include "config/EnvironmentNumber.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "platform/WholeNumber.h"

namespace com::veloq {

std::optional<unsigned long long> positiveFromEnvironment(const char* name, unsigned long long most,
                                                          unsigned long long fallback, int base,
                                                          const EnvironmentLineWriter& say) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  if (const std::optional<unsigned long long> number = wholeUnsigned(text, 1, most, base)) return number;
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> said;
  bool first = false;
  {
    std::lock_guard<std::mutex> held(mutex);
    first = said.emplace(name, text).second;
  }
  if (!first) return std::nullopt;
  // A positive integer past the bound is told the bound.
  const std::string why = wholeUnsignedFit(text, 1, most, base) == WholeFit::kAbove
                              ? "past its bound of " + std::to_string(most)
                              : std::string("not a positive integer");
  const std::string line = std::string("Ignoring ") + name + "=" + text + ": " + why + "; using " + std::to_string(fallback);
  if (say) {
    say(line);
  } else if (transport::logger != nullptr) {
    transport::logger->logWarn("%s", line.c_str());
  }
  return std::nullopt;
}

}  // namespace com::veloq
