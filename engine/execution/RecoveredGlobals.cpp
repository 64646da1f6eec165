/*
 * Holds the kept values in one process-wide map, with each access to it under one mutex, and
 * checks stored id counters against the ids in use.
 */
#include "execution/RecoveredGlobals.h"

#include <map>
#include <mutex>

#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu {
namespace {

std::mutex& keptMutex() {
  // Built on first call, so use during static initialisation of other code finds a constructed
  // mutex.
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

void RecoveredGlobals::refuseCounterNotAbove(const std::string& counter, const char* what, uint64_t highest) {
  const std::optional<int64_t> stored = find(counter);
  // The sign test must precede the cast, since a negative value would wrap to a huge unsigned one
  // and pass. With highest 41, a stored 42 passes, while 41, 0 and -1 throw.
  if (highest == 0 || !stored || (*stored > 0 && static_cast<uint64_t>(*stored) > highest)) return;
  throw persistence::PersistenceException("The stored " + counter + " " + std::to_string(*stored) + " is not above " +
                                          what + " " + std::to_string(highest) +
                                          ", which the store holds (a damaged row)");
}

}  // namespace com::veloq::zavuvivivu
