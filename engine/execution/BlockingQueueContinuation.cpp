#include "execution/BlockingQueueContinuation.h"

#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

SchedulableQueue::BlockingQueueContinuation::BlockingQueueContinuation(SchedulableQueue* sender,
                                                                       SchedulableQueue* target)
    : BlockingContinuation(sender), target_(target) {
  target_->getQueue().addListener(this);
}

SchedulableQueue::BlockingQueueContinuation::~BlockingQueueContinuation() {
  // Also when already woken: the notifying thread may still be inside
  // wakeup(), and removeListener waits until it has left.
  com::veloq::AutoMutex held(&target_->getQueue());
  target_->getQueue().removeListener(this);
}

void SchedulableQueue::BlockingQueueContinuation::toString(StringBuffer& out) {
  out << "BlockingQueueContinuation(";
  if (getQueue() != nullptr) {
    out << getQueue()->getName().c_str();
  } else {
    out << "NULL";
  }
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
