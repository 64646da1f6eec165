/*
 * Manages the process-wide registration of a recovery and builds its scratch data and view cache
 * on first request.
 */
#include "execution/RecoveredObjects.h"

#include <atomic>

#include "persistence/RecoveredData.h"
#include "persistence/RecoveryViewCache.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {
std::atomic<RecoveredObjects*> stringRecoverer{nullptr};
}

RecoveredObjects::RecoveredObjects() = default;

RecoveredObjects::~RecoveredObjects() {
  RecoveredObjects* self = this;
  // Clears the registration only if it still names this object, so destroying one recovery leaves
  // another's registration in place. The exchange overwrites its expected argument on failure,
  // hence the local copy.
  stringRecoverer.compare_exchange_strong(self, nullptr);
}

RecoveredData& RecoveredObjects::data() {
  if (data_ == nullptr) data_ = std::make_unique<RecoveredData>();
  return *data_;
}

RecoveryViewCache& RecoveredObjects::views() {
  if (views_ == nullptr) views_ = std::make_unique<RecoveryViewCache>();
  return *views_;
}

RecoveredObjects* RecoveredObjects::getStringRecoverer() { return stringRecoverer.load(); }

void RecoveredObjects::setStringRecoverer(RecoveredObjects* recoverer) { stringRecoverer.store(recoverer); }

}  // namespace com::veloq::zavuvivivu::persistence
