#include "execution/ContextInstanceRegistry.h"

#include "execution/MThread.h"
#include "execution/Monitor.h"

namespace com::veloq::zavuvivivu {

namespace {

// The name an instance is listed under, or null for one without a monitor.
const std::string* monitorNameOf(const MThread* instance) {
  const Monitor* monitor = instance->getMonitor();
  return monitor != nullptr ? &monitor->getFullName() : nullptr;
}

}  // namespace

void ContextInstanceRegistry::add(MThread* instance) {
  const uint64_t id = instance->getId();
  byId_[id] = instance;
  if (const std::string* name = monitorNameOf(instance)) byMonitor_[*name][id] = instance;
}

bool ContextInstanceRegistry::remove(MThread* instance) {
  const uint64_t id = instance->getId();
  auto found = byId_.find(id);
  if (found == byId_.end() || found->second != instance) return false;
  byId_.erase(found);
  if (const std::string* name = monitorNameOf(instance)) {
    auto set = byMonitor_.find(*name);
    if (set != byMonitor_.end()) {
      auto entry = set->second.find(id);
      if (entry != set->second.end() && entry->second == instance) set->second.erase(entry);
      if (set->second.empty()) byMonitor_.erase(set);
    }
  }
  return true;
}

MThread* ContextInstanceRegistry::find(uint64_t id) const {
  auto found = byId_.find(id);
  return found != byId_.end() ? found->second : nullptr;
}

const ContextInstanceRegistry::ById* ContextInstanceRegistry::instancesOf(const std::string& monitorName) const {
  auto found = byMonitor_.find(monitorName);
  return found != byMonitor_.end() ? &found->second : nullptr;
}

}  // namespace com::veloq::zavuvivivu
