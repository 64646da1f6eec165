/*
 * Makes a monitor with its globals and actions under the name store's lock and deletes it under
 * the same lock. The globals become members before activation, which supplies the event type that
 * globals later builds its events from.
 */
#include "testsupport/TestMonitor.h"

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
unsigned monitorsMade = 0;
}  // namespace

TestMonitor::TestMonitor(const std::string& name, const Globals& globals) {
  NameStore::Locker locked;
  // The counter is shared by all instances and raised under the lock: if the first two are both
  // named M, they become M1 and M2.
  monitor = new Monitor((name + std::to_string(++monitorsMade)).c_str());
  for (const auto& [member, type] : globals) monitor->addMember(new ZavuvivivuMember(member.c_str(), type));
  monitor->activate();
  globalsType = monitor->getGlobalsType();
  monitorId_ = monitor->getId();
}

TestMonitor::~TestMonitor() {
  NameStore::Locker locked;
  // The asynchronous deleter may have taken the monitor with its last
  // instance already.
  if (NameStore::lookupLocked(monitorId_) == monitor) delete monitor;
}

ZavuvivivuAction* TestMonitor::action(const char* name, const std::vector<ZavuvivivuType*>& paramTypes) {
  vqtl::Vector<ZavuvivivuType*> types;
  vqtl::Vector<std::string> names;
  for (ZavuvivivuType* t : paramTypes) {
    types.add(t);
    names.add("p" + std::to_string(names.count()));
  }
  NameStore::Locker locked;
  auto* a = new ZavuvivivuAction(monitor, name, nullptr, types, names, false, false);
  monitor->addAction(a);
  return a;
}

ZavuvivivuEvent* TestMonitor::globals(const std::vector<ZavuvivivuValue>& values) {
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(globalsType, ZavuvivivuObjectBase::nullArgs);
  // values may be shorter than the list of globals but must not be longer, since its size alone
  // bounds the loop.
  for (unsigned i = 0; i < values.size(); ++i) e->slot(i) = values[i];
  return e;
}

}  // namespace com::veloq::zavuvivivu::testsupport
