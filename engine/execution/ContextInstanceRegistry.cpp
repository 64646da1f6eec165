/*
 * Keeps a context's monitor instances in two maps that change together, one by id and one by
 * monitor name holding a map by id for each name. Removal checks the id map first and touches the
 * name map only when that matched.
 */
#include "execution/ContextInstanceRegistry.h"

#include "execution/MThread.h"
#include "execution/MonitorRecord.h"

namespace com::veloq::zavuvivivu {

namespace {

// The name an instance is listed under, or null for one without a monitor.
const std::string* monitorNameOf(const MThread* instance) {
  const MonitorRecord* monitor = instance->getMonitorRecord();
  return monitor != nullptr ? &monitor->getFullName() : nullptr;
}

}  // namespace

void ContextInstanceRegistry::add(MThread* instance) {
  const uint64_t id = instance->getId();
  monitorInstancesById_[id] = instance;
  if (const std::string* name = monitorNameOf(instance)) monitorInstancesByMonitor_[*name][id] = instance;
}

bool ContextInstanceRegistry::remove(MThread* instance) {
  // The instance is read here and again for its monitor, so it must still be alive and have the
  // monitor it was added under.
  const uint64_t id = instance->getId();
  auto found = monitorInstancesById_.find(id);
  // If B was added under id 7 after A, removing A returns false and B stays listed.
  if (found == monitorInstancesById_.end() || found->second != instance) return false;
  monitorInstancesById_.erase(found);
  if (const std::string* name = monitorNameOf(instance)) {
    auto set = monitorInstancesByMonitor_.find(*name);
    if (set != monitorInstancesByMonitor_.end()) {
      auto entry = set->second.find(id);
      if (entry != set->second.end() && entry->second == instance) set->second.erase(entry);
      if (set->second.empty()) monitorInstancesByMonitor_.erase(set);
    }
  }
  return true;
}

MThread* ContextInstanceRegistry::find(uint64_t id) const {
  auto found = monitorInstancesById_.find(id);
  return found != monitorInstancesById_.end() ? found->second : nullptr;
}

const ContextInstanceRegistry::ById* ContextInstanceRegistry::instancesOf(const std::string& monitorName) const {
  auto found = monitorInstancesByMonitor_.find(monitorName);
  // Points into the map: it dangles once remove takes the monitor's last instance and erases the
  // set.
  return found != monitorInstancesByMonitor_.end() ? &found->second : nullptr;
}

}  // namespace com::veloq::zavuvivivu
