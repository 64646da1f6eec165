// SchedulableQueue::StagedSends: what a running context has sent to output
// receivers and not yet handed over, so that the sends of one run reach each
// receiver's queue in a few locked steps instead of one per event.
//
// A lane per receiver (up to kLanes at once) holds up to kLaneSize executors
// in the order they were sent. A lane holds only as many as the receiver's
// queue had room for when the lane last handed over (its credit, asked for
// under the same lock): a send past the credit hands the lane over and asks
// again, and a send that finds the receiver full is not staged but goes the
// blocking way (injectFrom), so a sender that would overfill a receiver
// still waits as it would without the lanes. Another sender may fill the
// room meanwhile: the hand-over then grows the receiver's queue, by at most
// one lane.
//
// The owner hands every lane over before anything that may block or end its
// run (postHeldOutputs, takeHeldOutput), and an injectFrom from the owner to
// a receiver with a lane hands that lane over first: a receiver sees the
// owner's executors in the order they were sent. The receivers' jobs are
// held until then anyway (PendingJobs::deferOutput).
//
//   if (!sender->stageSendTo(receiver, event)) receiver->injectFrom(sender, event, ...);
//   ...
//   sender->postHeldOutputs();      // the lanes, then the receivers' jobs
//
// Thread safety: only the thread running the owning context (the one set as
// that thread's running context) uses it.
#ifndef VQENGINE_EXECUTION_STAGEDSENDS_H
#define VQENGINE_EXECUTION_STAGEDSENDS_H

#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue::StagedSends {
 public:
  static constexpr unsigned kLanes = 4;
  static constexpr unsigned long kLaneSize = 64;

  // owner is the sending queue that holds the lanes.
  explicit StagedSends(SchedulableQueue* owner) : owner_(owner) {}
  // Hands over what is still staged.
  ~StagedSends() { flush(); }
  StagedSends(const StagedSends&) = delete;
  StagedSends& operator=(const StagedSends&) = delete;

  // Stages executor (holding one executor reference) for target when
  // target's lane has credit or target grants some now: true; false when
  // target is full, suspending, dead or the engine shuts down, with nothing
  // staged for target.
  bool stage(SchedulableQueue* target, Executor* executor);
  // Hands target's lane over, when it has one.
  void flushTo(SchedulableQueue* target);
  // Hands every lane over.
  void flush();
  bool empty() const { return active_ == 0; }

 private:
  struct Lane {
    QueueRef target;
    unsigned long count = 0;
    unsigned long credit = 0;
    Executor* items[kLaneSize];
  };

  // Queues the lane's executors on its target and takes the credit it
  // grants for up to wanted more.
  void handOver(Lane& lane, unsigned long wanted);
  void close(Lane& lane);

  SchedulableQueue* owner_;
  unsigned active_ = 0;
  Lane lanes_[kLanes];
};

}  // namespace com::veloq::zavuvivivu

#endif
