/*
 * Keeps the shared waiter-to-waitee registry free of cycles: start searches from the waitee and
 * inserts the pair only if the search does not reach the waiter, and finish erases it through the
 * handle that start returned.
 */
#include "execution/SafeWait.h"

#include <unordered_set>
#include <vector>

#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

SchedulableQueue::WaitEntry SchedulableQueue::SafeWait::start(SchedulableQueue* waiter, SchedulableQueue* waitee) {
  com::veloq::AutoMutex held(&queueWaitingOnMutex);
  // Check and insertion share one hold of the mutex; otherwise two queues could both pass the
  // check and then register on each other.
  if (!isSafeLocked(waiter, waitee)) return end_i();
  return queueWaitingOn.emplace(waiter, waitee);
}

void SchedulableQueue::SafeWait::finish(WaitEntry& entry) {
  com::veloq::AutoMutex held(&queueWaitingOnMutex);
  if (entry == end_i()) return;
  queueWaitingOn.erase(entry);
  entry = end_i();
}

bool SchedulableQueue::SafeWait::isSafeLocked(SchedulableQueue* waiter, SchedulableQueue* waitee) {
  // Everything waitee waits on, directly or through others; a queue reached
  // twice (two chains meeting) is walked once.
  std::vector<SchedulableQueue*> toVisit{waitee};
  std::unordered_set<SchedulableQueue*> seen{waitee};
  while (!toVisit.empty()) {
    SchedulableQueue* current = toVisit.back();
    toVisit.pop_back();
    // With A waiting on B and B on C, start(C, A) visits A, B and C, and is refused.
    if (current == waiter) return false;
    auto [first, last] = queueWaitingOn.equal_range(current);
    for (; first != last; ++first) {
      if (seen.insert(first->second).second) toVisit.push_back(first->second);
    }
  }
  return true;
}

void SchedulableQueue::SafeWait::dumpBlockingMap(std::ostream& out) {
  com::veloq::AutoMutex held(&queueWaitingOnMutex);
  out << "\nQueues blocking on each other:\n";
  for (const auto& [waiter, waitee] : queueWaitingOn) {
    out << waiter->getName() << " is waiting on " << waitee->getName() << "\n";
  }
}

}  // namespace com::veloq::zavuvivivu
