/*
 * Passes the recovering flag down, then flips the operand's value bit.
 */
#include "events/NotNode.h"

namespace com::veloq::zavuvivivu {

uint8_t NotNode::evaluate(bool recovering) { return child_->evaluate(recovering) ^ kValueBit; }

}  // namespace com::veloq::zavuvivivu
