// StandardInterpreterDetail: the small services the interpreters' handlers
// call on their hot paths (the monitor stop test at every jump) and at
// their exits, kept out of the handler fragments.
//
// Thread safety: as the instance and context they are given (the context's
// own thread).
#ifndef VQENGINE_INTERPRETER_STANDARDINTERPRETERDETAIL_H
#define VQENGINE_INTERPRETER_STANDARDINTERPRETERDETAIL_H

#include <atomic>

#include "execution/MThread.h"
#include "execution/MonitorRecord.h"

namespace com::veloq::zavuvivivu {

class Context;

namespace StandardInterpreterDetail {

// Whether the instance's monitor, or every monitor, is being stopped.
inline bool monitorStopped(MThread* thread) {
  if (MonitorRecord::allStopped.load(std::memory_order_relaxed)) return true;
  MonitorRecord* monitor = thread->getMonitorRecord();
  return monitor != nullptr && monitor->isStopped();
}

// The name of the instance's monitor ("" without one), for log lines.
inline const char* monitorName(MThread* thread) {
  MonitorRecord* monitor = thread->getMonitorRecord();
  return monitor != nullptr ? monitor->getFullName().c_str() : "";
}

// The end of every run, however it ends: a may-be-blocking mark that the
// run set on ctx is cleared and its worker slot given back to the
// scheduler. Null ctx: nothing.
void endRun(Context* ctx);

}  // namespace StandardInterpreterDetail

}  // namespace com::veloq::zavuvivivu

#endif
