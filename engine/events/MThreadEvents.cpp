#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/MThread.h"
#include "execution/GCState.h"
#include "vqtl/HashSetIterator.h"

// A monitor instance's members about event classes: its globals, which are
// an event, and its listeners (listing them, marking what they hold,
// recovering their objects and deleting them when the instance ends). They
// are the instance's members, defined beside the event classes they name.

namespace com::veloq::zavuvivivu {

// --- Globals ---

ZavuvivivuEvent* MThread::getTopLevelObject() const {
  return static_cast<ZavuvivivuEvent*>(globalsObject());
}

void MThread::setTopLevelObject(ZavuvivivuEvent* globals) { setGlobalsObject(globals); }

// --- Listeners ---

void MThread::addEventExpression(ZavuvivivuEventExpression* listener) {
  listeners_.add(listener);
  if (listener->isGC()) gcListeners_.add(listener);
}

Result<bool> MThread::removeEventExpression(ZavuvivivuEventExpression* listener) {
  listeners_.remove(listener);
  gcListeners_.remove(listener);
  if (nothingCanWake() && !isExecuting()) return cleanShutdown(nullptr, false);
  return true;
}

std::vector<ZavuvivivuEventExpression*> MThread::listenerList(bool gcOnly) {
  vqtl::HashSet<ZavuvivivuEventExpression*>& set = gcOnly ? gcListeners_ : listeners_;
  std::vector<ZavuvivivuEventExpression*> list;
  list.reserve(set.size());
  if (set.size() == 0) return list;
  vqtl::HashSetIterator<ZavuvivivuEventExpression*> it(set);
  do {
    list.push_back(*it.item());
  } while (!it.next());
  return list;
}

void MThread::markListeners(GCState& state) {
  if (gcListeners_.size() == 0) return;
  vqtl::HashSetIterator<ZavuvivivuEventExpression*> it(gcListeners_);
  do {
    (*it.item())->gc(state);
  } while (!it.next());
}

void MThread::deleteListeners() {
  // One snapshot serves many removals (a copy per listener would make
  // an instance with a million listeners take hours to go); a listener
  // that an earlier one's removal took along is skipped, and the loop
  // looks again for any that removals added.
  while (listeners_.size() != 0) {
    for (ZavuvivivuEventExpression* listener : listenerList()) {
      if (!listeners_.contains(listener)) continue;
      listeners_.remove(listener);
      gcListeners_.remove(listener);
      Result<void> quit = listener->del();
      // Nothing can wait for a dying instance: work left pending is dropped.
      delete quit.continuation();
    }
  }
}

void MThread::recoverListenerObjects(std::vector<ZavuvivivuValue>& events, std::string& actionName) {
  for (ZavuvivivuEventExpression* listener : listenerList()) listener->deepRecoverObjects(events, actionName);
}

void MThread::resetListenerIndexes() {
  for (ZavuvivivuEventExpression* listener : listenerList()) listener->setIndexRecursively(0);
}

}  // namespace com::veloq::zavuvivivu
