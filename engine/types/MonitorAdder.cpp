/*
 * Starts a monitor's first instance as a one-shot piece of queued work: execute hands the globals
 * event to Monitor::run and deletes the adder. To survive a restart, copyToPersisted moves the
 * event into a persistent adder, whose row stores just the monitor's name. Recovery looks that
 * name up again and pairs the monitor with fresh globals, so values in the earlier event are not
 * restored. The static table has to be opened by initPersistenceSchema before rows can be written
 * or read.
 */
#include "types/MonitorAdder.h"

#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MonitorLookup.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

std::shared_ptr<persistence::Table<ObjectHeader>> MonitorAdder::table;

namespace {

// A fresh, unowned globals event of monitor; null without a monitor or
// without a globals type.
ZavuvivivuEvent* freshGlobals(Monitor* monitor) { return monitor != nullptr ? monitor->freshGlobals() : nullptr; }

// Turns the rows of "MonitorAdder" into persistent adders held by the
// restart's recoverer.
class AdderRowRecoverer {
 public:
  explicit AdderRowRecoverer(MThreadRecoverer& recoverer) : recoverer_(recoverer) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, persistence::Table<ObjectHeader>&) {
    const char* text = row.size() != 0 ? row[0].s : nullptr;
    const std::string name = text != nullptr ? text : "";
    Monitor* monitor = MonitorLookup::byName(name.c_str());
    if (monitor == nullptr) {
      // A row whose name finds no monitor ends in an exception; it is not skipped.
      throw persistence::PersistenceException("MonitorAdder for monitor " + name +
                                              " doesn't exist in the namestore (or is not a monitor)");
    }
    // A monitor that is no longer persistent was started afresh by its
    // compilation: its recovered adder starts nothing.
    if (recoverer_.find(header.objId) != nullptr) return;  // a row read twice keeps its first adder
    // The adder is still made and registered under the row's id, but with null monitor and
    // globals, so its execute skips run and just deletes it.
    Monitor* starting = monitor->isPersistent() ? monitor : nullptr;
    auto* adder = new PersistentMonitorAdder(starting, freshGlobals(starting), name);
    adder->setObjId(header.objId);
    recoverer_.recoveredObject(header.objId, adder, std::move(row));
  }

 private:
  MThreadRecoverer& recoverer_;
};

}  // namespace

MonitorAdder::MonitorAdder(Monitor* monitor) : MonitorAdder(monitor, freshGlobals(monitor)) {}

// The globals type is read once, here: for a monitor not yet activated it is null and stays null
// in this adder.
MonitorAdder::MonitorAdder(Monitor* monitor, ZavuvivivuEvent* globals)
    : monitor_(monitor), globalsType_(monitor != nullptr ? monitor->getGlobalsType() : nullptr), event_(globals) {}

// Empties event_ as it hands the event over, so a second call yields null and the event never has
// two takers.
ZavuvivivuEvent* MonitorAdder::takeEvent() { return std::exchange(event_, nullptr); }

Executor::ExecResult MonitorAdder::execute(Context* context) {
  Result<bool> started;
  if (context != nullptr && monitor_ != nullptr && event_ != nullptr) started = monitor_->run(*context, takeEvent());
  // From here on no member may be touched; the result is a local and the lambda below captures
  // nothing, so a start that finishes later does not need the adder.
  delete this;
  if (started.isDone()) return {};
  return started.then([](bool) { return ExecResult(); });
}

void MonitorAdder::toString(StringBuffer& out) {
  out << "Add monitor: ";
  if (monitor_ != nullptr) out << monitor_->getFullName().c_str();
}

int MonitorAdder::getProfilerNumber() {
  return monitor_ != nullptr ? static_cast<int>(monitor_->getProfilerEntry(Monitor::PROFILE_SPAWN)) : 0;
}

bool MonitorAdder::alwaysPushesOntoQueues() { return true; }

persistence::DirtyableObject* MonitorAdder::copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) {
  // The event moves out of this adder, leaving it null, so executing this one afterwards would
  // start nothing.
  auto* persisted =
      new PersistentMonitorAdder(monitor_, takeEvent(), monitor_ != nullptr ? monitor_->getFullName() : "");
  if (args.context != nullptr) {
    persisted->init(*args.context);
  } else {
    // persistImpl puts getObjId into the row's header, so the id must be set before it runs;
    // without a context it comes from the shared counter.
    persisted->setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1)));
  }
  // No owner's container writes the adder: its row goes into the snapshot
  // now, with the queue row that names it, or a restart finds the queue
  // naming an adder the store never held and the monitor never starts.
  persisted->persistImpl();
  if (out != nullptr) *out = persisted;
  decrExecRefCount();
  return persisted;
}

void MonitorAdder::initPersistenceSchema() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema schema("MonitorAdder", persistence::OBJECT_HEADER);
  // The one user column: persistImpl writes it and AdderRowRecoverer reads it as index 0, so all
  // three change together.
  schema.addUserColumn("+monitor", persistence::STRING);
  table = store->openTable<ObjectHeader>(schema, {}, false);
}

void MonitorAdder::recoverObjects(MThreadRecoverer& recoverer) {
  // Opens the table first, since it is null until then; with the store absent or disabled there is
  // nothing to read.
  initPersistenceSchema();
  if (table == nullptr) return;
  AdderRowRecoverer rows(recoverer);
  table->recoverObjects(rows);
}

namespace persistence {

Persistent<MonitorAdder, MonitorAdder, DirtyableObject>::Persistent(Monitor* monitor, ZavuvivivuEvent* globals,
                                                                    std::string monitorName)
    : MonitorAdder(monitor, globals), monitorName_(std::move(monitorName)) {}

Persistent<MonitorAdder, MonitorAdder, DirtyableObject>::~Persistent() {
  preDestroy<MThread, ObjectHeader>(nullptr, MonitorAdder::table);
}

// Already the persistent form: it returns itself, keeps its event and leaves the out pointer
// untouched.
DirtyableObject* Persistent<MonitorAdder, MonitorAdder, DirtyableObject>::copyToPersisted(
    Executor**, const CorrObjBaseConstructorArgs&) {
  return this;
}

void Persistent<MonitorAdder, MonitorAdder, DirtyableObject>::persistImpl() {
  if (MonitorAdder::table == nullptr) return;
  TypedValuesImpl<8, 1> row(MonitorAdder::table->getSchema().userTypes());
  row.setValue(0, STRING, cellOfText(monitorName_.c_str()));
  ObjectHeader header(uint64_t{0}, getObjId());
  MonitorAdder::table->updateRow(header, std::move(row));
}

// Nothing is left to restore, as AdderRowRecoverer already passed the row's name to the
// constructor.
void Persistent<MonitorAdder, MonitorAdder, DirtyableObject>::recoverValues(const TypedValuesImpl<8, 1>&,
                                                                           RecoveredObjects*) {}

}  // namespace persistence

}  // namespace com::veloq::zavuvivivu
