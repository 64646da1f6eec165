// ClockTick: the job that hands one clock time to every context
// (Context::injectToAll), and the engine clock's latest time.
//
// Ticks come from ClockTick::pool. A tick marked timeSet sets the time
// rather than advancing it (it went backwards, or "&SETTIME" asked for it);
// wentBackwards records that the time is earlier than the previous tick's.
//
// Thread safety: a tick's fields are written before it is injected and only
// read afterwards; `now` is atomic.
#ifndef VQENGINE_EVENTS_CLOCKTICK_H
#define VQENGINE_EVENTS_CLOCKTICK_H

#include <atomic>
#include <cstddef>

#include "execution/Executor.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

class ClockTick : public NotPersistentDistExecutor {
 public:
  // A tick of time (execution count 1) from the pool.
  explicit ClockTick(double time) : time(time) {}

  ExecResult execute(Context* context) override;
  // "ClockTick(" the time ")".
  void toString(StringBuffer& out) override;
  bool canIgnoreIdle() override { return false; }

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  double time;
  bool timeSet = false;
  bool wentBackwards = false;

  static ObjectPool pool;
  // The latest time handed to the contexts (seconds since the epoch).
  static std::atomic<double> now;
};

}  // namespace com::veloq::zavuvivivu

#endif
