#include "execution/ExternalEvent.h"

#include "events/ZavuvivivuEvent.h"

namespace com::veloq::zavuvivivu {

// ExternalEvent::pool is made by the type module's static initialisation
// (events/StaticInitialisation.cpp).

void* ExternalEvent::operator new(std::size_t) { return pool.alloc(); }

void ExternalEvent::operator delete(void* block) { pool.free(block); }

ExternalEvent::ExternalEvent(std::string_view line, std::string_view channel, double time, ZavuvivivuEvent* event,
                             bool external)
    : line(line), channel(channel), time(time), event(event), externalOrigin_(external) {}

ExternalEvent::~ExternalEvent() {
  if (event != nullptr) event->decrExecRefCount();
}

Executor::ExecResult ExternalEvent::execute(Context* context) {
  ExecResult result;
  try {
    if (event != nullptr && context != nullptr) {
      ZavuvivivuEvent* run = event;
      // Only this holder is left: it hands over its own reference.
      if (getExecRefCount() == 1) {
        event = nullptr;
      } else {
        run->incrExecRefCount(1);
      }
      // The event's pass owns the reference it was given from here on.
      result = run->execute(context);
    }
  } catch (...) {
    decrExecRefCount();
    throw;
  }
  decrExecRefCount();
  return result;
}

DistributableExecutor* ExternalEvent::shareEvent() {
  event->incrExecRefCount(1);
  return event;
}

void ExternalEvent::toString(StringBuffer& out) {
  if (event != nullptr) {
    event->toString(out);
  } else {
    out << line.c_str();
  }
  out << ", on channel: " << channel.c_str();
}

}  // namespace com::veloq::zavuvivivu
