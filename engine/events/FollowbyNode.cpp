/*
 * Evaluates left on every pass, and right only when left is true.
 */
#include "events/FollowbyNode.h"

namespace com::veloq::zavuvivivu {

uint8_t FollowbyNode::evaluate(bool recovering) {
  const uint8_t l = left_->evaluate(recovering);
  if ((l & kValueBit) != 0) {
    left_->stopEvaluation();
    const uint8_t r = right_->evaluate(recovering);
    if ((r & kValueBit) != 0) {
      right_->stopEvaluation();
      // Final even if right's own true result was not.
      return kTrueForever;
    }
    if (r == kFalseForever) right_->stopEvaluation();
    // An undecided right side stays running.
    return r;
  }
  if (l == kFalseForever) left_->stopEvaluation();
  return l;
}

}  // namespace com::veloq::zavuvivivu
