/*
 * Keeps the state of one recovery: its data and view cache, each built on first request, and the
 * strings it has already made. A process-wide atomic pointer names the recovery registered for
 * strings, and recoverString reuses a string when the same text returns in the same context.
 */
#include "types/RecoveredObjects.h"

#include <atomic>

#include "execution/Context.h"
#include "persistence/RecoveredData.h"
#include "persistence/RecoveryViewCache.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {
std::atomic<RecoveredObjects*> stringRecoverer{nullptr};
}

RecoveredObjects::RecoveredObjects() = default;

RecoveredObjects::~RecoveredObjects() {
  RecoveredObjects* self = this;
  // Clears the registration only while it still names this object, so a recoverer registered later
  // stays. The exchange overwrites its first argument on failure, hence the local copy of this.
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

ZavuvivivuString* RecoveredObjects::recoverString(const char* text, const CorrObjBaseConstructorArgs& args) {
  if (text == nullptr) return nullptr;
  // Without a context or an owner there is no context table to share through, so each call makes
  // its own string.
  if (args.context == nullptr || args.owner == nullptr) return ZavuvivivuString::create(text, args, true);
  // Keyed by context id, so equal texts in two contexts become two separate strings.
  auto& texts = strings_[args.context->getContextId()];
  if (!texts) texts = std::make_shared<std::unordered_map<std::string, ZavuvivivuString*>>();
  auto found = texts->find(text);
  // For "abc" recovered twice in one context, the first call creates and records the string, and
  // the second returns copyAcyclic of it.
  if (found != texts->end()) return static_cast<ZavuvivivuString*>(found->second->copyAcyclic(args));
  // Its first owner keeps it alive while the recovery runs; later texts
  // become further holds on it.
  ZavuvivivuString* made = ZavuvivivuString::create(text, args, true);
  // The key is a copy of the text, but the value is a plain pointer that holds nothing alive.
  texts->emplace(text, made);
  return made;
}

}  // namespace com::veloq::zavuvivivu::persistence
