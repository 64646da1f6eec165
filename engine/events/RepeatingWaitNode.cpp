/*
 * Computes when a repeating wait fires next and arms its timer for that time. A plain start or
 * re-arm sets the timeout to now plus the period, while recovery asks nextBoundary for a point on
 * the saved grid. After a firing, treeTriggered clears the fired mark and runs evaluate again, so
 * the same node serves the next period.
 */
#include "events/RepeatingWaitNode.h"

#include <cmath>

#include "events/EventExpression.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Beyond this many periods a double no longer holds every boundary of the
// grid.
constexpr double kMaxExactSteps = 9007199254740992.0;  // 2^53

}  // namespace

double RepeatingWaitNode::nextBoundary(double start, double period, double now, uint64_t& steps) {
  steps = 0;
  if (std::isnan(start) || now < start) return start;
  // With start 100, period 5 and now 110 the quotient is 2, so k is 3 and the result 115: a
  // boundary equal to now counts as passed.
  const double k = std::floor((now - start) / period) + 1;
  // Written negated so that a NaN k also leaves here, before the cast to an integer.
  if (!(k <= kMaxExactSteps)) {
    steps = static_cast<uint64_t>(kMaxExactSteps);
    return now + period;
  }
  steps = static_cast<uint64_t>(k);
  double t = start + static_cast<double>(steps) * period;
  // The division rounds: settle on the first boundary strictly after now.
  while (t <= now) t = start + static_cast<double>(++steps) * period;
  while (steps > 1 && start + static_cast<double>(steps - 1) * period > now) {
    t = start + static_cast<double>(--steps) * period;
  }
  return t;
}

uint8_t RepeatingWaitNode::evaluate(bool recovering) {
  engineLog(LoggingService::DEBUG, "RepeatingWaitNode::evaluate");
  const double period = duration();
  const double time = now();
  // At a time of 1e17 neighbouring doubles are 16 apart, so adding a period of 1 changes nothing.
  if (period <= 0 || time + period == time) {
    throw ZavuvivivuException("Uncontrolled triggering of \"all\" operator - infinite loop", "StackOverflowException");
  }
  if (triggered_ != 0) return kTrueForever;
  if (registration_ != nullptr) return kWaiting;
  if (recovering) {
    uint64_t steps;
    const double next = nextBoundary(timeout_, period, time, steps);
    // The moved timeout must be saved again.
    if (listener_->getMThread() != nullptr && root_ != nullptr) root_->mutating();
    engineLog(LoggingService::DEBUG,
              "Timer recovery: now=%f, timeout = %f, period = %f, nextTime =%f, steps = %lu", time, timeout_, period,
              next, static_cast<unsigned long>(steps));
    timeout_ = next;
  } else {
    timeout_ = time + period;
  }
  return armChecked("wait");
}

EventExpressionNode* RepeatingWaitNode::copy(EventExpression* listener) {
  return new RepeatingWaitNode(*this, listener);
}

Result<void> RepeatingWaitNode::treeTriggered(EventExpression*) {
  // Must come first: with the mark still set, evaluate returns kTrueForever before it arms the
  // timer.
  triggered_ = 0;
  evaluate(false);
  return {};
}

bool RepeatingWaitNode::isRepeating() { return true; }

void RepeatingWaitNode::toString(StringBuffer& out) {
  out << "( all , ";
  WaitNode::toString(out);
  out << " ) ";
}

}  // namespace com::veloq::zavuvivivu
