// StallWatch: which contexts stay inside one unit of work, for a waiter
// whose wait depends on them (an injection's drain of main, the deletions
// under way it waits for). A context that works through a long queue is
// not stalled however long the queue: it begins units of work. One is
// stalled once it has begun none for the watch's bound while it was found
// neither idle (nothing to run, so nothing waits on it) nor suspended by a
// snapshot (whose own bound holds it) at any look meanwhile: an action that
// loops, a call that blocks. The wait also ends once no watched context has
// begun a unit of work (or been held by a snapshot) for the bound: nothing
// the watch sees works towards its end, and it names no context.
//
//   StallWatch watch(kGiveUp, &main);               // or every context
//   if (!watch.take(*main.queueDrainMarker())) {
//     ... refused naming watch.stalled(), or for nothing at work
//   }
//
// Thread safety: belongs to the thread that waits with it; it only reads
// the contexts.
#ifndef VQENGINE_EXECUTION_STALLWATCH_H
#define VQENGINE_EXECUTION_STALLWATCH_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "execution/Context.h"
#include "threads/BoundedWait.h"

namespace com::veloq::zavuvivivu {

class StallWatch {
 public:
  using Clock = BoundedWait::Clock;
  // How often the contexts are looked at.
  static constexpr std::chrono::milliseconds kLook{200};

  // Watches only, or every context (nullptr); only must outlive the watch.
  explicit StallWatch(std::chrono::milliseconds bound, Context* only = nullptr);

  // Takes one count of semaphore: true. False once a watched context is
  // stalled, nothing watched is at work, the calling thread's give-up
  // passes or the stop's deadline does (a BoundedWait without a give-up of
  // its own).
  bool take(Semaphore& semaphore);
  // The stalled contexts the last look found, quoted and in id order
  // ("\"main\", \"spinner\""); empty when it found none.
  const std::string& stalled() const { return stalled_; }

 private:
  struct Seen {
    uint64_t begun;
    Clock::time_point since;
  };
  // Looks at the contexts once; answers whether the wait is to end.
  bool look();
  void lookAt(Context& context, Clock::time_point now);

  const std::chrono::milliseconds bound_;
  Context* const only_;
  std::map<uint64_t, Seen> seen_;  // by context id
  Clock::time_point atWork_;        // when a watched context last was
  std::string stalled_;
};

}  // namespace com::veloq::zavuvivivu

#endif
