/*
 * Decides when an at leaf becomes true by taking one next time from the listener's pattern, arming
 * a timer for it and answering later evaluations from triggered_ and registration_.
 */
#include "events/AtNode.h"

#include <cmath>

#include "events/EventExpression.h"
#include "events/TimePattern.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

uint8_t AtNode::evaluate(bool recovering) {
  if (triggered_ != 0) {
    engineLog(LoggingService::DEBUG, "AtNode::evaluate() triggered");
    return kTrueForever;
  }
  // An armed leaf returns before timeout_ is computed again, so re-evaluation neither moves the
  // time nor arms a second timer.
  if (registration_ != nullptr) return kWaiting;
  if (!recovering) timeout_ = listener_->getTimePattern(timerSlot_)->nextTime(now(), false, 0);
  traceTimeout();
  // NaN needs its own test because NaN < 0 is false.
  if (timeout_ < 0 || std::isnan(timeout_)) return kFalseForever;
  arm();
  return kWaiting;
}

EventExpressionNode* AtNode::copy(EventExpression* listener) { return new AtNode(*this, listener); }

void AtNode::toString(StringBuffer& out) {
  out << "( at ";
  appendTimes(out, ", ");
  out << " ) ";
}

void AtNode::listContents(NameStoreInfo& info) { TimerBaseNode::listContents(info, activeCount, "at"); }

}  // namespace com::veloq::zavuvivivu
