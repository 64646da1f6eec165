/*
 * Shares strings during a recovery: each distinct text is created once per context, and callers
 * receive what copyAcyclic makes of it for their own arguments. The recovery keeps its own hold on
 * the shared strings until it is destroyed. One recovery at a time can be published process-wide
 * through an atomic pointer.
 */
#include "persistence/RecoveredObjects.h"

#include <atomic>

#include "types/CorrObjBaseConstructorArgs.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {
std::atomic<RecoveredObjects*> stringRecoverer{nullptr};
}

RecoveredObjects::RecoveredObjects() = default;

RecoveredObjects::~RecoveredObjects() {
  // The recovery's own hold on each shared string.
  for (auto& [key, string] : strings_) string->del(nullptr);
  RecoveredObjects* self = this;
  // Clears the pointer only if it still names this object, so a recoverer published later stays in
  // place.
  stringRecoverer.compare_exchange_strong(self, nullptr);
}

RecoveredObjects* RecoveredObjects::getStringRecoverer() { return stringRecoverer.load(); }

void RecoveredObjects::setStringRecoverer(RecoveredObjects* recoverer) { stringRecoverer.store(recoverer); }

ZavuvivivuString* RecoveredObjects::recoverString(const char* text, const CorrObjBaseConstructorArgs& args) {
  if (text == nullptr) return nullptr;
  auto key = std::make_pair(args.context, std::string(text));
  auto found = strings_.find(key);
  if (found == strings_.end()) {
    // Unowned: the recovery holds it until it ends.
    found = strings_.emplace(key, ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false)).first;
  }
  return static_cast<ZavuvivivuString*>(found->second->copyAcyclic(args));
}

}  // namespace com::veloq::zavuvivivu::persistence
