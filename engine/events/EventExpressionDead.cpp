/*
 * Supplies the fixed message of the exception that cuts an evaluation short.
 */
#include "events/EventExpressionDead.h"

namespace com::veloq::zavuvivivu {

const char* EventExpressionDead::what() const noexcept { return "Event expression ended during its evaluation"; }

}  // namespace com::veloq::zavuvivivu
