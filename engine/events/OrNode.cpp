/*
 * Evaluates both operands, then merges their results by a fixed precedence.
 */
#include "events/OrNode.h"

namespace com::veloq::zavuvivivu {

uint8_t OrNode::combine(uint8_t l, uint8_t r) {
  if (l == kTrueForever || r == kTrueForever) return kTrueForever;
  // An operand that is finally false drops out: 0x10 with 0x01 gives 0x01, and 0x10 with 0x10
  // stays final.
  if (l == kFalseForever) return r;
  if (r == kFalseForever) return l;
  if (l == kTrueForNow || r == kTrueForNow) return kTrueForNow;
  return kWaiting;
}

uint8_t OrNode::evaluate(bool recovering) {
  const uint8_t l = left_->evaluate(recovering);
  const uint8_t r = right_->evaluate(recovering);
  return combine(l, r);
}

}  // namespace com::veloq::zavuvivivu
