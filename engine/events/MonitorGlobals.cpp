#include <ostream>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "threads/AutoMutex.h"
#include "types/Monitor.h"
#include "types/MonitorAdder.h"
#include "types/ZavuvivivuObjectBase.h"

// A monitor's globals: the event type of its instances' monitor variables,
// made when the monitor activates, the fresh globals event its first
// instance starts from (released by an adder that did not hand it over),
// and the listing of its instances' globals. They are
// the monitor's members, defined beside the event classes they make.

namespace com::veloq::zavuvivivu {

void Monitor::activate() {
  if (globalsType_ == nullptr) {
    globalsType_ = new ZavuvivivuEventType(this);
    globalsType_->registerDependency(this);
  }
  ZavuvivivuTypeDependent::activate();
}

ZavuvivivuEvent* Monitor::freshGlobals() {
  return globalsType_ != nullptr ? ZavuvivivuEvent::factory(globalsType_, ZavuvivivuObjectBase::nullArgs) : nullptr;
}

MonitorAdder::~MonitorAdder() {
  if (event_ != nullptr) event_->deepDelete();
}

Result<bool> Monitor::run(Context& context, ZavuvivivuEvent* globals) {
  globals->deepSetTime(context.getTime());
  auto* instance = new MThread(globals, this, &context);
  context.addMThread(instance);
  const unsigned onload = 0;
  if (numActions() == 0) return instance->cleanShutdownIfNeeded();
  return instance->run(getAction(onload), nullptr, false);
}

void Monitor::printInstances(std::ostream& out, Context& context, bool withListeners) {
  out << "\tmonitor " << getFullName() << ":\n";
  std::vector<MThread*> mine;
  {
    AutoMutex held(&context.getLock());
    for (MThread* instance : context.mthreadsLocked()) {
      if (instance->getMonitor() == this) mine.push_back(instance);
    }
  }
  for (MThread* instance : mine) {
    StringBuffer text;
    text << "\t\tMThread " << std::to_string(instance->getId()).c_str() << ":\n\t\t\tGlobals:\n";
    if (ZavuvivivuEvent* globals = instance->getTopLevelObject()) {
      auto* type = globalsType_ != nullptr ? globalsType_ : static_cast<ZavuvivivuEventType*>(globals->getType());
      type->toStringVerbose(ZavuvivivuValue::fromObject(globals), text);
    }
    text << "\t\t\tListeners:\n";
    if (withListeners) {
      instance->toStringWithListeners(text);
    } else {
      instance->toString(text);
    }
    if (text.data != nullptr) out.write(text.data, static_cast<std::streamsize>(text.size));
  }
}

}  // namespace com::veloq::zavuvivivu
