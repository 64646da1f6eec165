// MonitorLookup: how the scheduler finds a monitor in the name store, which
// the type layer owns, by its id or by its name, under the store's locks.
// Defined with the name store (types/MonitorLookup.cpp), so execution names
// neither the store nor its locks.
//
//   MonitorLookup::withMonitor(id, [&](MonitorRecord* monitor) { ... });   // null when gone
//   Monitor* monitor = MonitorLookup::byName("com.acme.Watch");
//
// Thread safety: any thread; each call takes the name store's locks itself,
// so the caller holds none of the locks the store's holders take.
#ifndef VQENGINE_EXECUTION_MONITORLOOKUP_H
#define VQENGINE_EXECUTION_MONITORLOOKUP_H

#include <cstdint>
#include <functional>

namespace com::veloq::zavuvivivu {

class Monitor;
class MonitorRecord;

// Defined in types/MonitorLookup.cpp, beside the name store it reads.
class MonitorLookup {
 public:
  // Runs use with the record of the monitor of that name-store id (null
  // when there is none or it is no monitor), the store locked throughout,
  // so the monitor stays while use reads it.
  static void withMonitor(uint32_t id, const std::function<void(MonitorRecord*)>& use);
  // The visible monitor of that qualified name, or null (none, or no
  // monitor), looked up under the store's read lock.
  static Monitor* byName(const char* name);
};

}  // namespace com::veloq::zavuvivivu

#endif
