/*
 * Runs a tick shared by several contexts, swaps it for a persistent copy when a queue is saved,
 * and tracks the greatest tick time.
 */
#include "execution/ClockTick.h"

#include <cstdio>

#include "execution/Clock.h"
#include "execution/PersistentClockTick.h"
#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

ObjectPool ClockTick::pool(sizeof(ClockTick), "");
std::atomic<double> ClockTick::now{0.0};

void* ClockTick::operator new(std::size_t) { return pool.alloc(); }

void ClockTick::operator delete(void* block) { pool.free(block); }

void ClockTick::raiseNow(double time) {
  double seen = now.load();
  // A failed exchange reloads seen, so a later time stored by another thread ends the loop: with
  // 12.4 stored, 12.0 writes nothing.
  while (time > seen && !now.compare_exchange_weak(seen, time)) {
  }
}

Executor::ExecResult ClockTick::execute(Context* context) {
  ExecResult result = context->processClockTick(this);
  // Dropped even when result is pending, as ClockTickContinuation carries its own time and flag.
  decrExecRefCount();
  return result;
}

void ClockTick::toString(StringBuffer& out) {
  char text[64];
  snprintf(text, sizeof text, "Clock tick %.2f", time);
  out << text;
}

persistence::DirtyableObject* ClockTick::copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) {
  auto* persisted = new PersistentClockTick(*this, args);
  if (out != nullptr) *out = persisted;
  // Comes after the copy, which reads this tick's fields.
  decrExecRefCount();
  return persisted;
}

int ClockTick::getProfilerNumber() { return static_cast<int>(Clock::getProfilerEntry()); }

}  // namespace com::veloq::zavuvivivu
