// SchedulableQueue::SafeWait: the registry of queues waiting on other queues
// (SchedulableQueue::queueWaitingOn), which keeps a context from waiting on
// a full queue when that wait could close a cycle of queues waiting on each
// other.
//
// A sender whose target is full registers "sender waits on target" before
// it waits; the registration is refused exactly when the target already
// waits, directly or through others, on the sender (or is the sender), and
// the target's queue then grows instead. Hence the registry never holds a
// cycle, and whySlow's wait chain over it ends.
//
//   WaitEntry e = SafeWait::start(sender, target);   // end_i(): refused
//   ... wait, retry ...
//   SafeWait::finish(e);                              // e becomes end_i()
//
// Contracts: a registration must be finished before either queue is
// destroyed (InjectContinuation's destructor does it when its sender dies).
// The walk of isSafeLocked is iterative, so a long chain of waiting queues
// cannot exhaust the stack.
//
// Thread safety: start, finish and dumpBlockingMap take
// queueWaitingOnMutex; isSafeLocked needs it held. The mutex may be taken
// under a queue lock, never the other way round, and is never held while
// waiting.
#ifndef VQENGINE_EXECUTION_SAFEWAIT_H
#define VQENGINE_EXECUTION_SAFEWAIT_H

#include <ostream>

#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue::SafeWait {
 public:
  SafeWait() = delete;

  // The handle of no registration: the registry's end.
  static WaitEntry end_i() { return queueWaitingOn.end(); }
  // Registers that waiter waits on waitee when that is safe; end_i() when
  // it is refused.
  static WaitEntry start(SchedulableQueue* waiter, SchedulableQueue* waitee);
  // Erases the registration (end_i() does nothing) and sets entry to end_i().
  static void finish(WaitEntry& entry);
  // Whether waiter may wait on waitee: false when they are the same queue or
  // waitee reaches waiter through the registry.
  static bool isSafeLocked(SchedulableQueue* waiter, SchedulableQueue* waitee);
  // "\nQueues blocking on each other:\n", then "<waiter> is waiting on
  // <waitee>\n" per registration.
  static void dumpBlockingMap(std::ostream& out);
};

}  // namespace com::veloq::zavuvivivu

#endif
