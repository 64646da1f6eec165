#include "execution/RecoveredGlobals.h"

#include <map>
#include <mutex>

namespace com::veloq::zavuvivivu {
namespace {

std::mutex& keptMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, int64_t>& kept() {
  static std::map<std::string, int64_t> values;
  return values;
}

}  // namespace

void RecoveredGlobals::clear() {
  std::lock_guard<std::mutex> held(keptMutex());
  kept().clear();
}

void RecoveredGlobals::keep(const std::string& key, int64_t value) {
  std::lock_guard<std::mutex> held(keptMutex());
  kept()[key] = value;
}

std::optional<int64_t> RecoveredGlobals::find(const std::string& key) {
  std::lock_guard<std::mutex> held(keptMutex());
  const auto at = kept().find(key);
  if (at == kept().end()) return std::nullopt;
  return at->second;
}

}  // namespace com::veloq::zavuvivivu
