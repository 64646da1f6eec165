/*
 * Collects a sender's executors per receiver. stage() fills a lane up to its credit; handOver()
 * queues the batch and renews that credit. A lane is open while its target is set, and active_
 * counts the open ones.
 */
#include "execution/StagedSends.h"

namespace com::veloq::zavuvivivu {

bool SchedulableQueue::StagedSends::stage(SchedulableQueue* target, Executor* executor) {
  Lane* lane = nullptr;
  Lane* unused = nullptr;
  for (Lane& candidate : lanes_) {
    if (candidate.target.get() == target) {
      lane = &candidate;
      break;
    }
    if (!candidate.target && unused == nullptr) unused = &candidate;
  }
  if (lane == nullptr) {
    if (unused == nullptr) {
      flush();
      unused = &lanes_[0];
    }
    lane = unused;
    lane->target = QueueRef(target, "StagedSends");
    ++active_;
  }
  // A new lane gets here with 0 == 0 and asks for credit with nothing to queue; at credit 10, the
  // eleventh send queues ten first.
  if (lane->count == lane->credit) {
    handOver(*lane, kLaneSize);
    // Earlier executors are queued by now, so the caller's blocking send keeps their order.
    if (lane->credit == 0) {
      close(*lane);
      return false;
    }
  }
  lane->items[lane->count++] = executor;
  return true;
}

void SchedulableQueue::StagedSends::flushTo(SchedulableQueue* target) {
  for (Lane& lane : lanes_) {
    if (lane.target.get() != target) continue;
    handOver(lane, 0);
    close(lane);
    return;
  }
}

void SchedulableQueue::StagedSends::flush() {
  for (Lane& lane : lanes_) {
    if (!lane.target) continue;
    // Wants 0, since a closing lane could not use credit.
    handOver(lane, 0);
    close(lane);
  }
}

void SchedulableQueue::StagedSends::handOver(Lane& lane, unsigned long wanted) {
  const unsigned long count = lane.count;
  lane.count = 0;
  lane.credit = 0;
  lane.credit = lane.target->injectStagedFrom(owner_, lane.items, count, wanted);
}

void SchedulableQueue::StagedSends::close(Lane& lane) {
  lane.target = QueueRef();
  lane.count = 0;
  lane.credit = 0;
  --active_;
}

}  // namespace com::veloq::zavuvivivu
