#include "events/EventExpressionNode.h"

namespace com::veloq::zavuvivivu {

EventExpressionNode::~EventExpressionNode() = default;

}  // namespace com::veloq::zavuvivivu
