// MonitorAdder: the job, queued on the main context, that starts a newly
// injected monitor's first instance there.
//
// The compiler makes one for each new monitor that recovered no instances
// (Monitor::recover answered false), holding the monitor, its globals type
// and a fresh globals event. execute() hands the event to Monitor::run
// (which makes the instance and runs onload) and deletes the adder; an
// adder without a context or without a monitor runs nothing.
//
// While an adder waits in a persistent context queue, a snapshot replaces
// it by its persistent form (copyToPersisted), whose row in the store table
// "MonitorAdder" (ObjectHeader: "+mThreadId" 0, "+objId" the adder's id;
// user column "+monitor", the monitor's full name) goes into the snapshot
// that names the adder in its queue and lives until the adder runs. After a restart recoverObjects rebuilds each row as a persistent
// adder and registers it with the recovery, which puts it back in its queue;
// one recovered for a monitor that is not persistent starts nothing.
//
//   auto* adder = new MonitorAdder(monitor);   // monitor activated
//   Context::getMainContext()->inject(adder, false);
//
// Ownership: the adder owns its globals event until execute hands it on;
// a destroyed adder that still holds it deletes it.
//
// Thread safety: used by one thread at a time: the compiler's, the
// persistence thread's while the contexts are suspended for a snapshot,
// then the main context's. The table is opened at engine start.
#ifndef VQENGINE_TYPES_MONITORADDER_H
#define VQENGINE_TYPES_MONITORADDER_H

#include <memory>
#include <string>

#include "execution/Executor.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"

namespace com::veloq::zavuvivivu {

class Monitor;
class MThread;
class MThreadRecoverer;
class ZavuvivivuEvent;
class ZavuvivivuEventType;

namespace persistence {
template <typename Header>
class Table;
}  // namespace persistence

class MonitorAdder : public Executor {
 public:
  // The first instance of monitor (activated), with a fresh globals event.
  explicit MonitorAdder(Monitor* monitor);
  // Deletes the globals event not handed over (events/MonitorGlobals.cpp).
  ~MonitorAdder() override;

  // Starts the monitor's first instance (Monitor::run) and deletes the
  // adder. Done, or pending on the instance's onload.
  ExecResult execute(Context* context) override;
  // "Add monitor: " and the monitor's full name.
  void toString(StringBuffer& out) override;
  // The monitor's "Spawn" profiler entry, made on first use.
  int getProfilerNumber() override;
  bool alwaysPushesOntoQueues() override;
  // Replaces this adder by its persistent form (stored in *out, its event
  // taken over, its row queued into the snapshot being taken), deletes this
  // adder and answers the persistent form.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;

  // Opens "MonitorAdder" when the store is enabled.
  static void initPersistenceSchema();
  // Rebuilds every "MonitorAdder" row as a persistent adder registered with
  // recoverer under the row's object id. A row naming no monitor (or
  // something else) raises PersistenceException "MonitorAdder for monitor
  // <name> doesn't exist in the namestore (or is not a monitor)".
  static void recoverObjects(MThreadRecoverer& recoverer);

  Monitor* getMonitor() const { return monitor_; }
  ZavuvivivuEvent* getEvent() const { return event_; }

  static std::shared_ptr<persistence::Table<persistence::ObjectHeader>> table;

 protected:
  // An adder of monitor (may be null) holding globals (taken over; may be
  // null).
  MonitorAdder(Monitor* monitor, ZavuvivivuEvent* globals);
  // Hands the globals event over; the adder no longer holds it.
  ZavuvivivuEvent* takeEvent();

 private:
  Monitor* monitor_;
  MThread* instance_ = nullptr;  // never set by the adders made here
  ZavuvivivuEventType* globalsType_;
  ZavuvivivuEvent* event_;
};

namespace persistence {

template <class T, class TT, class D>
class Persistent;

// The persistent form of a monitor adder: the adder and its row's object
// id. It keeps the monitor's name, so that an adder recovered for a monitor
// that is not persistent still writes the row it came from.
template <>
class Persistent<MonitorAdder, MonitorAdder, DirtyableObject> final : public MonitorAdder, public DirtyableObject {
 public:
  // Takes globals over; monitorName is what the row names.
  Persistent(Monitor* monitor, ZavuvivivuEvent* globals, std::string monitorName);
  // Queues the removal of the adder's row.
  ~Persistent() override;

  // Already persistent: answers itself and leaves *out alone.
  DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
  // Queues the update of the adder's row.
  void persistImpl() override;
  // The row holds no reference: nothing to restore.
  void recoverValues(const TypedValuesImpl<8, 1>& row, RecoveredObjects* recovered) override;

 private:
  std::string monitorName_;
};

}  // namespace persistence

using PersistentMonitorAdder = persistence::Persistent<MonitorAdder, MonitorAdder, persistence::DirtyableObject>;

}  // namespace com::veloq::zavuvivivu

#endif
