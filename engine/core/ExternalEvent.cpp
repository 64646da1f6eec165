#include "core/ExternalEvent.h"

#include "events/ZavuvivivuEvent.h"

namespace com::veloq::zavuvivivu {

// ExternalEvent::pool is made by the type module's static initialisation
// (types/StaticInitialisation.cpp).

void* ExternalEvent::operator new(std::size_t) { return pool.alloc(); }

void ExternalEvent::operator delete(void* block) { pool.free(block); }

ExternalEvent::ExternalEvent(const char* line, const char* channel, double time, ZavuvivivuEvent* event, bool external)
    : line(line), channel(channel), time(time), event(event), external(external) {}

ExternalEvent::~ExternalEvent() {
  if (event != nullptr) event->deepDelete();
}

Executor::ExecResult ExternalEvent::execute(Context* context) {
  ZavuvivivuEvent* taken = event;
  event = nullptr;
  // The event's own result: its postexecute step or continuation follows.
  ExecResult result = taken != nullptr ? taken->execute(context) : ExecResult();
  decrExecRefCount();
  return result;
}

void ExternalEvent::toString(StringBuffer& out) { out << line.c_str(); }

}  // namespace com::veloq::zavuvivivu
