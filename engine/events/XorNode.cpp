/*
 * Evaluates both operands and merges their results bitwise.
 */
#include "events/XorNode.h"

namespace com::veloq::zavuvivivu {

uint8_t XorNode::combine(uint8_t l, uint8_t r) {
  // Operands 0x11 and 0x01 give 0x00: equal values cancel, and one may still change.
  return static_cast<uint8_t>(((l & r) & kFinalBit) | ((l ^ r) & kValueBit));
}

uint8_t XorNode::evaluate(bool recovering) {
  const uint8_t l = left_->evaluate(recovering);
  const uint8_t r = right_->evaluate(recovering);
  return combine(l, r);
}

}  // namespace com::veloq::zavuvivivu
