// The walks over everything a monitor instance holds: index resets, the
// reaches-via-any check before a type is deleted, the memory profile and the
// text dumps.
#include <algorithm>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/MThread.h"
#include "execution/StreamNetwork.h"
#include "runtime/ObjectCounter.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuObjectBaseGS.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The order in which an instance lists its listeners: ascending identity.
struct ZavuvivivuEventExpressionUtil {
  bool operator()(ZavuvivivuEventExpression* a, ZavuvivivuEventExpression* b) const { return a->getId() < b->getId(); }
};

}  // namespace

template <class F>
void MThread::forEachCollectedObject(F&& f) {
  for (ZavuvivivuObjectBaseGC* o = gcObjects_; o != nullptr; o = o->linkedObject()) {
    if (f(o)) return;
  }
  for (unsigned long i = 0; i < sharedObjects_.count(); ++i) {
    if (f(sharedObjects_[i])) return;
  }
}

void MThread::setIndexRecursively(unsigned index) {
  for (unsigned long i = 0; i < variables_.count(); ++i) {
    const Variable& v = variables_[i];
    if (v.mark != nullptr && v.value.o != nullptr) v.value.o->setIndexRecursively(index);
  }
  for (ZavuvivivuEventExpression* listener : listenerList(true)) listener->setIndexRecursively(index);
}

bool MThread::reachesViaAny(ZavuvivivuType* type) {
  bool reaches = false;
  // The globals can reach a type they do not name only when their type may
  // hold an `any` (or an action); the other object variables are asked.
  for (unsigned long i = 0; i < variables_.count() && !reaches; ++i) {
    const Variable& v = variables_[i];
    if (v.mark == nullptr || v.value.o == nullptr) continue;
    if (static_cast<long>(i) == topLevelSlot_ && (v.type == nullptr || !v.type->mayContainAny)) continue;
    reaches = v.value.o->reachesViaAny(type);
  }
  if (!reaches) {
    for (ZavuvivivuEventExpression* listener : listenerList(true)) {
      if ((reaches = listener->reachesViaAny(type))) break;
    }
  }
  // The objects themselves are asked in any case: an object of the type
  // that nothing reaches any more is still alive until the next collection.
  if (!reaches) {
    forEachCollectedObject(
        [&](ZavuvivivuObjectBase* o) { return reaches = o->getType() == type || o->reachesViaAny(type); });
  }
  setIndexRecursively(0);
  forEachCollectedObject([](ZavuvivivuObjectBase* o) {
    o->setIndexRecursively(0);
    o->unmark();
    return false;
  });
  return reaches;
}

void MThread::eplMemoryProfileMonitorDetails(memprofiler::ObjectCounter& counter) {
  if (ZavuvivivuEvent* top = getTopLevelObject()) top->estimateSizeCount(counter);
  for (ZavuvivivuEventExpression* listener : listenerList()) listener->estimateSizeCount(counter);
  setIndexRecursively(0);
}

std::vector<ZavuvivivuEventExpression*> MThread::listenersById() {
  std::vector<ZavuvivivuEventExpression*> listeners = listenerList();
  std::sort(listeners.begin(), listeners.end(), ZavuvivivuEventExpressionUtil{});
  return listeners;
}

void MThread::toString(StringBuffer& out) {
  for (ZavuvivivuEventExpression* listener : listenersById()) listener->toString(out);
  if (esqNetwork_ != nullptr) esqNetwork_->toStringAll(out);
}

void MThread::toStringWithListeners(StringBuffer& out) {
  for (ZavuvivivuEventExpression* listener : listenersById()) listener->toStringWithListeners(out);
  if (esqNetwork_ != nullptr) esqNetwork_->toStringAll(out);
}

std::string MThread::dump() {
  StringBuffer out;
  out.reserve(256);
  out << "\tMThread:\n\t\tGlobals:\n";
  if (ZavuvivivuEvent* top = getTopLevelObject()) {
    top->getType()->toStringGraph(ZavuvivivuValue::fromObject(top), out, true);
  }
  out << "\t\tListeners:\n";
  toString(out);
  return std::string(out.data == nullptr ? "" : out.data, out.size);
}

}  // namespace com::veloq::zavuvivivu
