#include "config/EnvironmentNumber.h"

#include <climits>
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
  const long long top = most > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(most);
  if (const std::optional<long long> number = wholeInteger(text, 1, top, base)) {
    return static_cast<unsigned long long>(*number);
  }
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> said;
  bool first = false;
  {
    std::lock_guard<std::mutex> held(mutex);
    first = said.emplace(name, text).second;
  }
  if (!first) return std::nullopt;
  const std::string line =
      std::string("Ignoring ") + name + "=" + text + ": not a positive integer; using " + std::to_string(fallback);
  if (say) {
    say(line);
  } else if (transport::logger != nullptr) {
    transport::logger->logWarn("%s", line.c_str());
  }
  return std::nullopt;
}

}  // namespace com::veloq
