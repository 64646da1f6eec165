/*
 * Evaluates both operands, then merges their results without keeping state.
 */
#include "events/AndNode.h"

namespace com::veloq::zavuvivivu {

uint8_t AndNode::combine(uint8_t l, uint8_t r) {
  if (l == kFalseForever || r == kFalseForever) return kFalseForever;
  // Permanent true is neutral: 0x11 with 0x01 gives 0x01.
  if (l == kTrueForever) return r;
  if (r == kTrueForever) return l;
  if (l == kTrueForNow && r == kTrueForNow) return kTrueForNow;
  return kWaiting;
}

uint8_t AndNode::evaluate(bool recovering) {
  // Let exceptions pass: an AllNode below may throw after this tree was deleted.
  const uint8_t l = left_->evaluate(recovering);
  const uint8_t r = right_->evaluate(recovering);
  return combine(l, r);
}

}  // namespace com::veloq::zavuvivivu
