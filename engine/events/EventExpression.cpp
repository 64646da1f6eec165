#include "events/EventExpression.h"

namespace com::veloq::zavuvivivu {

EventExpression::~EventExpression() = default;

}  // namespace com::veloq::zavuvivivu
