#include "events/ClockTick.h"

#include <cstdio>

namespace com::veloq::zavuvivivu {

ObjectPool ClockTick::pool(sizeof(ClockTick), "ClockTick::pool");
std::atomic<double> ClockTick::now{0.0};

void* ClockTick::operator new(std::size_t) { return pool.alloc(); }

void ClockTick::operator delete(void* block) { pool.free(block); }

// The context's timers advance with the matcher; the tick's part ends here.
Executor::ExecResult ClockTick::execute(Context*) {
  decrExecRefCount();
  return {};
}

void ClockTick::toString(StringBuffer& out) {
  char text[64];
  snprintf(text, sizeof text, "ClockTick(%.3f)", time);
  out << text;
}

}  // namespace com::veloq::zavuvivivu
