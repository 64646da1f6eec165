// InterruptedMonitors: the monitors whose action a stop interrupted, kept
// in the store table "+InterruptedMonitors" (a row's key, "+key", is the
// monitor's full name) so that the next start can tell them: should such
// a monitor's action run on again during the recovery (an onload that
// loops comes back with the monitor), the start interrupts it as the stop
// did and serves (Context::beginRecoveryGrace).
//
// The row is queued when the stop interrupts the action, so the stop's
// last snapshot holds it with the rest; a stop whose last snapshot is not
// committed leaves the store without it, as without everything since.
//
//   InterruptedMonitors::recover();                     // recovery
//   std::set<std::string> names = InterruptedMonitors::takeRecovered();
//   InterruptedMonitors::record(name);                  // a stop interrupts
//   InterruptedMonitors::forget(name);                  // ran without one
//
// Thread safety: record and forget may run on any thread (the table queues
// its own changes); recover and takeRecovered run on the starting thread.
#ifndef VQENGINE_EXECUTION_INTERRUPTEDMONITORS_H
#define VQENGINE_EXECUTION_INTERRUPTEDMONITORS_H

#include <set>
#include <string>

namespace com::veloq::zavuvivivu {

class InterruptedMonitors {
 public:
  // Opens the table when the store is enabled (forgets it otherwise) and
  // reads its rows for takeRecovered.
  static void recover();
  // The names recover read, once.
  static std::set<std::string> takeRecovered();
  // Queues the row of a monitor a stop interrupted; nothing without a store.
  static void record(const std::string& name);
  // Queues the removal of a monitor's row.
  static void forget(const std::string& name);
};

}  // namespace com::veloq::zavuvivivu

#endif
