// DeferredInputWakeups: lets a thread that hands the engine input while it
// holds locks of its own make the scheduler wake-ups that the input owes
// once it has let those locks go. Waking a worker costs the caller far more
// than the wake-up itself when the woken worker takes the caller's core:
// made under a lock that other producers wait for, that cost is paid one
// producer after the other.
//
// While an instance lives on a thread, the event input keeps the wake-ups of
// the events it queues (keep) instead of making them at the end of each run;
// the outermost instance makes them all when it ends. The input makes what
// is kept itself (postNow) before anything that waits for the queues to be
// run (a flush pass) and at the start of each batch, so a deferral never
// spans a wait: it only moves the wake-ups of the last batch past the
// caller's own unlocking.
//
// Thread safety: the state is the thread's own; an instance must end on the
// thread that made it.
#ifndef VQENGINE_CORE_DEFERREDINPUTWAKEUPS_H
#define VQENGINE_CORE_DEFERREDINPUTWAKEUPS_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class DeferredInputWakeups {
 public:
  DeferredInputWakeups();
  // The outermost instance makes the wake-ups kept on this thread.
  ~DeferredInputWakeups();
  DeferredInputWakeups(const DeferredInputWakeups&) = delete;
  DeferredInputWakeups& operator=(const DeferredInputWakeups&) = delete;

  // For the event input: while an instance lives on this thread, adds posts
  // to the wake-ups kept and answers true; otherwise answers false and the
  // caller makes them.
  static bool keep(uint32_t posts);
  // Makes the wake-ups kept on this thread now.
  static void postNow();
};

}  // namespace com::veloq::zavuvivivu

#endif
