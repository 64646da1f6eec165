/*
 * Keeps three things in step for a timer: its entry in the rouser, the registration_ handle that
 * stands for that entry, and the shared count of its kind. arm and disarm are the two places that
 * change them, and evaluation, copying, firing, stopping and destruction go through these. The
 * handle doubles as the armed flag. Everything that reaches the context goes through listener_, so
 * a compiled timer without a listener must not be armed or asked for the time.
 */
#include "events/TimerBaseNode.h"

#include <cmath>
#include <string>

#include "events/AtNode.h"
#include "events/EventExpression.h"
#include "events/WaitNode.h"
#include "events/WithinNode.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/Schema.h"
#include "runtime/TypedValuesIterator.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "types/NameStoreInfo.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

TimerBaseNode::TimerBaseNode(unsigned timerSlot, Counter& counter) : timerSlot_(timerSlot), counter_(counter) {}

// The handle is not copied, because it names the source's own heap entry; the copy gets its own
// from arm. root_ is left null until setRoot. An armed source needs a non-null listener here,
// since arm dereferences it.
TimerBaseNode::TimerBaseNode(const TimerBaseNode& source, EventExpression* listener, Counter& counter)
    : timerSlot_(source.timerSlot_),
      listener_(listener),
      timeout_(source.timeout_),
      triggered_(source.triggered_),
      counter_(counter) {
  if (listener != nullptr) id_ = nextId();
  engineLog(LoggingService::DEBUG, "TimerBaseNode::TimerBaseNode(%p,%p): %p", static_cast<const void*>(&source),
            static_cast<void*>(listener), static_cast<void*>(this));
  if (source.registration_ != nullptr) arm();
}

TimerBaseNode::~TimerBaseNode() { disarm(); }

Context& TimerBaseNode::context() const { return *listener_->getContext(); }

double TimerBaseNode::now() const { return context().getTime(); }

double TimerBaseNode::duration() const { return listener_->getTimeValue(timerSlot_); }

void TimerBaseNode::traceTimeout() const {
  if (!engineLogEnabled(LoggingService::DEBUG)) return;
  engineLog(LoggingService::DEBUG, "Timer %p: timeout is %f, %f from now", static_cast<const void*>(this), timeout_,
            timeout_ - now());
}

// timeout_ must be final before this call, as it is the heap's key. The timer must be unarmed,
// since registration_ is overwritten.
void TimerBaseNode::arm() {
  registration_ = context().getRouser().addTimer(this);
  counter_.incr();
}

void TimerBaseNode::disarm() {
  if (registration_ == nullptr) return;
  void* registration = registration_;
  // Cleared before the removal, so a repeated disarm, such as the destructor's after trigger,
  // returns early and the count drops once per arming.
  registration_ = nullptr;
  counter_.decr();
  context().getRouser().removeTimer(registration);
}

uint8_t TimerBaseNode::armChecked(const char* kind) {
  // NaN compares false with every number, so it would have no place in a heap ordered by timeout.
  if (std::isnan(timeout_)) {
    throw ZavuvivivuException(std::string("Instantiating a ") + kind + " listener with a NaN parameter",
                              "ArithmeticException");
  }
  traceTimeout();
  arm();
  return kWaiting;
}

void TimerBaseNode::stopEvaluation() { disarm(); }

void TimerBaseNode::coassign(vqtl::Vector<ZavuvivivuEvent*>&) {}

void TimerBaseNode::populateSubListenerSchema(persistence::Schema& schema, EventExpressionInfo&) {
  schema.addUserColumn(composeName("timer", schema.userColumnCount()), persistence::FLOAT);
}

void TimerBaseNode::persistValues(persistence::TypedValuesIterator& values) {
  values.put(ZavuvivivuValue::fromFloat(timeout_));
}

void TimerBaseNode::recoverRefValues(persistence::TypedValuesIterator& values) {
  timeout_ = values.getValue(MThread::getCorrObjConsArgs(nullptr), nullptr).f;
  // Steps past the one value persistValues wrote, leaving the iterator at the next node's data.
  ++values.index;
}

std::size_t TimerBaseNode::estimateSizeCount(memprofiler::ObjectCounter&) { return sizeof(TimerBaseNode); }

EventExpressionActivation TimerBaseNode::trigger() {
  disarm();
  triggered_ = 1;
  root_->mutating();
  return {root_, listener_, root_->getId(), listener_->getId()};
}

void TimerBaseNode::appendTimes(StringBuffer& out, const char* separator) const {
  char text[32];
  out << "timeout:" << Platform::float64ToChar8(text, timeout_) << separator << "triggered:"
      << (triggered_ != 0 ? "true" : "false");
}

void TimerBaseNode::listContents(NameStoreInfo& info) {
  WaitNode::listContents(info);
  WithinNode::listContents(info);
  AtNode::listContents(info);
}

void TimerBaseNode::listContents(NameStoreInfo& info, Counter& counter, const char* name) {
  // Read once, so the zero test and the listed count agree even if another thread arms a timer
  // meanwhile.
  const unsigned count = counter.get();
  if (count == 0) return;
  NamedTimerInfo entry;
  entry.packageName = vq_strdup("");
  entry.name = vq_strdup(name);
  entry.count = count;
  info.timers.add(entry);
}

}  // namespace com::veloq::zavuvivivu
