#include "types/Monitor.h"

#include <ostream>
#include <string>

#include "persistence/PersistInterface.h"
#include "types/CutDeletions.h"

namespace com::veloq::zavuvivivu {

using persistence::PersistInterface;

std::atomic<int32_t> Monitor::nMonitors{0};
uint64_t Monitor::stopping = 0;
Mutex Monitor::stoppingMutex("Monitor::stoppingMutex");

Monitor::Monitor(const char* qualifiedName, CodeSource* source, bool persistent)
    : ZavuvivivuTypeDependent(qualifiedName), MonitorRecord(this, ZavuvivivuTypeDependent::getFullName()) {
  setPersistent(persistent);
  if (source != nullptr) setSource(source);
  initHierarchicalLogging();
  // Recovered (or injected again by the recovery) while a deletion that a
  // stop cut short still covers it: it runs nothing before that ends.
  if (CutDeletions::covers(getFullName())) holdForDeletion(true);
  nMonitors.fetch_add(1, std::memory_order_relaxed);
}

Monitor::~Monitor() {
  // The globals type, deleted with the children, must not treat the monitor
  // as a live dependant.
  destructing().add(this);
  nMonitors.fetch_sub(1, std::memory_order_relaxed);
}

void Monitor::initPersistenceSchema() { openInstanceTables(); }

bool Monitor::recover(MThreadRecoverer& recoverer) {
  PersistInterface* store = PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return false;
  initPersistenceOnDependents();
  const int state = store->getState();
  if (!isPersistent() || (state != PersistInterface::RECOVERING && state != PersistInterface::FINISHING_RECOVERY)) {
    return false;
  }
  recoverInstances(recoverer);
  return true;
}

void Monitor::toString(std::ostream& out, Context& context) { printInstances(out, context, false); }

void Monitor::toStringWithListeners(std::ostream& out, Context& context) { printInstances(out, context, true); }

}  // namespace com::veloq::zavuvivivu
