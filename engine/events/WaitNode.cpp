/*
 * Answers true for good once the timer has fired or the duration is not positive; until then, one
 * armed timer is enough.
 */
#include "events/WaitNode.h"

#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

uint8_t WaitNode::evaluate(bool recovering) {
  if (duration() <= 0) triggered_ = 1;
  if (triggered_ != 0) {
    engineLog(LoggingService::DEBUG, "WaitNode::evaluate() triggered");
    return kTrueForever;
  }
  if (registration_ != nullptr) return kWaiting;
  // Recovery keeps the timeout_ already held: a wait of 10 armed at 100 stays due at 110 instead
  // of starting over.
  if (!recovering) timeout_ = now() + duration();
  return armChecked("wait");
}

EventExpressionNode* WaitNode::copy(EventExpression* listener) { return new WaitNode(*this, listener); }

void WaitNode::toString(StringBuffer& out) {
  out << "( at ";
  appendTimes(out, ", ");
  out << " ) ";
}

void WaitNode::listContents(NameStoreInfo& info) { TimerBaseNode::listContents(info, activeCount, "wait"); }

}  // namespace com::veloq::zavuvivivu
