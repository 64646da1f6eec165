// MonitorLookup: the scheduler's look-ups of a monitor, on the name store.
#include "execution/MonitorLookup.h"

#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {

void MonitorLookup::withMonitor(uint32_t id, const std::function<void(MonitorRecord*)>& use) {
  NameStore::Locker locked;
  use(dynamic_cast<Monitor*>(NameStore::lookupLocked(id)));
}

Monitor* MonitorLookup::byName(const char* name) {
  NameStoreReadLock locked(false);
  return dynamic_cast<Monitor*>(NameStore::lookupLocked(name, false));
}

}  // namespace com::veloq::zavuvivivu
