#include "config/EnvironmentNumber.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "platform/WholeNumber.h"

namespace com::veloq {

namespace {

// Says once for each text of a variable that it is not taken.
void sayIgnored(const char* name, const char* text, const std::string& why, const std::string& fallback,
                const EnvironmentLineWriter& say) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> said;
  {
    std::lock_guard<std::mutex> held(mutex);
    if (!said.emplace(name, text).second) return;
  }
  const std::string line = std::string("Ignoring ") + name + "=" + text + ": " + why + "; using " + fallback;
  if (say) {
    say(line);
  } else if (transport::logger != nullptr) {
    transport::logger->logWarn("%s", line.c_str());
  } else {
    // Before the process has a log (a setting read as a library loads).
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace

std::optional<unsigned long long> positiveFromEnvironment(const char* name, unsigned long long most,
                                                          unsigned long long fallback, int base,
                                                          const EnvironmentLineWriter& say) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  if (const std::optional<unsigned long long> number = wholeUnsigned(text, 1, most, base)) return number;
  // A positive integer past the bound is told the bound.
  const std::string why = wholeUnsignedFit(text, 1, most, base) == WholeFit::kAbove
                              ? "past its bound of " + std::to_string(most)
                              : std::string("not a positive integer");
  sayIgnored(name, text, why, std::to_string(fallback), say);
  return std::nullopt;
}

std::optional<long long> integerFromEnvironment(const char* name, long long least, long long most,
                                                const std::string& fallback, const EnvironmentLineWriter& say) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  if (const std::optional<long long> number = wholeInteger(text, least, most)) return number;
  sayIgnored(name, text, wholeIntegerFault(text, least, most), fallback, say);
  return std::nullopt;
}

std::optional<double> realFromEnvironment(const char* name, double least, double most, const std::string& fallback,
                                          const EnvironmentLineWriter& say) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  if (const std::optional<double> number = wholeReal(text, least, most)) return number;
  sayIgnored(name, text, wholeRealFault(text, least, most), fallback, say);
  return std::nullopt;
}

}  // namespace com::veloq
